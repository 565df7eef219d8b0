#pragma once
// The window program, loaded by the command only when a window is wanted:
// a check-in from a timer or a server never loads the window system.
extern "C" {
// Runs the window of `profile` (empty: the default) until it quits;
// `hidden`: in the notification area (--minimized). Returns the exit status.
int qinghe_window_main(int* argc, char** argv, const char* profile, int hidden);
}
