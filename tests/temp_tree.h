// A folder of a test's own under /tmp, removed with everything in it (restore points included)
// when the test ends.
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Removes path and everything below it, write-protected folders included; follows no link.
inline void remove_tree(const std::string &path)
{
    // Folders first get their write bit back, so that a non-root run can empty them too.
    nftw(path.c_str(),
         [](const char *p, const struct stat *st, int type, struct FTW *) {
             if (type == FTW_D)
                 chmod(p, (st->st_mode & 07777) | S_IRWXU);
             return 0;
         },
         16, FTW_PHYS);
    nftw(path.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

class TempTree {
public:
    explicit TempTree(const char *tag = "brimox-files")
    {
        char templ[256];
        snprintf(templ, sizeof templ, "/tmp/%s-XXXXXX", tag);
        if (!mkdtemp(templ))
            abort();
        root_ = templ;
    }
    ~TempTree() { remove_tree(root_); }
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;
    const std::string &root() const { return root_; }
    std::string path(const std::string &name) const { return root_ + "/" + name; }

private:
    std::string root_;
};
