#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "StateReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// The reverb runs at these sample rates: below them its shortest delay lines would have no length,
// above them the longest would overflow their size.
constexpr double lowestSampleRate = 8000.0;
constexpr double highestSampleRate = 768000.0;

// Switching bypass or ending a tail fades over 15 ms.
constexpr double fadeSeconds = 0.015;

// An input sample beyond this (600 dB over full scale) is no signal. Below it the reverb cannot
// overflow: its combs hold at most 1.5 times the input (feedback below 1 while input comes in),
// eight of them and four all-passes (3 times each) at most 972 times, and the output gains at most
// 4.5 of that plus 2 of the dry signal: under 4.4e33. So checking the input is enough to keep
// every sample that leaves the plug-in finite. NaN and infinity lie beyond the limit too.
constexpr float largestInput = 1.0e30f;

std::uint32_t bitsOf (float sample)
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &sample, sizeof bits);
    return bits;
}

// Reads every sample of the block once as an integer and ORs together what `look` makes of it: a
// pass the compiler vectorises, with no branch per sample.
template <typename Look>
std::uint32_t orOfSamples (const juce::AudioBuffer<float>& buffer, Look look)
{
    std::uint32_t found = 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* samples = buffer.getReadPointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            found |= look (bitsOf (samples[i]));
    }
    return found;
}

// The time juce::Reverb's slowest comb needs to fall by 60 dB at this TIME.
double decaySeconds (float time)
{
    // juce::Reverb feeds each comb back with 0.7 + 0.28 * room size. Its damping filter passes
    // low frequencies at full gain, so the longest comb (1617 + 23 samples at 44.1 kHz, scaled
    // with the rate) decays slowest: the tail lasts as many of its round trips as that feedback
    // needs to fall by 60 dB.
    const auto feedback = 0.7 + 0.28 * static_cast<double> (time) * 0.01;
    const auto roundTrips = std::log (0.001) / std::log (feedback);
    return roundTrips * (1617.0 + 23.0) / 44100.0;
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
    timeParameter = parameterOf<juce::AudioParameterFloat> (apvts, "TIME");
    dampingParameter = parameterOf<juce::AudioParameterFloat> (apvts, "DAMPING");
    spaceParameter = parameterOf<juce::AudioParameterFloat> (apvts, "SPACE");
    mixParameter = parameterOf<juce::AudioParameterFloat> (apvts, "MIX");
    loopParameter = parameterOf<juce::AudioParameterBool> (apvts, "LOOP");
    fadeLength = juce::roundToInt (sampleRate * fadeSeconds);
}

PluginProcessor::~PluginProcessor() = default;

const juce::String PluginProcessor::getName() const { return "Ossel"; }

void PluginProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRateSupported = newSampleRate >= lowestSampleRate && newSampleRate <= highestSampleRate;
    if (sampleRateSupported)
    {
        sampleRate = newSampleRate;
        reverb.setSampleRate (sampleRate);
        fadeLength = juce::roundToInt (sampleRate * fadeSeconds);
    }
    startAfresh();
}

void PluginProcessor::releaseResources() {}

// A stop of the host's processing, a deactivation or a reset: no earlier sound may come back.
void PluginProcessor::reset() { startAfresh(); }

