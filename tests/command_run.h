// A subcommand run in-process, `brimox NAME ARGS...`, with its exit status and its stdout and stderr
// caught in files outside the folder under test.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

// Points descriptors 1 and 2 at temporary files while the command function runs, restores them,
// then reads both files back into the result through caught_text.
struct CommandRun {
    int status;
    std::string out, err;
};

// Gives an empty string when the file cannot be opened; zero bytes in it are kept.
inline std::string caught_text(const char *path)
{
    std::string s;
    if (FILE *f = fopen(path, "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        fclose(f);
    }
    return s;
}

inline CommandRun run_command(int (*command)(int, char **), std::string name, std::vector<std::string> args)
{
    std::vector<char *> argv;
    argv.push_back(&name[0]);
    for (std::string &a : args)
        argv.push_back(&a[0]);
    // The closing null that argv carries by convention; argc leaves it out.
    argv.push_back(nullptr);

    char out_path[] = "/tmp/brimox_command_stdout_XXXXXX", err_path[] = "/tmp/brimox_command_stderr_XXXXXX";
    // Text still buffered from before would otherwise end up in the caught output.
    fflush(stdout);
    fflush(stderr);
    const int saved_out = dup(1), saved_err = dup(2);
    const int out_fd = mkstemp(out_path);
    const int err_fd = mkstemp(err_path);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    CommandRun r;
    r.status = command(static_cast<int>(argv.size()) - 1, argv.data());
    // Flushed while the descriptors still lead to the files, or the command's last output would
    // escape.
    fflush(stdout);
    fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    close(out_fd);
    close(err_fd);
    r.out = caught_text(out_path);
    r.err = caught_text(err_path);
    unlink(out_path);
    unlink(err_path);
    return r;
}

// A command line and how the command answers it: its exit status and the whole of its stderr, or
// (err null) a help text on stdout that starts with the command's usage line.
struct CommandUsage {
    int (*command)(int, char **);
    const char *name;
    std::vector<std::string> args;
    int status;
    const char *err;
};

inline void expect_usages(const std::vector<CommandUsage> &usages)
{
    for (const CommandUsage &u : usages) {
        SCOPED_TRACE(u.name + std::string(" ") + (u.args.empty() ? "" : u.args[0]));
        const CommandRun r = run_command(u.command, u.name, u.args);
        EXPECT_EQ(r.status, u.status);
        if (u.err)
            EXPECT_EQ(r.err, u.err);
        else
            EXPECT_EQ(r.out.compare(0, 14 + strlen(u.name), std::string("usage: brimox ") + u.name), 0) << r.out;
    }
}
