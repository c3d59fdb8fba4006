// IPS and BPS patches: round trips over random edits, patches written out byte by byte, every way a
// patch can be bad, the size of made patches against the smallest the format allows, the file
// reads and writes of the command, and `brimox patch` itself run in-process.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <dirent.h>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/commands.h"
#include "files/output_file.h"
#include "formats/patch.h"
#include "rom/rom.h"
#include "tests/command_run.h"
#include "tests/test_files_helpers.h"
#include "tools/demo_image.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes text(const char *s)
{
    return Bytes(s, s + strlen(s));
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes le32(uint32_t v)
{
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
}

uint32_t crc(const Bytes &b)
{
    return static_cast<uint32_t>(crc32(0L, b.data(), static_cast<uInt>(b.size())));
}

Bytes demo_image()
{
    Bytes image(ROM_FILE_SIZE);
    make_demo_image(image.data(), DEMO_SEED);
    return image;
}

Bytes create(PatchFormat f, const Bytes &clean, const Bytes &edited)
{
    Bytes out;
    std::string error;
    EXPECT_TRUE(patch_create(f, clean.data(), clean.size(), edited.data(), edited.size(), out, error)) << error;
    return out;
}

// The result of applying patch to source, or the error text prefixed "error: ".
std::string apply_error(const Bytes &patch, const Bytes &source)
{
    Bytes out;
    std::string error;
    if (patch_apply(patch.data(), patch.size(), source.data(), source.size(), out, error))
        return "applied";
    if (!out.empty())
        return "error with output left: " + error;
    return "error: " + error;
}

Bytes applied(const Bytes &patch, const Bytes &source)
{
    Bytes out;
    std::string error;
    EXPECT_TRUE(patch_apply(patch.data(), patch.size(), source.data(), source.size(), out, error)) << error;
    return out;
}

// A BPS patch: magic, then body (numbers, metadata, actions as given), then the CRC32 of source,
// of target and of the patch, computed here with zlib.
Bytes bps(const Bytes &body, const Bytes &source, const Bytes &target)
{
    Bytes p = join({text("BPS1"), body, le32(crc(source)), le32(crc(target))});
    return join({p, le32(crc(p))});
}

// Random edits over image: single bytes, short random runs, runs of one value (some over 65535
// bytes), at random places and at both ends.
void random_edits(Bytes &image, std::mt19937 &rng, int count)
{
    const size_t n = image.size();
    if (n == 0)
        return;
    for (int e = 0; e < count; e++) {
        size_t at = rng() % n;
        if (rng() % 10 == 0)
            at = rng() % 2 ? 0 : n - 1;
        size_t length;
        switch (rng() % 4) {
        case 0: length = 1; break;
        case 1: length = 1 + rng() % 64; break;
        case 2: length = 1 + rng() % (rng() % 8 == 0 ? 70000 : 300); break;
        default: length = 1 + rng() % 12; break;
        }
        length = std::min(length, n - at);
        const bool one_value = rng() % 2;
        const unsigned char value = static_cast<unsigned char>(rng());
        for (size_t i = at; i < at + length; i++)
            image[i] = one_value ? value : static_cast<unsigned char>(rng());
    }
}

// Offsets of the records of a well-formed IPS patch, read here by hand.
std::vector<size_t> ips_record_offsets(const Bytes &p)
{
    std::vector<size_t> offsets;
    size_t at = 5;
    while (at + 3 <= p.size() && memcmp(&p[at], "EOF", 3) != 0) {
        offsets.push_back(p[at] << 16 | p[at + 1] << 8 | p[at + 2]);
        const size_t size = p[at + 3] << 8 | p[at + 4];
        at += 5 + (size ? size : 3);
    }
    return offsets;
}

// ---- Round trips ----------------------------------------------------------------------------

TEST(PatchRoundTrip, RandomEditsOfAnImageComeBackExactly)
{
    const Bytes clean = demo_image();
    for (PatchFormat f : {PATCH_IPS, PATCH_BPS}) {
        for (unsigned seed = 1; seed <= 40; seed++) {
            std::mt19937 rng(seed);
            Bytes edited = clean;
            random_edits(edited, rng, 1 + seed % 50);
            const Bytes patch = create(f, clean, edited);
            ASSERT_EQ(applied(patch, clean), edited) << "format " << f << ", seed " << seed;
        }
    }
}

TEST(PatchRoundTrip, SmallImagesEveryEditAndNone)
{
    for (PatchFormat f : {PATCH_IPS, PATCH_BPS}) {
        for (size_t n : {0, 1, 2, 3, 5, 8, 33, 200}) {
            for (unsigned seed = 0; seed < 30; seed++) {
                std::mt19937 rng(seed * 977 + n);
                Bytes clean(n);
                for (auto &b : clean)
                    b = static_cast<unsigned char>(rng() % 3);   // few values: many runs
                Bytes edited = clean;
                if (seed == 1)
                    for (auto &b : edited)
                        b ^= 0xFF;                              // every byte changed
                else if (seed > 1)
                    random_edits(edited, rng, 1 + seed % 5);
                ASSERT_EQ(applied(create(f, clean, edited), clean), edited)
                    << "format " << f << ", size " << n << ", seed " << seed;
            }
        }
    }
}

TEST(PatchRoundTrip, BpsChangesTheSize)
{
    const Bytes clean = demo_image();
    for (size_t n : {size_t(0), size_t(1), size_t(1000), clean.size() - 1, clean.size() + 1, clean.size() + 5000}) {
        std::mt19937 rng(static_cast<unsigned>(n));
        Bytes edited(clean.begin(), clean.begin() + std::min(n, clean.size()));
        while (edited.size() < n)
            edited.push_back(static_cast<unsigned char>(rng()));
        random_edits(edited, rng, 10);
        ASSERT_EQ(applied(create(PATCH_BPS, clean, edited), clean), edited) << "target size " << n;
    }
}

// ---- Patches written out by hand ------------------------------------------------------------

TEST(PatchIps, MadePatchHasTheseBytes)
{
    Bytes clean(64, 0), edited(64, 0);
    edited[3] = 1, edited[4] = 2, edited[5] = 3;
    std::fill(edited.begin() + 20, edited.begin() + 40, 0x77);   // a run record beats 20 data bytes
    edited[50] = 5, edited[53] = 6;                              // one record over the 2-byte gap
    std::fill(edited.begin() + 60, edited.begin() + 64, 0x44);   // 4 bytes: a run record's 8 beat 9
    const Bytes expected = join({text("PATCH"),
                                 {0, 0, 3, 0, 3, 1, 2, 3},
                                 {0, 0, 20, 0, 0, 0, 20, 0x77},
                                 {0, 0, 50, 0, 4, 5, 0, 0, 6},
                                 {0, 0, 60, 0, 0, 0, 4, 0x44},
                                 text("EOF")});
    EXPECT_EQ(create(PATCH_IPS, clean, edited), expected);
    EXPECT_EQ(create(PATCH_IPS, clean, clean), text("PATCHEOF"));
}

TEST(PatchIps, AppliesDataRunsRecordsPastTheEndAndTruncation)
{
    const Bytes source = text("0123456789abcdef");
    const Bytes records = join({text("PATCH"),
                                {0, 0, 2, 0, 3, 'x', 'y', 'z'},
                                {0, 0, 8, 0, 0, 0, 4, '*'},
                                {0, 0, 20, 0, 2, '!', '!'},   // 4 bytes past the source's end
                                text("EOF")});
    const Bytes grown = join({text("01xyz567****cdef"), {0, 0, 0, 0}, text("!!")});
    EXPECT_EQ(applied(records, source), grown);
    EXPECT_EQ(applied(join({records, {0, 0, 18}}), source), Bytes(grown.begin(), grown.begin() + 18));
    EXPECT_EQ(applied(join({text("PATCH"), {0, 0, 1, 0, 0, 0, 0, 'q'}, text("EOF")}), source), source);
}

TEST(PatchIps, ARunOfNoBytesOnAnEmptySourceChangesNothing)
{
    EXPECT_EQ(applied(join({text("PATCH"), {0, 0, 0, 0, 0, 0, 0, 'v'}, text("EOF")}), Bytes()), Bytes());
}

// A record can never start at 0x454F46, whose offset bytes read "EOF": the writer starts one byte
// earlier, also where a record over 65535 bytes is cut in two.
TEST(PatchIps, NoRecordStartsAtTheOffsetThatReadsEof)
{
    const size_t EOF_AT = 0x454F46;
    const Bytes clean(EOF_AT + 0x1400, 0x11);   // room for a 70000-byte edit 65535 bytes before it
    struct Case {
        const char *name;
        size_t from, length;
        bool one_value;
    };
    const Case cases[] = {
        {"one byte", EOF_AT, 1, false},
        {"a run of one value", EOF_AT, 20, true},
        {"data cut at 65535 bytes before it", EOF_AT - 65535, 70000, false},
        {"a run cut at 65535 bytes before it", EOF_AT - 65535, 70000, true},
    };
    for (const Case &c : cases) {
        Bytes edited = clean;
        std::mt19937 rng(7);
        for (size_t i = c.from; i < c.from + c.length; i++)
            edited[i] = c.one_value ? 0x22 : static_cast<unsigned char>(0x80 | rng());
        const Bytes patch = create(PATCH_IPS, clean, edited);
        for (size_t offset : ips_record_offsets(patch))
            EXPECT_NE(offset, EOF_AT) << c.name;
        EXPECT_EQ(applied(patch, clean), edited) << c.name;
    }
    // The single byte: one record of two, from the byte before.
    Bytes edited = clean;
    edited[EOF_AT] = 0x99;
    EXPECT_EQ(create(PATCH_IPS, clean, edited), join({text("PATCH"), {0x45, 0x4F, 0x45, 0, 2, 0x11, 0x99}, text("EOF")}));
}

TEST(PatchBps, AppliesEveryActionWithOverlappingTargetCopy)
{
    const Bytes source = text("ABCDEFGH");
    const Bytes target = text("ABxyzFGHCDxyzFzFzFzFBx");
    const Bytes body = {
        0x88, 0x96, 0x83, 'm', '=', '1',   // source 8, target 22 bytes, 3 bytes of metadata
        0x84,                              // SourceRead 2: "AB"
        0x89, 'x', 'y', 'z',               // TargetRead 3
        0x8A, 0x8A,                        // SourceCopy 3 from +5: "FGH"
        0x86, 0x8D,                        // SourceCopy 2 from 8-6: "CD"
        0x8F, 0x84,                        // TargetCopy 4 from +2: "xyzF"
        0x97, 0x8C,                        // TargetCopy 6 from 6+6 = 12, reading its own output: "zFzFzF"
        0x87, 0xA3,                        // TargetCopy 2 from 18-17: "Bx"
    };
    EXPECT_EQ(applied(bps(body, source, target), source), target);
}

TEST(PatchBps, MadePatchHasTheseBytes)
{
    Bytes clean(64, 0), edited(64, 0);
    edited[5] = 1, edited[7] = 2;                              // one literal run over the 1-byte gap
    std::fill(edited.begin() + 60, edited.end(), 9);
    const Bytes body = {
        0xC0, 0xC0, 0x80,                                      // 64, 64, no metadata
        0x90,                                                  // SourceRead 5
        0x89, 1, 0, 2,                                         // TargetRead 3
        0x4C, 0x80,                                            // SourceRead 52: (51 << 2) in two bytes
        0x81, 9,                                               // TargetRead 1
        0x8B, 0xF8,                                            // TargetCopy 3 from 60 (+60): the run
    };
    EXPECT_EQ(create(PATCH_BPS, clean, edited), bps(body, clean, edited));
}

// ---- Bad patches ----------------------------------------------------------------------------

struct BadPatch {
    const char *name;
    Bytes patch;
    const char *error;   // the start of the message
};

// The BPS number encoding of value in exactly bytes bytes (more than it needs: 10 or more), as a
// decoder that adds each byte's digit and step without a stop at 2^64 reads it.
Bytes wrapping_number(uint64_t value, int bytes)
{
    // A decoder reads v = sum of d_i * 2^(7i) plus 2^(7i) for each byte i after the first, all
    // modulo 2^64, and every term from the tenth byte on is 0 there. So the first ten digits are
    // value less those steps, in base 128 (the tenth a single bit), and the rest are 0.
    uint64_t steps = 0;
    for (int i = 1; i < bytes && i < 10; i++)
        steps += uint64_t(1) << (7 * i);
    uint64_t x = value - steps;
    Bytes b;
    for (int i = 0; i < bytes; i++) {
        unsigned char d = 0;
        if (i < 9)
            d = x & 0x7F, x >>= 7;
        else if (i == 9)
            d = x & 1;
        b.push_back(i == bytes - 1 ? (0x80 | d) : d);
    }
    return b;
}

// Every row is refused with its message, applied to the source "ABCDEFGH".
std::vector<BadPatch> bad_patches()
{
    const Bytes src = text("ABCDEFGH");
    const Bytes ok_body = {0x88, 0x88, 0x80, 0x9C};   // SourceRead 8
    const Bytes ok = bps(ok_body, src, src);
    Bytes flipped = ok;
    flipped[8] ^= 0x40;
    Bytes other_source = src;
    other_source[0] = 'Z';
    const Bytes huge = {0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x81, 0x80};
    // The target's size 8 in twelve bytes whose sum wraps past 2^64 back to 8: without a stop at
    // the overflow, every checksum holds and the patch applies.
    const Bytes wrapped = join({{0x88}, wrapping_number(8, 12), {0x80, 0x9C}});
    Bytes rewrites = text("PATCH");   // 4097 runs of 65535 bytes over the same place
    for (int i = 0; i < 4097; i++)
        rewrites.insert(rewrites.end(), {0, 0, 0, 0, 0, 0xFF, 0xFF, 'a'});
    rewrites.insert(rewrites.end(), {'E', 'O', 'F'});
    return {
        {"empty", {}, "patch is empty"},
        {"magic only in part", text("PAT"), "patch is truncated"},
        {"wrong magic", text("PATCX"), "not an IPS or BPS patch"},
        {"another kind of file", text("\x7f" "ELF\2\1\1"), "not an IPS or BPS patch"},
        {"IPS without EOF", text("PATCH"), "patch is truncated"},
        {"IPS cut in a record's header", join({text("PATCH"), {0, 0, 1, 0}}), "patch is truncated"},
        {"IPS cut in a record's data", join({text("PATCH"), {0, 0, 1, 0, 5, 'a', 'b'}}), "patch is truncated"},
        {"IPS cut in a run record", join({text("PATCH"), {0, 0, 1, 0, 0, 0}}), "patch is truncated"},
        {"IPS record past 16 MiB", join({text("PATCH"), {0xFF, 0xFF, 0xFF, 0, 2, 'a', 'b'}, text("EOF")}),
         "patch is corrupt: record at 0xffffff"},
        {"IPS run past 16 MiB", join({text("PATCH"), {0xFF, 0x00, 0x02, 0, 0, 0xFF, 0xFF, 1}, text("EOF")}),
         "patch is corrupt: record at 0xff0002"},
        {"IPS writing 256 MiB", rewrites, "patch is corrupt: its records write more than 256 MiB"},
        {"IPS truncation past the end", join({text("PATCH"), text("EOF"), {0, 0, 9}}), "patch is corrupt: it truncates"},
        {"IPS bytes after EOF", join({text("PATCH"), text("EOF"), text("x")}), "patch is corrupt: unknown bytes after EOF"},
        {"IPS 4 bytes after EOF", join({text("PATCH"), text("EOF"), {0, 0, 9, 0}}),
         "patch is corrupt: unknown bytes after EOF"},
        {"BPS magic only", text("BPS1"), "patch is truncated"},
        {"BPS without its last byte", Bytes(ok.begin(), ok.end() - 1), "patch is corrupt or truncated: CRC32"},
        {"BPS with a changed byte", flipped, "patch is corrupt or truncated: CRC32"},
        {"BPS for another image", bps(ok_body, other_source, src), "patch is for another image: CRC32"},
        {"BPS for another size", bps({0x89, 0x88, 0x80, 0x9C}, src, src), "patch is for another image: 9 bytes"},
        {"BPS result's CRC", bps(ok_body, src, text("ABCDEFGX")), "patch is corrupt: result CRC32"},
        {"BPS huge number", bps(huge, src, src), "patch is corrupt: a number is too large"},
        {"BPS size wrapping past 2^64", bps(wrapped, src, src), "patch is corrupt: a number is too large"},
        {"BPS target over 16 MiB", bps({0x88, 0x01, 0x7F, 0x7E, 0x86, 0x80}, src, src), "patch makes a file of 16777217"},
        {"BPS metadata past the end", bps({0x88, 0x88, 0x85, 'a'}, src, src), "patch is corrupt: its metadata"},
        {"BPS number cut by the checksums", bps({0x88, 0x88, 0x80, 0x1C}, src, src),
         "patch is corrupt: a number runs into"},
        {"BPS source read past the source", bps({0x88, 0x89, 0x80, 0xA0}, src, src),
         "patch is corrupt: a source read past"},
        {"BPS action past the target", bps({0x88, 0x84, 0x80, 0x94}, src, src),
         "patch is corrupt: its actions write past"},
        {"BPS too few bytes", bps({0x88, 0x88, 0x80, 0x84}, src, src), "patch is corrupt: its actions make 2 bytes"},
        {"BPS literals cut by the checksums", bps({0x88, 0x88, 0x80, 0x85, 'a'}, src, src),
         "patch is corrupt: literal bytes"},
        {"BPS source copy before the start", bps({0x88, 0x88, 0x80, 0x82, 0x83}, src, src),
         "patch is corrupt: a source copy outside"},
        {"BPS source copy past the end", bps({0x88, 0x88, 0x80, 0x86, 0x8E}, src, src),
         "patch is corrupt: a source copy outside"},
        {"BPS target copy of nothing yet", bps({0x88, 0x88, 0x80, 0x83, 0x80}, src, src),
         "patch is corrupt: a target copy outside"},
        {"BPS target copy at the output", bps({0x88, 0x88, 0x80, 0x84, 0x83, 0x84}, src, src),
         "patch is corrupt: a target copy outside"},
        {"BPS target copy before the start", bps({0x88, 0x88, 0x80, 0x84, 0x83, 0x83}, src, src),
         "patch is corrupt: a target copy outside"},
    };
}

TEST(PatchApply, BadPatchesAreRefusedWithTheirMessage)
{
    const Bytes src = text("ABCDEFGH");
    for (const BadPatch &b : bad_patches()) {
        const std::string got = apply_error(b.patch, src);
        EXPECT_EQ(got.rfind(std::string("error: ") + b.error, 0), 0u) << b.name << ": " << got;
        EXPECT_EQ(got.find('\n'), std::string::npos) << b.name;
    }
}

// info refuses each bad patch with apply's message, but for what only the image or the result can
// show: another image, the result's checksum, a cut past the result's end.
TEST(PatchInfo, RefusesWhatApplyRefusesWithoutTheImage)
{
    const char *const needs_the_image[] = {"patch is for another image", "patch is corrupt: result CRC32",
                                           "patch is corrupt: it truncates"};
    for (const BadPatch &b : bad_patches()) {
        PatchInfo info;
        std::string error;
        const bool read = patch_info(b.patch.data(), b.patch.size(), info, error);
        bool image_only = false;
        for (const char *e : needs_the_image)
            image_only = image_only || strncmp(b.error, e, strlen(e)) == 0;
        EXPECT_EQ(read, image_only) << b.name << ": " << error;
        if (!read) {
            EXPECT_EQ(error.rfind(b.error, 0), 0u) << b.name << ": " << error;
        }
    }
}

TEST(PatchCreate, IpsRefusesAnotherSizeAndBothRefuseImagesOver16MiB)
{
    Bytes out;
    std::string error;
    const Bytes small(10), large(11), huge(PATCH_MAX_IMAGE + 1);
    EXPECT_FALSE(patch_create(PATCH_IPS, small.data(), 10, large.data(), 11, out, error));
    EXPECT_EQ(error, "IPS cannot change a file's size (10 bytes to 11): use a .bps patch");
    for (PatchFormat f : {PATCH_IPS, PATCH_BPS}) {
        EXPECT_FALSE(patch_create(f, huge.data(), huge.size(), huge.data(), huge.size(), out, error));
        EXPECT_EQ(error, "images over 16 MiB cannot be patched");
    }
    const Bytes patch = create(PATCH_BPS, small, small);
    EXPECT_FALSE(patch_apply(patch.data(), patch.size(), huge.data(), huge.size(), out, error));
    EXPECT_EQ(error, "images over 16 MiB cannot be patched");
}

TEST(PatchFormatForName, ExtensionsInAnyCase)
{
    const struct {
        const char *name;
        int format;   // -1: none
    } cases[] = {{"a.ips", PATCH_IPS}, {"dir/A.IPS", PATCH_IPS}, {"x.Bps", PATCH_BPS}, {"a.bps.txt", -1},
                 {"ips", -1},          {"a.ip", -1},            {"dir.ips/x", -1},     {"", -1}};
    for (const auto &c : cases) {
        PatchFormat f = PATCH_BPS;
        const bool found = patch_format_for_name(c.name, &f);
        EXPECT_EQ(found ? int(f) : -1, c.format) << c.name;
    }
}

// ---- Size -----------------------------------------------------------------------------------

// The smallest IPS patch for the edits among those whose records do not overlap. Trimming the
// unchanged bytes off a record's ends never makes it larger, so some smallest patch has every
// record start and end on a changed byte: the records then cut the sorted changed offsets into
// groups, and best[l] is the cheapest cover of the first l changed offsets. A group costs either a
// data record (5 bytes of header per 65535 bytes of data) or, when the edited bytes from its first
// to its last offset are all one value, a run record (8 bytes per 65535). The images here are
// smaller than 0x454F46, so the offset that reads "EOF" never arises.
size_t ips_optimum(const Bytes &clean, const Bytes &edited)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < clean.size(); i++)
        if (clean[i] != edited[i])
            at.push_back(i);
    std::vector<size_t> run_start(edited.size());   // first offset of the run of one value holding i
    for (size_t i = 0; i < edited.size(); i++)
        run_start[i] = i > 0 && edited[i] == edited[i - 1] ? run_start[i - 1] : i;
    auto pieces = [](size_t length) { return (length + 65534) / 65535; };
    std::vector<size_t> best(at.size() + 1, SIZE_MAX);
    best[0] = 0;
    for (size_t l = 1; l <= at.size(); l++)
        for (size_t k = 0; k < l; k++) {
            const size_t from = at[k], to = at[l - 1], length = to - from + 1;
            size_t cost = 5 * pieces(length) + length;
            if (run_start[to] <= from)
                cost = std::min(cost, 8 * pieces(length));
            best[l] = std::min(best[l], best[k] + cost);
        }
    return 5 + best[at.size()] + 3;
}

