// Restore points inside the save: FILE.bak/YYYYMMDD-HHMMSS+HHMM[-N].nes, the file as it was before
// a save replaced it, and FILE.bak/...-unsaved.nes, kept edits that a FILE.unsaved held. Used by files/image_file.cpp only; list_restore_points is in files/image_file.h.
#pragma once

#include "files/image_file.h"
#include "platform/fs.h"

struct NewPoint {
    char bak[FS_NAME_MAX + 1];  // "NAME.bak", in the folder of FILE
    char name[FS_NAME_MAX + 1]; // the point's name inside it
    bool made_file;             // this save wrote the point (not an equal newest one)
    bool made_folder;           // and created NAME.bak/ for it
};

// Copies the open file old (its whole content) to a new restore point of folder/leaf. When the
// newest point already holds the same bytes, that one stands for it and nothing is written.
// Returns POINT_KEPT with *p filled, or why no point could be written (nothing left behind).
PointStatus keep_restore_point(int folder, const char *leaf, int old, const FileInfo &old_st, NewPoint *p);

// Moves the file (of any kind; nothing is followed) at folder/name into FILE.bak/ as a new restore
// point of kept edits of folder/leaf, which is never pruned, by a rename that replaces nothing. Returns 0 with *p filled, or the errno:
// ENOENT when nothing is at name (another process moved it first).
int move_to_restore_point(int folder, const char *leaf, const char *name, NewPoint *p);

// After a failed save: removes the point that this save wrote (and the folder it created).
void drop_restore_point(int folder, const NewPoint &p);

// After a completed save: keeps the newest RESTORE_POINTS_KEPT points, never the one just written
// nor one of kept edits.
void prune_restore_points(int folder, const NewPoint &p);
