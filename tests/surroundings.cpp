// Every test process runs in surroundings of its own, whatever the machine and its user have set: a
// private HOME and TMPDIR (removed at the end), no XDG folder, no emulator named nor a games folder
// with one, the C.UTF-8 locale, UTC, umask 022 and getopt's usual order. A test that needs other
// values sets them itself. Under Wine, tests/windows/wine_tests.py gives the Windows tests theirs.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/temp_tree.h"

extern char **environ;

namespace {

class OwnSurroundings : public ::testing::Environment {
public:
    void SetUp() override
    {
        char folder[] = "/tmp/brimox-tests-XXXXXX";
        if (!mkdtemp(folder)) {
            fprintf(stderr, "cannot make a folder for the tests in /tmp\n");
            abort();
        }
        root_ = folder;
        std::vector<std::string> unset = {"BRIMOX_EMULATOR", "POSIXLY_CORRECT", "DISPLAY", "LANG", "LANGUAGE"};
        for (char **e = environ; *e; e++)
            if (strncmp(*e, "XDG_", 4) == 0 || strncmp(*e, "LC_", 3) == 0)
                unset.push_back(std::string(*e, strcspn(*e, "=")));
        for (const std::string &name : unset)
            unsetenv(name.c_str());
        const struct {
            const char *name, *folder;
        } folders[] = {{"HOME", "home"}, {"TMPDIR", "tmp"}, {"BRIMOX_GAMES_DIR", "games"}};
        for (const auto &f : folders) {
            const std::string path = root_ + "/" + f.folder;
            mkdir(path.c_str(), 0700);
            setenv(f.name, path.c_str(), 1);
        }
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("TZ", "UTC", 1);
        tzset();
        umask(022);
    }
    void TearDown() override { remove_tree(root_); }

private:
    std::string root_;
};

::testing::Environment *const own_surroundings = ::testing::AddGlobalTestEnvironment(new OwnSurroundings);

} // namespace
#endif
