; Kelvo demo cartridge: a 16 KB ROM at 0x4000 for MSX1.
;
; Shows a title in graphic mode 1 (SCREEN 1), moves sprites - five of them on one line, so the
; VDP's limit of four sprites per line leaves one out - and echoes the keys typed on the bottom
; lines. It uses the standard BIOS entry points and system variables only, so it runs on C-BIOS
; (which boots it through the INIT address of the header) as on any MSX1 BIOS.
;
; Assemble: pasmo demo.asm demo.rom

; ---- BIOS entry points --------------------------------------------------------------------
WRTVDP  equ 0x0047      ; VDP register C = B
WRTVRM  equ 0x004D      ; VRAM (HL) = A
FILVRM  equ 0x0056      ; fill BC bytes of VRAM from HL with A
LDIRVM  equ 0x005C      ; copy BC bytes from RAM (HL) to VRAM (DE)
INIT32  equ 0x006F      ; graphic mode 1, 32 x 24 characters, font loaded, sprites cleared
CHSNS   equ 0x009C      ; Z set while the key buffer is empty
CHGET   equ 0x009F      ; A = next character from the key buffer

; ---- System variables ---------------------------------------------------------------------
CLIKSW  equ 0xF3DB      ; key click on/off
SCNCNT  equ 0xF3F6      ; interrupts left until the BIOS scans the keyboard again
T32NAM  equ 0xF3BD      ; graphic mode 1 tables: names, colours, patterns,
T32COL  equ 0xF3BF
T32CGP  equ 0xF3C1
T32ATR  equ 0xF3C3      ; sprite attributes,
T32PAT  equ 0xF3C5      ; sprite patterns
RG1SAV  equ 0xF3E0      ; the BIOS's copy of VDP register 1
FORCLR  equ 0xF3E9      ; colours INIT32 starts from
BAKCLR  equ 0xF3EA
BDRCLR  equ 0xF3EB

; ---- Layout -------------------------------------------------------------------------------
BLOCK       equ 0x80    ; character redefined as a solid square for the big title
TITLE_ROW   equ 1       ; the big title takes rows 1-7
ECHO_ROW    equ 22      ; typed characters appear here, after the prompt
ECHO_START  equ 2       ; first column of typed text
ROW_Y       equ 119     ; the five sprites of one line (screen lines 120-135)
ROW_STEP    equ 48      ; pixels between them
BOUNCE_TOP  equ 88      ; the three bouncing sprites stay in lines 88-168
BOUNCE_H    equ 65      ; possible vertical positions above BOUNCE_TOP
BOUNCE_W    equ 241     ; possible horizontal positions

WHITE_ON_BLUE   equ 0xF4
YELLOW_ON_BLUE  equ 0xA4

; ---- RAM (page 3, which the BIOS has selected before it calls INIT) -------------------------
sat_buf     equ 0xC000  ; 8 sprites x 4 bytes + the 0xD0 end mark
bouncers    equ 0xC040  ; 3 x (x, y, dx, dy)
row_x       equ 0xC050  ; X of the first sprite of the line
echo_col    equ 0xC051  ; next column of the echo line
title_buf   equ 0xC100  ; rows 1-7 of the name table while the title is drawn

        org 0x4000

; ---- Cartridge header ---------------------------------------------------------------------
        db "AB"
        dw start        ; INIT
        dw 0            ; STATEMENT
        dw 0            ; DEVICE
        dw 0            ; TEXT
        ds 6, 0

