; A test cartridge: shows six pictures one after the other, each for six frames, and writes the
; number of the picture on screen (1-6) to 0xE0FE once it is complete.
;
; 1-3  Graphic 2; every cell shows name 1. Each third has its own pattern row for name 1
;      (third 0 F0h, third 1 C3h, third 2 3Ch) in its own colours (6Ah, 2Eh, D9h). The table
;      masks differ: 1 R3 = FFh, R4 = 03h; 2 R3 = 9Fh, R4 = 00h; 3 R3 = BFh, R4 = 02h.
; 4    Multicolour; the cell in character row r, column c shows name c + 32 x (r / 4), and the
;      pattern byte at address a (0000h-05FFh) is (7 x a + a / 256) AND FFh.
; 5-6  Graphic 1 on an empty background with two sprites of pattern 0 (a full block): sprite 0
;      Y 15, X 16 in white, sprite 1 Y 63, X 100 in light red. 5 magnified 8 x 8 (R1 = 41h),
;      6 magnified 16 x 16 (R1 = 43h).
; Backdrop dark blue throughout; interrupts off.

VDP_DATA equ 98h
VDP_CTRL equ 99h
PICTURE equ 0E0FEh

        org 4000h
        db "AB"
        dw init
        dw 0, 0, 0
        ds 6

init:   di
        xor a
        ld (PICTURE),a
        in a,(VDP_CTRL)
        ld bc,0001h             ; display off while the tables are filled
        call wrvdp
        ld bc,0407h
        call wrvdp

        ; ---- Graphic 2 ----
        ld bc,0200h
        call wrvdp
        ld bc,0E02h             ; names at 3800h
        call wrvdp
        ld hl,3800h             ; every cell name 1
        call vwrite
        ld a,1
        ld bc,768
        call vfillbc
        ld bc,7805h             ; sprite attributes at 3C00h: no sprites
        call wrvdp
        ld hl,3C00h
        call vwrite
        ld a,208
        out (VDP_DATA),a
        ld ix,thirds
        ld hl,0008h             ; name 1 in the pattern table of third 0
        ld e,3
third:  call vwrite
        ld a,(ix+0)
        ld b,8
        call vfill
        push hl
        ld a,h                  ; the colour table lies 2000h higher
        add a,20h
        ld h,a
        call vwrite
        ld a,(ix+1)
        ld b,8
        call vfill
        pop hl
        ld a,h
        add a,08h               ; the next third
        ld h,a
        inc ix
        inc ix
        dec e
        jr nz,third

        ld bc,0FF03h
        ld de,0304h
        ld a,1
        call masks
        ld bc,9F03h
        ld de,0004h
        ld a,2
        call masks
        ld bc,0BF03h
        ld de,0204h
        ld a,3
        call masks

        ; ---- Multicolour ----
        ld bc,0001h
        call wrvdp
        ld bc,0000h
        call wrvdp
        ld bc,0602h             ; names at 1800h
        call wrvdp
        ld bc,0004h             ; patterns at 0000h
        call wrvdp
        ld hl,1800h
        call vwrite
        ld d,0                  ; character row
mrow:   ld a,d
        and 1Ch                 ; 32 x (row / 4)
        add a,a
        add a,a
        add a,a
        ld e,a
        ld b,32
mcol:   ld a,e
        out (VDP_DATA),a
        inc e
        djnz mcol
        inc d
        ld a,d
        cp 24
        jr nz,mrow
        ld hl,0000h
        call vwrite
mpat:   ld a,l
        add a,a
        add a,a
        add a,a
        sub l
        add a,h
        out (VDP_DATA),a
        inc hl
        ld a,h
        cp 06h
        jr nz,mpat
        ld bc,4801h
        call wrvdp
        ld a,4
        call show

        ; ---- Magnified sprites ----
        ld bc,0001h
        call wrvdp
        ld bc,8003h             ; colours at 2000h: all transparent
        call wrvdp
        ld hl,2000h
        call vwrite
        xor a
        ld b,32
        call vfill
        ld bc,3605h
        call wrvdp
        ld bc,0706h
        call wrvdp
        ld hl,3800h             ; patterns 0-3: full
        call vwrite
        ld a,0FFh
        ld b,32
        call vfill
        ld hl,1B00h
        call vwrite
        ld hl,sprites
        ld b,9
sprout: ld a,(hl)
        out (VDP_DATA),a
        inc hl
        djnz sprout
        ld bc,4101h
        call wrvdp
        ld a,5
        call show
        ld bc,4301h
        call wrvdp
        ld a,6
        call show
stay:   jr stay

; R3 = B, R4 = D (C and E name the registers), display on in graphic 2, then picture A.
masks:  push af
        call wrvdp
        ld b,d
        ld c,e
        call wrvdp
        ld bc,4001h
        call wrvdp
        pop af
        ; falls through

; Announces picture A after a whole frame was drawn with it, then keeps it for five more.
show:   push af
        call sync
        call sync
        pop af
        ld (PICTURE),a
        ld b,5
hold:   call sync
        djnz hold
        ret

; ---- VDP helpers ---------------------------------------------------------------------------
        include "vdp_helpers.inc"

; A written BC times through the data port.
vfillbc:
        out (VDP_DATA),a
        dec bc
        ld d,a
        ld a,b
        or c
        ld a,d
        jr nz,vfillbc
        ret

; Pattern row and colour byte of name 1 in each third.
thirds: db 0F0h, 6Ah, 0C3h, 2Eh, 3Ch, 0D9h

; Sprite 0 white at (16, 15), sprite 1 light red at (100, 63), then the end of the table.
sprites:
        db 15, 16, 0, 15,   63, 100, 0, 9,   208

        ds 8000h - $, 0FFh