size_t number_bytes(uint64_t v)
{
    size_t n = 1;
    while (v >= 128) {
        v = (v >> 7) - 1;
        n++;
    }
    return n;
}

// A lower bound on every BPS patch, of any actions, that turns an all-zero source into target,
// the same size, whose changed bytes all hold different non-zero values.
//  - No action but TargetRead can make a changed byte: reads and copies of the source give 0, and
//    a TargetCopy gives a byte already written before it, while each changed value occurs once.
//    So the patch holds every changed byte as a literal, and at least one TargetRead header.
//  - Every other action covers unchanged bytes only, and one of length L costs at least the
//    header number (L - 1) << 2; covering x bytes with such actions costs at least
//    number_bytes((x - 1) << 2), since two numbers never take fewer bytes than one for their sum.
//  - A gap of g unchanged bytes between two changed runs is either all literals of one TargetRead
//    (g bytes), or a second TargetRead starts after it (1 header byte) with l < g of its bytes
//    literals and the rest covered by other actions. The bytes before the first changed run and
//    after the last are the same without the second header.
// Add the magic, the three numbers of the header and the 12 bytes of checksums.
size_t bps_lower_bound(const Bytes &target)
{
    const size_t n = target.size();
    auto cover = [](size_t g, size_t header) {   // cheapest way over g unchanged bytes
        size_t best = g;
        for (size_t l = 0; l < g; l++)
            best = std::min(best, header + l + number_bytes((g - l - 1) << 2));
        return best;
    };
    size_t bound = 4 + 2 * number_bytes(n) + 1 + 12 + 1;
    size_t last_end = SIZE_MAX;   // end of the previous changed run
    size_t i = 0;
    while (i < n) {
        if (target[i] == 0) {
            i++;
            continue;
        }
        const size_t start = i;
        while (i < n && target[i] != 0)
            i++;
        bound += i - start;
        bound += last_end == SIZE_MAX ? cover(start, 0) : cover(start - last_end, 1);
        last_end = i;
    }
    return bound + (last_end == SIZE_MAX ? 0 : cover(n - last_end, 0));
}

