// --clean CLEAN: the clean image that every successful save also writes FILE.bps against, so that a
// hack can be shared as a patch without another tool.
#include <stdio.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/command_line.h"
#include "files/output_file.h"
#include "formats/patch.h"
#include "rom/rom.h"

namespace {

std::vector<unsigned char> clean_image;   // empty without --clean

} // namespace

int load_clean_image(const char *path)
{
    clean_image.clear();
    if (!path)
        return 1;
    std::string error;
    std::vector<unsigned char> bytes;
    if (!read_whole_file(path, bytes, ROM_FILE_SIZE + 1, error)) {
        printf("Error: unable to read the clean image '%s': %s\n", path, error.c_str());
        return 0;
    }
    if (bytes.size() != static_cast<size_t>(ROM_FILE_SIZE)) {
        printf("Error: the clean image '%s' must have 262160 bytes.\n", path);
        return 0;
    }
    clean_image.swap(bytes);
    return 1;
}

int write_clean_patch(const unsigned char *file_bytes)
{
    if (clean_image.empty())
        return 1;
    std::vector<unsigned char> patch;
    std::string error;
    const std::string out = std::string(image_path()) + ".bps";
    return patch_create(PATCH_BPS, clean_image.data(), clean_image.size(), file_bytes, ROM_FILE_SIZE, patch,
                        error) &&
           write_output_file(out.c_str(), patch.data(), patch.size(), error);
}
