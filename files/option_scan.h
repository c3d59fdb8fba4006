// The options of brimox's command lines (the editor's, `patch`'s, make_demo's), read one way.
#pragma once

#include <getopt.h>

// getopt_long over argv in order, as every command line of brimox reads it: options anywhere
// (before "--"), a long option only by its whole name, and the rest of an argument left alone after
// an unknown option in it. The codes of next_option:
constexpr int OPTION_OPERAND = 1;     // an operand, in arg (after "--", every argument is one)
constexpr int OPTION_UNKNOWN = '?';   // an unknown option, or a value given to one that takes none
constexpr int OPTION_NO_VALUE = ':';  // an option that needs a value came last
constexpr int OPTIONS_END = -1;
struct OptionScan {
    int argc;
    char **argv;
    const char *shorts;        // getopt's letters, without the leading "-:" that the scan adds
    const struct option *longs;
    const char *arg;           // the operand, or the option's value
    const char *element;       // the whole argument of the option (for messages)
    int base = 0;              // where getopt's view of argv starts: moved on past an unknown option
    bool started = false;
    bool operands_only = false;
    int next_operand = 0;
};
// The next option's letter (or a long option's val), or one of the codes above.
int next_option(OptionScan &s);
