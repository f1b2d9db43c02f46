#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

// Writes the binary tree format byte by byte, independently of JUCE's writer, so that tests can
// state exactly which bytes a save must produce and craft damaged ones.
class StateBytes
{
public:
    StateBytes& raw (std::initializer_list<int> bytes)
    {
        for (auto b : bytes)
            data.push_back (static_cast<std::uint8_t> (b));
        return *this;
    }

    // A zero-terminated name or type.
    StateBytes& name (const char* text)
    {
        data.insert (data.end(), text, text + std::strlen (text) + 1);
        return *this;
    }

    // Head byte: number of magnitude bytes, top bit for negative; then the magnitude, low first.
    StateBytes& count (long long value)
    {
        auto magnitude = static_cast<unsigned long long> (value < 0 ? -value : value);
        std::vector<std::uint8_t> bytes;
        while (magnitude > 0)
        {
            bytes.push_back (static_cast<std::uint8_t> (magnitude));
            magnitude >>= 8;
        }
        data.push_back (static_cast<std::uint8_t> (bytes.size() | (value < 0 ? 0x80u : 0u)));
        data.insert (data.end(), bytes.begin(), bytes.end());
        return *this;
    }

    StateBytes& doubleValue (double value)
    {
        count (9).raw ({ 4 });
        std::uint8_t bytes[8];
        std::memcpy (bytes, &value, 8);
        data.insert (data.end(), bytes, bytes + 8);
        return *this;
    }

    StateBytes& stringValue (const char* text)
    {
        count (static_cast<long long> (std::strlen (text)) + 2).raw ({ 5 });
        return name (text);
    }

    // One parameter's child: "PARAM" with "id" and "value", no children.
    StateBytes& param (const char* id, double value)
    {
        return name ("PARAM")
            .count (2)
            .name ("id")
            .stringValue (id)
            .name ("value")
            .doubleValue (value)
            .count (0);
    }

    // What a freshly made processor saves: its five parameters at their defaults, by ID.
    static std::vector<std::uint8_t> freshState()
    {
        return StateBytes()
            .name ("Parameters")
            .count (0)
            .count (5)
            .param ("DAMPING", 50)
            .param ("LOOP", 0)
            .param ("MIX", 50)
            .param ("SPACE", 50)
            .param ("TIME", 50)
            .data;
    }

    StateBytes& append (const StateBytes& other)
    {
        data.insert (data.end(), other.data.begin(), other.data.end());
        return *this;
    }

    std::vector<std::uint8_t> data;
};
