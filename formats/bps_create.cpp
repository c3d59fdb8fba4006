// BPS patch creation: the cheapest path over the target's positions.
//
// Each action the format has is an edge from one position of the target to a later one, priced
// in bytes of the patch. SourceRead and TargetRead edges of every length are weighed exactly, by
// sliding minima over the start positions (one window per size of the action's header).
// SourceCopy and TargetCopy edges come from a matcher: hash chains over the source and over the
// target written so far, the two copy cursors, the byte before (a run), and small shifts of the
// source. A copy is priced by its offset from the cursors on the cheapest path to its start, so
// the path is shortest for everything but the cursors' effect on later copies.
//
// Only islands around the changes are weighed, each in blocks of at most a megabyte: the time
// follows the edits rather than the image, and the memory is bounded for very large images.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "formats/crc.h"
#include "formats/patch.h"
#include "formats/patch_formats.h"

namespace {

constexpr uint32_t NEVER = UINT32_MAX;
constexpr int MAX_HASH_BITS = 17;        // of the chains' heads: fewer for small images
// Positions tried along the hash chains, per byte of the two images, shared out over the positions
// where matches are looked for: a few edits search the chains deep, a whole new image less deep in
// each place.
constexpr uint64_t CHAIN_STEPS_PER_BYTE = 8;
constexpr uint32_t MIN_CHAIN_DEPTH = 16, MAX_CHAIN_DEPTH = 8192;
constexpr int MAX_MATCHES = 64;                // kept per position
// A match this long is taken as it is: no other is looked for inside it, and only its full length
// and the lengths up to this one are weighed.
constexpr uint32_t NICE_LENGTH = 128;
// Matches are looked for only this close before a byte that SourceRead cannot give: elsewhere
// SourceRead costs nothing per byte, and a copy that began earlier can begin at that byte.
constexpr uint32_t NEAR_CHANGE = 8;
constexpr size_t BLOCK = 1 << 20;              // target positions weighed at once
// Unchanged bytes weighed on each side of a change: past them nothing but a SourceRead goes on, and
// changes further apart are weighed apart.
constexpr uint32_t MARGIN = 256;
// The lengths at which an action's header grows by a byte, and the header's size below each.
constexpr uint32_t HEADER_LIMIT[] = {32, 4128, 528416, UINT32_MAX};
constexpr int HEADER_SIZES = 4;

int header_size(uint32_t length)
{
    int k = 0;
    while (length > HEADER_LIMIT[k])
        k++;
    return k + 1;
}

void put_le32(std::vector<unsigned char> &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put_number(std::vector<unsigned char> &out, uint64_t v)
{
    for (;;) {
        const unsigned char low = v & 0x7F;
        v >>= 7;
        if (v == 0) {
            out.push_back(0x80 | low);
            return;
        }
        out.push_back(low);
        v--;
    }
}

int number_size(uint64_t v)
{
    int bytes = 1;
    for (v >>= 7; v != 0; v = (v - 1) >> 7)
        bytes++;
    return bytes;
}

// The number that moves a copy cursor from `cursor` to `to`.
uint64_t cursor_move(uint32_t cursor, uint32_t to)
{
    return to >= cursor ? uint64_t(to - cursor) << 1 : uint64_t(cursor - to) << 1 | 1;
}

// The bytes of that number, quicker than number_size: the limits where it grows.
int move_size(uint32_t cursor, uint32_t to)
{
    const uint64_t v = cursor_move(cursor, to);
    return v < 128 ? 1 : v < 16512 ? 2 : v < 2113664 ? 3 : number_size(v);
}

uint32_t hash4(const unsigned char *p, int bits)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - bits);
}

// Bytes from a and b that agree, up to limit.
uint32_t common_length(const unsigned char *a, const unsigned char *b, uint32_t limit)
{
    uint32_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        memcpy(&x, a + n, 8);
        memcpy(&y, b + n, 8);
        if (x != y)
            return n + static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n])
        n++;
    return n;
}

// The cheapest way found to write the target up to a position: its cost in patch bytes, the last
// action, and where the copy cursors stand, with the target position at which each was left: a
// copy interrupted by other actions goes on from its cursor plus the bytes written since.
struct Node {
    uint32_t cost;
    uint32_t start;   // where the last action starts
    uint32_t from;    // a copy's first byte in the source or the target
    uint32_t source_cursor, target_cursor;
    uint32_t source_left_at, target_left_at;
    unsigned char kind;
};

