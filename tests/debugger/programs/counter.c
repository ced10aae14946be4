// A cartridge in C for the debugger's tests: bump() counts its calls in three globals of
// different C types, forever. Built with SDCC (code from 0x4010, data from 0xC000, no C
// runtime start-up: the globals are set by main_loop, not by initialisers).

__at(0x4000) const unsigned char header[16] = {'A', 'B', 0x10, 0x40};

void main_loop(void);

// The cartridge's entry, the first code at 0x4010.
void start(void) __naked {
    __asm
    di
    ld sp, #0xF380
    jp _main_loop
    __endasm;
}

unsigned char counter;
int total;
signed char level;

void bump(void) {
    counter++;
    total += 3;
    level--;
}

void main_loop(void) {
    counter = 0;
    total = 0;
    level = 0;
    for (;;) {
        bump();
    }
}
