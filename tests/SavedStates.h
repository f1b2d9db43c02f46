#pragma once

// The states that earlier releases saved, kept as files in tests/saved-states: every release's
// build must read each of them to the values it was saved with, and save it again byte for byte.
// A file is named after the release that wrote it, the case below and the form it was stored in:
// "1.0.0-loop-on.vst3" (the VST3 chunk as a host stores it, with JUCE's trailer), ".lv2" (the LV2
// state string), ".state" (the app's state file).
//
// Running a test binary with OSSEL_WRITE_SAVED_STATES=<release> writes the files that release is
// still missing, with the current build: done once per release, then committed.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace ossel::test
{
struct SavedStateCase
{
    const char* name;
    // What a host set before saving, normalised as hosts send it (LOOP: 0 or 1) ...
    double set[5];
    // ... and what the saved state restores, in the parameters' own units.
    double time, damping, space, mix;
    bool loop, bypass;
};

// Parameters in the order of set[]: TIME, DAMPING, SPACE, MIX, LOOP.
inline const char* const savedStateParameters[] = { "TIME", "DAMPING", "SPACE", "MIX", "LOOP" };

inline const SavedStateCase savedStateCases[] = {
    { "defaults", { 0.5, 0.5, 0.5, 0.5, 0 }, 50, 50, 50, 50, false, false },
    { "loop-on", { 0.5, 0.5, 0.5, 0.5, 1 }, 50, 50, 50, 50, true, false },
    { "all-zero", { 0, 0, 0, 0, 0 }, 0, 0, 0, 0, false, false },
    { "all-full", { 1, 1, 1, 1, 1 }, 100, 100, 100, 100, true, false },
    // Host values between the 0.01 steps are held to the nearer step.
    { "between-steps",
      { 0.123456, 0.876543, 0.00506, 0.999949, 0 },
      12.35,
      87.65,
      0.51,
      99.99,
      false,
      false },
    { "bypassed", { 0.85, 0.1, 1, 0.3, 0 }, 85, 10, 100, 30, false, true },
};

inline juce::File savedStatesFolder() { return juce::File (OSSEL_SAVED_STATES); }

inline const SavedStateCase* savedStateCase (const juce::String& name)
{
    for (const auto& c : savedStateCases)
        if (name == c.name)
            return &c;
    return nullptr;
}

// Every saved file of one form, with the case its name gives.
struct SavedStateFile
{
    juce::File file;
    const SavedStateCase* savedCase;
};

inline std::vector<SavedStateFile> savedStateFiles (const char* extension)
{
    std::vector<SavedStateFile> files;
    for (const auto& file : savedStatesFolder().findChildFiles (juce::File::findFiles, false,
                                                                juce::String ("*") + extension))
    {
        // "<release>-<case>": the release is the name up to its first '-'.
        const auto caseName =
            file.getFileNameWithoutExtension().fromFirstOccurrenceOf ("-", false, false);
        files.push_back ({ file, savedStateCase (caseName) });
    }
    return files;
}

// Every case has a file of this form from the first release on.
inline void expectEveryCaseSaved (const char* extension)
{
    for (const auto& c : savedStateCases)
        EXPECT_TRUE (savedStatesFolder()
                         .getChildFile (juce::String ("1.0.0-") + c.name + extension)
                         .existsAsFile())
            << c.name << extension;
}

// The release to write missing files for, or empty when the tests only read.
inline juce::String savedStatesRelease()
{
    const auto* release = std::getenv ("OSSEL_WRITE_SAVED_STATES");
    return release != nullptr ? juce::String (release) : juce::String();
}

// Writes, for each case the release lacks, what save() gives after the case's values were set.
template <typename Save> void writeMissingSavedStates (const char* extension, Save&& save)
{
    const auto release = savedStatesRelease();
    if (release.isEmpty())
        return;
    for (const auto& c : savedStateCases)
    {
        const auto file = savedStatesFolder().getChildFile (release + "-" + c.name + extension);
        if (file.existsAsFile())
            continue;
        const juce::MemoryBlock block = save (c);
        ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
    }
}
} // namespace ossel::test
