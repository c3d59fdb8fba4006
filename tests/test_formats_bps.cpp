// BPS creation with all four actions: patches written out byte by byte for a copy, an insert and
// the reads, round trips over edits that copies, shifts and runs make (of every size, across the
// encoder's blocks), the size against the best patch of reads alone found by brute force, the
// corpus of editor edits against the reference figures and IPS, and what patch_info reads from
// a patch.
#include <gtest/gtest.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "formats/patch.h"
#include "tests/test_patch_corpus.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes create(const Bytes &clean, const Bytes &edited)
{
    Bytes out;
    std::string error;
    EXPECT_TRUE(patch_create(PATCH_BPS, clean.data(), clean.size(), edited.data(), edited.size(), out, error))
        << error;
    return out;
}

Bytes applied(const Bytes &patch, const Bytes &source)
{
    Bytes out;
    std::string error;
    EXPECT_TRUE(patch_apply(patch.data(), patch.size(), source.data(), source.size(), out, error)) << error;
    return out;
}

PatchInfo info_of(const Bytes &patch)
{
    PatchInfo info;
    std::string error;
    EXPECT_TRUE(patch_info(patch.data(), patch.size(), info, error)) << error;
    return info;
}

// The patch's actions: the bytes between the three header numbers (here one byte each, for
// sizes below 128, or two) and the checksums.
Bytes actions_of(const Bytes &patch, size_t header_bytes)
{
    return Bytes(patch.begin() + 4 + header_bytes, patch.end() - 12);
}

// 0x80 | i: distinct bytes, none of them 0x33.
Bytes distinct(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<unsigned char>(0x80 | (i & 0x7F)) ^ static_cast<unsigned char>(i >> 7);
    return b;
}

TEST(BpsCreate, ACopyAnInsertAndTheReadsAroundThemHaveTheseBytes)
{
    const Bytes source = distinct(100);
    {
        Bytes target = source;
        std::copy(source.begin(), source.begin() + 32, target.begin() + 64);
        const Bytes want = {
            0x7C, 0x80,   // SourceRead 64: (63 << 2) in two bytes
            0xFE, 0x80,   // SourceCopy 32 from 0: the cursor stays
            0x8C,         // SourceRead 4
        };
        EXPECT_EQ(actions_of(create(source, target), 3), want);
    }
    {
        Bytes target = source;   // 0x33 put in at 10, the rest moved up by one
        target.insert(target.begin() + 10, 0x33);
        target.pop_back();
        const Bytes want = {
            0xA4,         // SourceRead 10
            0x81, 0x33,   // TargetRead 1
            0x62, 0x81,   // SourceCopy 89: (88 << 2 | 2) in two bytes
            0x94,         // from 10: the cursor moves by +10
        };
        EXPECT_EQ(actions_of(create(source, target), 3), want);
    }
}

// An edit of the image, as the editor and hacks make them.
void random_edit(Bytes &b, std::mt19937 &rng)
{
    if (b.empty()) {
        b.push_back(static_cast<unsigned char>(rng()));
        return;
    }
    const size_t n = b.size(), at = rng() % n, length = 1 + rng() % std::min<size_t>(n, rng() % 4 ? 40 : 3000);
    const size_t from = rng() % n;
    switch (rng() % 6) {
    case 0:   // a block copied over another place (overlapping or not)
        for (size_t k = 0; k < length && at + k < n && from + k < n; k++)
            b[at + k] = b[from + k];
        break;
    case 1:   // bytes put in
        b.insert(b.begin() + at, length % 5 + 1, static_cast<unsigned char>(rng()));
        break;
    case 2:   // bytes taken out
        b.erase(b.begin() + at, b.begin() + std::min(n, at + length % 7 + 1));
        break;
    case 3:   // a run of one value
        std::fill(b.begin() + at, b.begin() + std::min(n, at + length), static_cast<unsigned char>(rng()));
        break;
    case 4:   // a repeated pattern, as a tile row or a list
        for (size_t k = 0; k < length && at + k < n; k++)
            b[at + k] = b[at + k % 3];
        break;
    default:
        for (size_t k = 0; k < length % 9 + 1 && at + k < n; k++)
            b[at + k] = static_cast<unsigned char>(rng());
        break;
    }
}

