// Feeds arbitrary bytes to the processor's state restore, then saves, as a host would after
// loading a damaged project.
#include "PluginProcessor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    static PluginProcessor processor;

    processor.setStateInformation (data, static_cast<int> (size));
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    return 0;
}
