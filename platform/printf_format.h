// The program's own printf-like functions and their format check. The Windows build uses mingw-w64's
// printf (__USE_MINGW_ANSI_STDIO), which reads a format as glibc's does (%zu, %lld), while GCC
// checks a plain "printf" format there as the Microsoft runtime would read it.
#pragma once

#include <string>

#ifdef _WIN32
#define PRINTF_FORMAT(format_arg, first_arg) __attribute__((format(gnu_printf, format_arg, first_arg)))
#else
#define PRINTF_FORMAT(format_arg, first_arg) __attribute__((format(printf, format_arg, first_arg)))
#endif

// printf into a string, of any length: the lines of messages and of the text files.
std::string string_printf(const char *format, ...) PRINTF_FORMAT(1, 2);
