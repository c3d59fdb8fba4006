/*
 * Formats into a stack buffer, then again at full size if that was too small; an error yields an
 * empty string.
 */
#include "platform/printf_format.h"

#include <stdarg.h>
#include <stdio.h>

std::string string_printf(const char *format, ...)
{
    va_list args, again;
    va_start(args, format);
    // The first vsnprintf uses up args; a second pass needs its own copy.
    va_copy(again, args);
    char small[256];
    const int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, n);
    } else if (n >= 0) {
        // Room for the terminating null: 256 characters need 257.
        text.resize(n + 1);
        vsnprintf(&text[0], text.size(), format, again);
        text.resize(n);
    }
    va_end(again);
    return text;
}
