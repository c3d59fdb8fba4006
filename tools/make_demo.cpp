// make_demo [-f|--force] [--] PATH [SEED]: writes a complete, original 262160-byte cartridge image to
// PATH, the demo image by default or the varied image of SEED, for running and testing the editor.
// Installed as brimox-make-demo. The work is in tools/make_demo_command.cpp.
#include <stdio.h>

#include "platform/arguments.h"
#include "tools/make_demo_command.h"

int main(int argc, char **argv)
{
    utf8_arguments(&argc, &argv);
    return make_demo_command(argc, argv, stdout, stderr);
}
