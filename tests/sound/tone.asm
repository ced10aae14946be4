; A test cartridge: plays channel A at tone period 254 (440.4 Hz) at full volume, forever.

        org 4000h
        db "AB"
        dw init
        dw 0, 0, 0
        ds 6

init:   di
        ld hl, settings
        ld b, 4
next:   ld a, (hl)
        out (0A0h), a
        inc hl
        ld a, (hl)
        out (0A1h), a
        inc hl
        djnz next
        jr $

; register, value: period 254 on A, only A's tone on (port A input, port B output), full level
settings:
        db 0, 254
        db 1, 0
        db 7, 0BEh
        db 8, 15

        ds 8000h - $, 0FFh