// Edit sets over an image of n bytes, as lists of (offset, length): a typical session of 30 scattered
// metatile definitions (4 bytes) and a 32-byte palette, dense clusters of single bytes, runs at the
// image's ends, and gaps of every small size between short runs.
std::vector<std::pair<size_t, size_t>> edit_set(int which, size_t n)
{
    std::mt19937 rng(100 + which);
    std::vector<std::pair<size_t, size_t>> edits;
    switch (which) {
    case 0:
        for (int e = 0; e < 30; e++)
            edits.push_back({rng() % (n / 30) + e * (n / 30), 4});
        edits.push_back({0x3E12, 32});
        break;
    case 1:
        for (size_t at = 0x1000; edits.size() < 120; at += 2 + rng() % 7)
            edits.push_back({at, 1});
        break;
    case 2:
        edits = {{0, 3}, {10, 40}, {n - 50, 50}};
        break;
    default:
        for (size_t at = 0x8000, gap = 1; gap <= 40; at += gap + 3, gap++)
            edits.push_back({at, 3});
        break;
    }
    return edits;
}

TEST(PatchSize, IpsWithinAQuarterOfTheSmallestPossible)
{
    const Bytes clean = demo_image();
    for (int which = 0; which < 4; which++) {
        std::mt19937 rng(which);
        for (bool runs : {false, true}) {   // changed bytes of random values, or runs of one value
            Bytes edited = clean;
            for (auto e : edit_set(which, clean.size())) {
                const unsigned char v = static_cast<unsigned char>(rng());
                for (size_t i = e.first; i < e.first + e.second; i++)
                    edited[i] = runs ? v : static_cast<unsigned char>(rng());
            }
            const size_t size = create(PATCH_IPS, clean, edited).size(), best = ips_optimum(clean, edited);
            EXPECT_GE(size, best) << "set " << which << ": below the optimum, one of the two is wrong";
            EXPECT_LE(size * 4, best * 5) << "set " << which << ", runs " << runs << ": " << size << " bytes for "
                                          << best;
        }
    }
}

