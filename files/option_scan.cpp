// getopt_long with what every brimox command line wants on top of it.
#include "files/option_scan.h"

#include <stdio.h>
#include <string.h>

namespace {

// True when element spells out the whole name of the long option that getopt matched (it also
// takes a unique abbreviation, which brimox does not).
bool whole_long_name(const char *element, const struct option &o)
{
    const size_t n = strlen(o.name);
    return strncmp(element + 2, o.name, n) == 0 && (element[2 + n] == '\0' || element[2 + n] == '=');
}

} // namespace

int next_option(OptionScan &s)
{
    if (s.operands_only)
        return s.next_operand < s.argc ? (s.arg = s.argv[s.next_operand++], OPTION_OPERAND) : OPTIONS_END;
    char shorts[64];
    // "-": operands come back in order as 1, so options may follow them; ":": a missing value is
    // told apart from an unknown option, and getopt prints nothing itself.
    snprintf(shorts, sizeof shorts, "-:%s", s.shorts);
    if (!s.started) {
        s.started = true;
        s.base = 0;
        optind = 0;   // glibc: start afresh, forgetting any earlier scan
    }
    opterr = 0;
    const int at = s.base + (optind > 0 ? optind : 1);   // the argument getopt looks at now
    s.element = at < s.argc ? s.argv[at] : "";
    int index = -1;
    const int c = getopt_long(s.argc - s.base, s.argv + s.base, shorts, s.longs, &index);
    s.arg = optarg;
    if (c == -1) {
        // After "--", or at the end: what is left is all operands.
        s.operands_only = true;
        s.next_operand = s.base + optind;
        return next_option(s);
    }
    if (c == OPTION_OPERAND)
        return c;
    const bool is_long = s.element[0] == '-' && s.element[1] == '-';
    if (c != '?' && c != ':' && is_long && index >= 0 && !whole_long_name(s.element, s.longs[index]))
        return OPTION_UNKNOWN;
    if (c == '?' && !is_long && s.base + optind == at) {
        // getopt would go on with the letters after the unknown one: the argument is done with.
        s.base = at;
        optind = 0;
    }
    return c;
}