// The start s of least value among those in [i - longest, i - shortest] as i grows by one: a
// queue whose values rise from front to back, in a ring of a power of two. Without a longest,
// starts never leave it and only the least is kept.
class StartWindow {
public:
    void reset(uint32_t shortest, uint32_t longest, size_t room)
    {
        shortest_ = shortest;
        longest_ = longest;
        size_t size = 1;
        if (longest != UINT32_MAX)
            while (size < std::min<size_t>(longest - shortest + 2, room))
                size <<= 1;
        // Left unwritten until used: a few edits touch a few pages of it.
        ring_.reset(new Entry[size]);
        mask_ = size - 1;
        clear();
    }
    void clear() { first_ = count_ = 0; }
    uint32_t shortest() const { return shortest_; }
    void add(int32_t value, uint32_t s)
    {
        if (longest_ == UINT32_MAX) {
            if (count_ == 0 || value < ring_[0].value)
                ring_[0] = {value, s};
            count_ = 1;
            return;
        }
        while (count_ > 0 && at(count_ - 1).value >= value)
            count_--;
        at(count_++) = {value, s};
    }
    // Drops the starts too far before i; false when none is left.
    bool least(uint32_t i, int32_t &value, uint32_t &s)
    {
        while (count_ > 0 && longest_ != UINT32_MAX && i - at(0).s > longest_) {
            first_ = (first_ + 1) & mask_;
            count_--;
        }
        if (count_ == 0)
            return false;
        value = at(0).value;
        s = at(0).s;
        return true;
    }

private:
    struct Entry {
        int32_t value;
        uint32_t s;
    };
    Entry &at(size_t k) { return ring_[(first_ + k) & mask_]; }
    std::unique_ptr<Entry[]> ring_;
    size_t mask_ = 0, first_ = 0, count_ = 0;
    uint32_t shortest_ = 1, longest_ = 0;
};

struct Action {
    unsigned char kind;
    uint32_t length;
    uint32_t from;
};

struct Match {
    unsigned char kind;
    uint32_t from, length;
    int move_bytes;   // the size of the cursor move to `from`
};

class Encoder {
public:
    Encoder(const unsigned char *source, size_t source_n, const unsigned char *target, size_t target_n)
        : s_(source), t_(target), sn_(static_cast<uint32_t>(source_n)), tn_(static_cast<uint32_t>(target_n))
    {
    }
    void run(std::vector<Action> &actions);

private:
    bool same_in_place(uint32_t i) const { return i < sn_ && s_[i] == t_[i]; }
    void build_source_chains();
    void add_target_position(uint32_t q);
    void weigh_block(uint32_t begin, uint32_t end);
    void look_for_matches(uint32_t i, uint32_t end);
    void add_match(unsigned char kind, uint32_t from, uint32_t i, uint32_t limit);
    void set_chain_depth();
    void take_window_arrivals(uint32_t i, uint32_t begin);
    Node &node(uint32_t i) { return nodes_[i - base_]; }

    const unsigned char *s_, *t_;
    uint32_t sn_, tn_;
    // Heads of the chains, and per position the next older one. The positions' arrays are left
    // unwritten but where a chain has been laid.
    std::vector<uint32_t> source_head_, target_head_;
    int hash_bits_ = 8;
    std::unique_ptr<uint32_t[]> source_prev_, target_prev_;
    std::unique_ptr<Node[]> nodes_;
    uint32_t base_ = 0;
    // Per header size: the starts of a TargetRead (valued cost - s) and of a SourceRead (cost).
    StartWindow literal_[HEADER_SIZES], unchanged_[HEADER_SIZES];
    uint32_t unchanged_from_ = 0;     // [unchanged_from_, i) is all bytes SourceRead can give
    bool unchanged_open_ = false;
    uint32_t next_change_ = 0;        // the first byte at or after i that SourceRead cannot give
    uint32_t skip_until_ = 0;         // no matches are looked for before this (inside a long one)
    uint32_t chain_depth_ = MIN_CHAIN_DEPTH;
    Match matches_[MAX_MATCHES];
    int match_count_ = 0;
    uint32_t longest_ = 0;            // of the matches so far at this position
    int cheapest_ = 0;                // the least move_bytes among them
};

void Encoder::build_source_chains()
{
    hash_bits_ = 8;
    while (hash_bits_ < MAX_HASH_BITS && (uint64_t(1) << hash_bits_) < std::max(sn_, tn_))
        hash_bits_++;
    source_head_.assign(size_t(1) << hash_bits_, NEVER);
    target_head_.assign(size_t(1) << hash_bits_, NEVER);
    target_prev_.reset(new uint32_t[tn_]);
    if (sn_ < 4)
        return;
    source_prev_.reset(new uint32_t[sn_]);
    // Lowest first, so that each chain runs from the highest position down.
    for (uint32_t p = 0; p + 4 <= sn_; p++) {
        const uint32_t h = hash4(s_ + p, hash_bits_);
        source_prev_[p] = source_head_[h];
        source_head_[h] = p;
    }
}

