// Feeds arbitrary bytes to the processor's state restore, then saves, as a host would after
// loading a damaged project.
#include "PluginProcessor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Made once and never destroyed: libFuzzer leaves through exit(), after which JUCE's own
    // shutdown would run in the wrong order.
    static const auto* const juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    static auto* const processor = new PluginProcessor();
    juce::ignoreUnused (juceInitialiser);

    processor->setStateInformation (data, static_cast<int> (size));
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    return 0;
}