start:
        xor a
        ld (CLIKSW),a
        ; Some BIOSes (C-BIOS among them) leave this counter as RAM held at power-on; at 0xFF no
        ; key would be seen for 255 frames.
        inc a
        ld (SCNCNT),a
        ld a,15
        ld (FORCLR),a
        ld a,4
        ld (BAKCLR),a
        ld (BDRCLR),a
        call INIT32

        ; White on dark blue everywhere, the title's block character yellow.
        ld hl,(T32COL)
        ld bc,32
        ld a,WHITE_ON_BLUE
        call FILVRM
        ld hl,(T32COL)
        ld de,BLOCK / 8
        add hl,de
        ld a,YELLOW_ON_BLUE
        call WRTVRM

        ; The block character's pattern.
        ld hl,(T32CGP)
        ld de,BLOCK * 8
        add hl,de
        ld bc,8
        ld a,0xFF
        call FILVRM

        ; Sprite patterns 0 (ball) and 4 (diamond), 16 x 16 each.
        ld hl,sprite_patterns
        ld de,(T32PAT)
        ld bc,64
        call LDIRVM

        call draw_title
        call print_texts

        ; Moving sprites start here.
        ld hl,bouncers_start
        ld de,bouncers
        ld bc,12
        ldir
        xor a
        ld (row_x),a
        ld a,ECHO_START
        ld (echo_col),a

        ; Display on, frame interrupt on, 16 x 16 sprites; the mode bits stay as INIT32 set them.
        ld a,(RG1SAV)
        or 0x62
        ld b,a
        ld c,1
        call WRTVDP

main_loop:
        ei
        halt                    ; one frame; the BIOS scans the keyboard in its interrupt
        call move_sprites
        call build_sat
        ld hl,sat_buf
        ld de,(T32ATR)
        ld bc,8 * 4 + 1
        call LDIRVM
        call CHSNS
        jr z,main_loop
        call CHGET
        call echo_key
        jr main_loop

; ---- Title --------------------------------------------------------------------------------

; Draws "KELVO" in 5 x 7 letters of block characters, six columns apart, from column 1.
draw_title:
        ld hl,title_buf
        ld de,title_buf + 1
        ld bc,7 * 32 - 1
        ld (hl),' '
        ldir
        ld ix,big_letters
        ld de,title_buf + 1
        ld b,5
dt_letter:
        push bc
        push de
        ld c,7
dt_row:
        ld l,(ix+0)
        inc ix
        sla l
        sla l
        sla l                   ; bit 4, the leftmost column, to bit 7
        push de
        ld b,5
dt_col:
        sla l
        jr nc,dt_next
        ld a,BLOCK
        ld (de),a
dt_next:
        inc de
        djnz dt_col
        pop de
        ld hl,32
        add hl,de
        ex de,hl
        dec c
        jr nz,dt_row
        pop de
        ld hl,6
        add hl,de
        ex de,hl
        pop bc
        djnz dt_letter

        ld hl,(T32NAM)
        ld de,TITLE_ROW * 32
        add hl,de
        ex de,hl
        ld hl,title_buf
        ld bc,7 * 32
        jp LDIRVM

; Writes every line of the `texts` table: a name table offset, then the text ending in 0.
print_texts:
        ld hl,texts
pt_next:
        ld e,(hl)
        inc hl
        ld d,(hl)
        inc hl
        ld a,d
        inc a
        ret z                   ; offset 0xFFFF ends the table
        push hl
        ld bc,0
pt_length:
        ld a,(hl)
        or a
        jr z,pt_copy
        inc hl
        inc bc
        jr pt_length
pt_copy:
        ex (sp),hl              ; HL = text, stack = its end mark
        push hl
        ld hl,(T32NAM)
        add hl,de
        ex de,hl
        pop hl
        call LDIRVM
        pop hl
        inc hl                  ; past the end mark
        jr pt_next

; ---- Sprites ------------------------------------------------------------------------------

; The line of five slides right; the three others bounce inside their band.
move_sprites:
        ld hl,row_x
        inc (hl)
        ld hl,bouncers
        ld b,3
ms_next:
        ld c,BOUNCE_W
        call step_axis          ; x
        inc hl
        ld c,BOUNCE_H
        call step_axis          ; y
        inc hl
        inc hl
        inc hl
        djnz ms_next
        ret

; Moves the position at (HL) by the delta two bytes further on; a position that would leave
; 0 .. C-1 turns the delta round instead. Keeps HL and B.
step_axis:
        ld e,(hl)
        inc hl
        inc hl
        ld a,e
        add a,(hl)
        cp c
        jr c,sa_store
        ld a,(hl)
        neg
        ld (hl),a
        add a,e
sa_store:
        dec hl
        dec hl
        ld (hl),a
        ret

; Fills `sat_buf`: sprites 0-4 on one line (the VDP draws only 0-3 there), 5-7 bouncing.
build_sat:
        ld de,sat_buf
        ld a,(row_x)
        ld c,a
        ld hl,row_colours
        ld b,5
