// Whole images for the tests of the text form, diff, merge and check: demo images, random bytes,
// and a document that holds one, for the dump and the editors' own edits.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include "rom/document.h"
#include "rom/rom.h"
#include "tools/demo_image.h"

using Bytes = std::vector<unsigned char>;

inline Bytes demo(unsigned seed)
{
    Bytes b(ROM_FILE_SIZE);
    make_demo_image(b.data(), seed);
    return b;
}

inline Bytes random_image(unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(ROM_FILE_SIZE);
    for (unsigned char &x : b)
        x = static_cast<unsigned char>(rng());
    return b;
}

struct Doc {
    Document doc;
    explicit Doc(const Bytes &image)
    {
        if (!doc.allocate())
            abort();
        memcpy(doc.fill(), image.data(), ROM_FILE_SIZE);
    }
    Bytes image() const { return Bytes(doc.image(), doc.image() + ROM_FILE_SIZE); }
    unsigned char at(uint32_t offset) const { return doc.byte(offset); }
};
