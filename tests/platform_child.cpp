// The program the platform tests start: platform_child OUT [WORD...] writes each WORD to the file
// OUT, each ended by a 0 byte, as its main got it (in UTF-8), then whether its standard input was
// at its end at once ("eof") or not. platform_child --stuck MS arms end_process_after for MS
// milliseconds and then sleeps 30 s.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <thread>

#include "platform/arguments.h"
#include "platform/process.h"

int main(int argc, char **argv)
{
    utf8_arguments(&argc, &argv);
    if (argc == 3 && strcmp(argv[1], "--stuck") == 0) {
        end_process_after(atoi(argv[2]), 3);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        return 4;
    }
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