TEST(BpsCreate, RoundTripsOfCopiesShiftsAndRunsOfEverySize)
{
    for (size_t n : {0, 1, 2, 7, 64, 300, 5000, 70000}) {
        for (unsigned seed = 0; seed < 12; seed++) {
            std::mt19937 rng(seed * 131 + static_cast<unsigned>(n));
            Bytes clean(n);
            for (size_t i = 0; i < n; i++)   // runs and repeats, like an image's data
                clean[i] = static_cast<unsigned char>(rng() % 3 == 0 ? rng() : i / 16);
            Bytes edited = clean;
            for (unsigned e = 0; e < 1 + seed * 2; e++)
                random_edit(edited, rng);
            if (seed == 11)
                std::swap(clean, edited);
            ASSERT_EQ(applied(create(clean, edited), clean), edited) << "size " << n << ", seed " << seed;
            ASSERT_EQ(applied(create(edited, clean), edited), clean) << "size " << n << ", seed " << seed;
        }
    }
    // Against an empty image either way, and two unrelated ones.
    std::mt19937 rng(9);
    Bytes random_bytes(3000);
    for (auto &b : random_bytes)
        b = static_cast<unsigned char>(rng());
    EXPECT_EQ(applied(create(Bytes(), random_bytes), Bytes()), random_bytes);
    EXPECT_EQ(applied(create(random_bytes, Bytes()), random_bytes), Bytes());
    EXPECT_EQ(applied(create(distinct(3000), random_bytes), distinct(3000)), random_bytes);
}

// Changes every few hundred bytes over 2.5 MiB: one stretch weighed in blocks of 1 MiB, copies
// and cursors carried from one block into the next.
TEST(BpsCreate, ImagesOverTheBlockComeBackExactly)
{
    std::mt19937 rng(4);
    Bytes clean(5 << 19);
    for (size_t i = 0; i < clean.size(); i++)
        clean[i] = static_cast<unsigned char>(i % 251 < 100 ? i / 7 : rng());
    Bytes edited = clean;
    for (size_t at = 1000; at + 600 < edited.size(); at += 100 + rng() % 300) {
        if (rng() % 4 == 0)
            std::copy(clean.begin() + at - 900, clean.begin() + at - 400, edited.begin() + at);
        else
            edited[at] = static_cast<unsigned char>(rng());
    }
    const Bytes patch = create(clean, edited);
    EXPECT_EQ(applied(patch, clean), edited);
    EXPECT_LT(patch.size(), edited.size() / 40);
}

// The size of the best patch of SourceRead and TargetRead alone, by trying every last action
// at every position: a patch with copies may be smaller, never larger.
size_t best_reads_only(const Bytes &source, const Bytes &target)
{
    auto number_bytes = [](uint64_t v) {
        size_t bytes = 1;
        while (v >= 128) {
            v = (v >> 7) - 1;
            bytes++;
        }
        return bytes;
    };
    const size_t n = target.size();
    std::vector<size_t> best(n + 1, SIZE_MAX);
    best[0] = 0;
    for (size_t i = 1; i <= n; i++) {
        bool unchanged = true;   // target[j, i) is all where the source has it
        for (size_t j = i; j-- > 0;) {
            unchanged = unchanged && j < source.size() && source[j] == target[j];
            const size_t header = number_bytes((i - j - 1) << 2);
            best[i] = std::min(best[i], best[j] + header + (i - j));
            if (unchanged)
                best[i] = std::min(best[i], best[j] + header);
        }
    }
    return 4 + number_bytes(source.size()) + number_bytes(n) + 1 + best[n] + 12;
}

TEST(BpsCreate, NeverLargerThanTheBestPatchOfReadsAlone)
{
    // Literal runs and unchanged runs past each size of header (32 and 4128 bytes).
    for (size_t n : {40, 200, 900, 4400, 9000}) {
        for (unsigned seed = 0; seed < (n > 1000 ? 3u : 10u); seed++) {
            std::mt19937 rng(seed + 1000 * static_cast<unsigned>(n));
            Bytes clean(n), edited(n);
            for (size_t i = 0; i < n; i++)
                clean[i] = static_cast<unsigned char>(rng());
            edited = clean;
            const size_t literal = n > 4400 ? 4200 : n / 3;
            const size_t from = rng() % (n - literal);
            for (size_t i = from; i < from + literal; i++)
                edited[i] = static_cast<unsigned char>(rng());   // a long literal, copied from nowhere
            for (int e = 0; e < 12; e++)
                edited[rng() % n] ^= static_cast<unsigned char>(1 + rng() % 255);
            const size_t size = create(clean, edited).size(), best = best_reads_only(clean, edited);
            EXPECT_LE(size, best) << "size " << n << ", seed " << seed;
        }
    }
}

