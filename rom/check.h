// Checks of the program's own rules (a write inside a step, one step at a time), on in the test
// build and cheap enough to leave on: a broken rule stops the program where it is broken, instead
// of losing an edit later without a word.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#ifdef BRIMOX_CHECKS
#define BRIMOX_CHECK(condition)                                                                     \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            fprintf(stderr, "%s:%d: broken rule: %s\n", __FILE__, __LINE__, #condition);            \
            abort();                                                                                \
        }                                                                                           \
    } while (0)
#else
#define BRIMOX_CHECK(condition) ((void)0)
#endif
