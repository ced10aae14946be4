; Konami with SCC: registers at 5000h, 7000h, 9000h, 0B000h; 3Fh in the third shows the SCC at
; 9800h-9FFFh, whose waveforms read back in every 100h repeat.
        include "mapper_start.inc"
        POKE 5000h, 4
        POKE 7000h, 5
        POKE 9000h, 1
        POKE 0B000h, 0
        BANKS
        POKE 9000h, 3Fh ; segment 3Fh of 6 is segment 3
        POKE 9800h, 5Ah
        POKE 9860h, 0C3h
        BANKS
        PEEK 9800h
        PEEK 9F00h
        PEEK 9E60h
        PEEK 9880h      ; write-only: 0FFh
        POKE 9000h, 2
        PEEK 9800h      ; the segment again
        include "mapper_end.inc"