// Target positions whose four bytes the source holds in the same place are left out: a
// SourceCopy from there gives the same bytes.
void Encoder::add_target_position(uint32_t q)
{
    if (q + 4 > tn_ || (q + 4 <= sn_ && memcmp(s_ + q, t_ + q, 4) == 0))
        return;
    const uint32_t h = hash4(t_ + q, hash_bits_);
    target_prev_[q] = target_head_[h];
    target_head_[h] = q;
}

// Keeps the match at from when it is longer than those before it or its cursor move is cheaper.
inline void Encoder::add_match(unsigned char kind, uint32_t from, uint32_t i, uint32_t limit)
{
    const unsigned char *bytes;
    uint32_t cursor;
    if (kind == SOURCE_COPY) {
        if (from >= sn_)
            return;
        limit = std::min(limit, sn_ - from);
        bytes = s_ + from;
        cursor = node(i).source_cursor;
    } else {
        // The target as written so far reads the same as the target itself, overlap and all.
        bytes = t_ + from;
        cursor = node(i).target_cursor;
    }
    const int move_bytes = move_size(cursor, from);
    const bool cheaper = match_count_ == 0 || move_bytes < cheapest_;
    // Cheap first test of a longer match: the byte that would make it longer.
    if (!cheaper && (longest_ >= limit || bytes[longest_] != t_[i + longest_]))
        return;
    if (match_count_ == MAX_MATCHES)
        return;
    const uint32_t length = common_length(bytes, t_ + i, limit);
    if (length == 0 || (!cheaper && length <= longest_))
        return;
    matches_[match_count_++] = {kind, from, length, move_bytes};
    longest_ = std::max(longest_, length);
    cheapest_ = match_count_ == 1 ? move_bytes : std::min(cheapest_, move_bytes);
}

// The depth of the chains: the budget over the positions where matches will be looked for.
void Encoder::set_chain_depth()
{
    uint64_t queries = 0;
    uint32_t change = 0;
    for (uint32_t i = 0; i < tn_; i++) {
        if (change < i)
            change = i;
        while (change < tn_ && same_in_place(change))
            change++;
        if (change == tn_)
            break;
        if (change - i < NEAR_CHANGE)
            queries++;
    }
    const uint64_t budget = CHAIN_STEPS_PER_BYTE * (uint64_t(sn_) + tn_);
    const uint64_t depth = queries ? budget / queries : MAX_CHAIN_DEPTH;
    chain_depth_ = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(depth, MIN_CHAIN_DEPTH), MAX_CHAIN_DEPTH));
}

