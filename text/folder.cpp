// A dump as a folder of files: the text files, and beside them a picture of each level's tiles
// (level-NN-tiles.png, 16 tiles a row in four greys, twice their size) for looking at, which the
// build does not read.
#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "files/atomic_write.h"
#include "files/output_file.h"
#include "formats/png.h"
#include "rom/graphics.h"
#include "rom/level.h"
#include "rom/rom.h"
#include "text/text.h"

namespace {

// The largest text file read: far more than a dump's largest file.
constexpr size_t TEXT_FILE_LIMIT = 16u << 20;
constexpr int SHEET_SCALE = 2;
constexpr int SHEET_SIZE = 128 * SHEET_SCALE;

// The picture of a level's tiles (of one section of it), as PNG bytes in png.
bool tile_sheet(const Document &doc, int level, int section, std::vector<unsigned char> &png, std::string &error)
{
    uint32_t src[256];
    tile_sources(level, section, src);
    std::vector<unsigned char> pixels(SHEET_SIZE * SHEET_SIZE);
    static const unsigned char blank[TILE_BYTES] = {};
    for (int t = 0; t < 256; t++) {
        const unsigned char *tile = src[t] == NO_TILE ? blank : doc.rom() + src[t];
        for (int y = 0; y < 8; y++) {
            for (int x = 0; x < 8; x++) {
                const unsigned char v = static_cast<unsigned char>(tile_pixel(tile, x, y));
                for (int sy = 0; sy < SHEET_SCALE; sy++)
                    for (int sx = 0; sx < SHEET_SCALE; sx++)
                        pixels[((t / 16 * 8 + y) * SHEET_SCALE + sy) * SHEET_SIZE + (t % 16 * 8 + x) * SHEET_SCALE + sx] = v;
            }
        }
    }
    std::vector<const unsigned char *> rows(SHEET_SIZE);
    for (int y = 0; y < SHEET_SIZE; y++)
        rows[y] = pixels.data() + y * SHEET_SIZE;
    PngColour palette[256] = {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}};
    return encode_palette_png(SHEET_SIZE, SHEET_SIZE, rows.data(), palette, png, error);
}

} // namespace

bool write_dump(const Document &doc, const char *dir, std::string &error)
{
    if (!make_folder(dir, error))
        return false;
    remove_stale_temps_in_folder(dir);
    // Every file is made in memory first, and then all are written as one: a dump that fails
    // midway leaves DIR as it was, and DIR's other files (a .git, notes) are never touched.
    std::vector<std::string> names, texts;
    dump_texts(doc, texts);
    std::vector<std::vector<unsigned char>> sheets;
    for (int f = 0; f < TEXT_FILE_COUNT; f++)
        names.push_back(text_file_name(f));
    for (int l = 0; l < LEVEL_COUNT; l++) {
        for (int sec = 0; sec < section_count(l); sec++) {
            char name[64];
            snprintf(name, sizeof name, sec == 0 ? "level-%02d-tiles.png" : "level-%02d-tiles-screen-15.png", l);
            names.push_back(name);
            sheets.emplace_back();
            if (!tile_sheet(doc, l, sec, sheets.back(), error))
                return false;
        }
    }
    std::vector<BatchFile> files;
    for (int f = 0; f < TEXT_FILE_COUNT; f++)
        files.push_back({names[f].c_str(), reinterpret_cast<const unsigned char *>(texts[f].data()), texts[f].size()});
    for (size_t k = 0; k < sheets.size(); k++)
        files.push_back({names[TEXT_FILE_COUNT + k].c_str(), sheets[k].data(), sheets[k].size()});
    Fd folder(open_folder(FS_CWD, dir, strlen(dir)));
    if (folder < 0) {
        error = std::string("cannot open the folder '") + dir + "': " + strerror(errno);
        return false;
    }
    size_t failed = 0, taken = 0;
    const int err = write_atomic_batch(folder, files.data(), files.size(), 0666, &failed, &taken);
    if (err == 0)
        return true;
    error = std::string("cannot write '") + dir + "/" + names[failed] + "': " + strerror(err) +
            (taken == 0 ? std::string("; the dump in '") + dir + "' is as it was" : std::string());
    return false;
}

// files[f] is the text that plan_file(f) describes. On failure the list keeps its full length, but
// the texts from the failing file on are not filled.
bool read_dump(const char *dir, std::vector<TextFile> &files, std::string &error)
{
    files.assign(TEXT_FILE_COUNT, TextFile());
    std::vector<unsigned char> bytes;
    for (int f = 0; f < TEXT_FILE_COUNT; f++) {
        files[f].name = std::string(dir) + "/" + text_file_name(f);
        if (!read_whole_file(files[f].name.c_str(), bytes, TEXT_FILE_LIMIT, error))
            return false;
        files[f].text.assign(bytes.begin(), bytes.end());
    }
    return true;
}
