; A test cartridge with the main loop of a typical game: wait for the frame with HALT, set a VRAM
; address with interrupts disabled (DI, two OUT (99h), EI), write the BIOS's frame counter
; (JIFFY) there as four hex digits, then spend the rest of the frame's time on other work.
; Counts (16 bits each) the passes through the loop at 0xE000 and, at 0xE004, the passes that did
; not see JIFFY one higher than the pass before: with one interrupt and one pass per frame, none.

INIT32  equ 006Fh
T32NAM  equ 0F3BDh      ; name table of graphic mode 1
JIFFY   equ 0FC9Eh      ; incremented by the BIOS's frame interrupt
PASSES  equ 0E000h
TARGET  equ 0E002h      ; VRAM address of the counter: name table, row 1, column 6
ODD     equ 0E004h      ; passes that saw JIFFY move by other than one
SEEN    equ 0E006h      ; JIFFY as the last pass saw it

        org 4000h
        db "AB"
        dw init
        dw 0, 0, 0
        ds 6

init:   call INIT32
        ld hl, 0
        ld (PASSES), hl
        ld (ODD), hl
        ld hl, (JIFFY)
        ld (SEEN), hl
        ld hl, (T32NAM)
        ld de, 32 + 6
        add hl, de
        ld (TARGET), hl
        ld hl, (T32NAM)
        ld de, 32
        add hl, de
        ld de, title
        ld b, 6
        call write_vram
        ei

loop:   halt
        ld hl, (PASSES)
        inc hl
        ld (PASSES), hl
        ld de, (JIFFY)
        ld hl, (TARGET)
        ld c, 99h
        di
        out (c), l
        ld a, h
        or 40h
        out (c), a
        ei
        ld a, d
        call hex_byte
        ld a, e
        call hex_byte
        ld hl, (SEEN)
        ld (SEEN), de
        ex de, hl
        or a
        sbc hl, de
        dec hl
        ld a, h
        or l
        jr z, regular
        ld hl, (ODD)
        inc hl
        ld (ODD), hl
regular:
        ; The rest of the frame's work.
        ld b, 60
pad:    ex (sp), hl
        ex (sp), hl
        djnz pad
        jr loop

; Writes A as two hex digits at the VRAM write address.
hex_byte:
        push af
        rrca
        rrca
        rrca
        rrca
        call hex_digit
        pop af
hex_digit:
        and 0Fh
        add a, 90h
        daa
        adc a, 40h
        daa
        out (98h), a
        ret

; Copies B bytes from DE to VRAM at HL, with interrupts disabled.
write_vram:
        di
        ld a, l
        out (99h), a
        ld a, h
        or 40h
        out (99h), a
copy:   ld a, (de)
        out (98h), a
        inc de
        djnz copy
        ei
        ret

title:  db "FRAME "

        ds 8000h - $, 0FFh
