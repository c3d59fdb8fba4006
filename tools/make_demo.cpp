// make_demo PATH [SEED]: writes a complete, original 262160-byte cartridge image to PATH, the demo
// image by default or the varied image of SEED, for running and testing the editor.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rom/rom.h"
#include "tools/demo_image.h"

static unsigned char image[ROM_FILE_SIZE];

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: make_demo PATH [SEED]\n");
        return 1;
    }
    unsigned seed = DEMO_SEED;
    if (argc == 3) {
        char *end = NULL;
        errno = 0;
        unsigned long v = strtoul(argv[2], &end, 0);
        if (argv[2][0] == '\0' || argv[2][0] == '-' || *end != '\0' || errno != 0 || v > 0xFFFFFFFFul) {
            fprintf(stderr, "make_demo: invalid seed '%s'\n", argv[2]);
            return 1;
        }
        seed = (unsigned)v;
    }
    make_demo_image(image, seed);

    const char *path = argv[1];
    FILE *f = fopen(path, "wb");
    if (!f) {
        fprintf(stderr, "make_demo: cannot open '%s': %s\n", path, strerror(errno));
        return 1;
    }
    if (fwrite(image, 1, ROM_FILE_SIZE, f) != (size_t)ROM_FILE_SIZE) {
        fprintf(stderr, "make_demo: cannot write '%s': %s\n", path, strerror(errno));
        fclose(f);
        return 1;
    }
    if (fclose(f) != 0) {
        fprintf(stderr, "make_demo: cannot write '%s': %s\n", path, strerror(errno));
        return 1;
    }
    return 0;
}
