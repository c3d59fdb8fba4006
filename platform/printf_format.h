// The format check of the program's own printf-like functions. The Windows build uses mingw-w64's
// printf (__USE_MINGW_ANSI_STDIO), which reads a format as glibc's does (%zu, %lld), while GCC
// checks a plain "printf" format there as the Microsoft runtime would read it.
#pragma once

#ifdef _WIN32
#define PRINTF_FORMAT(format_arg, first_arg) __attribute__((format(gnu_printf, format_arg, first_arg)))
#else
#define PRINTF_FORMAT(format_arg, first_arg) __attribute__((format(printf, format_arg, first_arg)))
#endif