TEST(PatchSize, BpsWithinAQuarterOfALowerBound)
{
    const Bytes clean(ROM_FILE_SIZE, 0);
    for (int which = 0; which < 4; which++) {
        std::vector<unsigned char> values;   // distinct non-zero values, as the bound needs
        for (int v = 1; v < 256; v++)
            values.push_back(static_cast<unsigned char>(v));
        std::shuffle(values.begin(), values.end(), std::mt19937(which));
        Bytes edited = clean;
        size_t next = 0;
        for (auto e : edit_set(which, clean.size()))
            for (size_t i = e.first; i < e.first + e.second; i++)
                edited[i] = values.at(next++);
        const size_t size = create(PATCH_BPS, clean, edited).size(), bound = bps_lower_bound(edited);
        EXPECT_GE(size, bound) << "set " << which << ": below the lower bound, the bound is wrong";
        EXPECT_LE(size * 4, bound * 5) << "set " << which << ": " << size << " bytes for a bound of " << bound;
    }
}

// ---- Files and the command ------------------------------------------------------------------

// A folder of its own, the current folder during the test. A read that blocks on a FIFO ends the
// run by the alarm instead of hanging it.
class PatchFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        alarm(30);
        ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
        snprintf(dir, sizeof dir, "/tmp/brimox_patch_XXXXXX");
        ASSERT_NE(mkdtemp(dir), nullptr);
        ASSERT_EQ(chdir(dir), 0);
    }
    void TearDown() override
    {
        alarm(0);
        EXPECT_EQ(chdir(old_dir), 0);
        std::string rm = std::string("rm -rf '") + dir + "'";
        EXPECT_EQ(system(rm.c_str()), 0);
    }
    char old_dir[4096] = {};
    char dir[64] = {};
};

