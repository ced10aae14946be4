; The SCC benchmark's cartridge: plays all five SCC channels and, once a frame, does what a
; music driver does (new periods and volumes for every channel, one waveform byte), then a
; third of a frame of game work, then waits for the next frame. Its code stays in 4000h-5FFFh,
; which neither mapper switches, so it runs alike as Konami (where the SCC writes merely switch
; the bank at 8000h) and as Konami SCC. bench-machine pads it to 128 KB.

SCC_BANK        equ 9000h       ; 3Fh here shows the SCC at 9800h-9FFFh
WAVES           equ 9800h       ; four waveforms of 32 bytes
PERIODS         equ 9880h       ; five 12-bit periods, low byte first
VOLUMES         equ 988Ah
ENABLE          equ 988Fh
TICK            equ 0E000h      ; frames played

                org 4000h
                db "AB"
                dw init
                dw 0, 0, 0
                ds 6

init:           di
                ld sp,0F000h
                in a,(0A8h)     ; our slot, seen at 4000h-7FFFh, at 8000h-0BFFFh as well
                and 0CFh
                ld b,a
                and 0Ch
                rlca
                rlca
                or b
                out (0A8h),a
                ld a,3Fh
                ld (SCC_BANK),a
                ld hl,waves
                ld de,WAVES
                ld bc,128
                ldir
                ld a,1Fh
                ld (ENABLE),a
                xor a
                ld (TICK),a
                im 1
                ei

frame:          halt
                ld a,(TICK)
                inc a
                ld (TICK),a
                ld c,a
                ; Periods around 100h-1FFh, one apart per channel: a chord that moves.
                ld hl,PERIODS
                ld b,5
period:         ld (hl),c
                inc hl
                ld (hl),1
                inc hl
                inc c
                djnz period
                ; Volumes falling over 16 frames, as a note decays.
                ld a,(TICK)
                cpl
                and 0Fh
                ld hl,VOLUMES
                ld b,5
volume:         ld (hl),a
                inc hl
                djnz volume
                ; One byte of the fourth waveform changes, as a driver's effect might.
                ld a,(TICK)
                ld (WAVES + 60h),a
                ; A third of a frame of the game's own work.
                ld bc,760
work:           dec bc
                ld a,b
                or c
                jr nz,work
                jr frame

; Sine, square, saw and triangle.
waves:          db 0, 25, 49, 71, 90, 106, 117, 125, 127, 125, 117, 106, 90, 71, 49, 25
                db 0, -25, -49, -71, -90, -106, -117, -125, -127, -125, -117, -106, -90, -71, -49, -25
                db 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127
                db -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128
                db -128, -120, -112, -104, -96, -88, -80, -72, -64, -56, -48, -40, -32, -24, -16, -8
                db 0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120
                db -128, -112, -96, -80, -64, -48, -32, -16, 0, 16, 32, 48, 64, 80, 96, 112
                db 127, 112, 96, 80, 64, 48, 32, 16, 0, -16, -32, -48, -64, -80, -96, -112

                ds 6000h - $, 0FFh
