// `brimox dump IMAGE DIR` and `brimox build BASE DIR OUT`: a hack as text files, for version control,
// review and merging, and back; and on that text, `brimox diff`, `brimox merge` and `brimox check`
// for hacks made together. The work is text/'s; here are the command lines and the files.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/commands.h"
#include "app/export.h"
#include "files/atomic_write.h"
#include "files/image_file.h"
#include "files/option_scan.h"
#include "files/output_file.h"
#include "rom/rom.h"
#include "text/text.h"

namespace {

// The fixed facts about one command: the texts it prints and the numbers that steer scan_operands
// and fail. The tables below fill it by position, so a new field belongs at the end, with a
// default, or each table must change with it.
struct TextCommand {
    const char *name;
    const char *usage;
    const char *help;
    // Both the least and the most operands accepted. The paths array handed to scan_operands must
    // have room for this many.
    int operands;
    int error_status = 1;   // of a failure that is no usage error
};

// The table ends after the operand count, so error_status keeps its default: a failed dump ends
// with 1, a usage error with 2. build_cmd does the same.
const TextCommand dump_cmd = {
    "dump", "usage: brimox dump IMAGE DIR",
    "\n"
    "Writes the editable data of the image IMAGE as text files into DIR (made when missing):\n"
    "  level-00.txt ... level-13.txt  each level's palette, path, screens with their objects,\n"
    "                                 metatiles and tiles\n"
    "  shared.txt                     the metatiles and tiles that two or more levels share\n"
    "  picture.txt                    the full-screen picture's palette and attributes\n"
    "and a picture of each level's tiles, level-NN-tiles.png. Everything else stays in the image.\n"
    "'brimox build' puts the files back over an image. An IMAGE or DIR that starts with '-' is\n"
    "given as ./NAME, or after '--'.\n",
    2};

const TextCommand build_cmd = {
    "build", "usage: brimox build BASE DIR OUT",
    "\n"
    "Writes to OUT the image BASE with every value of the text files in DIR (as 'brimox dump'\n"
    "writes them) applied. A value the editor could never write (a colour of 40 or more, objects\n"
    "out of screen order or off the level's screens, a used object of type FF) is refused unless\n"
    "BASE holds it at that place. A path line takes the edits the overview's path keys make: the\n"
    "same runs and screens, bit 4 of each run kept, no run byte 0, no two screens on one cell, none\n"
    "off the grid; a dump without it keeps BASE's path. An error is one line, FILE:LINE:COLUMN:\n"
    "what was expected, and then nothing is written. OUT is replaced only once it is complete.\n",
    3};

// Reports a mistake in the command line and returns 2, whatever the command's error_status is, so
// that a caller can return the result directly. arg may be null when there is no word to quote.
int usage_error(const TextCommand &c, const char *what, const char *arg)
{
    // Only the first line of the usage fits in the brackets. For diff, whose usage has two lines,
    // this leaves "usage: brimox diff [--png DIR] A B".
    const std::string usage(c.usage, strcspn(c.usage, "\n"));
    // Without arg the quotes and the word all become empty strings, so printf is never handed a
    // null for %s.
    fprintf(stderr, "brimox: %s: %s%s%s%s (%s)\n", c.name, what, arg ? " '" : "", arg ? arg : "", arg ? "'" : "",
            usage.c_str());
    return 2;
}

// Reports a failure that is not a usage error. The status comes from the command's table: 1 for
// dump and build, 2 for diff, merge and check, where 1 already means something else.
int fail(const TextCommand &c, const std::string &message)
{
    fprintf(stderr, "brimox: %s: %s\n", c.name, message.c_str());
    return c.error_status;
}

// A command's own options beyond --help: the letters for getopt, the long options (with --help
// among them) and what takes each; `take` returns false after a usage error, with its status.
struct CommandOptions {
    const char *shorts = "h";
    // Null stands for help_only, which is enough for dump and build.
    const struct option *longs = nullptr;
    bool (*take)(int code, const char *value, void *context) = nullptr;
    // Handed to take unchanged. The take functions are lambdas without captures, since only those
    // convert to a plain function pointer, so this is their one way to the command's settings;
    // what it points to must live until the scan is over.
    void *context = nullptr;
};

// The entry of zeros ends the list, as getopt_long expects; each longs table below needs one too.
const struct option help_only[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};

// The operands of the command line into paths; returns -1 to go on, else the exit status.
int scan_operands(const TextCommand &c, int argc, char **argv, const char **paths, CommandOptions options = {})
{
    int n = 0;
    OptionScan scan = {argc, argv, options.shorts, options.longs ? options.longs : help_only, nullptr, nullptr};
    // Words are handled in the order next_option gives them, and the first mistake ends the scan.
    // Options taken before it have already changed the caller's settings, which is harmless
    // because the caller then returns at once.
    for (int o; (o = next_option(scan)) != OPTIONS_END;) {
        switch (o) {
        case OPTION_OPERAND:
            // Tested before the store, so paths is never written past the command's operand count.
            if (n == c.operands)
                return usage_error(c, "one argument too many:", scan.arg);
            // An empty argument, as an unset shell variable in quotes gives, is refused here
            // rather than tried as a file name.
            if (scan.arg[0] == '\0')
                return usage_error(c, "an empty name", nullptr);
            paths[n++] = scan.arg;
            break;
        // Help goes to stdout and ends the command with 0 at once, even when operands are still
        // missing, because the count is only checked after the loop.
        case 'h':
            printf("%s\n%s", c.usage, c.help);
            return 0;
        case OPTION_NO_VALUE:
            return usage_error(c, "missing value for", scan.element);
        case OPTION_UNKNOWN:
            return usage_error(c, "unknown option", scan.element);
        default:
            // The null test comes first, as dump and build have no take. A code that take does not
            // know ends as an unknown option too.
            if (!options.take || !options.take(o, scan.arg, options.context))
                return usage_error(c, "unknown option", scan.element);
            break;
        }
    }
    if (n < c.operands)
        return usage_error(c, n == 0 ? "missing its files" : "missing a file", nullptr);
    // No exit status is negative, so callers go on only when the result is below 0; help (0) and
    // usage errors (2) are returned as they are.
    return -1;
}

// Reads a whole image into a vector, for the commands that work on plain bytes rather than on a
// Document. The vector gets its full size first because read_image_path fills a buffer that the
// caller provides.
bool read_image(const char *path, std::vector<unsigned char> &image, std::string &error)
{
    image.resize(ROM_FILE_SIZE);
    return read_image_path(path, image.data(), image.size(), error);
}

} // namespace

