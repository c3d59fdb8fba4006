// The editor's window on the desktop, where the systems differ beyond what Allegro hides.
#pragma once

// Before allegro_init, which makes the window: the window's class (WM_CLASS brimox/Brimox on X11)
// and its icon, as XPM data (X11's WM_HINTS and _NET_WM_ICON). Windows takes the icon from the
// program's own resources instead.
void prepare_window_identity(const char *const *xpm_icon);

// True where allegro_init itself shows a window and gives it the focus (Allegro's Windows driver);
// on X11 the window opens with the graphics mode. A console's wait for a key comes before it.
extern const bool window_opens_at_allegro_init;

// Puts a new title on the window: on X11 Allegro's, which keeps ASCII alone, and the whole UTF-8
// title as _NET_WM_NAME and _NET_WM_ICON_NAME; on Windows the window's text in UTF-16 alone.
void set_window_identity_title(const char *title);

// Sends what was drawn to the display at once, where Allegro's driver may hold it back (X11).
void flush_display();

// The loop's wait while it has no input: gives the processor away for up to `ms` milliseconds, and
// returns as soon as the window system has input for the program and Allegro's handlers (with the
// callbacks the program gave them) have taken it in.
void wait_for_input(int ms);

// Prints on stderr why no display could be opened, with Allegro's reason (may be empty).
void report_no_display(const char *reason);