void PluginProcessor::startAfresh()
{
    clearReverb();
    silentSamples = 0;
    startingAfresh = true;
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void PluginProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    const juce::ScopedNoDenormals noDenormals;
    handReverbTheSettings();

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    if ((numChannels != 1 && numChannels != 2) || numSamples == 0)
        return;

    // Every magnitude ORed together (zero for digital silence), with the sign bit, which no
    // magnitude has, marking one beyond the limit. As integers, NaN and infinity lie beyond every
    // finite value.
    constexpr std::uint32_t magnitude = 0x7fffffff, beyondLimit = 0x80000000;
    const auto limit = bitsOf (largestInput);
    const auto input = orOfSamples (buffer,
                                    [limit] (std::uint32_t bits)
                                    {
                                        const auto m = bits & magnitude;
                                        return m | (m > limit ? beyondLimit : 0u);
                                    });
    if ((input & beyondLimit) != 0)
    {
        // Such a sample would stay in the reverb's feedback for good: drop the block, start over.
        buffer.clear();
        clearReverb();
        silentSamples = 0;
        return;
    }

    const auto wasSilent = tailIsOver();
    silentSamples = input == 0 ? std::min (silentSamples + numSamples,
                                           std::numeric_limits<juce::int64>::max() / 2)
                               : 0;

    // Bypassed, the reverb keeps running on the input, so that switching back finds it where it
    // would have been: nothing older than the input comes back.
    const auto reverbRuns = sampleRateSupported && ! tailIsOver();
    const auto target = reverbRuns && ! bypassed ? fadeLength : 0;
    // After silence the reverb is empty and the output was silent: sound starts as from scratch.
    if (startingAfresh || (target > 0 && wetness == 0 && wasSilent))
        wetness = target;
    startingAfresh = false;

    if (wetness == fadeLength && target == fadeLength)
        runReverb (buffer, 0, numSamples);
    else if (wetness > 0 || reverbRuns)
        crossfade (buffer, target);
    else if (! reverbEmpty)
        clearReverb(); // The input passes as it is; what little the reverb held is dropped once.
}

void PluginProcessor::handReverbTheSettings()
{
    constexpr auto scale = 0.01f;
    const auto mix = mixParameter->get() * scale;
    reverbParameters.roomSize = timeParameter->get() * scale;
    reverbParameters.damping = dampingParameter->get() * scale;
    reverbParameters.wetLevel = mix;
    reverbParameters.dryLevel = 1.0f - mix;
    reverbParameters.width = spaceParameter->get() * scale;
    reverbParameters.freezeMode = loopParameter->get() ? 1.0f : 0.0f;
    reverb.setParameters (reverbParameters);
}

void PluginProcessor::runReverb (juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    reverbEmpty = false;
    if (buffer.getNumChannels() == 2)
        reverb.processStereo (buffer.getWritePointer (0, start), buffer.getWritePointer (1, start),
                              numSamples);
    else
        reverb.processMono (buffer.getWritePointer (0, start), numSamples);
}

void PluginProcessor::crossfade (juce::AudioBuffer<float>& buffer, int target)
{
    const auto numChannels = buffer.getNumChannels();
    auto* const* out = buffer.getArrayOfWritePointers();
    for (int start = 0; start < buffer.getNumSamples(); start += fadePiece)
    {
        const auto count = std::min (fadePiece, buffer.getNumSamples() - start);
        for (int c = 0; c < numChannels; ++c)
            std::copy_n (out[c] + start, count, dryPiece[static_cast<size_t> (c)].data());
        runReverb (buffer, start, count);

        for (int i = 0; i < count; ++i)
        {
            if (wetness != target)
                wetness += wetness < target ? 1 : -1;
            if (wetness == fadeLength)
                continue;

            // A raised cosine: the gain has no corner where the fade starts or ends. Bypassed, the
            // input as it is.
            const auto gain = wetness == 0
                                  ? 0.0f
                                  : 0.5f
                                        - 0.5f
                                              * std::cos (juce::MathConstants<float>::pi
                                                          * static_cast<float> (wetness)
                                                          / static_cast<float> (fadeLength));
            for (int c = 0; c < numChannels; ++c)
            {
                const auto dry = dryPiece[static_cast<size_t> (c)][static_cast<size_t> (i)];
                auto& sample = out[c][start + i];
                sample = wetness == 0 ? dry : dry + gain * (sample - dry);
            }
        }
    }
}

void PluginProcessor::clearReverb()
{
    reverb.reset();
    reverbEmpty = true;
}

bool PluginProcessor::tailIsOver() const
{
    // While sound comes in, the tail's length is not worked out at all.
    return silentSamples > 0 && ! loopParameter->get()
           && static_cast<double> (silentSamples)
                  > decaySeconds (timeParameter->get()) * sampleRate;
}

double PluginProcessor::getTailLengthSeconds() const
{
    // A frozen reverb rings for as long as LOOP stays on.
    if (loopParameter->get())
        return std::numeric_limits<double>::infinity();
    return decaySeconds (timeParameter->get());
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
