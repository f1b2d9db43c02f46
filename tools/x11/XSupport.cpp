/*
 * Sets up Xlib so JUCE can run in a console program, and opens a bare top-level X window for a
 * plug-in's UI to open inside.
 */
#include "XSupport.h"

#include <X11/Xlib.h>

void prepareXForJuce()
{
    // XInitThreads only takes effect as the first Xlib call, so this must run before JUCE opens a
    // display.
    XInitThreads();
    // Returning 0 ignores each X error instead of Xlib's default handler, which exits.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

unsigned long createHostWindow (int width, int height)
{
    // The display stays open for the window's sake until the program ends.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 0;
    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0,
                                             static_cast<unsigned> (width),
                                             static_cast<unsigned> (height), 0, 0, 0);
    XMapWindow (display, window);
    XFlush (display);
    return window;
}
