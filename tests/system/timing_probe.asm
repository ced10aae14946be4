; A test cartridge that measures the machine's timing with the machine itself, in loops of known
; length that poll the VDP's status, and leaves the counts in RAM; then it shows a split timed
; from the frame interrupt for ever.
;
; 0xE000-0xE002: turns of `mloop` (24 bits) over FRAMES frames, from one frame flag to the
;                FRAMES-th after it.
; 0xE004-0xE005: turns of `cloop` from a frame flag until two sprites collide on picture line 10.
; 0xE006-0xE007: the same for picture line 170.
; 0xE0FF: 5Ah once the counts are in; the split then runs: the backdrop is dark blue (4) from
;         the interrupt on and turns white (15) SPLIT_TURNS turns of `dloop` later.
; T-states below count the MSX wait state of every opcode fetch.

VDP_DATA equ 98h
VDP_CTRL equ 99h

ATTR    equ 1B00h           ; sprite attribute table (R5 = 36h)
SPRPAT  equ 3800h           ; sprite patterns (R6 = 07h)

FRAMES  equ 64
SPLIT_TURNS equ 1049

RESULTS equ 0E000h
VECTOR  equ 0E1FFh          ; the mode 2 vector with I = E1h
DONE    equ 0E0FFh

        org 4000h
        db "AB"
        dw init
        dw 0, 0, 0
        ds 6

init:   di
        in a,(VDP_CTRL)         ; the control port back to its first byte
        ld hl,registers
        ld c,0
setreg: ld b,(hl)
        call wrvdp
        inc hl
        inc c
        ld a,c
        cp 8
        jr nz,setreg

        ; All of VRAM 0: every picture pixel shows the backdrop.
        ld hl,0
        call vwrite
        ld de,4000h
clear:  xor a
        out (VDP_DATA),a
        dec de
        ld a,d
        or e
        jr nz,clear
        ld hl,SPRPAT            ; sprite pattern 0 a full block
        call vwrite
        ld a,0FFh
        ld b,8
        call vfill

        ; The frame: turns between the first flag and the FRAMES-th after it.
        ld b,FRAMES
        call sync               ; a flag left from before
        call sync
        ld hl,0
        ld e,0
mloop:  in a,(VDP_CTRL)         ; 12
        rla                     ; 5
        jr c,mflag              ; 8, 13 taken
        inc l                   ; 5
        jp nz,mloop             ; 11: 41 a turn
        inc h                   ; 5
        jp nz,mloop             ; 11: 16 more every 256 turns
        inc e                   ; 5
        jp mloop                ; 11: 16 more every 65536 turns
mflag:  djnz mloop              ; 14: a flag costs 44 from one read to the next
        ld (RESULTS),hl
        ld a,e
        ld (RESULTS + 2),a

        ld a,9                  ; sprite Y 9 shows from line 10
        call coll
        ld (RESULTS + 4),hl
        ld a,169
        call coll
        ld (RESULTS + 6),hl

        ld hl,ATTR              ; no sprites for the split
        call vwrite
        ld a,208
        out (VDP_DATA),a
        ld a,5Ah
        ld (DONE),a

        ; The split: mode 2 interrupts into `split`, the processor halted in between, so each
        ; is taken right as the frame flag rises.
        ld hl,split
        ld (VECTOR),hl
        ld a,0E1h
        ld i,a
        im 2
        ld b,60h                ; display on, frame interrupt on
        ld c,1
        call wrvdp
        ei
wait:   halt
        jr wait

; Entered 20 T-states after the flag (the mode 2 acknowledge).
split:  in a,(VDP_CTRL)         ; 12, the interrupt request taken away
        ld a,04h                ; 8
        out (VDP_CTRL),a        ; 12
        ld a,87h                ; 8
        out (VDP_CTRL),a        ; 12: the top dark blue
        ld bc,SPLIT_TURNS       ; 11
dloop:  dec bc                  ; 7
        ld a,b                  ; 5
        or c                    ; 5
        jr nz,dloop             ; 13, 8 the last time: 30 a turn
        ld a,0Fh                ; 8
        out (VDP_CTRL),a        ; 12
        ld a,87h                ; 8
        out (VDP_CTRL),a        ; the bottom white from here on
        ei
        reti

; Two sprites on the same place with Y = A; then from a frame flag on, turns of `cloop` (in HL)
; until the collision is seen.
coll:   ld c,a
        ld hl,ATTR
        call vwrite
        ld a,c
        out (VDP_DATA),a
        ld a,100
        out (VDP_DATA),a
        xor a
        out (VDP_DATA),a
        ld a,15
        out (VDP_DATA),a
        ld a,c
        out (VDP_DATA),a
        ld a,100
        out (VDP_DATA),a
        xor a
        out (VDP_DATA),a
        ld a,15
        out (VDP_DATA),a
        ld a,208
        out (VDP_DATA),a
        call sync               ; the frame being drawn may have collided before the flag
        call sync
        ld hl,0                 ; 11: 47 from the flag's read to the first below
cloop:  in a,(VDP_CTRL)         ; 12
        and 20h                 ; 8
        jr nz,cdone             ; 8
        inc hl                  ; 7
        jp cloop                ; 11: 46 a turn
cdone:  ret

        include "vdp_helpers.inc"

; Graphic 1, display on, no frame interrupt, 8 x 8 sprites; names 1800h, colours 2000h,
; patterns 0000h, sprite attributes 1B00h, sprite patterns 3800h, dark blue backdrop.
registers:
        db 00h, 40h, 06h, 80h, 00h, 36h, 07h, 04h

        ds 8000h - $, 0FFh
