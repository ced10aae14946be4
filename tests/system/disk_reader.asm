; A test cartridge that keeps the floppy controller busy: it reads the disk sector after sector
; through the ports (seek, side, sector, Read Sector, then a byte per data request), adds every
; byte into a 16-bit sum and shows the sum and the track on the screen after each sector. The
; frame interrupt stays on, so a frame can end in the middle of a sector.

INIT32  equ 006Fh
T32NAM  equ 0F3BDh
SUM     equ 0E000h
TRACK   equ 0E002h
SECTOR  equ 0E003h
SIDE    equ 0E004h
SECTORS equ 0E005h      ; sectors read (16 bits)

        org 4000h
        db "AB"
        dw init
        dw 0, 0, 0
        ds 6

init:   call INIT32
        ld hl, 0
        ld (SUM), hl
        ld (SECTORS), hl
        xor a
        ld (TRACK), a
        ld (SIDE), a
        inc a
        ld (SECTOR), a
        ei

next:   ld a, (TRACK)
        out (0D3h), a
        ld a, 10h
        out (0D0h), a           ; Seek
        ld a, (SIDE)
        out (0D4h), a
        ld a, (SECTOR)
        out (0D2h), a
        ld a, 80h
        out (0D0h), a           ; Read Sector
        ld hl, (SUM)
wait:   in a, (0D0h)
        rrca                    ; busy
        jr nc, done
        rrca                    ; data request
        jr nc, wait
        in a, (0D3h)
        ld e, a
        ld d, 0
        add hl, de
        jr wait
done:   ld (SUM), hl
        ld hl, (SECTORS)
        inc hl
        ld (SECTORS), hl

        ld a, (SECTOR)          ; on to the next sector, side and track
        inc a
        cp 10
        jr c, same_track
        ld a, (SIDE)
        xor 10h
        ld (SIDE), a
        ld a, 1
        jr nz, same_track
        ld hl, TRACK
        inc (hl)
same_track:
        ld (SECTOR), a

        ld hl, (T32NAM)         ; the sum and the track on the screen's second row
        ld de, 32 + 4
        add hl, de
        di
        ld a, l
        out (99h), a
        ld a, h
        or 40h
        out (99h), a
        ld a, (SUM + 1)
        call hex_byte
        ld a, (SUM)
        call hex_byte
        ld a, ' '
        out (98h), a
        ld a, (TRACK)
        call hex_byte
        ei
        jp next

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
        add a, '0'
        cp '9' + 1
        jr c, digit
        add a, 'A' - '9' - 1
digit:  out (98h), a
        ret

        ds 8000h - $, 0FFh