// The reference patcher's figures were measured on edits made as the corpus makes its first five:
// none of brimox's patches is larger. No BPS patch takes more bytes for its actions than the IPS
// patch for its records, and every case comes back exactly.
TEST(BpsCreate, CorpusAtMostTheReferenceAndIpsAndExact)
{
    for (const PatchCase &c : patch_corpus_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(c.clean, c.edited) << "the case edits nothing";
        const Bytes patch = create(c.clean, c.edited);
        EXPECT_EQ(applied(patch, c.clean), c.edited);
        if (c.reference) {
            EXPECT_LE(patch.size(), static_cast<size_t>(c.reference));
        }
        Bytes ips;
        std::string error;
        ASSERT_TRUE(patch_create(PATCH_IPS, c.clean.data(), c.clean.size(), c.edited.data(), c.edited.size(), ips,
                                 error));
        // 4 + 3 + 3 + 1 + 12 bytes besides the actions, 5 + 3 besides the records.
        EXPECT_LE(patch.size() - 23, ips.size() - 8);
    }
}

// ---- patch_info ------------------------------------------------------------------------------

uint32_t crc(const Bytes &b)
{
    return static_cast<uint32_t>(crc32(0L, b.data(), static_cast<uInt>(b.size())));
}

TEST(PatchInfo, CountsEachKindOfActionAndRecord)
{
    const Bytes source = distinct(200);
    Bytes target = source;
    std::copy(source.begin(), source.begin() + 40, target.begin() + 120);   // a copy
    std::fill(target.begin() + 20, target.begin() + 60, 0x11);                // a run
    target[90] = 0x33;                                                       // a literal
    const Bytes patch = create(source, target);
    const PatchInfo b = info_of(patch);
    const Bytes ips = {'P', 'A', 'T', 'C', 'H', 0, 0, 2, 0, 3, 'x', 'y', 'z', 0, 0, 8, 0, 0, 0, 4, '*',
                       0, 0, 20, 0, 2, '!', '!', 0, 0, 1, 0, 0, 0, 0, 'q', 'E', 'O', 'F', 0, 0, 18};
    const PatchInfo i = info_of(ips);
    // The BPS patch: SourceRead 20, TargetRead 1 (0x11), TargetCopy 39 (the run), SourceRead 30,
    // TargetRead 1 (0x33), SourceRead 29, SourceCopy 40, SourceRead 40. The IPS patch: two data
    // records of 5 bytes, two runs of 4 (one of none), the last byte at 21, cut to 18.
    const struct {
        const char *field;
        uint64_t got, want;
    } fields[] = {
        {"format", b.format, PATCH_BPS},
        {"patch size", b.patch_size, patch.size()},
        {"source size", b.source_size, 200},
        {"target size", b.target_size, 200},
        {"metadata", b.metadata_size, 0},
        {"source CRC32", b.source_crc, crc(source)},
        {"target CRC32", b.target_crc, crc(target)},
        {"patch CRC32", b.patch_crc, crc(Bytes(patch.begin(), patch.end() - 4))},
        {"SourceRead", b.actions[0], 4},   {"SourceRead bytes", b.action_bytes[0], 119},
        {"TargetRead", b.actions[1], 2},   {"TargetRead bytes", b.action_bytes[1], 2},
        {"SourceCopy", b.actions[2], 1},   {"SourceCopy bytes", b.action_bytes[2], 40},
        {"TargetCopy", b.actions[3], 1},   {"TargetCopy bytes", b.action_bytes[3], 39},
        {"IPS format", i.format, PATCH_IPS},
        {"IPS patch size", i.patch_size, ips.size()},
        {"data records", i.data_records, 2}, {"data bytes", i.data_bytes, 5},
        {"run records", i.run_records, 2},   {"run bytes", i.run_bytes, 4},
        {"written end", i.written_end, 22},  {"truncated to", static_cast<uint64_t>(i.truncated_to), 18},
    };
    for (const auto &f : fields)
        EXPECT_EQ(f.got, f.want) << f.field;
}

} // namespace
