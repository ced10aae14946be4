; The Z80 benchmark's workload: the main loop of a small game, run for a fixed number of frames.
; Each frame moves 32 objects kept in records addressed through IX and IY, tests collisions,
; adds to a BCD score, multiplies, draws into a name-table shadow with block moves, checksums
; it, and dispatches an event through a jump table. Nothing here depends on the processor being
; emulated: bench-z80 runs it on two cores and compares their speed and their final memory.

                org 0x0100
                jp main
finish:         halt                    ; 0x0103: bench-z80 stops before this instruction

done_flag       equ 0xFFFE              ; written once, at the end (the z80ex side watches it)
frames          equ 3000

object_count    equ 32
object_size     equ 8                   ; y, x, dy, dx, flags, pattern, colour, timer
objects         equ 0xC000
screen          equ 0xC400              ; 32 x 24 names
shadow          equ 0xC800
score           equ 0xCC00              ; 3 BCD bytes, most significant first
seed            equ 0xCC04
hits            equ 0xCC05
product         equ 0xCC06
sums            equ 0xCC08
events          equ 0xCC0A

main:           ld sp,0xF000
                call init_objects
                ld bc,frames
frame:          push bc
                call move_objects
                call collide
                call update_score
                call draw_objects
                call checksum
                call dispatch_event
                pop bc
                dec bc
                ld a,b
                or c
                jr nz,frame
                ld (done_flag),a
                jp finish

; An 8-bit linear congruential sequence, x * 5 + 1.
next_random:    ld a,(seed)
                ld c,a
                add a,a
                add a,a
                add a,c
                inc a
                ld (seed),a
                ret

init_objects:   ld ix,objects
                ld b,object_count
init_loop:      push bc
                call next_random
                and 0x7F
                ld (ix + 0),a
                call next_random
                ld (ix + 1),a
                call next_random
                and 0x03
                inc a
                ld (ix + 2),a
                call next_random
                and 0x01
                ld (ix + 3),a
                call next_random
                ld (ix + 4),a
                ld (ix + 5),a
                call next_random
                and 0x0F
                ld (ix + 6),a
                ld (ix + 7),a
                inc (ix + 7)
                ld de,object_size
                add ix,de
                pop bc
                djnz init_loop
                ret

; y bounces between 0 and 191, x wraps; animated objects flip their pattern, timers reload.
move_objects:   ld ix,objects
                ld b,object_count
                ld de,object_size
move_loop:      ld a,(ix + 0)
                add a,(ix + 2)
                cp 192
                jr c,move_y_ok
                ld a,(ix + 2)
                neg
                ld (ix + 2),a
                ld a,(ix + 0)
move_y_ok:      ld (ix + 0),a
                ld a,(ix + 1)
                add a,(ix + 3)
                ld (ix + 1),a
                bit 0,(ix + 4)
                jr z,move_still
                ld a,(ix + 5)
                xor 0x04
                ld (ix + 5),a
move_still:     dec (ix + 7)
                jr nz,move_next
                ld (ix + 7),16
                ld a,(ix + 4)
                rrca
                ld (ix + 4),a
                res 7,(ix + 4)
move_next:      add ix,de
                djnz move_loop
                ret

; Object 0 against every other object: a hit is within 8 pixels on both axes.
collide:        ld iy,objects
                ld ix,objects + object_size
                ld b,object_count - 1
                ld de,object_size
collide_loop:   ld a,(iy + 0)
                sub (ix + 0)
                jp p,collide_dy
                neg
collide_dy:     cp 8
                jr nc,collide_next
                ld a,(iy + 1)
                sub (ix + 1)
                jp p,collide_dx
                neg
collide_dx:     cp 8
                jr nc,collide_next
                set 6,(ix + 4)
                ld hl,hits
                inc (hl)
collide_next:   add ix,de
                djnz collide_loop
                ret

; score += hits + 1 in BCD; product = sums * (score's last byte).
update_score:   ld a,(hits)
                and 0x0F
                inc a
                ld hl,score + 2
                add a,(hl)
                daa
                ld (hl),a
                dec hl
                ld a,(hl)
                adc a,0
                daa
                ld (hl),a
                dec hl
                ld a,(hl)
                adc a,0
                daa
                ld (hl),a
                ld de,(sums)
                ld a,(score + 2)
                call multiply
                ld (product),hl
                ret

; HL = DE * A, shift and add.
multiply:       ld hl,0
                ld b,8
multiply_bit:   add hl,hl
                rla
                jr nc,multiply_skip
                add hl,de
multiply_skip:  djnz multiply_bit
                ret

; Clears the top row, puts the first 8 objects' patterns into the name table and copies the
; first 128 names into the shadow.
draw_objects:   ld hl,screen
                ld de,screen + 1
                ld bc,31
                ld (hl),0x20
                ldir
                ld ix,objects
                ld b,8
draw_loop:      push bc
                ld a,(ix + 0)
                and 0xF8
                ld l,a
                ld h,0
                add hl,hl
                add hl,hl
                ld a,(ix + 1)
                rrca
                rrca
                rrca
                and 0x1F
                ld e,a
                ld d,0
                add hl,de
                ld de,screen
                add hl,de
                ld a,(ix + 5)
                ld (hl),a
                ld de,object_size
                add ix,de
                pop bc
                djnz draw_loop
                ld hl,screen
                ld de,shadow
                ld bc,128
                ldir
                ret

; A rotating XOR and an additive sum over 64 names, then a search for the first blank.
checksum:       ld hl,shadow
                ld b,64
                ld c,0
                ld e,0
checksum_loop:  ld a,(hl)
                xor c
                rlca
                ld c,a
                ld a,e
                add a,(hl)
                ld e,a
                inc hl
                djnz checksum_loop
                ld a,c
                ld (sums),a
                ld a,e
                ld (sums + 1),a
                ld hl,shadow
                ld bc,128
                ld a,0x20
                cpir
                ret

dispatch_event: ld hl,events
                inc (hl)
                call next_random
                and 0x03
                add a,a
                ld l,a
                ld h,0
                ld de,event_table
                add hl,de
                ld e,(hl)
                inc hl
                ld d,(hl)
                ex de,hl
                jp (hl)

event_table:    dw event_none, event_respawn, event_swap, event_scroll

event_none:     ret

event_respawn:  ld iy,objects + 5 * object_size
                call next_random
                and 0x7F
                ld (iy + 0),a
                ld a,(iy + 1)
                sla a
                ld (iy + 1),a
                set 0,(iy + 4)
                ret

; Works in the alternate registers, as an interrupt handler would.
event_swap:     exx
                ex af,af'
                ld hl,score
                ld a,0x0F
                rld
                inc hl
                rrd
                ld bc,(product)
                push bc
                pop de
                srl d
                rr e
                ld (product),de
                ex af,af'
                exx
                ret

event_scroll:   ld hl,screen + 32 + 63
                ld de,screen + 63
                ld bc,64
                lddr
                ret