bs_row:
        ld a,ROW_Y
        ld (de),a
        inc de
        ld a,c
        ld (de),a
        inc de
        add a,ROW_STEP
        ld c,a
        xor a                   ; the ball
        ld (de),a
        inc de
        ld a,(hl)
        inc hl
        ld (de),a
        inc de
        djnz bs_row

        ld ix,bouncers
        ld b,3
bs_bouncer:
        ld a,(ix+1)
        add a,BOUNCE_TOP
        ld (de),a
        inc de
        ld a,(ix+0)
        ld (de),a
        inc de
        ld a,4                  ; the diamond
        ld (de),a
        inc de
        ld a,(hl)
        inc hl
        ld (de),a
        inc de
        inc ix
        inc ix
        inc ix
        inc ix
        djnz bs_bouncer

        ld a,0xD0               ; no sprites after this one
        ld (de),a
        ret

; ---- Key echo -----------------------------------------------------------------------------

; Shows character A on the echo line: printable characters are added, BS removes the last one,
; RETURN clears the line, a full line starts again.
echo_key:
        cp 13
        jr z,echo_clear
        cp 8
        jr z,echo_back
        cp ' '
        ret c
        cp 127
        ret nc
        push af
        ld a,(echo_col)
        cp 32
        call nc,echo_clear
        pop af
        call echo_address
        call WRTVRM
        ld hl,echo_col
        inc (hl)
        ret

echo_back:
        ld a,(echo_col)
        cp ECHO_START + 1
        ret c
        dec a
        ld (echo_col),a
        call echo_address
        ld a,' '
        jp WRTVRM

echo_clear:
        ld hl,(T32NAM)
        ld de,ECHO_ROW * 32 + ECHO_START
        add hl,de
        ld bc,32 - ECHO_START
        ld a,' '
        call FILVRM
        ld a,ECHO_START
        ld (echo_col),a
        ret

; HL = name table address of the echo column; keeps A.
echo_address:
        push af
        ld a,(echo_col)
        ld e,a
        ld d,0
        ld hl,(T32NAM)
        add hl,de
        ld de,ECHO_ROW * 32
        add hl,de
        pop af
        ret

; ---- Data ---------------------------------------------------------------------------------

; K, E, L, V, O: seven rows each, bit 4 is the leftmost column.
big_letters:
        db 0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11
        db 0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F
        db 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F
        db 0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04
        db 0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E

texts:
        dw 9 * 32 + 3
        db "KELVO  MSX1 DEMO CARTRIDGE", 0
        dw 11 * 32 + 2
        db "FIVE SPRITES SHARE ONE LINE,", 0
        dw 12 * 32 + 2
        db "THE VDP DRAWS ONLY FOUR.", 0
        dw 21 * 32
        db "TYPE ON THE KEYBOARD:", 0
        dw ECHO_ROW * 32
        db ">", 0
        dw 23 * 32
        db "RETURN CLEARS, BS DELETES", 0
        dw 0xFFFF

; Colours of sprites 0-4 (the line), then 5-7 (bouncing); read in one run by build_sat.
row_colours:
        db 8, 3, 7, 13, 9
        db 15, 11, 10

; x, y (above BOUNCE_TOP), dx, dy of the bouncing sprites.
bouncers_start:
        db 20, 0, 1, 1
        db 120, 40, 0xFE, 1
        db 200, 64, 1, 0xFF

; 16 x 16 patterns: left eight columns of rows 0-15, then the right eight.
sprite_patterns:
        ; ball with a highlight
        db 0x07, 0x1F, 0x3F, 0x73, 0x73, 0xFF, 0xFF, 0xFF
        db 0xFF, 0xFF, 0xFF, 0x7F, 0x7F, 0x3F, 0x1F, 0x07
        db 0xE0, 0xF8, 0xFC, 0xFE, 0xFE, 0xFF, 0xFF, 0xFF
        db 0xFF, 0xFF, 0xFF, 0xFE, 0xFE, 0xFC, 0xF8, 0xE0
        ; diamond
        db 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF
        db 0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01
        db 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF
        db 0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80

; The image is exactly 16 KB.
        ds 0x8000 - $, 0xFF
