// The metatile attribute editor (A) on the cursor's cell.
#pragma once

#include "editors/session.h"

extern const Mode attribute_mode;
