// Allegro's Windows driver names its window class itself and takes the window's icon from the
// program's resource "allegro_icon" (app/brimox.rc). It writes titles in ASCII alone, "^" for any
// other character, so the title is set in UTF-16 here instead, and only here: two threads setting
// it could reach the window in either order. The window is an ANSI one, whose messages carry text
// in the ANSI code page: SetWindowTextW would lose every other character on the way, so the
// window's default handling of WM_SETTEXT, which keeps UTF-16, is called directly.
#include "platform/window.h"

#include <allegro.h>
#include <winalleg.h>
#include <stdio.h>

const bool window_opens_at_allegro_init = true;

void prepare_window_identity(const char *const *)
{
}

void set_window_identity_title(const char *title)
{
    HWND window = win_get_window();
    wchar_t text[4096];
    if (window && MultiByteToWideChar(CP_UTF8, 0, title, -1, text, 4096) > 0)
        DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

void flush_display()
{
}

// Allegro's Windows drivers take each key and button in their own thread the moment DirectInput
// signals it, with no tick between: the loop only rests.
void wait_for_input(int ms)
{
    rest(ms);
}

void report_no_display(const char *reason)
{
    fprintf(stderr, "brimox: cannot start Allegro's Windows drivers: %s\n",
            reason[0] ? reason : "no reason given");
}
