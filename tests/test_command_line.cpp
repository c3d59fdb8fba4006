// The command line: what each argument list asks for, the exit status and the one line it prints.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

// What one call of the parser left behind: its return value, the fields it fills through pointers,
// and all the text it printed, copied into strings so that tests can compare them after the
// streams are closed.
struct Parsed {
    CommandLineAction action;
    int status;
    EditorOptions options;
    int command_index;
    std::string out, err;
};

// Runs the parser on args as main would: a program name goes in front, so args[0] becomes argv[1].
// The strings must be literals or otherwise outlive the call, because argv itself is gone when the
// result is read, and options may still point at them.
Parsed parse(std::vector<const char *> args)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("brimox"));
    for (const char *a : args)
        argv.push_back(const_cast<char *>(a));
    // C's argv ends in a null pointer that argc doesn't count, hence the size() - 1 in the call
    // below.
    argv.push_back(nullptr);
    char out_buf[8192] = {0}, err_buf[1024] = {0};
    // One byte less than the buffer is offered, so the last zero stays and the text is terminated
    // even when output fills the stream.
    FILE *out = fmemopen(out_buf, sizeof out_buf - 1, "w");
    FILE *err = fmemopen(err_buf, sizeof err_buf - 1, "w");
    Parsed p{};
    // No real argument has index -1, so a command_index the parser never set can't pass for a
    // position.
    p.command_index = -1;
    p.action = parse_command_line(static_cast<int>(argv.size() - 1), argv.data(), &p.options,
                                  &p.command_index, &p.status, out, err);
    // The streams buffer their output; closing them flushes it into the arrays, so this must come
    // before the copies below.
    fclose(out);
    fclose(err);
    p.out = out_buf;
    p.err = err_buf;
    return p;
}

// Counts newlines, so a last line without one isn't counted: a result of 1 also proves that the
// message is ended.
int lines(const std::string &s)
{
    int n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

TEST(CommandLine, EditorRunsWithTheFileAndScaleGiven)
{
    // Scale 0 is expected both for "auto" and when no scale is given; explicit scales run from 1
    // to 8.
    struct Case {
        std::vector<const char *> args;
        const char *file;
        int scale;
    } cases[] = {
        {{}, "megaman2.nes", 0},
        {{"other.nes"}, "other.nes", 0},
        {{"-s", "3", "other.nes"}, "other.nes", 3},
        {{"--scale", "auto"}, "megaman2.nes", 0},
        {{"--scale=8", "x.nes"}, "x.nes", 8},
        {{"-s1"}, "megaman2.nes", 1},
        {{"x.nes", "--scale", "2"}, "x.nes", 2},
        {{"--", "-odd.nes"}, "-odd.nes", 0},
        {{"-"}, "-", 0},   // a lone dash is a file name, as for other tools
        {{"./patch"}, "./patch", 0},
    };
    for (const Case &c : cases) {
        Parsed p = parse(c.args);
        SCOPED_TRACE(c.file);
        EXPECT_EQ(p.action, RUN_EDITOR);
        EXPECT_STREQ(p.options.file, c.file);
        EXPECT_EQ(p.options.scale, c.scale);
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(p.err, "");
    }
}

TEST(CommandLine, ValueOptionsAndRestorePoints)
{
    // "--emulator=fceux -f" is a single argument: its value keeps the space, and the -f in it
    // isn't read as an option.
    Parsed p = parse({"--clean", "clean.nes", "--emulator=fceux -f", "--restore-points", "my.nes"});
    ASSERT_EQ(p.action, RUN_EDITOR);
    EXPECT_STREQ(p.options.clean, "clean.nes");
    EXPECT_STREQ(p.options.emulator, "fceux -f");
    EXPECT_TRUE(p.options.restore_points);
    EXPECT_STREQ(p.options.file, "my.nes");
}

TEST(CommandLine, HelpAndVersionPrintOnStdoutAndEndWithZero)
{
    for (const char *a : {"-h", "--help"}) {
        Parsed p = parse({a, "ignored.nes"});
        EXPECT_EQ(p.action, EXIT_NOW);
        EXPECT_EQ(p.status, 0);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(p.out.rfind(std::string(usage_line) + "\n", 0), 0u) << p.out;
        EXPECT_NE(p.out.find("--scale"), std::string::npos);
        EXPECT_EQ(p.err, "");
    }
    for (const char *a : {"-V", "--version"}) {
        Parsed p = parse({a});
        EXPECT_EQ(p.action, EXIT_NOW);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.out, std::string("brimox ") + BRIMOX_VERSION + "\n");
    }
}

