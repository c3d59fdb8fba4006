// The platform layer's process calls on this system: a started program gets each word exactly as
// given (blanks, quotes, backslashes, an empty word, UTF-8), the null device as its input, and its
// exit is noticed without waiting; a process that hangs in its end is ended; the temporary folder
// is one that files can be written in; printf into a string reads %zu and %lld as glibc does, and
// keeps a text of any length whole.
#include <gtest/gtest.h>
#include <stdio.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/printf_format.h"
#include "platform/process.h"

namespace {

std::string file_text(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return text;
    int c;
    while ((c = getc(f)) != EOF)
        text += static_cast<char>(c);
    fclose(f);
    return text;
}

// Polls program_exited until it says so, 10 s at the most.
bool exits_in_time(ChildProcess *child)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until)
        if (program_exited(child))
            return true;
    return false;
}

TEST(PlatformProcess, ChildGetsEveryWordAsGivenAndNoInput)
{
    char dir[4096];
    const std::string out = std::string(temporary_folder(dir, sizeof dir)) + "/brimox-platform-child.out";
    remove(out.c_str());
    const std::vector<std::string> words = {
        "plain", "two words", "", "tab\there", "a\"quote", "\"", "back\\slash", "trailing\\", "trailing space\\",
        "\\\\\"", "semi;colon %PATH% $HOME", "\xE3\x83\xAC\xE3\x83\x99\xE3\x83\xAB.nes",
    };
    std::vector<char *> argv;
    std::string program = "./" BRIMOX_CHILD_PROGRAM;
    argv.push_back(&program[0]);
    std::string out_word = out;
    argv.push_back(&out_word[0]);
    std::vector<std::string> copies = words;
    for (std::string &w : copies)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);

    ChildProcess child = {0, nullptr};
    ASSERT_EQ(start_program(argv.data(), &child), 0);
    EXPECT_GT(child.id, 0);
    ASSERT_TRUE(exits_in_time(&child)) << "the child did not exit, or its exit was not noticed";
    std::string expected;
    for (const std::string &w : words)
        expected += w + '\0';
    EXPECT_EQ(file_text(out), expected + "eof");
    EXPECT_EQ(program_exited(&child), 1) << "an exit, once noticed, stays noticed";
    remove(out.c_str());
}

TEST(PlatformProcess, AProcessThatHangsInItsEndIsEndedAfterTheTimeGiven)
{
    std::string program = "./" BRIMOX_CHILD_PROGRAM;
    char stuck[] = "--stuck", ms[] = "200";
    char *argv[] = {&program[0], stuck, ms, nullptr};
    ChildProcess child = {0, nullptr};
    ASSERT_EQ(start_program(argv, &child), 0);
    EXPECT_TRUE(exits_in_time(&child)) << "a child armed for 0.2 s still ran after 10 s of its 30 s sleep";
}

TEST(PlatformProcess, AFileLeftForAProgramThatStillRunsGoesOnceItHasExited)
{
    char dir[4096];
    const std::string file = std::string(temporary_folder(dir, sizeof dir)) + "/brimox-platform-reaped.nes";
    FILE *f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    std::string program = "./" BRIMOX_CHILD_PROGRAM;
    char stuck[] = "--stuck", ms[] = "700";
    char *argv[] = {&program[0], stuck, ms, nullptr};
    ChildProcess child = {0, nullptr};
    ASSERT_EQ(start_program(argv, &child), 0);
    ASSERT_EQ(remove_after_exit(&child, file.c_str()), 0);
    auto there = [&] {
        FILE *g = fopen(file.c_str(), "rb");
        if (g)
            fclose(g);
        return g != nullptr;
    };
    EXPECT_TRUE(there()) << "removed while its program runs";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (there() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));   // Wine's server has others to answer
    EXPECT_FALSE(there()) << "the file stayed after its program exited";
    remove(file.c_str());
    EXPECT_TRUE(exits_in_time(&child));
}

TEST(PlatformProcess, NoProgramOfThatNameStartsNothing)
{
    char missing[] = "brimox-no-such-program-here";
    char *argv[] = {missing, nullptr};
    ChildProcess child = {0, nullptr};
    EXPECT_EQ(start_program(argv, &child), -1);
}

TEST(PlatformProcess, TemporaryFolderTakesAFile)
{
    char dir[4096];
    const std::string path = std::string(temporary_folder(dir, sizeof dir)) + "/brimox-platform-probe";
    EXPECT_NE(path.back(), '/');
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(fclose(f), 0);
    EXPECT_EQ(remove(path.c_str()), 0);
}

TEST(PrintfToString, ReadsSizesAndLongLongsAndKeepsALongTextWhole)
{
    EXPECT_EQ(string_printf("%zu bytes, %lld, 0x%06zx", static_cast<size_t>(262160), -5LL, static_cast<size_t>(0x3849D)),
              "262160 bytes, -5, 0x03849d");
    for (size_t n : {0, 1, 255, 256, 257, 5000}) {
        const std::string words(n, 'w');
        EXPECT_EQ(string_printf("[%s]", words.c_str()), "[" + words + "]") << n;
    }
}

} // namespace
