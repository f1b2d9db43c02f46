#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <algorithm>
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
    const juce::NormalisableRange<float> range{ 0.0f, 100.0f, 0.01f, 1.0f };
    const auto attributes =
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (percentText);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto* id : { "TIME", "DAMPING", "SPACE", "MIX" })
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{ id, 1 }, id,
                                                                 range, 50.0f, attributes));
    layout.add (
        std::make_unique<juce::AudioParameterBool> (juce::ParameterID{ "LOOP", 1 }, "LOOP", false));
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

void PluginProcessor::prepareToPlay (double sampleRate, int) { reverb.setSampleRate (sampleRate); }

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
}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

namespace ossel
{
namespace
{
// Deeper trees than this are no state of ours, and JUCE handles trees recursively.
constexpr int maxDepth = 64;

class StateReader
{
public:
    StateReader (const void* data, size_t size)
        : input (data, size, false)
        , paddingLeft (4096 + static_cast<juce::int64> (size))
    {
    }

    juce::ValueTree readTree (int depth)
    {
        const auto type = input.readString();
        if (type.isEmpty() || depth > maxDepth)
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
            if (name.isNotEmpty())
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

private:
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

    juce::var readValue (int depth)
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
            block.setSize (static_cast<size_t> (
                input.read (block.getData(), static_cast<int> (block.getSize()))));
            return block;
        }
        case arrayMarker:
        {
            juce::Array<juce::var> elements;
            if (depth >= maxDepth)
                return elements;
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

    juce::MemoryInputStream input;
    juce::int64 paddingLeft;
};
} // namespace

juce::ValueTree readStateTree (const void* data, size_t sizeInBytes)
{
    if (data == nullptr || sizeInBytes == 0)
        return {};
    return StateReader (data, sizeInBytes).readTree (0);
}
} // namespace ossel

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new PluginProcessor(); }
