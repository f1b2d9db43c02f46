#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace ossel
{
// The standalone app reads its settings file (the device setup and the last state) with the
// framework's parsers at every start. Those trust the file: deep nesting overflows the stack, and
// many entries, long escaped texts or long channel lists take minutes. The guard looks at the file
// first, within fixed bounds far above what the app writes (about 1 KB), and moves a file it cannot
// use aside, so that the app starts from defaults and the file is kept.
class SettingsGuard
{
public:
    // Why the file cannot be used; empty when it can (a missing file can: it is a first start).
    static juce::String problemWith (const juce::File& file);
};

// Moves an unusable settings file aside, to the same name with ".bad" added (".bad.1" and on when
// that name is taken: nothing is replaced or deleted), and says so on standard error. When it
// cannot be moved, the options are pointed at a fresh private folder of their own, so that the
// framework never reads it. The app's patched start calls it.
void protectSettingsFile (juce::PropertiesFile::Options& options);
} // namespace ossel
