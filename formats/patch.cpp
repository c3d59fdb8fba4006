// Patches: the choice of format, by a patch's first bytes or a file name's extension, and the
// limits that both formats share. The formats themselves are in ips.cpp and bps.cpp.
#include "formats/patch.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "formats/patch_formats.h"

namespace {

// True when the n bytes at p are the start of magic (or all of it).
bool starts_like(const unsigned char *p, size_t n, const unsigned char *magic, size_t magic_n)
{
    // Comparing only the shorter length keeps memcmp inside both arrays: a 3-byte patch "PAT" is
    // compared with the first 3 bytes of the magic. With n 0 everything matches, so the caller
    // must deal with an empty patch first.
    return memcmp(p, magic, n < magic_n ? n : magic_n) == 0;
}

} // namespace

bool patch_create(PatchFormat format, const unsigned char *clean, size_t clean_n, const unsigned char *edited,
                  size_t edited_n, std::vector<unsigned char> &out, std::string &error)
{
    out.clear();
    if (clean_n > PATCH_MAX_IMAGE || edited_n > PATCH_MAX_IMAGE) {
        error = "images over 16 MiB cannot be patched";
        return false;
    }
    if (format == PATCH_BPS)
        return bps_create(clean, clean_n, edited, edited_n, out);
    if (clean_n != edited_n) {
        error = string_printf("IPS cannot change a file's size (%zu bytes to %zu): use a .bps patch", clean_n,
                              edited_n);
        return false;
    }
    return ips_create(clean, edited, clean_n, out);
}

namespace {

// The format of a patch by its first bytes; false with the message for one that is neither.
bool patch_format_of(const unsigned char *patch, size_t patch_n, PatchFormat &format, std::string &error)
{
    // The length is tested first, so that memcmp does not read past the end of a short patch.
    if (patch_n >= sizeof IPS_MAGIC && memcmp(patch, IPS_MAGIC, sizeof IPS_MAGIC) == 0) {
        format = PATCH_IPS;
        return true;
    }
    if (patch_n >= sizeof BPS_MAGIC && memcmp(patch, BPS_MAGIC, sizeof BPS_MAGIC) == 0) {
        format = PATCH_BPS;
        return true;
    }
    // Empty comes first because starts_like would accept zero bytes and report a truncated patch.
    // After that "BP" is truncated, while "BX" is neither format.
    if (patch_n == 0)
        error = "patch is empty";
    else if (starts_like(patch, patch_n, IPS_MAGIC, sizeof IPS_MAGIC) ||
             starts_like(patch, patch_n, BPS_MAGIC, sizeof BPS_MAGIC))
        error = "patch is truncated";
    else
        error = "not an IPS or BPS patch";
    return false;
}

} // namespace

bool patch_apply(const unsigned char *patch, size_t patch_n, const unsigned char *source, size_t source_n,
                 std::vector<unsigned char> &out, std::string &error)
{
    out.clear();
    // Set only when patch_format_of returns true, and the branches that read it are reached only
    // then.
    PatchFormat format;
    bool ok;
    if (source_n > PATCH_MAX_IMAGE) {
        error = "images over 16 MiB cannot be patched";
        ok = false;
    } else if (!patch_format_of(patch, patch_n, format, error)) {
        ok = false;
    } else if (format == PATCH_IPS) {
        ok = ips_apply(patch, patch_n, source, source_n, out, error);
    } else {
        ok = bps_apply(patch, patch_n, source, source_n, out, error);
    }
    // Whatever a format wrote before it failed is dropped, so the caller never sees a partial
    // image.
    if (!ok)
        out.clear();
    return ok;
}

bool patch_info(const unsigned char *patch, size_t patch_n, PatchInfo &info, std::string &error)
{
    // A reused info would otherwise keep the counts of an earlier patch. When the format is not
    // recognised, format stays at its default PATCH_IPS, so only the return value tells of the
    // failure.
    info = PatchInfo();
    if (!patch_format_of(patch, patch_n, info.format, error))
        return false;
    info.patch_size = patch_n;
    return info.format == PATCH_IPS ? ips_info(patch, patch_n, info, error) : bps_info(patch, patch_n, info, error);
}

bool patch_format_for_name(const char *name, PatchFormat *format)
{
    static const struct {
        const char *extension;
        PatchFormat format;
    } extensions[] = {{".ips", PATCH_IPS}, {".bps", PATCH_BPS}};
    const size_t n = strlen(name);
    for (const auto &e : extensions) {
        const size_t k = strlen(e.extension);
        // With n > k the pointer stays inside name, and a name that is nothing but ".ips" has no
        // format. For "a.BPS", n is 5 and k is 4, so the comparison starts at offset 1.
        if (n > k && strcasecmp(name + n - k, e.extension) == 0) {
            *format = e.format;
            return true;
        }
    }
    return false;
}
