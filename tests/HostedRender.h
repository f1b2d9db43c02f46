#pragma once

// Rendering a signal through a plug-in in host-sized blocks, with automation at block starts; and
// the reference every other format must match sample for sample: the built VST3 module, hosted
// through JUCE as a DAW hosts it.
#include "PluginLoader.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace ossel::test
{
// A parameter value in its own units (TIME 0-100, LOOP 0 or 1), or the host's bypass ("BYPASS",
// 1 for on), applied before the given block.
struct Automation
{
    int block;
    const char* id;
    float value;
};

using ProcessBlock = std::function<void (const float* const* in, float* const* out, int n)>;
using ApplyAutomation = std::function<void (const Automation&)>;

inline Audio renderInBlocks (const Audio& input, int blockSize,
                             const std::vector<Automation>& automation,
                             const ApplyAutomation& apply, const ProcessBlock& process)
{
    Audio output (2, input.getNumSamples());
    output.clear();
    for (int start = 0, block = 0; start < input.getNumSamples(); start += blockSize, ++block)
    {
        for (const auto& a : automation)
            if (a.block == block)
                apply (a);
        const auto n = std::min (blockSize, input.getNumSamples() - start);
        const float* in[] = { input.getReadPointer (0, start), input.getReadPointer (1, start) };
        float* out[] = { output.getWritePointer (0, start), output.getWritePointer (1, start) };
        process (in, out, n);
    }
    return output;
}

// The build folder's bundle, unless the test of an unpacked package names its own.
inline juce::File vst3Bundle()
{
    const auto* other = std::getenv ("OSSEL_TEST_VST3_BUNDLE");
    return juce::File (other != nullptr ? other : OSSEL_BUNDLE);
}

// Sets the parameter in its own units, or the host's bypass, on a plug-in JUCE hosts.
inline void applyTo (juce::AudioPluginInstance& plugin, const Automation& a)
{
    if (juce::String (a.id) == "BYPASS")
    {
        plugin.getBypassParameter()->setValue (a.value);
        return;
    }
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == a.id)
            p->setValue (a.value / (juce::String (a.id) == "LOOP" ? 1.0f : 100.0f));
}

inline Audio renderVst3 (const Audio& input, int blockSize,
                         const std::vector<Automation>& automation)
{
    juce::String error;
    auto plugin = ossel::loadVst3 (vst3Bundle(), 48000.0, blockSize, error);
    if (plugin == nullptr)
    {
        ADD_FAILURE() << error;
        return {};
    }
    plugin->prepareToPlay (48000.0, blockSize);

    const auto apply = [&] (const Automation& a) { applyTo (*plugin, a); };

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto process = [&] (const float* const* in, float* const* out, int n)
    {
        block.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, in[c], n);
        plugin->processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            std::copy_n (block.getReadPointer (c), n, out[c]);
    };
    auto output = renderInBlocks (input, blockSize, automation, apply, process);
    plugin->releaseResources();
    return output;
}
} // namespace ossel::test
