// Undo and redo inside the modal editors: the same keys as in the main display, on the steps made
// since the editor started, after which the editor shows its own view again.
#include <allegro.h>

#include "editors/editors.h"
#include "editors/input.h"
#include "rom/journal.h"

int editor_undo_keys(uint32_t mark)
{
    if (!(key_shifts & KB_CTRL_FLAG))
        return 0;
    EditPlace at;
    int changed;
    int k;
    if (key[KEY_Z]) {
        k = KEY_Z;
        changed = (key_shifts & KB_SHIFT_FLAG) ? redo_step_since(mark, &at) : undo_step_since(mark, &at);
    } else if (key[KEY_Y]) {
        k = KEY_Y;
        changed = redo_step_since(mark, &at);
    } else {
        return 0;
    }
    wait_key_release(k);
    return changed;
}
