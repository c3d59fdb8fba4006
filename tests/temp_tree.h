// A folder of a test's own under /tmp, removed with everything in it (restore points included)
// when the test ends.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

// Empties the folder dir (a descriptor, closed here) through descriptors, so that any depth works,
// write-protected folders included; follows no link.
// The names in folder dir, sorted, without "." and "..".
inline std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline void empty_folder(int dir)
{
    fchmod(dir, 0700);
    DIR *d = fdopendir(dir);
    if (!d) {
        close(dir);
        return;
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    for (const std::string &n : names) {
        struct stat st;
        if (fstatat(dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            const int sub = openat(dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (sub >= 0)
                empty_folder(sub);
            unlinkat(dirfd(d), n.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(dirfd(d), n.c_str(), 0);
        }
    }
    closedir(d);
}

// Removes path and everything below it.
inline void remove_tree(const std::string &path)
{
    const int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (dir >= 0)
        empty_folder(dir);
    rmdir(path.c_str());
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

// For its lifetime the current folder is a TempTree of its own; afterwards the one before again.
class InTempFolder {
public:
    explicit InTempFolder(const char *tag) : tree_(tag)
    {
        if (!getcwd(old_dir_, sizeof old_dir_) || chdir(tree_.root().c_str()) != 0)
            abort();
    }
    ~InTempFolder()
    {
        if (chdir(old_dir_) != 0)
            abort();
    }
    InTempFolder(const InTempFolder &) = delete;
    InTempFolder &operator=(const InTempFolder &) = delete;

private:
    TempTree tree_;
    char old_dir_[4096] = {};
};