TEST(CommandLine, UsageErrorsPrintOneLineWithTheUsageAndEndWithTwo)
{
    // Covers unknown and shortened options, missing or empty values, scales just outside 1-8 (0
    // and 9), values given to flags, an empty argument and a second file, also after "--".
    const std::vector<std::vector<const char *>> cases = {
        {"--frob"}, {"-x"}, {"--scale"}, {"-s"}, {"--scale", "9"}, {"--scale", "0"}, {"-s", "two"},
        {"--scale=", "a.nes"}, {"a.nes", "b.nes"}, {"--clean"}, {"--help=yes"}, {""},
        {"--sca", "2"}, {"--he"}, {"--restore-points=x"}, {"-xs", "2"}, {"a.nes", "--", "b.nes"},
    };
    for (const auto &args : cases) {
        Parsed p = parse(args);
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(p.action, EXIT_NOW);
        EXPECT_EQ(p.status, 2);
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(lines(p.err), 1) << p.err;
        EXPECT_EQ(p.err.rfind("brimox: ", 0), 0u) << p.err;
        EXPECT_NE(p.err.find(usage_line), std::string::npos) << p.err;
    }
}

// Only the whole of a long name is taken (getopt alone would take "--sca"), and the argument that
// holds an unknown option is named whole in the message, never the letters after it.
TEST(CommandLine, AUsageErrorNamesTheWholeArgument)
{
    const struct {
        std::vector<const char *> args;
        const char *quoted;
    } cases[] = {
        {{"--sca", "2"}, "unknown option '--sca'"},
        {{"-xs", "2"}, "unknown option '-xs'"},
        {{"-odd.nes"}, "unknown option '-odd.nes'"},
        {{"a.nes", "-s"}, "missing value for '-s'"},
        {{"--emulator"}, "missing value for '--emulator'"},
        {{"-s2x"}, "scale must be 1-8 or auto, not '2x'"},
    };
    for (const auto &c : cases) {
        Parsed p = parse(c.args);
        // The " (" after the quoted words pins the end of the message's first part, so extra words
        // before the bracket would fail too.
        EXPECT_EQ(p.err.rfind(std::string("brimox: ") + c.quoted + " (", 0), 0u) << p.err;
    }
}

// Options after FILE count whatever POSIXLY_CORRECT says, as they always have.
TEST(CommandLine, OptionsAfterTheFileAlsoUnderPosixlyCorrect)
{
    // With this variable set, GNU getopt by default stops at the first argument that isn't an
    // option, here x.nes.
    setenv("POSIXLY_CORRECT", "1", 1);
    Parsed p = parse({"x.nes", "--scale", "2", "--restore-points"});
    // Unset straight after the parse, so that later tests in this process don't inherit it.
    unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(p.action, RUN_EDITOR);
    EXPECT_STREQ(p.options.file, "x.nes");
    EXPECT_EQ(p.options.scale, 2);
    EXPECT_TRUE(p.options.restore_points);
}

TEST(CommandLine, TheFirstArgumentNamesASubcommand)
{
    for (const char *name : {"patch", "export"}) {
        // The --help behind the name must not give the editor's help: the action stays RUN_COMMAND
        // and the option is left to the subcommand.
        Parsed p = parse({name, "--help"});
        EXPECT_EQ(p.action, RUN_COMMAND) << name;
        EXPECT_EQ(p.command_index, 1);
        EXPECT_EQ(p.err, "");
    }
    // Only as the first argument: later, it is a FILE.
    Parsed p = parse({"-s", "2", "patch"});
    EXPECT_EQ(p.action, RUN_EDITOR);
    EXPECT_STREQ(p.options.file, "patch");
}

} // namespace