int dump_command(int argc, char **argv)
{
    const char *paths[2];
    const int status = scan_operands(dump_cmd, argc, argv, paths);
    if (status >= 0)
        return status;
    Document doc;
    // The buffer has to exist before doc.fill() is handed out as the place to read into.
    if (!doc.allocate())
        return fail(dump_cmd, "out of memory");
    std::string error;
    // The || keeps the order: write_dump runs only once the image has been read, so an unreadable
    // IMAGE leaves DIR untouched.
    if (!read_image_path(paths[0], doc.fill(), ROM_FILE_SIZE, error) || !write_dump(doc, paths[1], error))
        return fail(dump_cmd, error);
    return 0;
}

// Builds the whole image in memory first and goes near OUT only when every text has been accepted,
// so a refused value costs the user nothing on disk.
int build_command(int argc, char **argv)
{
    const char *paths[3];
    const int status = scan_operands(build_cmd, argc, argv, paths);
    if (status >= 0)
        return status;
    std::vector<unsigned char> base, out(ROM_FILE_SIZE);
    std::vector<TextFile> files;
    std::string error;
    if (!read_image(paths[0], base, error) || !read_dump(paths[1], files, error))
        return fail(build_cmd, error);
    if (!build_texts(base.data(), files, out.data(), error)) {
        // The message already starts with the place in the text, FILE:LINE:COLUMN, so it is
        // printed without the "brimox: build:" that fail would put before it. The status is the
        // same 1.
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Placed after the build, so that a refused text changes nothing beside OUT either.
    remove_stale_temps_beside(paths[2]);
    // OUT is saved as F5 saves: the file it replaces is kept as a restore point in OUT.bak/.
    FileIdentity id = {};
    const SaveResult saved = save_image_bytes(paths[2], out.data(), out.size(), &id);
    switch (saved.status) {
    case SAVE_DONE:
        return 0;
    // The image itself was written, so this is only a warning on stderr and the status stays 0.
    case SAVE_DONE_NO_RESTORE_POINT:
        fprintf(stderr, "brimox build: %s written, but no restore point of it was kept: %s\n", paths[2],
                point_text(saved.point));
        return 0;
    // Ends with 1 although OUT already has its new bytes, so a script must not take a failure here
    // to mean that OUT is unchanged.
    case SAVE_DONE_FOLDER_NOT_SYNCED:
        return fail(build_cmd, std::string(paths[2]) + " written, but its folder could not be synced");
    default:
        // When no error number was recorded EIO stands in, as strerror(0) would describe a
        // success.
        return fail(build_cmd, std::string("cannot write '") + paths[2] + "': " + strerror(saved.err ? saved.err : EIO));
    }
}

// ---- Working together ---------------------------------------------------------------------------

namespace {

// The last two numbers are the operands and the error status. Errors end with 2 because 1 tells
// that the images differ. The operand count is the one for comparing; diff_command lowers it in a
// copy for --textconv.
const TextCommand diff_cmd = {
    "diff", "usage: brimox diff [--png DIR] A B\n  or:  brimox diff --textconv IMAGE",
    "\n"
    "Prints what differs from the image A to the image B in the words of the editor, a line each:\n"
    "each line of their dumps that changed (a colour, a row of a screen, a metatile, a tile row, the\n"
    "path), each object changed, added or removed, then each run of bytes that no line of the dump\n"
    "stands for. Exit status: 0 when the images are equal, 1 when they differ, 2 on errors.\n"
    "\n"
    "Options:\n"
    "      --png DIR        also write into DIR (made when missing) a picture of each screen that\n"
    "                       looks different, A on the left and B on the right, as 'brimox export\n"
    "                       --objects' draws them: level-NN-screen-SS.png\n"
    "      --textconv IMAGE print the whole dump of IMAGE, each file under a line '==== NAME', for\n"
    "                       git's diff.brimox.textconv\n"
    "  -h, --help           show this help and end\n",
    2, 2};

// Three operands, with OUT coming from -o and not counted among them. Errors end with 2, which
// keeps 1 for conflicts.
const TextCommand merge_cmd = {
    "merge", "usage: brimox merge [--ours|--theirs] BASE OURS THEIRS -o OUT",
    "\n"
    "Merges the images OURS and THEIRS, both made from the image BASE, into OUT: their dumps line by\n"
    "line, as git merges text (a line changed on one side takes that side, the same change on both\n"
    "is taken once, different changes of one line are a conflict; the objects of a screen merge as\n"
    "lines, changes of neighbouring lines do not conflict), built onto BASE; the bytes that no line\n"
    "stands for merge byte by byte. Each conflict is a line, 'level 3 screen 2 row 5: base ...,\n"
    "ours ..., theirs ...'; what the build refuses of the merged lines (a list over its capacity)\n"
    "is one too. Then OUT is not written and the exit status is 1, unless a side wins.\n"
    "For git: git config merge.brimox.driver \"brimox merge %O %A %B -o %A\" and, in\n"
    ".gitattributes, *.nes merge=brimox diff=brimox.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT   the image to write (may be OURS), replaced only once it is complete\n"
    "      --ours         at each conflict take OURS' side, and write OUT\n"
    "      --theirs       at each conflict take THEIRS' side, and write OUT\n"
    "  -h, --help         show this help and end\n"
    "Exit status: 0 merged, 1 conflicts, 2 errors and usage.\n",
    3, 2};

const TextCommand check_cmd = {
    "check", "usage: brimox check [--unused] IMAGE",
    "\n"
    "Prints what the game may not take in the image IMAGE, a line each, as a compiler warns:\n"
    "  IMAGE: level 3 screen 2 cell 4,5: warning: metatile $A0 is outside the level's strip ($00-$8F)\n"
    "Errors are values that no editor writes and 'brimox build' refuses: colours of $40 or more,\n"
    "objects off the level's screens, out of screen order, below the screen view (y over 239), of\n"
    "type $FF, or behind an unused entry. Warnings: colour $0D (blacker than black, which upsets\n"
    "some televisions), metatiles outside the level's strip, a layout map without its closing 0 in\n"
    "its area or whose path holds more screens than the level has.\n"
    "\n"
    "Options:\n"
    "      --unused   also note the metatiles and blocks that no screen uses\n"
    "  -h, --help     show this help and end\n"
    "Exit status: 0 when nothing is found (notes aside), 1 with findings, 2 on errors and usage.\n",
    1, 2};

// Gives the Document its buffer and fills it from path. Running out of memory is turned into a
// text like a read error, so callers handle both with one fail.
bool load_document(Document &doc, const char *path, std::string &error)
{
    if (!doc.allocate()) {
        error = "out of memory";
        return false;
    }
    return read_image_path(path, doc.fill(), ROM_FILE_SIZE, error);
}

struct DiffOptions {
    const char *png = nullptr;
    bool textconv = false;
};
// The codes start at 256, above every character, so that an option with only a long name cannot be
// mistaken for a letter such as 'h' or 'o'. The three commands share the list, but each longs
// table names only its own codes.
enum { OPT_PNG = 256, OPT_TEXTCONV, OPT_OURS, OPT_THEIRS, OPT_UNUSED };

} // namespace

// Prints the differences between two images, or the dump of one with --textconv. The operand count
// depends on that option, so it is looked for before the real scan.
int diff_command(int argc, char **argv)
{
    static const struct option longs[] = {{"help", no_argument, nullptr, 'h'},
                                          {"png", required_argument, nullptr, OPT_PNG},
                                          {"textconv", no_argument, nullptr, OPT_TEXTCONV},
                                          {nullptr, 0, nullptr, 0}};
    DiffOptions d;
    CommandOptions options = {"h", longs,
                              [](int code, const char *value, void *context) {
                                  // This d is the outer one, reached through context because the
                                  // lambda captures nothing.
                                  DiffOptions &d = *static_cast<DiffOptions *>(context);
                                  if (code == OPT_PNG)
                                      d.png = value;
                                  else if (code == OPT_TEXTCONV)
                                      d.textconv = true;
                                  return code == OPT_PNG || code == OPT_TEXTCONV;
                              },
                              &d};
    // --textconv takes one image; a scan for two would ask for a second.
    bool textconv = false;
    // Stops at "--", since a later "--textconv" would be a file name. For "--textconv a.nes" it
    // finds the option and one operand is asked for; for "a.nes b.nes" two are.
    for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; i++)
        textconv = textconv || strcmp(argv[i], "--textconv") == 0;
    // A copy, because diff_cmd is constant and the count varies. Later errors are reported through
    // the copy as well.
    TextCommand c = diff_cmd;
    c.operands = textconv ? 1 : 2;
    const char *paths[2];
    const int status = scan_operands(c, argc, argv, paths, options);
    if (status >= 0)
        return status;
    // Checked after the scan, so the order in which the two options were given does not matter.
    if (d.textconv && d.png)
        return usage_error(c, "--png and --textconv do not go together", nullptr);
    Document a, b;
    std::string error;
    if (!load_document(a, paths[0], error))
        return fail(c, error);
    // Must come before the second image is loaded: with --textconv only paths[0] has been set.
    if (d.textconv) {
        const std::string text = dump_stream(a);
        fwrite(text.data(), 1, text.size(), stdout);
        // Flushed here so that a flush that fails can still change the exit status, to 2.
        return fflush(stdout) == 0 ? 0 : fail(c, "cannot write the dump");
    }
    if (!load_document(b, paths[1], error))
        return fail(c, error);
    // The lines are also the verdict: the status at the end is 0 only when there are none.
    std::vector<std::string> lines;
    diff_images(a, b, lines);
    for (const std::string &l : lines)
        printf("%s\n", l.c_str());
    // The text differences are already printed by now, so a failure with the pictures ends with 2
    // after a full list.
    if (d.png) {
        char err[512] = "";
        if (!make_folder(d.png, error))
            return fail(c, error);
        if (!export_screen_pairs(a.image(), b.image(), d.png, err, sizeof err))
            return fail(c, err);
    }
    return lines.empty() ? 0 : 1;
}

