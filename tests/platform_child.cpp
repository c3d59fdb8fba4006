// The program the platform tests start: platform_child OUT [WORD...] writes each WORD to the file
// OUT, each ended by a 0 byte, as its main got it (in UTF-8), then whether its standard input was
// at its end at once ("eof") or not.
#include <stdio.h>
#include <string.h>

#include "platform/arguments.h"

int main(int argc, char **argv)
{
    utf8_arguments(&argc, &argv);
    if (argc < 2)
        return 2;
    FILE *out = fopen(argv[1], "wb");
    if (!out)
        return 1;
    for (int i = 2; i < argc; i++)
        fwrite(argv[i], 1, strlen(argv[i]) + 1, out);
    fputs(getchar() == EOF ? "eof" : "input", out);
    return fclose(out) == 0 ? 0 : 1;
}
