// `brimox patch`: makes an IPS or BPS patch from a clean and an edited image, or applies one.
// Both read their inputs whole, do the work in memory (formats/) and write OUT by the one writer:
// a failure at any step leaves OUT as it was, and an existing OUT keeps its mode, owner, links and
// (through a symbolic link) its place.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/commands.h"
#include "files/atomic_write.h"
#include "files/option_scan.h"
#include "files/output_file.h"
#include "formats/patch.h"

namespace {

// The largest patch file read: far more than a patch of a 16 MiB image ever needs.
constexpr size_t PATCH_FILE_LIMIT = 64u << 20;

const char patch_help[] =
    "usage: brimox patch create CLEAN EDITED OUT\n"
    "       brimox patch apply PATCH CLEAN OUT\n"
    "\n"
    "Makes and applies IPS and BPS patches of an image.\n"
    "  create   writes to OUT the patch that turns CLEAN into EDITED\n"
    "  apply    writes to OUT the image that PATCH makes from CLEAN\n"
    "\n"
    "OUT is replaced only once it is complete. A file named like an option is given as ./NAME,\n"
    "or after --. 'brimox patch create --help' and 'brimox patch apply --help' say more.\n";

const char create_help[] =
    "usage: brimox patch create CLEAN EDITED OUT\n"
    "\n"
    "Writes to OUT the patch that turns the image CLEAN into the image EDITED. OUT's extension\n"
    "chooses the format: .ips (both images of one size, at most 16 MiB) or .bps (any sizes up to\n"
    "16 MiB; carries checksums of both images, so it applies to CLEAN only).\n";

const char apply_help[] =
    "usage: brimox patch apply PATCH CLEAN OUT\n"
    "\n"
    "Writes to OUT the image that the IPS or BPS patch PATCH makes from the image CLEAN. The format\n"
    "is read from PATCH. A BPS patch is refused unless CLEAN is the image it was made from.\n";

int fail(const char *verb, const char *path, const std::string &why)
{
    fprintf(stderr, "brimox: cannot %s '%s': %s\n", verb, path, why.c_str());
    return 1;
}

int file_error(const std::string &error)
{
    fprintf(stderr, "brimox: %s\n", error.c_str());
    return 1;
}

int usage_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
int usage_error(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fprintf(stderr, "brimox: %s (see 'brimox patch --help')\n", text);
    return 2;
}

// files: CLEAN EDITED OUT.
int run_create(char **files)
{
    PatchFormat format;
    if (!patch_format_for_name(files[2], &format))
        return usage_error("the patch '%s' must end in .ips or .bps", files[2]);
    std::vector<unsigned char> clean, edited, patch;
    std::string error;
    if (!read_whole_file(files[0], clean, PATCH_MAX_IMAGE, error) ||
        !read_whole_file(files[1], edited, PATCH_MAX_IMAGE, error))
        return file_error(error);
    if (!patch_create(format, clean.data(), clean.size(), edited.data(), edited.size(), patch, error))
        return fail("create", files[2], error);
    remove_stale_temps_beside(files[2]);
    if (!write_output_file(files[2], patch.data(), patch.size(), error))
        return file_error(error);
    return 0;
}

// files: PATCH CLEAN OUT.
int run_apply(char **files)
{
    std::vector<unsigned char> patch, clean, result;
    std::string error;
    if (!read_whole_file(files[0], patch, PATCH_FILE_LIMIT, error) ||
        !read_whole_file(files[1], clean, PATCH_MAX_IMAGE, error))
        return file_error(error);
    if (!patch_apply(patch.data(), patch.size(), clean.data(), clean.size(), result, error))
        return fail("apply", files[0], error);
    remove_stale_temps_beside(files[2]);
    if (!write_output_file(files[2], result.data(), result.size(), error))
        return file_error(error);
    return 0;
}

struct Subcommand {
    const char *name;
    const char *files;   // the file arguments it takes, in order
    const char *help;
    int (*run)(char **files);
};
const Subcommand subcommands[] = {
    {"create", "CLEAN EDITED OUT", create_help, run_create},
    {"apply", "PATCH CLEAN OUT", apply_help, run_apply},
};
constexpr int SUBCOMMAND_FILES = 3;

} // namespace

int patch_command(int argc, char **argv)
{
    // Options may come anywhere before "--"; everything else is an operand. --help wins over an
    // unknown option wherever the two come.
    static const struct option longs[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    std::vector<char *> operands;
    bool help = false;
    const char *unknown = nullptr;
    OptionScan scan = {argc, argv, "h", longs, nullptr, nullptr};
    for (int c; (c = next_option(scan)) != OPTIONS_END;) {
        if (c == OPTION_OPERAND)
            operands.push_back(const_cast<char *>(scan.arg));
        else if (c == 'h')
            help = true;
        else if (!unknown)
            unknown = scan.element;
    }

    const Subcommand *sub = nullptr;
    for (const Subcommand &s : subcommands)
        if (!operands.empty() && strcmp(operands[0], s.name) == 0)
            sub = &s;
    if (help) {
        fputs(sub ? sub->help : patch_help, stdout);
        return 0;
    }
    if (unknown)
        return usage_error("unknown option '%s'", unknown);
    if (operands.empty())
        return usage_error("patch needs a subcommand, create or apply");
    if (!sub)
        return usage_error("unknown subcommand '%s'", operands[0]);
    if (operands.size() != 1 + SUBCOMMAND_FILES)
        return usage_error("'patch %s' takes %d files, %s, not %zu", sub->name, SUBCOMMAND_FILES, sub->files,
                           operands.size() - 1);
    for (size_t i = 1; i < operands.size(); i++)
        if (strcmp(operands[i], "-") == 0)
            return usage_error("'-' for standard input or output is not supported; name a file");
    return sub->run(operands.data() + 1);
}
