// The window as an X desktop sees it: WM_CLASS brimox/Brimox, by which a desktop matches the window
// to brimox.desktop; the icon of app/brimox.xpm, the one the desktop entry names; and the title in
// UTF-8 as _NET_WM_NAME, since Allegro writes WM_NAME alone, in ASCII with "^" for any other
// character. Allegro's X driver state (xalleg.h) gives the display and the window.
#include "platform/window.h"

#include <allegro.h>
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <X11/Xatom.h>
#include <X11/xpm.h>
#include <xalleg.h>

#ifdef BRIMOX_HAVE_XWIN_HANDLE_INPUT
#include <allegro/platform/aintunix.h>   // _xwin_handle_input, _xwin_private_handle_input
#include <poll.h>

#include <atomic>
#endif

#include <initializer_list>

// The X driver's icon, an XPM that it turns into the window's WM_HINTS icon when it makes the
// window. Allegro's own headers do not declare it; it holds Allegro's logo until set.
extern "C" void *allegro_icon;

const bool window_opens_at_allegro_init = false;

namespace {

// The icon, and the window that was given it as _NET_WM_ICON: once for each window Allegro makes.
const char *const *icon_xpm;
Window icon_window = None;

// Copies `text` to `out` as valid UTF-8. A file name is bytes, whatever the locale: a byte that
// is no part of a UTF-8 character shows as U+FFFD.
void copy_as_utf8(const char *text, char *out, size_t size)
{
    char *to = out;
    size_t room = size - 1;
    iconv_t cd = iconv_open("UTF-8", "UTF-8");
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        char *from = const_cast<char *>(text);
        size_t left = strlen(text);
        while (left > 0 && iconv(cd, &from, &left, &to, &room) == static_cast<size_t>(-1) && errno != E2BIG &&
               room >= 3) {
            memcpy(to, "\xEF\xBF\xBD", 3);
            to += 3;
            room -= 3;
            from++;
            left--;
        }
        iconv_close(cd);
    }
    *to = '\0';
}

// _NET_WM_ICON: the icon as ARGB, which desktops read before the WM_HINTS pixmap, and scale well.
void send_icon(Display *display, Window window, const char *const *xpm)
{
    XpmImage image;
    if (XpmCreateXpmImageFromData(const_cast<char **>(xpm), &image, nullptr) != XpmSuccess)
        return;
    unsigned long argb[256];
    const unsigned colours = image.ncolors < 256 ? image.ncolors : 256;
    for (unsigned i = 0; i < colours; i++) {
        XColor c;
        const char *name = image.colorTable[i].c_color;
        if (name && XParseColor(display, DefaultColormap(display, DefaultScreen(display)), name, &c))
            argb[i] = 0xFF000000ul | (c.red >> 8) << 16 | (c.green >> 8) << 8 | c.blue >> 8;
        else
            argb[i] = 0;   // "None", the transparent colour
    }
    unsigned long property[2 + 32 * 32];
    if (image.width * image.height <= 32 * 32) {
        property[0] = image.width;
        property[1] = image.height;
        for (unsigned i = 0; i < image.width * image.height; i++)
            property[2 + i] = image.data[i] < colours ? argb[image.data[i]] : 0;
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char *>(property),
                        2 + image.width * image.height);
    }
    XpmFreeXpmImage(&image);
}

} // namespace

void prepare_window_identity(const char *const *xpm_icon)
{
    xwin_set_window_name("brimox", "Brimox");
    icon_xpm = xpm_icon;
    allegro_icon = const_cast<char **>(xpm_icon);
}

void set_window_identity_title(const char *title)
{
    set_window_title(title);
    XLOCK();
    Display *display = _xwin.display;
    const Window window = _xwin.wm_window;
    if (display && window != None) {
        char text[4 * 1024];
        copy_as_utf8(title, text, sizeof text);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        for (const char *name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
            XChangeProperty(display, window, XInternAtom(display, name, False), utf8, 8, PropModeReplace,
                            reinterpret_cast<unsigned char *>(text), static_cast<int>(strlen(text)));
        // Allegro's WM_NAME is cut at 127 characters and has '^' for every other than ASCII: the
        // whole title again, in the encoding the property takes (STRING or COMPOUND_TEXT).
        Xutf8SetWMProperties(display, window, text, text, nullptr, 0, nullptr, nullptr, nullptr);
        if (window != icon_window && icon_xpm) {
            send_icon(display, window, icon_xpm);
            icon_window = window;
        }
        XFlush(display);
    }
    XUNLOCK();
}

// Allegro's X driver leaves a frame's requests in Xlib's output buffer until its background thread
// flushes it, up to a tick later; a frame big enough to fill the buffer goes out by itself, a
// 320x240 one does not. The lock is the one the driver's own thread takes.
void flush_display()
{
    if (!_xwin.display)
        return;
    XLOCK();
    XFlush(_xwin.display);
    XUNLOCK();
}

#ifdef BRIMOX_HAVE_XWIN_HANDLE_INPUT
namespace {

// Set while the loop waits on the X connection, and so takes the X input itself.
std::atomic<bool> loop_waits{false};

// Allegro's X input handler, in the place Allegro keeps for another. Allegro's background thread
// runs it every 10 ms, and its XSync's reply would wake the waiting loop for nothing: while the
// loop waits, that thread's turn is left out. Its turns also count down the warped-pointer mode
// that follows a move of the pointer by the program, so while that lasts they all run.
void x_input_handler()
{
    if (loop_waits.load() && !_xwin.mouse_warped)
        return;
    _xwin_private_handle_input();
}

// Whether X events wait for the handler: in Xlib's queue already (read off the connection by
// another Xlib call, which poll() would never see), or on the connection. First sends what Xlib
// holds for the server, as Allegro's thread did in its turns; neither blocks nor makes a round
// trip. The lock keeps Allegro's thread out of Xlib meanwhile.
bool x_events_waiting()
{
    XLOCK();
    if (!_xwin_input_handler)
        _xwin_input_handler = x_input_handler;
    const int events = XEventsQueued(_xwin.display, QueuedAfterFlush);
    XUNLOCK();
    return events > 0;
}

} // namespace
#endif

// Allegro's X driver reads input only in its background thread, and only once every 10 ms (a
// constant of its own), and its X keyboard has no poll: resting meanwhile, a key waited up to 15 ms
// before the loop saw it. So the loop waits on the X connection itself and runs Allegro's X handler
// in this thread as soon as an event comes. The handler takes the X lock that the background thread
// takes for the same work, so the input callbacks never run in both threads at once; while the
// loop is busy elsewhere, the background thread takes the input as before. An Allegro that does
// not export the handler (found at configure time) rests instead.
void wait_for_input(int ms)
{
#ifdef BRIMOX_HAVE_XWIN_HANDLE_INPUT
    if (_xwin.display) {
        loop_waits = true;
        struct pollfd connection = {ConnectionNumber(_xwin.display), POLLIN, 0};
        const bool input = x_events_waiting() || (poll(&connection, 1, ms) > 0 && x_events_waiting());
        loop_waits = false;
        if (input)
            _xwin_handle_input();
        return;
    }
#endif
    rest(ms);
}

void report_no_display(const char *reason)
{
    const char *display = getenv("DISPLAY");
    fprintf(stderr, "brimox: cannot open the X display %s%s%s: %s\n", display ? "'" : "",
            display ? display : "(DISPLAY is not set)", display ? "'" : "",
            reason[0] ? reason : "no X server answers there");
}
