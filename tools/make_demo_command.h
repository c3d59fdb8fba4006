// The make_demo program as a function, so that the tests run it in-process:
// make_demo [-f|--force] [--] PATH [SEED] writes the demo image (or the varied image of SEED) to PATH.
#pragma once

#include <stdio.h>

// Runs make_demo with its arguments (argv[0] names the program in messages), help on out and errors
// on err. Returns the exit status: 0 written, 1 not written (PATH exists, or a file error), 2 usage
// error. PATH is never left half-written (files/atomic_write.h).
int make_demo_command(int argc, char **argv, FILE *out, FILE *err);
