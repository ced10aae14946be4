; Kelvo's Z80 instruction exerciser, a CP/M program.
;
; Group by group, every instruction of the group runs from many pseudo-random machine states
; (registers, alternate registers, all eight flag bits, 16 bytes of memory and, where an entry
; says so, random bits in the instruction's own bytes). After each run the registers, the stack
; pointer, the alternate set and the 16 bytes are folded into a CRC-32, one per group. The group
; prints its CRC and compares it with the expected one: OK or ERROR.
;
; This file is assembled through a wrapper that defines, before including it:
;   FLAG_MASK   0xFF folds all of F; 0xD7 leaves out bits 5 and 3 (documented flags only)
;   IO_BLOCKS   1 adds the group of block input/output instructions
; and, after it, the label `expected_crcs`: 4 bytes per group in group order, little-endian.
; The build produces those values by running the program on the reference processor once.

bdos            equ 0x0005
print_char_fn   equ 2

                org 0x0100

start:          ld sp,(bdos + 1)
                call make_crc_table
                call install_rst_targets
                ld de,s_banner
                call print_text
                ld hl,expected_crcs
                ld (expected_ptr),hl
                ld hl,groups
next_group:     ld e,(hl)                       ; the link to the group after this one
                inc hl
                ld d,(hl)
                inc hl
                ld a,d
                or e
                jr z,all_done
                ld (next_group_ptr),de
                ld (group_name),hl
skip_name:      ld a,(hl)                       ; the entries follow the name's 0
                inc hl
                or a
                jr nz,skip_name
                ld (entry_ptr),hl
                ld hl,0xFFFF
                ld (crc),hl
                ld (crc + 2),hl
                ld hl,seed_start                ; each group draws the same sequence
                ld (seed),hl
next_entry:     call run_entry
                ld hl,(entry_ptr)
                ld de,entry_size
                add hl,de
                ld (entry_ptr),hl
                ld de,(next_group_ptr)
                or a
                sbc hl,de
                jr nz,next_entry
                call report_group
                ld hl,(next_group_ptr)
                jr next_group

all_done:       ld de,s_done
                call print_text
                ld a,(groups_run)
                call print_decimal
                ld de,s_groups
                call print_text
                ld a,(groups_failed)
                call print_decimal
                ld de,s_errors
                call print_text
                jp 0

; ---- One entry: its instruction from `iterations` random states --------------------------

; Entry layout: 4 instruction bytes, 4 masks of bits drawn at random in them, iteration count,
; address of the register profile.
entry_size      equ 12

run_entry:      ld ix,(entry_ptr)
                ld l,(ix + 8)
                ld h,(ix + 9)
                ld (iterations),hl
                ld l,(ix + 10)
                ld h,(ix + 11)
                ld (profile),hl
iteration:      ld hl,in_regs                   ; in_regs and in_alt: 11 words
                ld b,11
                call fill_random
                ld hl,mem
                ld b,8
                call fill_random
                ld hl,ins_random
                ld b,2
                call fill_random
                ld ix,(entry_ptr)               ; instruction byte = base XOR (random AND mask)
                ld hl,ins_random
                ld de,slot
                ld b,4
make_slot:      ld a,(hl)
                and (ix + 4)
                xor (ix + 0)
                ld (de),a
                inc hl
                inc de
                inc ix
                djnz make_slot
                ld ix,(profile)                 ; register word = (random AND mask) + base
                ld hl,in_regs
                ld b,7
apply_profile:  ld a,(hl)
                and (ix + 0)
                ld e,a
                inc hl
                ld a,(hl)
                and (ix + 1)
                ld d,a
                push hl
                ld l,(ix + 2)
                ld h,(ix + 3)
                add hl,de
                ex de,hl
                pop hl
                ld (hl),d
                dec hl
                ld (hl),e
                inc hl
                inc hl
                ld de,4
                add ix,de
                djnz apply_profile
                call execute
                ld a,(out_regs + 10)            ; F
                and FLAG_MASK
                ld (out_regs + 10),a
                ld hl,out_regs
                ld a,out_size
                call crc_bytes
                ld hl,(iterations)
                dec hl
                ld (iterations),hl
                ld a,h
                or l
                jr nz,iteration
                ret

; Loads the whole register file from in_regs/in_alt, runs the slot and stores the result in
; out_regs/out_alt. Jumps, calls, returns and restarts under test lead to `after` (or to
; `jump_taken`, which marks the taken path by moving the stack pointer).
execute:        ld (harness_sp),sp
                ld sp,in_alt
                pop bc
                pop de
                pop hl
                pop af
                exx
                ex af,af'
                ld sp,in_regs
                pop iy
                pop ix
                pop hl
                pop de
                pop bc
                pop af
                ld sp,(in_regs + 12)
slot:           ds 4                            ; the instruction, padded with NOPs
after:          ld (out_regs + 12),sp
                ld sp,out_regs + 12
                push af
                push bc
                push de
                push hl
                push ix
                push iy
                ld sp,out_alt + 8
                ex af,af'
                push af
                ex af,af'
                exx
                push hl
                push de
                push bc
                exx
                ld sp,(harness_sp)
                ret
jump_taken:     inc sp
                jp after

jr_taken        equ (jump_taken - (slot + 2)) and 0xFF
jump_lo         equ jump_taken and 0xFF
jump_hi         equ jump_taken shr 8
after_lo        equ after and 0xFF
after_hi        equ after shr 8

; RST 08h-38h lead to `after`; RST 00h would be the warm boot and is not exercised.
install_rst_targets:
                ld hl,0x0008
                ld b,7
rst_target:     ld (hl),0xC3
                inc hl
                ld (hl),after_lo
                inc hl
                ld (hl),after_hi
                ld de,6
                add hl,de
                djnz rst_target
                ret

; ---- Pseudo-random numbers: a 16-bit xorshift with shifts 7, 9 and 8 -----------------------

seed_start      equ 0x5EED

; Stores B words of the sequence at HL.
fill_random:    ld de,(seed)
next_random:    ld a,d                          ; x ^= x << 7
                rra
                ld a,e
                rra
                ld c,a
                ld a,0
                rra
                xor e
                ld e,a
                ld a,c
                xor d
                ld d,a
                ld a,d                          ; x ^= x >> 9
                srl a
                xor e
                ld e,a
                xor d                           ; x ^= x << 8
                ld d,a
                ld (hl),e
                inc hl
                ld (hl),d
                inc hl
                djnz next_random
                ld (seed),de
                ret

; ---- CRC-32 (polynomial 0xEDB88320), four 256-byte tables, one per byte of an entry -------

make_crc_table: ld c,0
table_entry:    ld e,c                          ; value in H L D E, E lowest
                ld d,0
                ld hl,0
                ld b,8
table_bit:      srl h
                rr l
                rr d
                rr e
                jr nc,table_no_xor
                ld a,e
                xor 0x20
                ld e,a
                ld a,d
                xor 0x83
                ld d,a
                ld a,l
                xor 0xB8
                ld l,a
                ld a,h
                xor 0xED
                ld h,a
table_no_xor:   djnz table_bit
                ld a,h
                push af
                ld a,l
                ld h,crc_table shr 8
                ld l,c
                ld (hl),e
                inc h
                ld (hl),d
                inc h
                ld (hl),a
                inc h
                pop af
                ld (hl),a
                inc c
                jr nz,table_entry
                ret

; Folds A bytes from HL into `crc`.
crc_bytes:      ld (crc_left),a
                push hl
                pop ix
                ld bc,(crc)                     ; C, B, E, D: lowest byte first
                ld de,(crc + 2)
crc_byte:       ld a,(ix + 0)
                inc ix
                xor c
                ld l,a
                ld h,crc_table shr 8
                ld a,(hl)
                xor b
                ld c,a
                inc h
                ld a,(hl)
                xor e
                ld b,a
                inc h
                ld a,(hl)
                xor d
                ld e,a
                inc h
                ld d,(hl)
                ld hl,crc_left
                dec (hl)
                jr nz,crc_byte
                ld (crc),bc
                ld (crc + 2),de
                ret

; ---- Output -------------------------------------------------------------------------------

name_width      equ 36

report_group:   ld hl,crc                       ; the CRC is the complement of the register
                ld b,4
complement:     ld a,(hl)
                cpl
                ld (hl),a
                inc hl
                djnz complement
                ld hl,(group_name)
                ld b,0
name_char:      ld a,(hl)
                or a
                jr z,name_pad
                call print_a
                inc hl
                inc b
                jr name_char
name_pad:       ld a,' '
                call print_a
                inc b
                ld a,b
                cp name_width
                jr c,name_pad
                ld de,s_crc
                call print_text
                ld hl,crc + 3
                call print_crc
                ld hl,groups_run
                inc (hl)
                ld hl,(expected_ptr)
                ld de,crc
                ld b,4
compare:        ld a,(de)
                cp (hl)
                jr nz,mismatch
                inc hl
                inc de
                djnz compare
                ld de,s_ok
                call print_text
                jr reported
mismatch:       ld hl,groups_failed
                inc (hl)
                ld de,s_error
                call print_text
                ld hl,(expected_ptr)
                inc hl
                inc hl
                inc hl
                call print_crc
                ld de,s_newline
                call print_text
reported:       ld hl,(expected_ptr)
                ld de,4
                add hl,de
                ld (expected_ptr),hl
                ret

; Prints the 4 bytes ending at HL, highest first, as 8 hex digits.
print_crc:      ld b,4
crc_digits:     ld a,(hl)
                call print_hex
                dec hl
                djnz crc_digits
                ret

print_hex:      push af
                rrca
                rrca
                rrca
                rrca
                call print_nibble
                pop af
print_nibble:   and 0x0F
                add a,'0'
                cp '9' + 1
                jr c,print_a
                add a,'A' - '9' - 1
print_a:        push bc
                push de
                push hl
                ld e,a
                ld c,print_char_fn
                call bdos
                pop hl
                pop de
                pop bc
                ret

; Prints A (0-255) in decimal without leading zeros.
print_decimal:  ld c,0                          ; set once a digit has been printed
                ld b,100
                call decimal_digit
                ld b,10
                call decimal_digit
                add a,'0'
                jr print_a
decimal_digit:  ld d,'0' - 1
digit_count:    inc d
                sub b
                jr nc,digit_count
                add a,b
                ld e,a
                ld a,d
                cp '0'
                jr nz,digit_out
                bit 0,c
                jr z,digit_skip
digit_out:      ld c,1
                call print_a
digit_skip:     ld a,e
                ret

; Prints the 0-terminated text at DE.
print_text:     ld a,(de)
                or a
                ret z
                call print_a
                inc de
                jr print_text

                if FLAG_MASK = 0xFF
s_banner:       db "Kelvo Z80 instruction exerciser, all flags",13,10,0
                else
s_banner:       db "Kelvo Z80 instruction exerciser, documented flags",13,10,0
                endif
s_crc:          db "crc ",0
s_ok:           db "  OK",13,10,0
s_error:        db "  ERROR, expected ",0
s_newline:      db 13,10,0
s_done:         db "Exerciser done: ",0
s_groups:       db " groups, ",0
s_errors:       db " errors",13,10,0

; ---- Register profiles --------------------------------------------------------------------
; For IY, IX, HL, DE, BC, AF and SP: AND mask of the random word, then base added. Pointers into
; `mem` keep every access inside the 16 bytes folded into the CRC.

random          equ 0xFFFF
fixed           equ 0

; IX + 3 and IY - 3 address mem + 8 (the displacements the indexed entries use).
idx_d           equ 3
idy_d           equ 0xFD

p_all:          dw random,0, random,0, random,0, random,0, random,0, random,0, fixed,mem + 14
p_sp:           dw random,0, random,0, random,0, random,0, random,0, random,0, random,0
p_mem:          dw fixed,mem + 11, fixed,mem + 5, fixed,mem + 4, random,0, random,0, random,0, fixed,mem + 14
p_ptr:          dw random,0, random,0, fixed,mem + 4, fixed,mem + 10, fixed,mem + 2, random,0, fixed,mem + 14
p_ret:          dw random,0, random,0, random,0, random,0, random,0, random,0, fixed,ret_stack
p_jump:         dw fixed,jump_taken, fixed,jump_taken, fixed,jump_taken, random,0, random,0, random,0, fixed,mem + 14
; Block instructions: one step with any count, or repeats of 1-4 bytes (B for input/output).
p_blk_up:       dw random,0, random,0, 3,mem + 2, 3,mem + 6, random,0, random,0, fixed,mem + 14
p_blk_down:     dw random,0, random,0, 3,mem + 10, 3,mem + 6, random,0, random,0, fixed,mem + 14
p_rep_up:       dw random,0, random,0, 3,mem + 2, 3,mem + 6, 3,1, random,0, fixed,mem + 14
p_rep_down:     dw random,0, random,0, 3,mem + 10, 3,mem + 6, 3,1, random,0, fixed,mem + 14
p_io_up:        dw random,0, random,0, 3,mem + 2, random,0, 0x03FF,0x0100, random,0, fixed,mem + 14
p_io_down:      dw random,0, random,0, 3,mem + 10, random,0, 0x03FF,0x0100, random,0, fixed,mem + 14

; RET under test pops this and lands on `after`.
ret_stack:      dw after

; ---- Groups -------------------------------------------------------------------------------
; Each group: the address of the next group (0 ends the list), its name, its entries.

group_count     defl 0
group           macro following
                dw following
group_count     defl group_count + 1
                endm

exercise        macro i0, i1, i2, i3, m0, m1, m2, m3, count, prof
                db i0, i1, i2, i3, m0, m1, m2, m3
                dw count, prof
                endm

mem8_lo         equ (mem + 8) and 0xFF
mem8_hi         equ (mem + 8) shr 8
mem6_lo         equ (mem + 6) and 0xFF
mem6_hi         equ (mem + 6) shr 8

groups:
g_add:          group g_sub
                db "add/adc a,r",0
                exercise 0x80,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x81,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x82,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x83,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x84,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x85,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x87,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x88,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x89,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x8A,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x8B,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x8C,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x8D,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x8F,0,0,0, 0,0,0,0, 192,p_all
g_sub:          group g_logic
                db "sub/sbc a,r",0
                exercise 0x90,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x91,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x92,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x93,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x94,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x95,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x97,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x98,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x99,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x9A,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x9B,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x9C,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x9D,0,0,0, 0,0,0,0, 192,p_all
                exercise 0x9F,0,0,0, 0,0,0,0, 192,p_all
g_logic:        group g_alu_hl
                db "and/xor/or/cp r",0
                exercise 0xA0,0,0,0, 0x18,0,0,0, 256,p_all
                exercise 0xA1,0,0,0, 0x18,0,0,0, 256,p_all
                exercise 0xA2,0,0,0, 0x18,0,0,0, 256,p_all
                exercise 0xA3,0,0,0, 0x18,0,0,0, 256,p_all
                exercise 0xA4,0,0,0, 0x18,0,0,0, 256,p_all
                exercise 0xA5,0,0,0, 0x18,0,0,0, 256,p_all
                exercise 0xA7,0,0,0, 0x18,0,0,0, 256,p_all
g_alu_hl:       group g_alu_n
                db "alu a,(hl)",0
                exercise 0x86,0,0,0, 0x38,0,0,0, 2048,p_mem
g_alu_n:        group g_inc
                db "alu a,n",0
                exercise 0xC6,0,0,0, 0x38,0xFF,0,0, 4096,p_all
g_inc:          group g_inc_hl
                db "inc/dec r",0
                exercise 0x04,0,0,0, 0x19,0,0,0, 1024,p_all
                exercise 0x24,0,0,0, 0x09,0,0,0, 512,p_all
                exercise 0x3C,0,0,0, 0x01,0,0,0, 256,p_all
g_inc_hl:       group g_inc_rr
                db "inc/dec (hl)",0
                exercise 0x34,0,0,0, 0x01,0,0,0, 512,p_mem
g_inc_rr:       group g_add_hl
                db "inc/dec rr, ix, iy",0
                exercise 0x03,0,0,0, 0x38,0,0,0, 512,p_sp
                exercise 0xDD,0x23,0,0, 0,0x08,0,0, 64,p_all
                exercise 0xFD,0x23,0,0, 0,0x08,0,0, 64,p_all
g_add_hl:       group g_adc_hl
                db "add hl,rr",0
                exercise 0x09,0,0,0, 0x30,0,0,0, 1024,p_sp
g_adc_hl:       group g_add_ix
                db "adc/sbc hl,rr",0
                exercise 0xED,0x42,0,0, 0,0x38,0,0, 2048,p_sp
g_add_ix:       group g_rot_a
                db "add ix,rr / add iy,rr",0
                exercise 0xDD,0x09,0,0, 0,0x30,0,0, 1024,p_sp
                exercise 0xFD,0x09,0,0, 0,0x30,0,0, 1024,p_sp
g_rot_a:        group g_rot_r
                db "rlca/rrca/rla/rra",0
                exercise 0x07,0,0,0, 0x18,0,0,0, 1024,p_all
g_rot_r:        group g_rot_hl
                db "rotates and shifts r",0
                exercise 0xCB,0x00,0,0, 0,0x38,0,0, 256,p_all
                exercise 0xCB,0x01,0,0, 0,0x38,0,0, 256,p_all
                exercise 0xCB,0x02,0,0, 0,0x38,0,0, 256,p_all
                exercise 0xCB,0x03,0,0, 0,0x38,0,0, 256,p_all
                exercise 0xCB,0x04,0,0, 0,0x38,0,0, 256,p_all
                exercise 0xCB,0x05,0,0, 0,0x38,0,0, 256,p_all
                exercise 0xCB,0x07,0,0, 0,0x38,0,0, 256,p_all
g_rot_hl:       group g_rot_ix
                db "rotates and shifts (hl)",0
                exercise 0xCB,0x06,0,0, 0,0x38,0,0, 512,p_mem
g_rot_ix:       group g_ixcb_copy
                db "rotates and shifts (ix+d)/(iy+d)",0
                exercise 0xDD,0xCB,idx_d,0x06, 0,0,0,0x38, 256,p_mem
                exercise 0xFD,0xCB,idy_d,0x06, 0,0,0,0x38, 256,p_mem
g_ixcb_copy:    group g_bit_r
                db "dd/fd cb op to register",0
                exercise 0xDD,0xCB,idx_d,0x00, 0,0,0,0x3F, 256,p_mem
                exercise 0xDD,0xCB,idx_d,0x80, 0,0,0,0x7F, 256,p_mem
                exercise 0xFD,0xCB,idy_d,0x00, 0,0,0,0x3F, 256,p_mem
                exercise 0xFD,0xCB,idy_d,0x80, 0,0,0,0x7F, 256,p_mem
g_bit_r:        group g_bit_hl
                db "bit n,r",0
                exercise 0xCB,0x40,0,0, 0,0x3B,0,0, 512,p_all
                exercise 0xCB,0x44,0,0, 0,0x39,0,0, 256,p_all
                exercise 0xCB,0x47,0,0, 0,0x38,0,0, 128,p_all
g_bit_hl:       group g_bit_ix
                db "bit n,(hl)",0
                exercise 0xCB,0x46,0,0, 0,0x38,0,0, 512,p_mem
g_bit_ix:       group g_setres_r
                db "bit n,(ix+d)/(iy+d)",0
                exercise 0xDD,0xCB,idx_d,0x46, 0,0,0,0x38, 256,p_mem
                exercise 0xDD,0xCB,idx_d,0x40, 0,0,0,0x3F, 256,p_mem
                exercise 0xFD,0xCB,idy_d,0x46, 0,0,0,0x38, 256,p_mem
g_setres_r:     group g_setres_hl
                db "set/res n,r",0
                exercise 0xCB,0x80,0,0, 0,0x7B,0,0, 512,p_all
                exercise 0xCB,0x84,0,0, 0,0x79,0,0, 256,p_all
                exercise 0xCB,0x87,0,0, 0,0x78,0,0, 128,p_all
g_setres_hl:    group g_setres_ix
                db "set/res n,(hl)",0
                exercise 0xCB,0x86,0,0, 0,0x78,0,0, 256,p_mem
g_setres_ix:    group g_daa
                db "set/res n,(ix+d)/(iy+d)",0
                exercise 0xDD,0xCB,idx_d,0x86, 0,0,0,0x78, 256,p_mem
                exercise 0xFD,0xCB,idy_d,0x86, 0,0,0,0x78, 256,p_mem
g_daa:          group g_misc_a
                db "daa",0
                exercise 0x27,0,0,0, 0,0,0,0, 4096,p_all
g_misc_a:       group g_neg
                db "cpl/scf/ccf",0
                exercise 0x2F,0,0,0, 0x10,0,0,0, 1024,p_all
                exercise 0x37,0,0,0, 0,0,0,0, 256,p_all
g_neg:          group g_rld
                db "neg",0
                exercise 0xED,0x44,0,0, 0,0x38,0,0, 1024,p_all
g_rld:          group g_ld_r
                db "rld/rrd",0
                exercise 0xED,0x67,0,0, 0,0x08,0,0, 512,p_mem
g_ld_r:         group g_ld_n
                db "ld r,r' / ld r,(hl)",0
                exercise 0x40,0,0,0, 0x1F,0,0,0, 512,p_mem
                exercise 0x60,0,0,0, 0x0F,0,0,0, 256,p_mem
                exercise 0x78,0,0,0, 0x07,0,0,0, 128,p_mem
g_ld_n:         group g_ld_ind
                db "ld (hl),r / ld r,n / ld (hl),n",0
                exercise 0x70,0,0,0, 0x03,0,0,0, 128,p_mem
                exercise 0x74,0,0,0, 0x01,0,0,0, 64,p_mem
                exercise 0x77,0,0,0, 0,0,0,0, 32,p_mem
                exercise 0x06,0,0,0, 0x38,0xFF,0,0, 512,p_mem
g_ld_ind:       group g_ld16
                db "ld a,(rr)/(nn), ld (rr)/(nn),a",0
                exercise 0x02,0,0,0, 0x18,0,0,0, 256,p_ptr
                exercise 0x32,mem8_lo,mem8_hi,0, 0x08,0,0,0, 128,p_ptr
g_ld16:         group g_ld16_nn
                db "ld rr,nn / ld sp,hl/ix/iy",0
                exercise 0x01,0,0,0, 0x30,0xFF,0xFF,0, 256,p_all
                exercise 0xDD,0x21,0,0, 0x20,0,0xFF,0xFF, 128,p_all
                exercise 0xF9,0,0,0, 0,0,0,0, 32,p_all
                exercise 0xDD,0xF9,0,0, 0x20,0,0,0, 64,p_all
g_ld16_nn:      group g_ixh
                db "ld rr,(nn) / ld (nn),rr",0
                exercise 0x22,mem6_lo,mem6_hi,0, 0x08,0,0,0, 128,p_all
                exercise 0xED,0x43,mem6_lo,mem6_hi, 0,0x38,0,0, 512,p_all
                exercise 0xDD,0x22,mem6_lo,mem6_hi, 0x20,0x08,0,0, 256,p_all
g_ixh:          group g_ld_ix
                db "ld with ixh/ixl/iyh/iyl",0
                exercise 0xDD,0x40,0,0, 0,0x1F,0,0, 512,p_mem
                exercise 0xDD,0x60,0,0, 0,0x0F,0,0, 512,p_mem
                exercise 0xDD,0x78,0,0, 0,0x07,0,0, 256,p_mem
                exercise 0xDD,0x26,0,0, 0,0x08,0xFF,0, 256,p_mem
                exercise 0xFD,0x40,0,0, 0,0x1F,0,0, 512,p_mem
                exercise 0xFD,0x60,0,0, 0,0x0F,0,0, 512,p_mem
                exercise 0xFD,0x78,0,0, 0,0x07,0,0, 256,p_mem
                exercise 0xFD,0x26,0,0, 0,0x08,0xFF,0, 256,p_mem
g_ld_ix:        group g_alu_ix
                db "ld r,(ix+d) / ld (ix+d),r/n",0
                exercise 0xDD,0x46,idx_d,0, 0,0x18,0,0, 128,p_mem
                exercise 0xDD,0x66,idx_d,0, 0,0x08,0,0, 64,p_mem
                exercise 0xDD,0x7E,idx_d,0, 0,0,0,0, 32,p_mem
                exercise 0xDD,0x70,idx_d,0, 0,0x03,0,0, 128,p_mem
                exercise 0xDD,0x74,idx_d,0, 0,0x01,0,0, 64,p_mem
                exercise 0xDD,0x77,idx_d,0, 0,0,0,0, 32,p_mem
                exercise 0xDD,0x36,idx_d,0, 0,0,0,0xFF, 128,p_mem
                exercise 0xFD,0x46,idy_d,0, 0,0x18,0,0, 128,p_mem
                exercise 0xFD,0x66,idy_d,0, 0,0x08,0,0, 64,p_mem
                exercise 0xFD,0x7E,idy_d,0, 0,0,0,0, 32,p_mem
                exercise 0xFD,0x70,idy_d,0, 0,0x03,0,0, 128,p_mem
                exercise 0xFD,0x74,idy_d,0, 0,0x01,0,0, 64,p_mem
                exercise 0xFD,0x77,idy_d,0, 0,0,0,0, 32,p_mem
                exercise 0xFD,0x36,idy_d,0, 0,0,0,0xFF, 128,p_mem
g_alu_ix:       group g_inc_ix
                db "alu a,ixh/ixl/(ix+d)",0
                exercise 0xDD,0x84,0,0, 0,0x39,0,0, 1024,p_all
                exercise 0xDD,0x86,idx_d,0, 0,0x38,0,0, 512,p_mem
                exercise 0xFD,0x84,0,0, 0,0x39,0,0, 1024,p_all
                exercise 0xFD,0x86,idy_d,0, 0,0x38,0,0, 512,p_mem
g_inc_ix:       group g_ex
                db "inc/dec ixh/ixl/(ix+d)",0
                exercise 0xDD,0x24,0,0, 0,0x09,0,0, 256,p_all
                exercise 0xDD,0x34,idx_d,0, 0,0x01,0,0, 256,p_mem
                exercise 0xFD,0x24,0,0, 0,0x09,0,0, 256,p_all
                exercise 0xFD,0x34,idy_d,0, 0,0x01,0,0, 256,p_mem
g_ex:           group g_push
                db "ex af,af' / exx / ex de,hl/(sp)",0
                exercise 0x08,0,0,0, 0,0,0,0, 64,p_all
                exercise 0xD9,0,0,0, 0,0,0,0, 64,p_all
                exercise 0xEB,0,0,0, 0,0,0,0, 64,p_all
                exercise 0xE3,0,0,0, 0,0,0,0, 64,p_all
                exercise 0xDD,0xE3,0,0, 0x20,0,0,0, 128,p_all
g_push:         group g_jump
                db "push/pop",0
                exercise 0xC1,0,0,0, 0x34,0,0,0, 512,p_all
                exercise 0xDD,0xE1,0,0, 0x20,0x04,0,0, 256,p_all
g_jump:         group g_call
                db "jp/jr/djnz",0
                exercise 0xC2,jump_lo,jump_hi,0, 0x38,0,0,0, 512,p_all
                exercise 0xC3,jump_lo,jump_hi,0, 0,0,0,0, 16,p_all
                exercise 0x20,jr_taken,0,0, 0x18,0,0,0, 256,p_all
                exercise 0x18,jr_taken,0,0, 0,0,0,0, 16,p_all
                exercise 0x10,jr_taken,0,0, 0,0,0,0, 128,p_all
                exercise 0xE9,0,0,0, 0,0,0,0, 16,p_jump
                exercise 0xDD,0xE9,0,0, 0x20,0,0,0, 32,p_jump
g_call:         group g_rst
                db "call/ret/reti/retn",0
                exercise 0xC4,after_lo,after_hi,0, 0x38,0,0,0, 512,p_all
                exercise 0xCD,after_lo,after_hi,0, 0,0,0,0, 16,p_all
                exercise 0xC0,0,0,0, 0x38,0,0,0, 512,p_ret
                exercise 0xC9,0,0,0, 0,0,0,0, 16,p_ret
                exercise 0xED,0x45,0,0, 0,0x38,0,0, 128,p_ret
g_rst:          group g_ldi
                db "rst",0
                exercise 0xCF,0,0,0, 0,0,0,0, 16,p_all
                exercise 0xD7,0,0,0, 0,0,0,0, 16,p_all
                exercise 0xDF,0,0,0, 0,0,0,0, 16,p_all
                exercise 0xE7,0,0,0, 0,0,0,0, 16,p_all
                exercise 0xEF,0,0,0, 0,0,0,0, 16,p_all
                exercise 0xF7,0,0,0, 0,0,0,0, 16,p_all
                exercise 0xFF,0,0,0, 0,0,0,0, 16,p_all
g_ldi:          group g_cpi
                db "ldi/ldd/ldir/lddr",0
                exercise 0xED,0xA0,0,0, 0,0,0,0, 512,p_blk_up
                exercise 0xED,0xA8,0,0, 0,0,0,0, 512,p_blk_down
                exercise 0xED,0xB0,0,0, 0,0,0,0, 512,p_rep_up
                exercise 0xED,0xB8,0,0, 0,0,0,0, 512,p_rep_down
g_cpi:          group g_io
                db "cpi/cpd/cpir/cpdr",0
                exercise 0xED,0xA1,0,0, 0,0,0,0, 512,p_blk_up
                exercise 0xED,0xA9,0,0, 0,0,0,0, 512,p_blk_down
                exercise 0xED,0xB1,0,0, 0,0,0,0, 512,p_rep_up
                exercise 0xED,0xB9,0,0, 0,0,0,0, 512,p_rep_down
g_io:           group g_ir
                db "in/out (c), in a,(n), out (n),a",0
                exercise 0xED,0x40,0,0, 0,0x39,0,0, 512,p_all
                exercise 0xDB,0,0,0, 0x08,0xFF,0,0, 128,p_all
g_ir:           group g_prefix
                db "ld i,a / ld a,i / ld r,a / ld a,r",0
                exercise 0xED,0x47,0xED,0x57, 0,0,0,0, 256,p_all
                exercise 0xED,0x4F,0xED,0x5F, 0,0,0,0, 256,p_all
                exercise 0xFB,0xED,0x57,0xF3, 0,0,0,0, 64,p_all
                exercise 0xF3,0xED,0x57,0x00, 0,0,0,0, 64,p_all
                if IO_BLOCKS
g_prefix:       group g_io_block
                else
g_prefix:       group g_end
                endif
                db "lone dd/fd, undefined ed",0
                exercise 0xDD,0x3C,0,0, 0x20,0,0,0, 64,p_all
                exercise 0xDD,0xDD,0x23,0, 0x20,0x20,0x08,0, 64,p_all
                exercise 0xDD,0xED,0x44,0, 0x20,0,0,0, 64,p_all
                exercise 0xED,0x00,0,0, 0,0x3F,0,0, 256,p_all
                exercise 0xED,0x80,0,0, 0,0x1F,0,0, 128,p_all
                exercise 0xED,0xA4,0,0, 0,0x1B,0,0, 128,p_all
                exercise 0xED,0xC0,0,0, 0,0x3F,0,0, 256,p_all
                exercise 0xED,0x77,0,0, 0,0x08,0,0, 32,p_all
                if IO_BLOCKS
g_io_block:     group g_end
                db "ini/ind/outi/outd and repeats",0
                exercise 0xED,0xA2,0,0, 0,0x01,0,0, 512,p_blk_up
                exercise 0xED,0xAA,0,0, 0,0x01,0,0, 512,p_blk_down
                exercise 0xED,0xB2,0,0, 0,0x01,0,0, 512,p_io_up
                exercise 0xED,0xBA,0,0, 0,0x01,0,0, 512,p_io_down
                endif
g_end:          dw 0

; ---- Working storage ----------------------------------------------------------------------
; From 0x2800 on: bits 5 and 3 of the high byte are set. A real Z80 copies them from an internal
; address register into F on BIT n,(HL) and BIT n,(IX+d), and that register holds addresses of
; this page there (the last LD SP,(nn) before the slot, the indexed operand), so the all-flags
; run tells a core that does not model it from one that does.

                ds 0x2800 - $

seed:           dw 0
crc:            ds 4
crc_left:       db 0
iterations:     dw 0
profile:        dw 0
entry_ptr:      dw 0
next_group_ptr: dw 0
group_name:     dw 0
expected_ptr:   dw 0
harness_sp:     dw 0
groups_run:     db 0
groups_failed:  db 0
ins_random:     ds 4

; The state before the instruction: IY IX HL DE BC AF SP, then BC' DE' HL' AF'.
in_regs:        ds 14
in_alt:         ds 8
; The state after it, folded into the CRC together with `mem`: IY IX HL DE BC AF SP, then
; BC' DE' HL' AF', then the 16 bytes.
out_regs:       ds 14
out_alt:        ds 8
mem:            ds 16
out_size        equ $ - out_regs

                ds (0x100 - ($ and 0xFF)) and 0xFF
crc_table:      ds 1024
