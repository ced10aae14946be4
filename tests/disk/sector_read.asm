; Reads one sector the way a disk ROM does: seek, choose side and sector, start Read Sector,
; then take a byte from the data port each time the status shows a data request, until the
; controller drops busy. A second pass reads the same sector with INIR.
; Results for the test: the sector at BUFFER, the address after its last byte at END_POINTER,
; the status after Seek, the track register and DONE = 1.

BUFFER          equ 08000h
SECOND_BUFFER   equ 09000h
RESULTS         equ 0A000h
END_POINTER     equ RESULTS
SEEK_STATUS     equ RESULTS + 2
TRACK_READ      equ RESULTS + 3
FINAL_STATUS    equ RESULTS + 4
DONE            equ RESULTS + 5

                org 0100h
start:          di
                ld a, 2
                out (0D3h), a           ; Seek target
                ld a, 10h
                out (0D0h), a           ; Seek
                in a, (0D0h)
                ld (SEEK_STATUS), a
                ld a, 10h
                out (0D4h), a           ; side 1
                ld a, 3
                out (0D2h), a           ; sector 3
                ld a, 80h
                out (0D0h), a           ; Read Sector
                ld hl, BUFFER
wait:           in a, (0D0h)
                rrca                    ; busy
                jr nc, sector_done
                rrca                    ; data request
                jr nc, wait
                in a, (0D3h)
                ld (hl), a
                inc hl
                jr wait
sector_done:    ld (END_POINTER), hl
                in a, (0D1h)
                ld (TRACK_READ), a

                ld a, 80h
                out (0D0h), a           ; the same sector again, in two blocks of 256
                ld hl, SECOND_BUFFER
                ld bc, 00D3h
                inir
                inir
                in a, (0D0h)
                ld (FINAL_STATUS), a

                ld a, 1
                ld (DONE), a
finish:         jr finish
