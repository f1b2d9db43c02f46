#include "PluginProcessor.h"
#include "ParameterIds.h"
#include "PluginEditor.h"
#include "StateReader.h"

#include <algorithm>
#include <cmath>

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
    const juce::NormalisableRange<float> range{ 0.0f, 100.0f, 0.01f, 1.0f };
    const auto attributes =
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (percentText);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto* id :
         { ParameterIds::time, ParameterIds::damping, ParameterIds::space, ParameterIds::mix })
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{ id, 1 }, id,
                                                                 range, 50.0f, attributes));
    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID{ ParameterIds::loop, 1 }, ParameterIds::loop, false));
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
    // The editor's controls record their gestures in undoManager themselves: handed to apvts,
    // it would also record, on the framework's timer, whatever changed since the last copy
    // (host automation included), merging and losing steps.
    , apvts (*this, nullptr, "Parameters", createParameterLayout())
{
    timeParameter = parameterOf<juce::AudioParameterFloat> (apvts, ParameterIds::time);
    dampingParameter = parameterOf<juce::AudioParameterFloat> (apvts, ParameterIds::damping);
    spaceParameter = parameterOf<juce::AudioParameterFloat> (apvts, ParameterIds::space);
    mixParameter = parameterOf<juce::AudioParameterFloat> (apvts, ParameterIds::mix);
    loopParameter = parameterOf<juce::AudioParameterBool> (apvts, ParameterIds::loop);
}

PluginProcessor::~PluginProcessor() = default;

const juce::String PluginProcessor::getName() const { return "Ossel"; }

void PluginProcessor::prepareToPlay (double sampleRate, int) { reverbUnit.prepare (sampleRate); }

void PluginProcessor::releaseResources() {}

// A stop of the host's processing, a deactivation or a reset: no earlier sound may come back.
void PluginProcessor::reset() { reverbUnit.reset(); }

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    reverbUnit.process (buffer, settings(), false);
}

// Bypassed, the reverb keeps running on the input, so that switching back finds it where it
// would have been: nothing older than the input comes back.
void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    reverbUnit.process (buffer, settings(), true);
}

ReverbUnit::Settings PluginProcessor::settings() const
{
    return { timeParameter->get(), dampingParameter->get(), spaceParameter->get(),
             mixParameter->get(), loopParameter->get() };
}

double PluginProcessor::getTailLengthSeconds() const
{
    return ReverbUnit::tailSeconds (settings());
}

bool PluginProcessor::acceptsMidi() const { return false; }
bool PluginProcessor::producesMidi() const { return false; }
bool PluginProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* PluginProcessor::createEditor() { return new PluginEditor (*this); }
bool PluginProcessor::hasEditor() const { return true; }

int PluginProcessor::getNumPrograms() { return 1; }
int PluginProcessor::getCurrentProgram() { return 0; }
void PluginProcessor::setCurrentProgram (int) {}
// Hosts list the one program by name (the VST3 validator wants one); nothing saves it.
const juce::String PluginProcessor::getProgramName (int) { return "Default"; }
void PluginProcessor::changeProgramName (int, const juce::String&) {}

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState first copies values the framework's timer has not yet written into the tree, so
    // a save straight after a change keeps it.
    juce::MemoryOutputStream stream (destData, true);
    apvts.copyState().writeToStream (stream);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto tree = ossel::readStateTree (data, static_cast<size_t> (juce::jmax (0, sizeInBytes)));
    if (! tree.isValid())
        return;

    // NaN would pass the range's clamping and reach the reverb: such a value counts as missing,
    // so the parameter takes its default.
    for (auto child : tree)
        if (apvts.getParameter (child.getProperty ("id").toString()) != nullptr
            && std::isnan (static_cast<double> (child.getProperty ("value"))))
            child.removeProperty ("value", nullptr);

    // A parameter that the state does not name keeps its value. The framework would append a
    // child without a value for it, which its own listener reads as the default: append it here,
    // holding the current value, in the framework's order (by ID).
    std::vector<juce::RangedAudioParameter*> byId;
    for (auto* parameter : getParameters())
        byId.push_back (static_cast<juce::RangedAudioParameter*> (parameter));
    std::sort (byId.begin(), byId.end(),
               [] (auto* a, auto* b) { return a->getParameterID() < b->getParameterID(); });
    for (auto* parameter : byId)
        if (! tree.getChildWithProperty ("id", parameter->getParameterID()).isValid())
            tree.appendChild (
                juce::ValueTree (
                    "PARAM", { { "id", parameter->getParameterID() },
                               { "value", parameter->convertFrom0to1 (parameter->getValue()) } }),
                nullptr);

    apvts.replaceState (tree);
    undoManager.clearUndoHistory();
}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new PluginProcessor(); }
