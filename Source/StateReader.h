#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace ossel
{
// Reads a juce::ValueTree binary stream exactly as juce::ValueTree::readFromData does, but never
// trusts the counts and sizes in the data: work, memory and nesting depth stay bounded by the
// bytes themselves, whatever a damaged or hostile project file holds.
class StateReader
{
public:
    StateReader (const void* data, size_t size);

    juce::ValueTree readTree (int depth);
    // More trees or properties than any state of ours holds: nothing read counts.
    bool isUnreadable() const;

private:
    juce::var readValue (int depth);

    juce::MemoryInputStream input;
    juce::int64 paddingLeft;
    int treesLeft, propertiesLeft;
};

// The whole stream as one tree (invalid when there is none). The plug-in's VST3 wrapper reads its
// private trailer with it too.
juce::ValueTree readStateTree (const void* data, size_t sizeInBytes);
} // namespace ossel
