// What the file selector lists: a folder's subfolders and the images in it, named by the path the
// user gave, never made absolute.
#include "app/image_list.h"

#include <string.h>

#include <algorithm>

#include "platform/fs.h"
#include "rom/rom.h"

namespace {

bool ends_with(const std::string &s, const char *end)
{
    const size_t n = strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

} // namespace

std::vector<std::string> image_list(const std::string &folder)
{
    std::vector<std::string> folders, images;
    const int dir = open_folder(FS_CWD, folder.c_str(), folder.size());
    if (dir < 0)
        return {};
    each_entry(dir, [&](const char *name) {
        const std::string n = name;
        // Hidden files (a save's temporary files among them), kept edits and restore points are
        // the editor's own: they are opened by name, not picked among the images.
        if (n[0] == '.' || ends_with(n, ".unsaved"))
            return;
        FileInfo st;
        if (fs_stat_at(dir, name, true, &st) != 0)
            return;
        if (st.kind == FILE_FOLDER && !ends_with(n, ".bak"))
            folders.push_back(n + "/");
        else if (st.kind == FILE_REGULAR && st.size == ROM_FILE_SIZE)
            images.push_back(n);
    });
    fs_close(dir);
    std::sort(folders.begin(), folders.end());
    std::sort(images.begin(), images.end());
    std::vector<std::string> names;
    if (parent_folder(folder) != folder)
        names.push_back("../");
    names.insert(names.end(), folders.begin(), folders.end());
    names.insert(names.end(), images.begin(), images.end());
    return names;
}

std::string folder_of(const std::string &path)
{
    return path.substr(0, fs_leaf_offset(path.c_str()));
}

std::string parent_folder(const std::string &folder)
{
    if (folder.empty())
        return "../";
    const size_t end = folder.size() - 1;   // the separator that ends it
    if (end == 0 || (end == 2 && folder[1] == ':'))
        return folder;   // the root: it has no parent
    size_t start = end;
    while (start > 0 && !fs_is_separator(folder[start - 1]))
        start--;
    const std::string last = folder.substr(start, end - start);
    if (last == "..")
        return folder + "../";
    if (last == ".")
        return folder.substr(0, start) + "../";
    return folder.substr(0, start);
}
