// `brimox patch`: makes an IPS or BPS patch from a clean and an edited image, applies one, or
// tells what one holds. Each reads its inputs whole and does the work in memory (formats/); create
// and apply write OUT by the one writer: a failure at any step leaves OUT as it was, and an
// existing OUT keeps its mode, owner, links and (through a symbolic link) its place.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/commands.h"
#include "files/atomic_write.h"
#include "files/option_scan.h"
#include "files/output_file.h"
#include "formats/patch.h"
#include "platform/printf_format.h"

namespace {

// The largest patch file read: far more than a patch of a 16 MiB image ever needs.
constexpr size_t PATCH_FILE_LIMIT = 64u << 20;

const char patch_help[] =
    "usage: brimox patch create CLEAN EDITED OUT\n"
    "       brimox patch apply PATCH CLEAN OUT\n"
    "       brimox patch info PATCH\n"
    "\n"
    "Makes, applies and reads IPS and BPS patches of an image.\n"
    "  create   writes to OUT the patch that turns CLEAN into EDITED\n"
    "  apply    writes to OUT the image that PATCH makes from CLEAN\n"
    "  info     prints PATCH's format, sizes, checksums and records or actions\n"
    "\n"
    "OUT is replaced only once it is complete. A file named like an option is given as ./NAME,\n"
    "or after --. 'brimox patch SUBCOMMAND --help' says more.\n";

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

const char info_help[] =
    "usage: brimox patch info PATCH\n"
    "\n"
    "Prints what the IPS or BPS patch PATCH holds, after checking it as far as that can be done\n"
    "without the image: its format and size; for BPS the sizes and CRC32s of the image it is\n"
    "for, of the result and of the patch itself, the metadata's size and the actions of each\n"
    "kind with the bytes they write; for IPS the data and run records with their bytes, the end\n"
    "of the last byte written and the size the result is cut to, if the patch says one.\n";

// For a step that failed on a file's contents: the reason alone would not say which file, so the
// verb and the path are put in front. Returns 1, the status of a run that was asked for correctly
// but could not be done.
int fail(const char *verb, const char *path, const std::string &why)
{
    fprintf(stderr, "brimox: cannot %s '%s': %s\n", verb, path, why.c_str());
    return 1;
}

// Prints the error as it stands, so the text handed in must already say what failed and on which
// file or stream.
int file_error(const std::string &error)
{
    fprintf(stderr, "brimox: %s\n", error.c_str());
    return 1;
}

// Returns 2, which tells a wrong command line from work that failed, status 1.
int usage_error(const std::string &what)
{
    fprintf(stderr, "brimox: %s (see 'brimox patch --help')\n", what.c_str());
    return 2;
}

// files: CLEAN EDITED OUT.
int run_create(char **files)
{
    // The name of OUT is judged before any input is read, so a wrong extension ends with status 2
    // and touches no file.
    PatchFormat format;
    if (!patch_format_for_name(files[2], &format))
        return usage_error(string_printf("the patch '%s' must end in .ips or .bps", files[2]));
    std::vector<unsigned char> clean, edited, patch;
    std::string error;
    // The second read is skipped when the first fails, so error holds the reason for the file that
    // stopped the run.
    if (!read_whole_file(files[0], clean, PATCH_MAX_IMAGE, error) ||
        !read_whole_file(files[1], edited, PATCH_MAX_IMAGE, error))
        return file_error(error);
    if (!patch_create(format, clean.data(), clean.size(), edited.data(), edited.size(), patch, error))
        return fail("create", files[2], error);
    // Reached only with a finished patch in memory: inputs that cannot be read or made into a
    // patch change nothing beside OUT.
    remove_stale_temps_beside(files[2]);
    if (!write_output_file(files[2], patch.data(), patch.size(), error))
        return file_error(error);
    return 0;
}

// "1 action", "2 actions".
const char *plural(uint64_t n, const char *one, const char *more)
{
    // Only 1 takes the singular; 0 reads "0 actions".
    return n == 1 ? one : more;
}

// files: PATCH.
int run_info(char **files)
{
    std::vector<unsigned char> patch;
    std::string error;
    if (!read_whole_file(files[0], patch, PATCH_FILE_LIMIT, error))
        return file_error(error);
    PatchInfo info;
    if (!patch_info(patch.data(), patch.size(), info, error))
        return fail("read", files[0], error);
    // uint64_t is a different type from one platform to another, while %llu needs exactly unsigned
    // long long.
    const auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    if (info.format == PATCH_BPS) {
        // The names are in the order of the BPS action numbers 0 to 3, the index of info.actions
        // and info.action_bytes; reordering them would put counts under the wrong name.
        static const char *const kinds[4] = {"SourceRead", "TargetRead", "SourceCopy", "TargetCopy"};
        printf("format      BPS\n");
        printf("patch       %zu bytes, CRC32 0x%08x\n", info.patch_size, info.patch_crc);
        printf("source      %llu bytes, CRC32 0x%08x\n", u(info.source_size), info.source_crc);
        printf("target      %llu bytes, CRC32 0x%08x\n", u(info.target_size), info.target_crc);
        printf("metadata    %llu bytes\n", u(info.metadata_size));
        // The name is padded to 11 characters and a space follows, so the numbers start in the
        // same column as in the lines above.
        for (int k = 0; k < 4; k++)
            printf("%-11s %llu %s, %llu bytes\n", kinds[k], u(info.actions[k]),
                   plural(info.actions[k], "action", "actions"), u(info.action_bytes[k]));
    } else {
        printf("format      IPS\n");
        printf("patch       %zu bytes\n", info.patch_size);
        printf("data        %llu %s, %llu bytes\n", u(info.data_records),
               plural(info.data_records, "record", "records"), u(info.data_bytes));
        printf("run         %llu %s, %llu bytes\n", u(info.run_records), plural(info.run_records, "record", "records"),
               u(info.run_bytes));
        printf("end         %llu (one past the last byte written)\n", u(info.written_end));
        // A negative value means the patch names no size to cut to; 0 is a real size and is
        // printed.
        if (info.truncated_to >= 0)
            printf("cut to      %lld bytes\n", static_cast<long long>(info.truncated_to));
    }
    // Output to a pipe or a file is buffered, so a full disk may show only at the flush; ferror
    // also catches a write that failed earlier. Without this check a cut-off listing would end
    // with status 0.
    if (fflush(stdout) != 0 || ferror(stdout))
        return file_error(std::string("cannot write the standard output: ") + strerror(errno));
    return 0;
}

// files: PATCH CLEAN OUT.
int run_apply(char **files)
{
    // The patch comes first here and CLEAN second, unlike in create, and each is read with its own
    // size limit.
    std::vector<unsigned char> patch, clean, result;
    std::string error;
    if (!read_whole_file(files[0], patch, PATCH_FILE_LIMIT, error) ||
        !read_whole_file(files[1], clean, PATCH_MAX_IMAGE, error))
        return file_error(error);
    // The result is built whole in memory, so a patch that is refused leaves OUT alone. The
    // message names PATCH even when it is CLEAN that does not match.
    if (!patch_apply(patch.data(), patch.size(), clean.data(), clean.size(), result, error))
        return fail("apply", files[0], error);
    remove_stale_temps_beside(files[2]);
    if (!write_output_file(files[2], result.data(), result.size(), error))
        return file_error(error);
    return 0;
}

// One row for each subcommand. run gets no count, so file_count must cover every index that it
// reads: run_create reads files[0] to files[2] and has 3.
struct Subcommand {
    const char *name;
    const char *files;   // the file arguments it takes, in order
    size_t file_count;
    const char *help;
    int (*run)(char **files);
};
// A new row is enough to dispatch a subcommand, but patch_help and the message for a missing
// subcommand list the names by hand.
const Subcommand subcommands[] = {
    {"create", "CLEAN EDITED OUT", 3, create_help, run_create},
    {"apply", "PATCH CLEAN OUT", 3, apply_help, run_apply},
    {"info", "PATCH", 1, info_help, run_info},
};

} // namespace