// Every copy that starts at i, each length weighed against the arrivals found so far.
void Encoder::look_for_matches(uint32_t i, uint32_t end)
{
    const Node &at = node(i);
    const uint32_t limit = end - i;
    match_count_ = 0;
    longest_ = 0;
    const bool hashed = i + 4 <= tn_;
    const uint32_t h = hashed ? hash4(t_ + i, hash_bits_) : 0;

    // First the places that cost little to try: the cursors, each cursor followed on past what
    // was written since it stopped, small shifts of the source, the byte before (a run).
    if (sn_ > 0) {
        add_match(SOURCE_COPY, at.source_cursor, i, limit);
        if (i > at.source_left_at)
            add_match(SOURCE_COPY, at.source_cursor + (i - at.source_left_at), i, limit);
        for (uint32_t shift : {1u, 2u}) {
            if (i >= shift)
                add_match(SOURCE_COPY, i - shift, i, limit);
            add_match(SOURCE_COPY, i + shift, i, limit);
        }
    }
    if (i > 0) {
        add_match(TARGET_COPY, i - 1, i, limit);
        if (at.target_cursor < i - 1)
            add_match(TARGET_COPY, at.target_cursor, i, limit);
        if (i > at.target_left_at && at.target_cursor + (i - at.target_left_at) < i - 1)
            add_match(TARGET_COPY, at.target_cursor + (i - at.target_left_at), i, limit);
    }
    // Then the chains, unless one of those is long enough to be taken as it is.
    if (hashed && longest_ < NICE_LENGTH) {
        if (sn_ >= 4) {
            // The target before i holds what the source holds at most places, and edits there
            // too: each place is tried as a TargetCopy as well.
            uint32_t p = source_head_[h];
            for (uint32_t depth = 0; p != NEVER && depth < chain_depth_; depth++, p = source_prev_[p]) {
                if (p != i)
                    add_match(SOURCE_COPY, p, i, limit);
                if (p < i)
                    add_match(TARGET_COPY, p, i, limit);
            }
        }
        uint32_t q = target_head_[h];
        for (uint32_t depth = 0; q != NEVER && depth < chain_depth_; depth++, q = target_prev_[q])
            add_match(TARGET_COPY, q, i, limit);
    }
    if (match_count_ == 0)
        return;

    std::sort(matches_, matches_ + match_count_,
              [](const Match &a, const Match &b) { return a.length > b.length; });
    const uint32_t cost = at.cost;
    auto arrive = [&](const Match &m, uint32_t length) {
        Node &to = node(i + length);
        const uint32_t c = cost + header_size(length) + m.move_bytes;
        if (c >= to.cost)
            return;
        to.cost = c;
        to.start = i;
        to.from = m.from;
        to.kind = m.kind;
        to.source_cursor = at.source_cursor;
        to.target_cursor = at.target_cursor;
        to.source_left_at = at.source_left_at;
        to.target_left_at = at.target_left_at;
        if (m.kind == SOURCE_COPY) {
            to.source_cursor = m.from + length;
            to.source_left_at = i + length;
        } else {
            to.target_cursor = m.from + length;
            to.target_left_at = i + length;
        }
    };
    // Long matches: their full length and the lengths where the header would grow past them.
    int k = 0;
    for (; k < match_count_ && matches_[k].length > NICE_LENGTH; k++) {
        arrive(matches_[k], matches_[k].length);
        for (uint32_t limit_at : HEADER_LIMIT)
            if (limit_at > NICE_LENGTH && limit_at < matches_[k].length)
                arrive(matches_[k], limit_at);
    }
    if (k > 0)
        skip_until_ = i + matches_[0].length;
    // Every shorter length, from the cheapest match that reaches it: the matches are taken in as
    // the length falls to theirs.
    const Match *best = nullptr;
    for (int j = 0; j < k; j++)
        if (!best || matches_[j].move_bytes < best->move_bytes)
            best = &matches_[j];
    for (uint32_t length = std::min(matches_[0].length, NICE_LENGTH); length >= 1; length--) {
        for (; k < match_count_ && matches_[k].length >= length; k++)
            if (!best || matches_[k].move_bytes < best->move_bytes)
                best = &matches_[k];
        arrive(*best, length);
    }
}

// The cheapest TargetRead and SourceRead that end at i, against the arrival by a copy.
void Encoder::take_window_arrivals(uint32_t i, uint32_t begin)
{
    if (i > begin) {
        if (same_in_place(i - 1)) {
            if (!unchanged_open_) {
                unchanged_open_ = true;
                unchanged_from_ = i - 1;
            }
        } else if (unchanged_open_) {
            unchanged_open_ = false;
            for (StartWindow &w : unchanged_)
                w.clear();
        }
    }
    Node &here = node(i);
    for (int k = 0; k < HEADER_SIZES; k++) {
        const uint32_t shortest = literal_[k].shortest();
        if (i < begin + shortest)
            continue;
        const uint32_t s = i - shortest;
        const Node &from = node(s);
        literal_[k].add(static_cast<int32_t>(from.cost - s), s);
        if (unchanged_open_ && s >= unchanged_from_)
            unchanged_[k].add(static_cast<int32_t>(from.cost), s);
    }
    for (int kind : {SOURCE_READ, TARGET_READ}) {
        StartWindow *windows = kind == SOURCE_READ ? unchanged_ : literal_;
        for (int k = 0; k < HEADER_SIZES; k++) {
            int32_t value;
            uint32_t s;
            if (!windows[k].least(i, value, s))
                continue;
            const uint32_t c = static_cast<uint32_t>(value + (kind == TARGET_READ ? int32_t(i) : 0) + k + 1);
            if (c >= here.cost)
                continue;
            const Node &from = node(s);
            here.cost = c;
            here.start = s;
            here.from = 0;
            here.kind = static_cast<unsigned char>(kind);
            here.source_cursor = from.source_cursor;
            here.target_cursor = from.target_cursor;
            here.source_left_at = from.source_left_at;
            here.target_left_at = from.target_left_at;
        }
    }
}

