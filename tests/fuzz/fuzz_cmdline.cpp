// libFuzzer target: the command line parser on arguments made from the input, split at its zero
// bytes (at most 32 arguments after the program name).
//
// Checked besides the sanitizers: what the parser answers fits what it was given: a usage error
// ends with status 2 and a message, a subcommand's index names an argument, the editor's options
// point into argv (or are the defaults) and the scale is 0-8.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

// Memory streams: nothing reaches the terminal, and what was written can be measured.
char out_text[8192];
char err_text[8192];
FILE *out_file;
FILE *err_file;

bool within_argv(const char *p, int argc, char **argv)
{
    for (int i = 0; i < argc; i++)
        if (p >= argv[i] && p <= argv[i] + strlen(argv[i]))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    out_file = fmemopen(out_text, sizeof out_text, "w");
    err_file = fmemopen(err_text, sizeof err_text, "w");
    if (!out_file || !err_file)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!out_file)
        LLVMFuzzerInitialize(nullptr, nullptr);
    std::vector<std::string> args{"brimox"};
    std::string arg;
    for (size_t i = 0; i < size && args.size() <= 32; i++) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += static_cast<char>(data[i]);
        }
    }
    if (size > 0 && args.size() <= 32)
        args.push_back(arg);
    // Each argument in its own allocation, so that reading past one is caught.
    std::vector<std::vector<char>> storage;
    std::vector<char *> argv;
    for (const std::string &a : args) {
        storage.emplace_back(a.begin(), a.end());
        storage.back().push_back('\0');
    }
    for (auto &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());

    EditorOptions options;
    int command_index = -1, status = -1;
    rewind(out_file);
    rewind(err_file);
    switch (parse_command_line(argc, argv.data(), &options, &command_index, &status, out_file, err_file)) {
    case EXIT_NOW:
        if (status != 0 && status != 2)
            abort();
        if ((status == 2) != (ftell(err_file) > 0))
            abort();   // a usage error without a message, or a message without the error
        break;
    case RUN_COMMAND:
        if (command_index < 1 || command_index >= argc)
            abort();
        break;
    case RUN_EDITOR:
        if (status != 0 || options.scale < 0 || options.scale > 8 || !options.file || options.file[0] == '\0')
            abort();
        if (options.file != nullptr && strcmp(options.file, "megaman2.nes") != 0 &&
            !within_argv(options.file, argc, argv.data()))
            abort();
        for (const char *p : {options.clean, options.emulator})
            if (p && !within_argv(p, argc, argv.data()))
                abort();
        break;
    default:
        abort();
    }
    return 0;
}
