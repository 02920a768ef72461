// Holds the prefix's desktop for as long as it runs, as a Windows session has one from logon to
// logoff. Under Wine the desktop's own process starts when a program first asks for the desktop
// window and ends about a second after its last user has gone; a program that opens a window or
// loads the DirectShow runtime then waits for that start (about 0.3 s here), while one that does
// not, or a native program, never pays it. The real job runs with this program in the background,
// so that no whole-process figure depends on whether the program before it left the desktop up.
//
//   desktop_session      runs until the prefix's server is ended

#include <windows.h>

int main() {
    if (!GetDesktopWindow()) return 1;
    Sleep(INFINITE);
}
