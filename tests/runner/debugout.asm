; Writes to the debug output ports in three modes, records what reading them gives, then sets a
; done flag, which kelvo-run's --until-memory waits for.
;
; RAM (page 3): 0xC000 done flag (1), 0xC001/0xC002 what IN 0x2E / IN 0x2F read.

DONE    equ 0xC000
MODE    equ 0x2E
DATA    equ 0x2F

        org 0x4000
        db "AB"
        dw start
        ds 12, 0

start:
        di
        ; Single byte, all four renderings: "0x41 0b01000001 65 A".
        ld a,0x1F
        out (MODE),a
        ld a,0x41
        out (DATA),a
        ; Multi byte, characters.
        ld a,0x63
        out (MODE),a
        ld hl,greeting
        ld b,greeting_end - greeting
        ld c,DATA
        otir
        ; Multi byte, hex, on a new line.
        ld a,0x60
        out (MODE),a
        ld a,1
        out (DATA),a
        ld a,0xAB
        out (DATA),a

        in a,(MODE)
        ld (DONE + 1),a
        in a,(DATA)
        ld (DONE + 2),a
        ; Wait a few frames of HALT-free busy time before saying done, so the flag comes late.
        ld bc,0
wait:
        dec bc
        ld a,b
        or c
        jr nz,wait
        ; Registers for --expect-register to find.
        ld ix,0x1234
        ld iy,0xABCD
        ld de,0xBEEF
        ld a,0x5A
        ld i,a
        exx
        ld hl,0x7777
        exx
        ld a,1
        ld (DONE),a
idle:
        jr idle

greeting:
        db "HI"
greeting_end:

        ds 6000h - $, 0FFh
