#include "StateReader.h"

#include <algorithm>

namespace ossel
{
namespace
{
// Deeper trees than this are no state of ours, and JUCE handles trees recursively.
constexpr int maxDepth = 64;

// A state of ours holds six trees and eleven properties. JUCE keeps every type and property name
// in one sorted pool and finds a tree's properties one by one, so each new name costs as much as
// all the names before it: data with more trees or properties than these is unreadable, which
// keeps the work linear in its bytes.
constexpr int maxTrees = 4096;
constexpr int maxProperties = 4096;

enum Marker
{
    intMarker = 1,
    trueMarker = 2,
    falseMarker = 3,
    doubleMarker = 4,
    stringMarker = 5,
    int64Marker = 6,
    arrayMarker = 7,
    binaryMarker = 8
};
} // namespace

StateReader::StateReader (const void* data, size_t size)
    : input (data, size, false)
    , paddingLeft (4096 + static_cast<juce::int64> (size))
    , treesLeft (maxTrees)
    , propertiesLeft (maxProperties)
{
}

bool StateReader::isUnreadable() const { return treesLeft < 0 || propertiesLeft < 0; }

juce::ValueTree StateReader::readTree (int depth)
{
    const auto type = input.readString();
    if (type.isEmpty() || depth > maxDepth || --treesLeft < 0)
        return {};

    juce::ValueTree tree (type);
    const auto numProperties = input.readCompressedInt();
    if (numProperties < 0)
        return tree;

    // Once the bytes are used up, every further property would read as an empty name and be
    // skipped: stop instead of counting to what the data claims.
    for (int i = 0; i < numProperties && ! input.isExhausted(); ++i)
    {
        const auto name = input.readString();
        if (name.isEmpty())
            continue;
        if (--propertiesLeft < 0)
            return {};
        tree.setProperty (name, readValue (depth), nullptr);
    }

    // No storage is reserved for the claimed count: every child takes bytes of its own.
    const auto numChildren = input.readCompressedInt();
    for (int i = 0; i < numChildren; ++i)
    {
        auto child = readTree (depth + 1);
        if (! child.isValid())
            break;
        tree.appendChild (child, nullptr);
    }
    return tree;
}

juce::var StateReader::readValue (int depth)
{
    const auto numBytes = input.readCompressedInt();
    if (numBytes <= 0)
        return {};

    switch (input.readByte())
    {
    case intMarker:
        return input.readInt();
    case int64Marker:
        return input.readInt64();
    case trueMarker:
        return true;
    case falseMarker:
        return false;
    case doubleMarker:
        return input.readDouble();
    case stringMarker:
    {
        juce::MemoryOutputStream text;
        text.writeFromInputStream (input, numBytes - 1);
        return text.toUTF8();
    }
    case binaryMarker:
    {
        // Never more than the bytes that are there, whatever size the record claims.
        const auto available = static_cast<size_t> (input.getNumBytesRemaining());
        juce::MemoryBlock block (std::min (static_cast<size_t> (numBytes - 1), available));
        block.setSize (
            static_cast<size_t> (input.read (block.getData(), static_cast<int> (block.getSize()))));
        return block;
    }
    case arrayMarker:
    {
        juce::Array<juce::var> elements;
        // Nested too deeply to be ours: what the record holds is passed over whole, so that what
        // follows it is read from where it starts.
        if (depth >= maxDepth)
        {
            input.skipNextBytes (numBytes - 1);
            return elements;
        }
        // Past the end of the data every element reads as void; the framework pads an array
        // cut short with them, up to any count. Do the same within a budget.
        for (int i = input.readCompressedInt(); --i >= 0;)
        {
            if (input.isExhausted() && --paddingLeft < 0)
                break;
            elements.add (readValue (depth + 1));
        }
        return elements;
    }
    default:
        input.skipNextBytes (numBytes - 1);
        return {};
    }
}

juce::ValueTree readStateTree (const void* data, size_t sizeInBytes)
{
    if (data == nullptr || sizeInBytes == 0)
        return {};
    StateReader reader (data, sizeInBytes);
    auto tree = reader.readTree (0);
    return reader.isUnreadable() ? juce::ValueTree() : tree;
}
} // namespace ossel