// Scans the whole command line before judging it, then answers the first of these that holds:
// help, an unknown option, a missing or unknown subcommand, a wrong number of files, a file named
// "-". Only after that does the subcommand run, and its status is returned.
int patch_command(int argc, char **argv)
{
    // Options may come anywhere before "--"; everything else is an operand. --help wins over an
    // unknown option wherever the two come.
    static const struct option longs[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    // The subcommand and then its files, with the options taken out: "apply a.bps -- -x out" gives
    // apply, a.bps, -x and out.
    std::vector<char *> operands;
    bool help = false;
    // The first unknown option is the one reported; later ones do not replace it.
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

    // Looked up before help is answered, so that "create --help" prints create's own text. It
    // stays null with no operand or an unknown name, and help then prints the general text with
    // status 0.
    const Subcommand *sub = nullptr;
    for (const Subcommand &s : subcommands)
        if (!operands.empty() && strcmp(operands[0], s.name) == 0)
            sub = &s;
    if (help) {
        fputs(sub ? sub->help : patch_help, stdout);
        return 0;
    }
    if (unknown)
        return usage_error(string_printf("unknown option '%s'", unknown));
    if (operands.empty())
        return usage_error("patch needs a subcommand, create, apply or info");
    if (!sub)
        return usage_error(string_printf("unknown subcommand '%s'", operands[0]));
    // The 1 is the subcommand itself. "patch create a b" has 3 operands where 4 are needed, and
    // the message says that it takes 3 files, not 2.
    if (operands.size() != 1 + sub->file_count)
        return usage_error(string_printf("'patch %s' takes %zu %s, %s, not %zu", sub->name, sub->file_count,
                                         plural(sub->file_count, "file", "files"), sub->files, operands.size() - 1));
    // Only the bare "-" is refused, also after "--"; a file of that name can be given as "./-".
    for (size_t i = 1; i < operands.size(); i++)
        if (strcmp(operands[i], "-") == 0)
            return usage_error("'-' for standard input or output is not supported; name a file");
    // Skips the subcommand, so files[0] is the first file. The count was checked above, and
    // operands outlives the call.
    return sub->run(operands.data() + 1);
}
