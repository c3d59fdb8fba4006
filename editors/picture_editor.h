// The picture attribute editor (F10 on a fresh rendering of the full-screen picture, F11 on the
// picture as last rendered).
#pragma once

#include "editors/session.h"

extern const Mode picture_mode;
