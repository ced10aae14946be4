; A cartridge in assembly for the debugger's tests: `tick` counts its calls in COUNT (RAM)
; and adds them up in TOTAL, forever. Assembled with its symbol table (NAME EQU VALUE).

COUNT   equ 0xC000
TOTAL   equ 0xC001

        org 0x4000
        db "AB"
        dw start
        ds 12, 0

start:
        di
        ld sp,0xF380
        xor a
        ld (COUNT),a
        ld (TOTAL),a
again:
        call tick
        jr again

tick:
        ld hl,COUNT
        inc (hl)
        ld a,(TOTAL)
        add a,(hl)
        ld (TOTAL),a
        ret

        ; A cartridge is whole 8 KB pages.
        ds 0x6000 - $, 0xFF