void write_file(const char *name, const Bytes &b)
{
    FILE *f = fopen(name, "wb");
    ASSERT_NE(f, nullptr) << name;
    ASSERT_TRUE(b.empty() || fwrite(b.data(), 1, b.size(), f) == b.size());
    ASSERT_EQ(fclose(f), 0);
}

// The file's bytes (through read_whole_file, checked by its own test below), or {'?'} when it
// cannot be read.
Bytes file_bytes(const char *name)
{
    Bytes b;
    std::string error;
    return read_whole_file(name, b, 1 << 24, error) ? b : Bytes{'?'};
}

// The names in the current folder, sorted.
std::vector<std::string> folder_names()
{
    std::vector<std::string> names;
    DIR *d = opendir(".");
    while (struct dirent *e = d ? readdir(d) : nullptr)
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    if (d)
        closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(PatchFiles, WriteReplacesTheFileWithTheUmasksMode)
{
    write_file("out.bin", text("old contents"));
    std::string error;
    const Bytes data = text("new");
    const mode_t old_mask = umask(027);
    const bool ok = write_output_file("out.bin", data.data(), data.size(), error);
    const bool ok_new = write_output_file("new.bin", data.data(), data.size(), error);
    umask(old_mask);
    ASSERT_TRUE(ok && ok_new) << error;
    EXPECT_EQ(file_bytes("out.bin"), data);
    struct stat st;
    ASSERT_EQ(stat("new.bin", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(folder_names(), (std::vector<std::string>{"new.bin", "out.bin"}));
}

// A write that fails half-way (here at the file size limit) leaves the old file and no temporary.
TEST_F(PatchFiles, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    write_file("out.bin", text("old contents"));
    const Bytes data(100000, 0xAB);
    std::string error;
    bool ok;
    {
        FileSizeLimit full_disk(4096);
        ok = write_output_file("out.bin", data.data(), data.size(), error);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, std::string("cannot write 'out.bin': ") + strerror(EFBIG));
    EXPECT_EQ(file_bytes("out.bin"), text("old contents"));
    EXPECT_EQ(folder_names(), std::vector<std::string>{"out.bin"});

    ASSERT_EQ(mkdir("folder", 0755), 0);
    EXPECT_FALSE(write_output_file("folder", data.data(), data.size(), error));
    EXPECT_EQ(error, std::string("cannot write 'folder': ") + strerror(EISDIR));
    EXPECT_FALSE(write_output_file("missing/out.bin", data.data(), data.size(), error));
    EXPECT_EQ(error, std::string("cannot write 'missing/out.bin': ") + strerror(ENOENT));
    EXPECT_EQ(folder_names(), (std::vector<std::string>{"folder", "out.bin"}));
}

TEST_F(PatchFiles, ReadTakesRegularFilesUpToTheLimit)
{
    write_file("ten", Bytes(10, 'x'));
    ASSERT_EQ(mkdir("folder", 0755), 0);
    ASSERT_EQ(mkfifo("fifo", 0644), 0);   // a read that opened it without O_NONBLOCK would hang here
    Bytes out;
    std::string error;
    EXPECT_TRUE(read_whole_file("ten", out, 10, error)) << error;
    EXPECT_EQ(out, Bytes(10, 'x'));
    const struct {
        const char *path;
        size_t limit;
        std::string error;
    } refused[] = {
        {"ten", 9, "cannot read 'ten': larger than 9 bytes"},
        {"/proc/self/status", 10, "cannot read '/proc/self/status': larger than 10 bytes"},   // its size says 0
        {"folder", 100, std::string("cannot read 'folder': ") + strerror(EISDIR)},
        {"fifo", 100, "cannot read 'fifo': not a regular file"},
        {"missing", 100, std::string("cannot read 'missing': ") + strerror(ENOENT)},
    };
    for (const auto &r : refused) {
        EXPECT_FALSE(read_whole_file(r.path, out, r.limit, error)) << r.path;
        EXPECT_EQ(error, r.error);
        EXPECT_TRUE(out.empty()) << r.path;
    }
}

// patch_command on `brimox patch ARGS...`.
CommandRun run_patch(std::vector<std::string> args)
{
    return run_command(patch_command, "patch", std::move(args));
}

class PatchCommand : public PatchFiles {
protected:
    void SetUp() override
    {
        PatchFiles::SetUp();
        clean = demo_image();
        edited = clean;
        std::mt19937 rng(5);
        random_edits(edited, rng, 20);
        write_file("clean.nes", clean);
        write_file("edited.nes", edited);
        write_file("-dash.nes", edited);
        write_file("short.nes", Bytes(clean.begin(), clean.end() - 1));
        write_file("made.ips", create(PATCH_IPS, clean, edited));
        write_file("made.bps", create(PATCH_BPS, clean, edited));
        write_file("old.nes", text("old"));
        ASSERT_EQ(mkdir("folder", 0755), 0);
        ASSERT_EQ(mkfifo("fifo", 0644), 0);
        inputs = folder_names();
    }
    Bytes clean, edited;
    std::vector<std::string> inputs;
};

const char usage_tail[] = " (see 'brimox patch --help')\n";

TEST_F(PatchCommand, TableOfArgumentLists)
{
    const std::string tail = usage_tail;
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;        // all of stderr
        const char *out_file;   // the file it must write, or nullptr
        const char *out_like;   // which input that file must equal ("ips"/"bps": the patch must apply)
    } cases[] = {
        {{}, 2, "brimox: patch needs a subcommand, create, apply or info" + tail, nullptr, nullptr},
        {{"frob"}, 2, "brimox: unknown subcommand 'frob'" + tail, nullptr, nullptr},
        {{"--frob"}, 2, "brimox: unknown option '--frob'" + tail, nullptr, nullptr},
        {{"create", "-x", "clean.nes", "edited.nes", "out.ips"}, 2, "brimox: unknown option '-x'" + tail, nullptr,
         nullptr},
        {{"create", "clean.nes", "edited.nes"}, 2,
         "brimox: 'patch create' takes 3 files, CLEAN EDITED OUT, not 2" + tail, nullptr, nullptr},
        {{"apply", "made.ips", "clean.nes", "out.nes", "more"}, 2,
         "brimox: 'patch apply' takes 3 files, PATCH CLEAN OUT, not 4" + tail, nullptr, nullptr},
        {{"info"}, 2, "brimox: 'patch info' takes 1 file, PATCH, not 0" + tail, nullptr, nullptr},
        {{"info", "made.ips", "made.bps"}, 2, "brimox: 'patch info' takes 1 file, PATCH, not 2" + tail, nullptr,
         nullptr},
        {{"info", "-"}, 2, "brimox: '-' for standard input or output is not supported; name a file" + tail, nullptr,
         nullptr},
        {{"info", "missing.bps"}, 1, std::string("brimox: cannot read 'missing.bps': ") + strerror(ENOENT) + "\n",
         nullptr, nullptr},
        {{"info", "clean.nes"}, 1, "brimox: cannot read 'clean.nes': not an IPS or BPS patch\n", nullptr, nullptr},
        {{"create", "clean.nes", "edited.nes", "out.txt"}, 2,
         "brimox: the patch 'out.txt' must end in .ips or .bps" + tail, nullptr, nullptr},
        {{"create", "-dash.nes", "edited.nes", "out.ips"}, 2, "brimox: unknown option '-dash.nes'" + tail, nullptr,
         nullptr},
        {{"apply", "made.ips", "clean.nes", "-"}, 2,
         "brimox: '-' for standard input or output is not supported; name a file" + tail, nullptr, nullptr},
        {{"create", "clean.nes", "edited.nes", "out.ips"}, 0, "", "out.ips", "ips"},
        {{"create", "clean.nes", "edited.nes", "OUT.BPS"}, 0, "", "OUT.BPS", "bps"},
        {{"create", "--", "-dash.nes", "clean.nes", "out.bps"}, 0, "", "out.bps", "reverse"},
        {{"create", "./-dash.nes", "clean.nes", "out.bps"}, 0, "", "out.bps", "reverse"},
        {{"apply", "made.ips", "clean.nes", "out.nes"}, 0, "", "out.nes", "edited"},
        {{"apply", "made.bps", "clean.nes", "old.nes"}, 0, "", "old.nes", "edited"},
        {{"create", "clean.nes", "short.nes", "out.ips"}, 1,
         "brimox: cannot create 'out.ips': IPS cannot change a file's size (262160 bytes to 262159): use a .bps "
         "patch\n",
         nullptr, nullptr},
        {{"create", "missing.nes", "edited.nes", "out.ips"}, 1,
         std::string("brimox: cannot read 'missing.nes': ") + strerror(ENOENT) + "\n", nullptr, nullptr},
        {{"create", "clean.nes", "folder", "out.ips"}, 1,
         std::string("brimox: cannot read 'folder': ") + strerror(EISDIR) + "\n", nullptr, nullptr},
        {{"apply", "fifo", "clean.nes", "out.nes"}, 1, "brimox: cannot read 'fifo': not a regular file\n", nullptr,
         nullptr},
        {{"apply", "made.bps", "edited.nes", "old.nes"}, 1,
         "brimox: cannot apply 'made.bps': patch is for another image: CRC32", nullptr, nullptr},
        {{"apply", "clean.nes", "clean.nes", "out.nes"}, 1, "brimox: cannot apply 'clean.nes': not an IPS or BPS patch\n",
         nullptr, nullptr},
        {{"apply", "made.ips", "clean.nes", "folder"}, 1,
         std::string("brimox: cannot write 'folder': ") + strerror(EISDIR) + "\n", nullptr, nullptr},
        {{"create", "clean.nes", "edited.nes", "missing/out.ips"}, 1,
         std::string("brimox: cannot write 'missing/out.ips': ") + strerror(ENOENT) + "\n", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        std::string line = "brimox patch";
        for (const std::string &a : c.args)
            line += " " + a;
        SCOPED_TRACE(line);
        const CommandRun r = run_patch(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        if (c.err.empty() || c.err.back() == '\n')
            EXPECT_EQ(r.err, c.err);
        else
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.err.empty() ? 0 : 1);

        std::vector<std::string> expected_names = inputs;
        if (c.out_file && !std::count(inputs.begin(), inputs.end(), c.out_file)) {
            expected_names.push_back(c.out_file);
            std::sort(expected_names.begin(), expected_names.end());
        }
        EXPECT_EQ(folder_names(), expected_names) << "no other file, and no temporary one";
        EXPECT_EQ(file_bytes("old.nes"), c.out_file && !strcmp(c.out_file, "old.nes") ? edited : text("old"));
        if (c.out_file) {
            const Bytes written = file_bytes(c.out_file);
            const std::string like = c.out_like;
            if (like == "edited")
                EXPECT_EQ(written, edited);
            else if (like == "reverse")
                EXPECT_EQ(applied(written, edited), clean);
            else
                EXPECT_EQ(applied(written, clean), edited);
            const Bytes magic = like == "ips" ? text("PATCH") : like == "edited" ? Bytes() : text("BPS1");
            EXPECT_TRUE(written.size() >= magic.size() && std::equal(magic.begin(), magic.end(), written.begin()));
            unlink(c.out_file);
            write_file("old.nes", text("old"));
        }
    }
}

// An existing OUT is replaced as the save replaces the image: it keeps its mode, a symbolic link
// there stays and its target gets the bytes, and a second hard link sees them too.
TEST_F(PatchCommand, ApplyOntoAnExistingOutKeepsItsModeLinkAndHardLinks)
{
    struct Case {
        const char *name;
        std::function<void()> make;   // makes OUT, "out.nes"
        const char *written;          // the name that must hold the result afterwards
    };
    const Case cases[] = {
        {"mode 0600", [] { write_file("out.nes", text("old")); chmod("out.nes", 0600); }, "out.nes"},
        {"symbolic link", [] { write_file("store.nes", text("old")); symlink("store.nes", "out.nes"); }, "store.nes"},
        {"second hard link", [] { write_file("out.nes", text("old")); link("out.nes", "other.nes"); }, "other.nes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        struct stat before, after;
        ASSERT_EQ(stat("out.nes", &before), 0);
        const CommandRun r = run_patch({"apply", "made.bps", "clean.nes", "out.nes"});
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(stat("out.nes", &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_nlink, before.st_nlink);
        EXPECT_EQ(file_bytes(c.written), edited);
        struct stat link_st;
        ASSERT_EQ(lstat("out.nes", &link_st), 0);
        EXPECT_EQ(S_ISLNK(link_st.st_mode), !strcmp(c.name, "symbolic link"));
        for (const char *n : {"out.nes", "store.nes", "other.nes"})
            unlink(n);
        EXPECT_EQ(folder_names(), inputs) << "a temporary file or a copy stays";
    }
}

// A killed patch command (or editor writing FILE.bps) leaves its temporary file; the next patch
// command in that folder removes it, of either naming, but never one of a process that runs.
TEST_F(PatchCommand, StaleTemporariesInOutsFolderAreRemoved)
{
    const std::string dead = std::to_string(dead_pid()), alive = std::to_string(getpid());
    const std::string stale[] = {".out.ips.brimox-" + dead + "-Ab12Cd", ".clean.nes.bps." + dead + ".0.tmp"};
    const std::string running = ".out.ips.brimox-" + alive + "-Ab12Cd";
    for (const std::string &n : stale)
        write_file(n.c_str(), text("partial"));
    write_file(running.c_str(), text("partial"));
    EXPECT_EQ(run_patch({"create", "clean.nes", "edited.nes", "out.ips"}).status, 0);
    std::vector<std::string> want = inputs;
    want.push_back("out.ips");
    want.push_back(running);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(folder_names(), want);
}

TEST_F(PatchCommand, OutNamesUpTo255BytesAndPathsPastPathMax)
{
    for (size_t len : {243, 250, 255}) {
        const std::string out = std::string(len - 4, 'o') + ".bps";
        const CommandRun r = run_patch({"create", "clean.nes", "edited.nes", out});
        EXPECT_EQ(r.status, 0) << len << ": " << r.err;
        EXPECT_EQ(applied(file_bytes(out.c_str()), clean), edited) << len;
        unlink(out.c_str());
    }
    const std::string too_long = std::string(252, 'o') + ".bps";
    const CommandRun r = run_patch({"create", "clean.nes", "edited.nes", too_long});
    EXPECT_EQ(r.err, "brimox: cannot write '" + too_long + "': " + strerror(ENAMETOOLONG) + "\n");
    EXPECT_EQ(folder_names(), inputs);

    // FILE.bps of --clean beside an image whose folder path has 5000 characters.
    int fd;
    const std::string path = deep_folder(dir, 5000, &fd);
    ASSERT_FALSE(path.empty());
    const Bytes patch = create(PATCH_BPS, clean, edited);
    std::string error;
    int err = -1;
    EXPECT_TRUE(write_output_file((path + "/megaman2.nes.bps").c_str(), patch.data(), patch.size(), error, &err))
        << error;
    EXPECT_EQ(err, 0);
    Bytes back;
    EXPECT_TRUE(read_whole_file((path + "/megaman2.nes.bps").c_str(), back, 1 << 20, error)) << error;
    EXPECT_EQ(back, patch);
    close(fd);
}

TEST_F(PatchCommand, AFailedWriteSaysWhyWithTheErrno)
{
    const Bytes patch = create(PATCH_BPS, clean, edited);
    const struct {
        const char *path;
        int err;
    } cases[] = {{"folder", EISDIR}, {"missing/x.bps", ENOENT}, {"fifo/x.bps", ENOTDIR}};
    for (const auto &c : cases) {
        std::string error;
        int err = 0;
        EXPECT_FALSE(write_output_file(c.path, patch.data(), patch.size(), error, &err));
        EXPECT_EQ(err, c.err) << c.path;
        EXPECT_EQ(error, std::string("cannot write '") + c.path + "': " + strerror(c.err));
    }
    EXPECT_EQ(folder_names(), inputs);
}

TEST_F(PatchCommand, HelpOnStdout)
{
    const struct {
        std::vector<std::string> args;
        const char *first_line;
    } cases[] = {
        {{"--help"}, "usage: brimox patch create CLEAN EDITED OUT\n       brimox patch apply"},
        {{"-h"}, "usage: brimox patch create CLEAN EDITED OUT\n       brimox patch apply"},
        {{"--frob", "--help"}, "usage: brimox patch create CLEAN EDITED OUT\n       brimox patch apply"},
        {{"create", "--help"}, "usage: brimox patch create CLEAN EDITED OUT\n\n"},
        {{"create", "a", "b", "c.txt", "-h"}, "usage: brimox patch create CLEAN EDITED OUT\n\n"},
        {{"apply", "--help"}, "usage: brimox patch apply PATCH CLEAN OUT\n\n"},
    };
    for (const auto &c : cases) {
        const CommandRun r = run_patch(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_EQ(r.out.rfind(c.first_line, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(run_patch({"--", "--help"}).status, 2);   // after --, a file name, not a subcommand
    EXPECT_EQ(folder_names(), inputs);
}

// What info prints of a patch of each format, and nothing else: no file is written.
TEST_F(PatchCommand, InfoPrintsTheFormatSizesChecksumsAndCounts)
{
    const Bytes source = text("ABCDEFGH"), target = text("ABxyzFGHCDxyzFzFzFzFBx");
    const Bytes bps_patch = bps({0x88, 0x96, 0x83, 'm', '=', '1', 0x84, 0x89, 'x', 'y', 'z', 0x8A, 0x8A, 0x86, 0x8D,
                                 0x8F, 0x84, 0x97, 0x8C, 0x87, 0xA3},
                                source, target);
    write_file("every.bps", bps_patch);
    write_file("records.ips", join({text("PATCH"), {0, 0, 2, 0, 3, 'x', 'y', 'z'}, {0, 0, 0x20, 0, 1, 'a'},
                                    {0, 0x10, 0, 0, 0, 0, 4, '*'}, {0, 0, 0x30, 0, 2, 'b', 'c'}, text("EOF"),
                                    {0, 0, 9}}));
    char crcs[160];
    snprintf(crcs, sizeof crcs,
             "patch       %zu bytes, CRC32 0x%08x\n"
             "source      8 bytes, CRC32 0x%08x\n"
             "target      22 bytes, CRC32 0x%08x\n",
             bps_patch.size(), crc(Bytes(bps_patch.begin(), bps_patch.end() - 4)), crc(source), crc(target));
    const struct {
        const char *patch;
        std::string out;
    } cases[] = {
        {"every.bps", std::string("format      BPS\n") + crcs +
                          "metadata    3 bytes\n"
                          "SourceRead  1 action, 2 bytes\n"
                          "TargetRead  1 action, 3 bytes\n"
                          "SourceCopy  2 actions, 5 bytes\n"
                          "TargetCopy  3 actions, 12 bytes\n"},
        {"records.ips", "format      IPS\n"
                        "patch       40 bytes\n"
                        "data        3 records, 6 bytes\n"
                        "run         1 record, 4 bytes\n"
                        "end         4100 (one past the last byte written)\n"
                        "cut to      9 bytes\n"},
    };
    inputs = folder_names();
    for (const auto &c : cases) {
        const CommandRun r = run_patch({"info", c.patch});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(folder_names(), inputs);
}

// Every bad patch of the table above, through the command: its message on one line, exit 1, and
// no output file, not even a temporary one.
TEST_F(PatchCommand, BadPatchesWriteNothing)
{
    write_file("src.nes", text("ABCDEFGH"));
    inputs = folder_names();
    for (const BadPatch &b : bad_patches()) {
        write_file("bad.patch", b.patch);
        const CommandRun r = run_patch({"apply", "bad.patch", "src.nes", "out.nes"});
        EXPECT_EQ(r.status, 1) << b.name;
        EXPECT_EQ(r.err.rfind(std::string("brimox: cannot apply 'bad.patch': ") + b.error, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << b.name;
        unlink("bad.patch");
        EXPECT_EQ(folder_names(), inputs) << b.name;
    }
}

} // namespace
