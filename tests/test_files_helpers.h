// What the tests of files/ share: a process id that no process has, a folder path longer than
// PATH_MAX, a file size limit that makes writes fail as on a full disk, and an environment variable
// set for a while.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// The id of a child that has exited and been reaped.
inline pid_t dead_pid()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Makes folders of 99 characters one in another below root, relative to each other (no path call
// takes more than PATH_MAX), until the path has at least length characters. Returns the path and
// leaves the deepest folder open in *fd; an empty path when a folder could not be made.
inline std::string deep_folder(const std::string &root, size_t length, int *fd)
{
    std::string path = root;
    const std::string part(99, 'd');
    *fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (*fd >= 0 && path.size() < length) {
        const int next = mkdirat(*fd, part.c_str(), 0755) == 0 ? openat(*fd, part.c_str(), O_RDONLY | O_DIRECTORY) : -1;
        close(*fd);
        *fd = next;
        path += "/" + part;
    }
    return *fd >= 0 ? path : "";
}

// For its lifetime no file can grow past bytes (a write past it fails with EFBIG, SIGXFSZ ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit limit = old_;
        limit.rlim_cur = bytes;
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    struct rlimit old_;
    void (*old_handler_)(int);
};

// An environment variable set for the lifetime of the object, then put back.
class EnvVar {
public:
    EnvVar(const char *name, const char *value) : name_(name)
    {
        const char *old = getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    bool had_;
    std::string old_;
};
