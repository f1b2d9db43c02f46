#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>
#include <limits>

namespace
{
juce::String percentText (float value, int)
{
    const auto twoPlaces = std::round (value * 100.0f) / 100.0f;
    if (twoPlaces < 10.0f)
        return juce::String (twoPlaces, 2) + " %";

    const auto onePlace = std::round (value * 10.0f) / 10.0f;
    if (onePlace < 100.0f)
        return juce::String (onePlace, 1) + " %";

    return juce::String (static_cast<juce::int64> (std::round (value))) + " %";
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    const juce::NormalisableRange<float> range { 0.0f, 100.0f, 0.01f, 1.0f };
    const auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction (percentText);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto* id : { "TIME", "DAMPING", "SPACE", "MIX" })
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id, range,
                                                                 50.0f, attributes));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "LOOP", 1 }, "LOOP", false));
    return layout;
}

template <typename ParameterType>
ParameterType* parameterOf (juce::AudioProcessorValueTreeState& apvts, const char* id)
{
    return dynamic_cast<ParameterType*> (apvts.getParameter (id));
}
} // namespace

PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, &undoManager, "Parameters", createParameterLayout())
{
    timeParameter = parameterOf<juce::AudioParameterFloat> (apvts, "TIME");
    dampingParameter = parameterOf<juce::AudioParameterFloat> (apvts, "DAMPING");
    spaceParameter = parameterOf<juce::AudioParameterFloat> (apvts, "SPACE");
    mixParameter = parameterOf<juce::AudioParameterFloat> (apvts, "MIX");
    loopParameter = parameterOf<juce::AudioParameterBool> (apvts, "LOOP");
}

PluginProcessor::~PluginProcessor() = default;

const juce::String PluginProcessor::getName() const { return "Ossel"; }

void PluginProcessor::prepareToPlay (double sampleRate, int)
{
    reverb.setSampleRate (sampleRate);
}

void PluginProcessor::releaseResources() {}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    constexpr auto scale = 0.01f;
    const auto mix = mixParameter->get() * scale;
    reverbParameters.roomSize = timeParameter->get() * scale;
    reverbParameters.damping = dampingParameter->get() * scale;
    reverbParameters.wetLevel = mix;
    reverbParameters.dryLevel = 1.0f - mix;
    reverbParameters.width = spaceParameter->get() * scale;
    reverbParameters.freezeMode = loopParameter->get() ? 1.0f : 0.0f;
    reverb.setParameters (reverbParameters);

    const auto numSamples = buffer.getNumSamples();
    switch (buffer.getNumChannels())
    {
    case 2:
        reverb.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples);
        break;
    case 1:
        reverb.processMono (buffer.getWritePointer (0), numSamples);
        break;
    default:
        break;
    }
}

double PluginProcessor::getTailLengthSeconds() const
{
    // A frozen reverb rings for as long as LOOP stays on.
    if (loopParameter->get())
        return std::numeric_limits<double>::infinity();

    // juce::Reverb feeds each comb back with 0.7 + 0.28 * room size. Its damping filter passes
    // low frequencies at full gain, so the longest comb (1617 + 23 samples at 44.1 kHz, scaled
    // with the rate) decays slowest: the tail lasts as many of its round trips as that feedback
    // needs to fall by 60 dB.
    const auto feedback = 0.7 + 0.28 * static_cast<double> (timeParameter->get()) * 0.01;
    const auto roundTrips = std::log (0.001) / std::log (feedback);
    return roundTrips * (1617.0 + 23.0) / 44100.0;
}

bool PluginProcessor::acceptsMidi() const { return false; }
bool PluginProcessor::producesMidi() const { return false; }
bool PluginProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* PluginProcessor::createEditor() { return new PluginEditor (*this); }
bool PluginProcessor::hasEditor() const { return true; }

int PluginProcessor::getNumPrograms() { return 1; }
int PluginProcessor::getCurrentProgram() { return 0; }
void PluginProcessor::setCurrentProgram (int) {}
const juce::String PluginProcessor::getProgramName (int) { return {}; }
void PluginProcessor::changeProgramName (int, const juce::String&) {}

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream stream (destData, true);
    apvts.state.writeToStream (stream);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto tree = juce::ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));
    if (tree.isValid())
        apvts.replaceState (tree);
}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new PluginProcessor(); }
