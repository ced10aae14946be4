; A test cartridge: probes the VDP's read-ahead buffer and its status byte, and leaves what it
; read in RAM.
;
; 0xE000-0xE008: the read-ahead sequences (see `readahead`).
; 0xE010 on: for each entry of `cases`, two status reads one after the other, taken in the
;            blanking after a whole frame was drawn with that sprite table.
; 0xE0FF: 5Ah once everything is done.
; Runs with interrupts off, so nothing but this program reads the status.

VDP_DATA equ 98h
VDP_CTRL equ 99h

ATTR    equ 1B00h           ; sprite attribute table (R5 = 36h)
SPRPAT  equ 3800h           ; sprite patterns (R6 = 07h)
SCRATCH equ 1000h           ; VRAM no table uses

AHEAD   equ 0E000h
STATUS  equ 0E010h
RESPTR  equ 0E0F0h
FILLY   equ 0E0F2h
LISTED  equ 0E0F3h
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

        ; Sprite patterns: 0 full, 1 left half, 2 right half, 4-7 a full 16 x 16 block.
        ld hl,SPRPAT
        call vwrite
        ld a,0FFh
        ld b,8
        call vfill
        ld a,0F0h
        ld b,8
        call vfill
        ld a,0Fh
        ld b,8
        call vfill
        xor a
        ld b,8
        call vfill
        ld a,0FFh
        ld b,32
        call vfill

        call readahead

        ld hl,STATUS
        ld (RESPTR),hl
        ld de,cases
next:   ld a,(de)               ; R1, or the end of the cases
        cp 0FFh
        jr z,finish
        ld b,a
        ld c,1
        call wrvdp
        inc de
        ld a,(de)
        ld (FILLY),a
        inc de
        ld a,(de)
        ld (LISTED),a
        inc de
        ld hl,ATTR
        call vwrite
        ld a,(LISTED)
        add a,a
        add a,a
        or a
        jr z,rest
        ld b,a
copy:   ld a,(de)
        out (VDP_DATA),a
        inc de
        djnz copy
rest:   ld a,(LISTED)
        ld c,a
        ld a,32
        sub c
        ld b,a
fill:   ld a,(FILLY)
        out (VDP_DATA),a
        xor a
        out (VDP_DATA),a
        out (VDP_DATA),a
        out (VDP_DATA),a
        djnz fill

        ; Into the blanking, then one whole frame with this table, then the two reads.
        call sync
        call delay
        ld hl,(RESPTR)
        in a,(VDP_CTRL)
        ld (hl),a
        inc hl
        in a,(VDP_CTRL)
        ld (hl),a
        inc hl
        ld (RESPTR),hl
        jr next

finish: ld a,5Ah
        ld (DONE),a
stay:   jr stay

; ---- Read-ahead ----------------------------------------------------------------------------
; VRAM 1000h-1003h = 11h 22h 33h 44h, then:
;   read set-up 1000h, three reads                    -> 11h 22h 33h
;   read set-up 1000h, write set-up 1002h, two reads  -> 11h (fetched before) 33h
;   write set-up 1000h, write 55h, two reads          -> 55h (the byte written) 22h
;   read set-up 1000h, write 66h (lands at 1001h), read set-up 1000h, two reads -> 55h 66h
readahead:
        ld hl,SCRATCH
        call vwrite
        ld a,11h
        out (VDP_DATA),a
        ld a,22h
        out (VDP_DATA),a
        ld a,33h
        out (VDP_DATA),a
        ld a,44h
        out (VDP_DATA),a
        ld de,AHEAD

        ld hl,SCRATCH
        call vread
        ld b,3
        call vget

        ld hl,SCRATCH
        call vread
        ld hl,SCRATCH + 2
        call vwrite
        ld b,2
        call vget

        ld hl,SCRATCH
        call vwrite
        ld a,55h
        out (VDP_DATA),a
        ld b,2
        call vget

        ld hl,SCRATCH
        call vread
        ld a,66h
        out (VDP_DATA),a
        ld hl,SCRATCH
        call vread
        ld b,2
        call vget
        ret

; B data-port reads stored at DE on.
vget:   in a,(VDP_DATA)
        ld (de),a
        inc de
        djnz vget
        ret

; ---- VDP helpers ---------------------------------------------------------------------------
        include "vdp_helpers.inc"

; About 66,000 T-states (30 per turn with the wait state of each opcode fetch): from just after
; the frame flag, past the next frame's last picture line and its flag, into its blanking.
delay:  ld bc,2200
dturn:  dec bc
        ld a,b
        or c
        jr nz,dturn
        ret

; Graphic 1, display on, no frame interrupt, 8 x 8 sprites; names 1800h, colours 2000h,
; patterns 0000h, sprite attributes 1B00h, sprite patterns 3800h, dark blue backdrop.
registers:
        db 00h, 40h, 06h, 80h, 00h, 36h, 07h, 04h

; Each case: R1, the Y given to every entry after the listed ones (208 ends the table there,
; 192 keeps a sprite off the screen), the number of entries listed, then the entries as
; Y, X, pattern, colour. The test names the cases in the same order.
cases:
        db 40h, 208, 0
        db 40h, 208, 2,   50, 10, 0, 15,   50, 100, 0, 15
        db 40h, 208, 2,   50, 10, 0, 15,   50, 14, 0, 15
        db 40h, 208, 2,   50, 10, 0, 15,   50, 18, 0, 15
        db 40h, 208, 2,   50, 10, 1, 15,   50, 10, 2, 15
        db 40h, 208, 2,   50, 10, 0, 0,    50, 14, 0, 0
        db 40h, 208, 2,   50, 10, 0, 15,   60, 10, 0, 15
        db 40h, 208, 2,   50, 0, 0, 8Fh,   50, 4, 0, 8Fh
        db 40h, 208, 5,   50, 0, 0, 2,   50, 20, 0, 3,   50, 40, 0, 4,   50, 60, 0, 5
        db                50, 80, 0, 6
        db 40h, 208, 6,   50, 0, 0, 2,   50, 20, 0, 3,   50, 40, 0, 4,   50, 60, 0, 5
        db                50, 80, 0, 6,  50, 100, 0, 7
        db 40h, 208, 8,   100, 0, 0, 2,  110, 0, 0, 2,   120, 0, 0, 2
        db                50, 0, 0, 2,   50, 20, 0, 3,   50, 40, 0, 4,   50, 60, 0, 5
        db                50, 80, 0, 6
        db 40h, 208, 9,   50, 0, 0, 2,   50, 20, 0, 3,   50, 40, 0, 4,   50, 60, 0, 5
        db                100, 0, 0, 2,  110, 0, 0, 2,   120, 0, 0, 2,   130, 0, 0, 2
        db                140, 0, 0, 2
        db 40h, 192, 0
        db 40h, 208, 2,   50, 10, 0, 15,   50, 22, 0, 15
        db 41h, 208, 2,   50, 10, 0, 15,   50, 22, 0, 15
        db 43h, 208, 2,   50, 10, 4, 15,   50, 38, 4, 15
        db 42h, 208, 2,   50, 10, 4, 15,   50, 38, 4, 15
        db 41h, 208, 5,   50, 0, 0, 2,   50, 40, 0, 3,   50, 80, 0, 4,   50, 120, 0, 5
        db                40, 200, 0, 6
        db 40h, 208, 5,   50, 0, 0, 2,   50, 40, 0, 3,   50, 80, 0, 4,   50, 120, 0, 5
        db                40, 200, 0, 6
        db 0FFh

        ds 8000h - $, 0FFh
