; A plain 64 KB cartridge with its header at 4000h: the image covers all of slot 1. It shows
; slot 1 in all four windows (so no RAM and no stack meanwhile), reads each 8 KB page's
; signature (0A0h + page at offset 1000h) into registers, and logs them with RAM back.

LOG     equ 0E000h
DONE    equ 0E0FFh

        org 0
        db 0
        org 1000h
        db 0A0h
        org 3000h
        db 0A1h

        org 4000h
        db "AB"
        dw init
        dw 0, 0, 0
        ds 6

init:   di
        in a,(0A8h)
        ld h,a
        ld a,55h
        out (0A8h),a
        ld a,(1000h)
        ld b,a
        ld a,(3000h)
        ld c,a
        ld a,(0D000h)
        ld d,a
        ld a,(0F000h)
        ld e,a
        ld a,h
        out (0A8h),a
        ld a,b
        ld (LOG),a
        ld a,c
        ld (LOG + 1),a
        ld a,55h
        out (0A8h),a
        ld a,(5000h)
        ld b,a
        ld a,(7000h)
        ld c,a
        ld a,(9000h)
        ld d,a
        ld a,(0B000h)
        ld e,a
        ld a,h
        out (0A8h),a
        ld a,b
        ld (LOG + 2),a
        ld a,c
        ld (LOG + 3),a
        ld a,d
        ld (LOG + 4),a
        ld a,e
        ld (LOG + 5),a
        ld a,55h
        out (0A8h),a
        ld a,(0D000h)
        ld d,a
        ld a,(0F000h)
        ld e,a
        ld a,h
        out (0A8h),a
        ld a,d
        ld (LOG + 6),a
        ld a,e
        ld (LOG + 7),a
        ld a,0DDh
        ld (DONE),a
        jr $

        org 5000h
        db 0A2h
        org 7000h
        db 0A3h
        org 9000h
        db 0A4h
        org 0B000h
        db 0A5h
        org 0D000h
        db 0A6h
        org 0F000h
        db 0A7h
        org 0FFFFh
        db 0
