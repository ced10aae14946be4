; A test cartridge that answers a key the way games do: once per frame, when the VDP's frame
; flag rises, it shows the colour it chose at the last one, then reads the keyboard and
; chooses the next. The backdrop is white (15) while SPACE (row 8, bit 0) is down, dark blue
; (4) otherwise. A key down before frame k's tick is read at the end of frame k, coloured from
; the end of frame k+1, and fills frame k+2 from its first line: the delay a player sees.

VDP_DATA    equ 98h
VDP_CONTROL equ 99h
PPI_ROWS    equ 0A9h
PPI_SELECT  equ 0AAh
NEXT_COLOUR equ 0E000h

        org 4000h
        db "AB"
        dw init
        dw 0, 0, 0
        ds 6

init:   di
        ld a, 4
        ld (NEXT_COLOUR), a
        in a, (VDP_CONTROL)      ; clears a frame flag already up
wait:   in a, (VDP_CONTROL)
        and 80h
        jr z, wait
        ld a, (NEXT_COLOUR)
        out (VDP_CONTROL), a     ; register 7: text and backdrop colour
        ld a, 87h
        out (VDP_CONTROL), a
        in a, (PPI_SELECT)
        and 0F0h
        or 8
        out (PPI_SELECT), a
        in a, (PPI_ROWS)
        rrca                     ; SPACE into the carry, 0 while down
        ld a, 4
        jr c, chosen
        ld a, 15
chosen: ld (NEXT_COLOUR), a
        jr wait

        ds 6000h - $, 0FFh
