// The demo image generator: builds a complete cartridge image whose every data area the editor reads
// is filled with original content drawn by this program (hex digits, frames, checkers, ramps, bricks,
// rings and the like), so that the editor can be run and tested without any real game data.
// No Allegro here: the generator works on bytes only.
#pragma once

constexpr unsigned DEMO_SEED = 0;

// Fills image (262160 bytes: 16-byte iNES header + 256 KiB ROM) with a complete, original image.
// seed 0 gives the demo image; other seeds give varied images for tests.
void make_demo_image(unsigned char *image, unsigned seed);
