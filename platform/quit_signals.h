// The ways the system asks the editor to end, besides the window's close button: on Linux the quit
// signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) and a lost X connection; on Windows Ctrl+C and
// Ctrl+Break, the console window closed, and the user's log-off or the system's shut-down (the
// console's control events and the window's WM_ENDSESSION). None can ask the user anything.
#pragma once

// Installs the handlers. A quit request only sets the flag that quit_requested reads, for the loop
// to keep the edits and end. A lost display cannot return to the loop: lost_display is called
// from the handler, then the program ends with status 1. Call after the window exists.
void install_quit_signals(void (*lost_display)());

bool quit_requested();
void clear_quit_request();

// The loop has kept the edits after a quit request. Windows ends the program as soon as the
// handler of a closed console, a log-off or a shut-down returns, or a few seconds after it was
// called: the handler waits for this, up to that time, so that FILE.unsaved is written first.
void quit_request_handled();