void Encoder::weigh_block(uint32_t begin, uint32_t end)
{
    for (int k = 0; k < HEADER_SIZES; k++) {
        literal_[k].clear();
        unchanged_[k].clear();
    }
    unchanged_open_ = false;
    for (uint32_t i = begin + 1; i <= end; i++)
        node(i).cost = NEVER;
    for (uint32_t i = begin; i <= end; i++) {
        take_window_arrivals(i, begin);
        if (i == end)
            break;
        if (next_change_ < i)
            next_change_ = i;
        while (next_change_ < tn_ && same_in_place(next_change_))
            next_change_++;
        if (i >= skip_until_ && next_change_ < tn_ && next_change_ - i < NEAR_CHANGE)
            look_for_matches(i, end);
        add_target_position(i);
    }
}

void Encoder::run(std::vector<Action> &actions)
{
    build_source_chains();
    set_chain_depth();
    const size_t room = std::min<size_t>(tn_, BLOCK) + 1;
    nodes_.reset(new Node[room]);
    uint32_t shortest = 1;
    for (int k = 0; k < HEADER_SIZES; k++) {
        const uint32_t longest = HEADER_LIMIT[k];
        literal_[k].reset(shortest, longest, room);
        unchanged_[k].reset(shortest, longest, room);
        shortest = longest + 1;
    }

    // The target in islands: each run of changes less than two margins apart, with a margin on
    // each side. Between islands, and around them, SourceRead.
    Node start = {0, 0, 0, 0, 0, 0, 0, SOURCE_READ};
    uint32_t at = 0;
    for (;;) {
        uint32_t change = at;
        while (change < tn_ && same_in_place(change))
            change++;
        if (change == tn_)
            break;
        uint32_t last = change;
        for (uint32_t j = change + 1; j < tn_ && j - last <= 2 * MARGIN; j++)
            if (!same_in_place(j))
                last = j;
        const uint32_t island = std::max(at, change > MARGIN ? change - MARGIN : 0);
        const uint32_t island_end = static_cast<uint32_t>(std::min<uint64_t>(tn_, uint64_t(last) + 1 + MARGIN));
        if (island > at)
            actions.push_back({SOURCE_READ, island - at, 0});
        for (uint32_t begin = island; begin < island_end;) {
            const uint32_t end = static_cast<uint32_t>(std::min<size_t>(island_end, begin + BLOCK));
            base_ = begin;
            nodes_[0] = start;
            weigh_block(begin, end);
            const size_t first = actions.size();
            for (uint32_t i = end; i > begin;) {
                const Node &n = node(i);
                actions.push_back({n.kind, i - n.start, n.from});
                i = n.start;
            }
            std::reverse(actions.begin() + first, actions.end());
            start = node(end);
            start.cost = 0;
            begin = end;
        }
        at = island_end;
    }
    if (at < tn_)
        actions.push_back({SOURCE_READ, tn_ - at, 0});
}

// Joins an action to the one before it where one header then does for both: reads of one kind
// side by side, and a copy that goes on where the one before it stopped.
void join_actions(std::vector<Action> &actions)
{
    size_t n = 0;
    for (const Action &a : actions) {
        if (n > 0) {
            Action &last = actions[n - 1];
            const bool reads = a.kind == last.kind && (a.kind == SOURCE_READ || a.kind == TARGET_READ);
            const bool goes_on = a.kind == last.kind && !reads && a.from == last.from + last.length;
            if (reads || goes_on) {
                last.length += a.length;
                continue;
            }
        }
        actions[n++] = a;
    }
    actions.resize(n);
}

} // namespace

bool bps_create(const unsigned char *clean, size_t clean_n, const unsigned char *edited, size_t edited_n,
                std::vector<unsigned char> &out)
{
    std::vector<Action> actions;
    Encoder(clean, clean_n, edited, edited_n).run(actions);
    join_actions(actions);

    out.assign(BPS_MAGIC, BPS_MAGIC + sizeof BPS_MAGIC);
    put_number(out, clean_n);
    put_number(out, edited_n);
    put_number(out, 0);
    uint32_t at = 0, source_cursor = 0, target_cursor = 0;
    for (const Action &a : actions) {
        put_number(out, uint64_t(a.length - 1) << 2 | a.kind);
        if (a.kind == TARGET_READ) {
            out.insert(out.end(), edited + at, edited + at + a.length);
        } else if (a.kind == SOURCE_COPY) {
            put_number(out, cursor_move(source_cursor, a.from));
            source_cursor = a.from + a.length;
        } else if (a.kind == TARGET_COPY) {
            put_number(out, cursor_move(target_cursor, a.from));
            target_cursor = a.from + a.length;
        }
        at += a.length;
    }
    put_le32(out, crc32_of(clean, clean_n));
    put_le32(out, crc32_of(edited, edited_n));
    put_le32(out, crc32_of(out.data(), out.size()));
    return true;
}
