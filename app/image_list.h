// The file selector's list and its steps between folders. A folder is a path that is empty (the
// current folder) or ends with a separator, relative as the user gave it or absolute.
#pragma once

#include <string>
#include <vector>

// "../" (unless folder is a root), the subfolders as "NAME/", then the images of exactly the
// image's size, each group sorted; nothing when the folder cannot be read. Hidden names, kept edits
// (NAME.unsaved) and the folders of restore points (NAME.bak) are left out.
std::vector<std::string> image_list(const std::string &folder);
// The folder part of a path: everything up to its last separator.
std::string folder_of(const std::string &path);
// The folder above: "sub/" from "sub/deep/", "../" from "", "../../" from "../".
std::string parent_folder(const std::string &folder);
