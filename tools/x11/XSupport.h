#pragma once

// A console program is no JUCE app: before JUCE opens a window on the X display, X must be made
// thread-safe, and X errors (Xvfb runs no window manager) must not end the program. X's own
// header stays in the implementation: its macros clash with everything else.
void prepareXForJuce();

// A plain top-level window on the default display, for a plug-in's UI to open inside as it
// does in a host's window; its X ID, or 0 without a display.
unsigned long createHostWindow (int width, int height);

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Delivers the messages waiting on the message thread's queue. The plug-in's own JUCE is built
// without modal loops (no runDispatchLoopUntil), as a plug-in should be.
inline void runPendingMessages()
{
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
