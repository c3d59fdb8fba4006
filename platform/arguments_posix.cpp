// Linux hands main the bytes that were given.
#include "platform/arguments.h"

void utf8_arguments(int *, char ***)
{
}
