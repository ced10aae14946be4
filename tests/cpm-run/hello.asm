; Console output through both BDOS functions, ending without a newline and by RET to the
; warm boot, as a CP/M program may.
        org 0x0100
        ld de,first
        ld c,9
        call 5
        ld e,'!'
        ld c,2
        call 5
        ld e,10
        ld c,2
        call 5
        ld de,second
        ld c,9
        call 5
        ret
first:  db "hello, world$not printed"
second: db "no newline$"
