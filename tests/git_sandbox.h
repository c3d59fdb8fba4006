// git for a test, run in the current folder with a configuration of the test's own: a HOME there,
// no system or global file, a fixed identity, branch name and language, so that nothing of the
// machine's or the user's settings reaches it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/command_run.h"

// Runs `git ARGS`; returns its exit status, with its output in *output when given.
inline int git(const std::string &args, std::string *output = nullptr)
{
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return -1;
    const std::string home = std::string(cwd) + "/.home";
    mkdir(home.c_str(), 0700);
    const std::string command = "HOME='" + home + "' XDG_CONFIG_HOME='" + home +
                                "' GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_TERMINAL_PROMPT=0 "
                                "LC_ALL=C git -c user.name=brimox -c user.email=brimox@localhost "
                                "-c init.defaultBranch=main -c core.autocrlf=false -c color.ui=false " +
                                args + " >.git-output 2>&1";
    const int status = system(command.c_str());
    if (output)
        *output = caught_text(".git-output");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
