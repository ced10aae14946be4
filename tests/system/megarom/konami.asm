; Konami without SCC: 4000h-5FFFh fixed, registers anywhere in 6000h-7FFFh, 8000h-9FFFh,
; 0A000h-0BFFFh; six segments here.
        include "mapper_start.inc"
        POKE 6000h, 4
        POKE 8000h, 5
        POKE 0A000h, 1
        BANKS
        POKE 4000h, 3   ; the first bank does not switch
        POKE 7FFFh, 8   ; segment 8 of 6 is segment 2
        BANKS
        include "mapper_end.inc"
