// The desktop program's shell: the program entry, the main window and the windows of the shell.
//
// Each window is one global reference named like its form; `main_window` exists from start-up
// to the end of the program, `Scanline` and `About` are null until first used. Later features
// reach the main window through `main_window` to connect and enable their menu entries, and
// bracket their changes of the machine with `machine_pause`.
#pragma once

#include "shell/about_window.h"
#include "shell/main_window.h"
#include "shell/scanline_window.h"

namespace kelvo {

extern Tmain_window* main_window;
extern TScanline* Scanline;
extern TAbout* About;

// The program: reads the command line, creates the main window, runs until it closes.
// Returns the exit status: 0, or 1 when the start-up failed.
int kelvo_main(int argc, char** argv);

}  // namespace kelvo
