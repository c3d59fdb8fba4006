// The document and its journal. A step gathers its changes while it is open and packs them when it
// closes: sorted by offset, a byte written twice keeps its first old value, and neighbouring bytes
// form runs that share one header. Each byte of a run keeps one value, the one the image does not
// hold: the old value while the step is applied, the new one while it is undone. Undo and redo both
// swap it with the image.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "rom/check.h"
#include "rom/document.h"

struct JournalAccess {
    static void set(Document &doc, uint32_t offset, unsigned char value) { doc.set_byte(offset, value); }
};

namespace {

// Unchanged bytes of up to this many between two changed ones join their runs: a run header costs
// as much as four value pairs.
constexpr uint32_t RUN_GAP = 4;

void drop_redo(Journal &j)
{
    if (j.done < j.steps.size()) {
        j.runs.resize(j.steps[j.done].first_run);
        j.values.resize(j.steps[j.done].first_value);
        j.steps.resize(j.done);
        j.names.resize(j.done);
    }
}

// Appends the change of the byte at `offset`, whose old value it was, to the runs of the last step.
void append_change(Journal &j, const unsigned char *rom, uint32_t offset, unsigned char old_value)
{
    Journal::Entry &s = j.steps.back();
    if (s.run_count > 0) {
        Journal::Run &r = j.runs.back();
        const uint32_t end = r.offset + r.length;
        if (offset >= end && offset - end <= RUN_GAP) {
            for (uint32_t o = end; o < offset; o++)   // the bytes between, unchanged
                j.values.push_back(rom[o]);
            r.length = offset + 1 - r.offset;
            j.values.push_back(old_value);
            return;
        }
    }
    j.runs.push_back({offset, 1});
    s.run_count++;
    j.values.push_back(old_value);
}

// Packs the open step's changes into a step of its own. A byte written more than once counts with
// its first old and its last new value; a step whose bytes all end as they were is no step, and
// leaves the redo steps alone.
void close_step(Journal &j, const unsigned char *rom)
{
    std::stable_sort(j.open_changes.begin(), j.open_changes.end(),
                     [](const Journal::Change &a, const Journal::Change &b) { return a.offset < b.offset; });
    size_t kept = 0;
    for (size_t i = 0; i < j.open_changes.size();) {
        Journal::Change c = j.open_changes[i];
        for (i++; i < j.open_changes.size() && j.open_changes[i].offset == c.offset; i++)
            c.new_value = j.open_changes[i].new_value;
        if (c.old_value != c.new_value)
            j.open_changes[kept++] = c;
    }
    j.open_changes.resize(kept);
    if (kept > 0) {
        drop_redo(j);
        j.steps.push_back({static_cast<uint32_t>(j.runs.size()), 0, static_cast<uint32_t>(j.values.size()),
                           j.next_serial++, j.open_place});
        j.names.push_back(std::move(j.open_name));
        for (const Journal::Change &c : j.open_changes)
            append_change(j, rom, c.offset, c.old_value);
        j.done = j.steps.size();
    }
    j.open_changes.clear();
}

// Swaps the values of step s with the image, which undoes an applied step and redoes an undone one.
void swap_step(Document &doc, const Journal::Entry &s)
{
    Journal &j = doc.journal;
    uint32_t v = s.first_value;
    for (uint32_t n = 0; n < s.run_count; n++) {
        const Journal::Run &r = j.runs[s.first_run + n];
        for (uint32_t k = 0; k < r.length; k++) {
            const unsigned char b = doc.byte(r.offset + k);
            JournalAccess::set(doc, r.offset + k, j.values[v + k]);
            j.values[v + k] = b;
        }
        v += r.length;
    }
}

} // namespace

Document::~Document()
{
    free(image_);
}

bool Document::allocate()
{
    if (!image_)
        image_ = static_cast<unsigned char *>(calloc(ROM_FILE_SIZE, 1));
    return image_ != nullptr;
}

unsigned char *Document::fill()
{
    BRIMOX_CHECK(!journal.open);
    journal = Journal();
    file_values_.clear();
    differing_ = 0;
    return image_;
}

void Document::mark_saved()
{
    file_values_.clear();
    differing_ = 0;
}

