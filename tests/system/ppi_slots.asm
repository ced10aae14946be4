; A test cartridge: probes PPI port C through ports 0xAA/0xAB and reads memory where no slot has
; any, leaving what it read at 0xE000 on (in the order of the comments below) and 5Ah at 0xE0FF.
; The test holds the space bar (row 8, bit 0) down the whole time. Interrupts are off, so the
; BIOS does not touch port C meanwhile.

RESULTS equ 0E000h
SAVED   equ 0E0F0h
DONE    equ 0E0FFh

        org 4000h
        db "AB"
        dw init
        dw 0, 0, 0
        ds 6

init:   di
        ld hl,RESULTS

        ; ---- Port C ----
        ld a,50h                ; 50h written to 0xAA: reads back 50h; row 0 reads FFh
        out (0AAh),a
        in a,(0AAh)
        ld (hl),a
        inc hl
        in a,(0A9h)
        ld (hl),a
        inc hl
        ld a,07h                ; set bit 3: 58h, row 8 with the space bar FEh
        out (0ABh),a
        in a,(0AAh)
        ld (hl),a
        inc hl
        in a,(0A9h)
        ld (hl),a
        inc hl
        ld a,0Fh                ; set bit 7 (the click): D8h
        out (0ABh),a
        in a,(0AAh)
        ld (hl),a
        inc hl
        ld a,82h                ; a mode set: still D8h, still row 8
        out (0ABh),a
        in a,(0AAh)
        ld (hl),a
        inc hl
        in a,(0A9h)
        ld (hl),a
        inc hl
        ld a,0Ch                ; reset bit 6 (the CAPS lamp): 98h
        out (0ABh),a
        in a,(0AAh)
        ld (hl),a
        inc hl
        ld a,0Eh                ; reset bit 7: 18h
        out (0ABh),a
        in a,(0AAh)
        ld (hl),a
        inc hl
        ld a,06h                ; reset bit 3: 10h, row 0 again reads FFh
        out (0ABh),a
        in a,(0AAh)
        ld (hl),a
        inc hl
        in a,(0A9h)
        ld (hl),a
        inc hl

        ; ---- Empty memory, seen in the window 8000h-BFFFh ----
        in a,(0A8h)
        ld (SAVED),a
        and 0CFh                ; slot 0: the main ROM ends at 7FFFh
        out (0A8h),a
        call probe
        ld a,(SAVED)
        and 0CFh
        or 10h                  ; slot 1: this 16 KB cartridge ends at 7FFFh
        out (0A8h),a
        call probe
        ld a,(SAVED)
        or 30h                  ; slot 3: nothing at 8000h
        out (0A8h),a
        call probe
        ld a,(SAVED)
        out (0A8h),a

        ld a,5Ah
        ld (DONE),a
stay:   jr stay

; Stores the bytes at 8000h and BFFFh, then writes A5h to 9000h and stores what reads back.
probe:  ld a,(8000h)
        ld (hl),a
        inc hl
        ld a,(0BFFFh)
        ld (hl),a
        inc hl
        ld a,0A5h
        ld (9000h),a
        ld a,(9000h)
        ld (hl),a
        inc hl
        ret

        ds 8000h - $, 0FFh