namespace {

struct MergeOptions {
    // Null when -o was not given, which differs from an empty name; merge_command has a message
    // for each.
    const char *out = nullptr;
    // winner keeps only the last side given, so this count is what shows, after the scan, that
    // both were.
    int winners = 0;
    MergeWinner winner = MERGE_NO_WINNER;
};

} // namespace

// Reads the three images, merges them in memory and writes OUT only when no conflict is left open.
int merge_command(int argc, char **argv)
{
    static const struct option longs[] = {{"help", no_argument, nullptr, 'h'},
                                          {"output", required_argument, nullptr, 'o'},
                                          {"ours", no_argument, nullptr, OPT_OURS},
                                          {"theirs", no_argument, nullptr, OPT_THEIRS},
                                          {nullptr, 0, nullptr, 0}};
    MergeOptions m;
    // The colon makes -o take a value. --output carries the same code 'o', so both spellings reach
    // one branch.
    CommandOptions options = {"ho:", longs,
                              [](int code, const char *value, void *context) {
                                  MergeOptions &m = *static_cast<MergeOptions *>(context);
                                  if (code == 'o')
                                      m.out = value;
                                  else if (code == OPT_OURS || code == OPT_THEIRS)
                                      m.winners++, m.winner = code == OPT_OURS ? MERGE_OURS : MERGE_THEIRS;
                                  return code == 'o' || code == OPT_OURS || code == OPT_THEIRS;
                              },
                              &m};
    const char *paths[3];
    const int status = scan_operands(merge_cmd, argc, argv, paths, options);
    if (status >= 0)
        return status;
    if (!m.out)
        return usage_error(merge_cmd, "missing -o OUT", nullptr);
    if (m.out[0] == '\0')
        return usage_error(merge_cmd, "an empty name", nullptr);
    if (m.winners > 1)
        return usage_error(merge_cmd, "--ours and --theirs do not go together", nullptr);
    std::vector<unsigned char> images[3], out(ROM_FILE_SIZE);
    std::string error;
    // The order BASE, OURS, THEIRS is the one merge_images expects. All three are in memory before
    // anything is written, which is why OUT may be the file of OURS.
    for (int i = 0; i < 3; i++)
        if (!read_image(paths[i], images[i], error))
            return fail(merge_cmd, error);
    std::vector<std::string> conflicts;
    const MergeOutcome outcome =
        merge_images(images[0].data(), images[1].data(), images[2].data(), m.winner, out.data(), conflicts, error);
    // Printed whatever the outcome, so the user also sees the conflicts that --ours or --theirs
    // settled.
    for (const std::string &l : conflicts)
        printf("%s\n", l.c_str());
    // Puts the list out before the summary on stderr, so that the two keep their order when both
    // go to the same terminal or log.
    fflush(stdout);
    switch (outcome) {
    case MERGE_FAILED:
        return fail(merge_cmd, error);
    // Returns before the write below, so an OUT that already exists keeps its bytes.
    case MERGE_CONFLICTS:
        fprintf(stderr, "brimox: merge: %zu conflict%s; '%s' not written\n", conflicts.size(),
                conflicts.size() == 1 ? "" : "s", m.out);
        return 1;
    // A side was chosen for each conflict: this is reported, then the image is written just as
    // after a clean merge, with status 0.
    case MERGE_RESOLVED:
        fprintf(stderr, "brimox: merge: %zu conflict%s, %s taken\n", conflicts.size(), conflicts.size() == 1 ? "" : "s",
                m.winner == MERGE_OURS ? "ours" : "theirs");
        break;
    case MERGE_CLEAN:
        break;
    }
    // Reached only for MERGE_RESOLVED and MERGE_CLEAN.
    remove_stale_temps_beside(m.out);
    if (!write_output_file(m.out, out.data(), out.size(), error))
        return fail(merge_cmd, error);
    return 0;
}

