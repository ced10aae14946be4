; A test cartridge: copies keyboard rows 6, 7 and 8 (the special keys, a clear bit = held) to
; 0xE000-0xE002 every frame.

ROWS    equ 0E000h

        org 4000h
        db "AB"
        dw init
        dw 0, 0, 0
        ds 6

init:   di
        ld sp, 0F380h
        ei
loop:   halt
        ld hl, ROWS
        ld b, 6
row:    in a, (0AAh)
        and 0F0h
        or b
        out (0AAh), a
        in a, (0A9h)
        ld (hl), a
        inc hl
        inc b
        ld a, b
        cp 9
        jr nz, row
        jr loop

        ds 8000h - $, 0FFh
