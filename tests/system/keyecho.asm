; A test cartridge: echoes every key the BIOS delivers, on screen (CHPUT) and into a RAM log.
; The log at 0xE000 holds a count byte followed by the characters.

CHGET   equ 009Fh
CHPUT   equ 00A2h
INITXT  equ 006Ch
LOG     equ 0E000h

        org 4000h
        db "AB"
        dw init
        dw 0, 0, 0
        ds 6

init:   call INITXT
        ld hl, banner
print:  ld a, (hl)
        or a
        jr z, ready
        call CHPUT
        inc hl
        jr print
ready:  xor a
        ld (LOG), a
echo:   call CHGET
        push af
        call CHPUT
        pop bc
        ld a, (LOG)
        ld e, a
        ld d, 0
        inc a
        ld (LOG), a
        ld hl, LOG + 1
        add hl, de
        ld (hl), b
        jr echo

banner: db "KEYECHO>", 0

        ds 8000h - $, 0FFh