// Prints the findings of check_image on stdout, each behind the image's name, and turns their
// number into the exit status.
int check_command(int argc, char **argv)
{
    static const struct option longs[] = {{"help", no_argument, nullptr, 'h'},
                                          {"unused", no_argument, nullptr, OPT_UNUSED},
                                          {nullptr, 0, nullptr, 0}};
    bool unused = false;
    CommandOptions options = {"h", longs,
                              [](int code, const char *, void *context) {
                                  *static_cast<bool *>(context) = true;
                                  // The flag is set before the code is looked at, but any other
                                  // code returns false here, and the scan then ends the command
                                  // before the flag is used.
                                  return code == OPT_UNUSED;
                              },
                              &unused};
    const char *paths[1];
    const int status = scan_operands(check_cmd, argc, argv, paths, options);
    if (status >= 0)
        return status;
    Document doc;
    std::string error;
    if (!load_document(doc, paths[0], error))
        return fail(check_cmd, error);
    std::vector<Finding> findings;
    check_image(doc, unused, findings);
    int counted = 0;
    for (const Finding &f : findings) {
        printf("%s: %s\n", paths[0], finding_line(f).c_str());
        // The comparison adds 1 for an error or a warning and 0 for a note. Two warnings and three
        // notes give 2 and so status 1; three notes alone give 0, so --unused by itself cannot
        // make a check fail.
        counted += f.kind != FINDING_NOTE;
    }
    return counted > 0 ? 1 : 0;
}
