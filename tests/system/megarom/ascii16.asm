; ASCII 16K: two 16 KB banks, registers at 6000h and 7000h; three 16 KB segments here.
        include "mapper_start.inc"
        POKE 6000h, 1
        POKE 7000h, 2
        BANKS
        POKE 77FFh, 4   ; segment 4 of 3 is segment 1
        POKE 6800h, 0   ; not a register
        BANKS
        include "mapper_end.inc"
