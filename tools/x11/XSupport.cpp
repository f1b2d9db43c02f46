#include "XSupport.h"

#include <X11/Xlib.h>

void prepareXForJuce()
{
    XInitThreads();
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}
