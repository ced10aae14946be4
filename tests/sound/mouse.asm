; A test cartridge: reads an MSX mouse on each joystick port every frame straight through the
; PSG, toggling pin 8 four times for X high, X low, Y high and Y low, and keeps per port (port 1
; at 0xE000, port 2 at 0xE010): the sum of the X bytes (16-bit), the sum of the Y bytes
; (16-bit), the buttons pressed (0x10 left, 0x20 right), the last X byte and the last Y byte.
; 0xE020 counts the frames read.

PSGSEL  equ 0A0h
PSGWR   equ 0A1h
PSGRD   equ 0A2h
PORT1   equ 0E000h
PORT2   equ 0E010h
FRAMES  equ 0E020h

        org 4000h
        db "AB"
        dw init
        dw 0, 0, 0
        ds 6

init:   di
        ld sp, 0F380h
        ld hl, PORT1
        ld b, 21h
clear:  ld (hl), 0
        inc hl
        djnz clear
        ; Pin 8 low on both ports, the trigger outputs high so that the buttons read.
        ld a, 0Fh
        call strobe
        ei
loop:   halt
        di
        ld ix, PORT1
        ld d, 0Fh               ; R15 with port 1 selected
        ld e, 10h               ; its pin 8
        call read_mouse
        ld ix, PORT2
        ld d, 4Fh               ; R15 with port 2 selected
        ld e, 20h
        call read_mouse
        ld hl, FRAMES
        inc (hl)
        ei
        jr loop

; Writes A to R15 and returns R14 in A.
strobe: ld c, a
        ld a, 15
        out (PSGSEL), a
        ld a, c
        out (PSGWR), a
        ld a, 14
        out (PSGSEL), a
        in a, (PSGRD)
        ret

; Reads the four nibbles with R15 = D, pin 8 = E, into the results at IX.
read_mouse:
        ld a, d
        or e
        call strobe
        push af
        cpl
        and 30h
        ld (ix+4), a
        pop af
        call nibble_up
        ld b, a
        ld a, d
        call strobe
        and 0Fh
        or b
        ld (ix+5), a
        ld l, (ix+0)
        ld h, (ix+1)
        call add_signed
        ld (ix+0), l
        ld (ix+1), h
        ld a, d
        or e
        call strobe
        call nibble_up
        ld b, a
        ld a, d
        call strobe
        and 0Fh
        or b
        ld (ix+6), a
        ld l, (ix+2)
        ld h, (ix+3)
        call add_signed
        ld (ix+2), l
        ld (ix+3), h
        ret

; A's low nibble, as the high one.
nibble_up:
        add a, a
        add a, a
        add a, a
        add a, a
        ret

; HL += A as a signed byte.
add_signed:
        ld c, a
        ld b, 0
        bit 7, a
        jr z, positive
        dec b
positive:
        add hl, bc
        ret

        ds 8000h - $, 0FFh
