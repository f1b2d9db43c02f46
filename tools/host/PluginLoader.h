#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ossel
{
// Loads the first plug-in of a VST3 bundle the way a DAW does, through JUCE's VST3 hosting.
// Returns null and sets errorMessage when the path is not a loadable VST3 bundle.
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate,
                                                     int blockSize, juce::String& errorMessage);
} // namespace ossel
