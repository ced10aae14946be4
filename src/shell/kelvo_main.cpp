/*
 * Program entry point: passes the command-line arguments to kelvo_main and returns its result as
 * the exit status.
 */
#include "shell/shell.h"

int main(int argc, char** argv) { return kelvo::kelvo_main(argc, argv); }
