; A test cartridge: reads both joysticks through the firmware every frame and keeps the results
; at 0xE000: GTSTCK(1), GTSTCK(2), GTTRIG(1), GTTRIG(2), GTTRIG(3), GTTRIG(4), then a frame count.

GTSTCK  equ 00D5h
GTTRIG  equ 00D8h
RESULTS equ 0E000h

        org 4000h
        db "AB"
        dw init
        dw 0, 0, 0
        ds 6

init:   ld hl, RESULTS
        ld b, 7
clear:  ld (hl), 0AAh
        inc hl
        djnz clear
        ei
loop:   halt
        ld a, 1
        call GTSTCK
        ld (RESULTS), a
        ld a, 2
        call GTSTCK
        ld (RESULTS + 1), a
        ld c, 1
        ld hl, RESULTS + 2
trig:   push hl
        push bc
        ld a, c
        call GTTRIG
        pop bc
        pop hl
        ld (hl), a
        inc hl
        inc c
        ld a, c
        cp 5
        jr nz, trig
        ld hl, RESULTS + 6
        inc (hl)
        jr loop

        ds 8000h - $, 0FFh
