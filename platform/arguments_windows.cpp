// CommandLineToArgvW splits the wide command line as the C runtime splits the ANSI one.
#include "platform/arguments.h"

#include <windows.h>
#include <shellapi.h>

namespace {

constexpr int MAX_WORDS = 1024;
constexpr int TEXT_SIZE = 3 * 32768;   // the longest command line, each UTF-16 unit 3 bytes at most

char text[TEXT_SIZE];
char *words[MAX_WORDS + 1];

} // namespace

void utf8_arguments(int *argc, char ***argv)
{
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return;
    int used = 0;
    bool whole = count <= MAX_WORDS;
    for (int i = 0; whole && i < count; i++) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text + used, TEXT_SIZE - used, nullptr, nullptr);
        whole = n > 0;
        words[i] = text + used;
        used += n;
    }
    LocalFree(wide);
    if (!whole)
        return;
    words[count] = nullptr;
    *argc = count;
    *argv = words;
}