void Document::set_byte(uint32_t offset, unsigned char value)
{
    BRIMOX_CHECK(offset < static_cast<uint32_t>(ROM_SIZE));
    unsigned char &at = image_[ROM_HEADER_SIZE + offset];
    if (at == value)
        return;
    const auto seen = file_values_.emplace(offset, at);
    const unsigned char file = seen.first->second;
    differing_ += (value != file) - (at != file);
    at = value;
}

Step::Step(Document &doc, EditPlace place, std::string name) : doc_(doc)
{
    BRIMOX_CHECK(!doc.journal.open);
    doc.journal.open = true;
    doc.journal.open_place = place;
    doc.journal.open_name = std::move(name);
    doc.journal.open_changes.clear();
}

void Step::rename(std::string name)
{
    doc_.journal.open_name = std::move(name);
}

Step::~Step()
{
    close_step(doc_.journal, doc_.rom());
    doc_.journal.open = false;
}

void Step::write(uint32_t offset, unsigned char value)
{
    BRIMOX_CHECK(doc_.journal.open && offset < static_cast<uint32_t>(ROM_SIZE));
    if (offset >= static_cast<uint32_t>(ROM_SIZE))
        return;
    const unsigned char old = doc_.byte(offset);
    if (old != value) {
        doc_.journal.open_changes.push_back({offset, old, value});
        doc_.set_byte(offset, value);
    }
}

int undo_step(Document &doc, uint32_t mark, EditPlace *place, std::string *name)
{
    Journal &j = doc.journal;
    if (j.done == 0 || j.open || j.steps[j.done - 1].serial < mark)
        return 0;
    const Journal::Entry &s = j.steps[--j.done];
    swap_step(doc, s);
    *place = s.place;
    if (name)
        *name = j.names[j.done];
    return 1;
}

int redo_step(Document &doc, uint32_t mark, EditPlace *place, std::string *name)
{
    Journal &j = doc.journal;
    if (j.done == j.steps.size() || j.open || j.steps[j.done].serial < mark)
        return 0;
    if (name)
        *name = j.names[j.done];
    const Journal::Entry &s = j.steps[j.done++];
    swap_step(doc, s);
    *place = s.place;
    return 1;
}

uint32_t journal_mark(const Document &doc)
{
    return doc.journal.next_serial;
}

bool undo_available(const Document &doc) { return doc.journal.done > 0; }
bool redo_available(const Document &doc) { return doc.journal.done < doc.journal.steps.size(); }
size_t journal_step_count(const Document &doc) { return doc.journal.steps.size(); }

size_t journal_memory(const Document &doc)
{
    const Journal &j = doc.journal;
    size_t names = j.names.capacity() * sizeof(std::string);
    for (const std::string &n : j.names)
        names += n.capacity() > 15 ? n.capacity() + 1 : 0;   // beyond what the string holds in itself
    return j.runs.capacity() * sizeof(Journal::Run) + j.values.capacity() +
           j.steps.capacity() * sizeof(Journal::Entry) + j.open_changes.capacity() * sizeof(Journal::Change) + names;
}

void journal_each_change(const Document &doc, void (*fn)(uint32_t, unsigned char, unsigned char, void *),
                         void *context)
{
    // The applied steps hold their old values; each new value is what the next step touching the
    // byte found there, or the image holds now. So the steps are walked back from the last.
    const Journal &j = doc.journal;
    std::vector<unsigned char> now(doc.rom(), doc.rom() + ROM_SIZE);
    struct Seen {
        uint32_t offset;
        unsigned char old_value, new_value;
    };
    std::vector<Seen> seen;
    for (size_t n = j.done; n-- > 0;) {
        const Journal::Entry &s = j.steps[n];
        uint32_t v = s.first_value;
        for (uint32_t i = 0; i < s.run_count; i++)
            v += j.runs[s.first_run + i].length;
        for (uint32_t i = s.run_count; i-- > 0;) {
            const Journal::Run &r = j.runs[s.first_run + i];
            v -= r.length;
            for (uint32_t k = 0; k < r.length; k++) {
                const uint32_t o = r.offset + k;
                if (j.values[v + k] != now[o])
                    seen.push_back({o, j.values[v + k], now[o]});
                now[o] = j.values[v + k];
            }
        }
    }
    for (size_t i = seen.size(); i-- > 0;)
        fn(seen[i].offset, seen[i].old_value, seen[i].new_value, context);
}
