; The main ROM of the save-state fixtures: a tiny firmware of our own, so that the fixtures name
; a ROM that never changes with a packaged firmware's updates. It shows RAM in the upper half,
; puts the screen in graphic mode 1 with a line of text, and counts frames in its interrupt
; handler: at 0xC000 (16 bits) and on the screen.

COUNT   equ 0C000h

        org 0000h
        di
        ld a, 0A0h              ; pages 2 and 3 from slot 2 (RAM)
        out (0A8h), a
        ld sp, 0F000h
        ld hl, vdp_setup
        ld b, 16
        ld c, 99h
        otir                    ; R0-R7
        ld a, 00h               ; VRAM 0x1800: the name table
        out (99h), a
        ld a, 58h
        out (99h), a
        ld hl, text
        ld b, text_end - text
        ld c, 98h
        otir
        ld hl, 0
        ld (COUNT), hl
        im 1
        ei
idle:   halt
        jr idle

        ds 38h - $, 0
interrupt:
        push af
        push hl
        in a, (99h)             ; takes the frame flag away
        ld hl, (COUNT)
        inc hl
        ld (COUNT), hl
        ld a, 20h               ; VRAM 0x1820: the second row
        out (99h), a
        ld a, 58h
        out (99h), a
        ld a, l
        out (98h), a
        ld a, h
        out (98h), a
        pop hl
        pop af
        ei
        ret

vdp_setup:
        db 00h, 80h, 0E0h, 81h, 06h, 82h, 80h, 83h, 00h, 84h, 36h, 85h, 07h, 86h, 0F4h, 87h
text:   db "STATE FIXTURE"
text_end:

        ds 8000h - $, 0
