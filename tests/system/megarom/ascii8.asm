; ASCII 8K: four 8 KB banks, registers at 6000h, 6800h, 7000h, 7800h; six segments here.
        include "mapper_start.inc"
        POKE 6000h, 1
        POKE 6800h, 2
        POKE 7000h, 3
        POKE 7800h, 4
        BANKS
        POKE 67FFh, 5
        POKE 7FFFh, 7   ; segment 7 of 6 is segment 1
        BANKS
        include "mapper_end.inc"
