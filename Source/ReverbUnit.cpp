#include "ReverbUnit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
// The reverb runs at these sample rates: below them its shortest delay lines would have no length,
// above them the longest would overflow their size.
constexpr double lowestSampleRate = 8000.0;
constexpr double highestSampleRate = 768000.0;

// Switching bypass or closing the gate fades over 15 ms.
constexpr double fadeSeconds = 0.015;

// juce::Reverb glides its gains, damping and feedback to new settings over 10 ms.
constexpr double reverbSmoothingSeconds = 0.01;

// The gate closes once the input has been silent and the tail below the floor for this long:
// longer than a sound needs to pass through the reverb's longest comb and its all-passes, so
// nothing the reverb holds has gone unheard.
constexpr double gateHoldSeconds = 0.1;

// The loudest the tail may still be when the gate removes it, at the reverb's full wet gain (MIX
// 100): -96.5 dBFS, below the 16-bit floor. The reverb's own residue, which never decays, lies
// near -99.5 dBFS there.
constexpr float gateFloor = 1.5e-5f;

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

int movedTowards (int value, int target, int steps)
{
    return value < target ? std::min (target, value + steps) : std::max (target, value - steps);
}
} // namespace

ReverbUnit::ReverbUnit (bool withSilenceGate)
    : gated (withSilenceGate)
{
    fadeLength = juce::roundToInt (sampleRate * fadeSeconds);
}

void ReverbUnit::prepare (double newSampleRate)
{
    sampleRateSupported = newSampleRate >= lowestSampleRate && newSampleRate <= highestSampleRate;
    if (sampleRateSupported)
    {
        sampleRate = newSampleRate;
        reverb.setSampleRate (sampleRate);
        fadeLength = juce::roundToInt (sampleRate * fadeSeconds);
    }
    reset();
}

void ReverbUnit::reset() { startingAfresh = true; }

void ReverbUnit::process (juce::AudioBuffer<float>& buffer, const Settings& settings, bool bypassed)
{
    const juce::ScopedNoDenormals noDenormals;
    handOver (settings);

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    if ((numChannels != 1 && numChannels != 2) || numSamples == 0)
        return;

    const auto inputSilent = replaceNoSignal (buffer) == 0;
    if (! sampleRateSupported)
        return;

    const auto target = bypassed ? 0 : fadeLength;
    if (startingAfresh.exchange (false))
    {
        // The reverb starts at the settings just handed over, with nothing to glide from, and
        // empty. Its delay lines keep their size: nothing is allocated.
        reverb.setSampleRate (sampleRate);
        settlingSamples = 0;
        lowestWetLevel = reverbParameters.wetLevel;
        lowestWidth = reverbParameters.width;
        wetness = target;
        idle = gated;
        quietSamples = 0;
        gateOpening = fadeLength;
    }

    if (idle && inputSilent)
    {
        // Nothing to hear. The reverb's smoothing and the bypass fade move on as they would if it
        // ran, so that sound arriving later meets them where a running reverb would have them:
        // while its settings glide, the empty reverb runs on the silence, which it leaves silent.
        if (settlingSamples > 0)
            runReverb (buffer, 0, numSamples, false);
        wetness = movedTowards (wetness, target, numSamples);
        settlingSamples = std::max (0, settlingSamples - numSamples);
        return;
    }
    idle = false;

    const auto measure = gated && inputSilent;
    const auto reverbPeak = wetness == fadeLength && target == fadeLength
                                ? runReverb (buffer, 0, numSamples, measure)
                                : crossfade (buffer, target, measure);
    settlingSamples = std::max (0, settlingSamples - numSamples);

    if (gated)
        updateGate (buffer, inputSilent, reverbPeak);
}

void ReverbUnit::handOver (const Settings& settings)
{
    constexpr auto scale = 0.01f;
    juce::Reverb::Parameters next;
    const auto mix = settings.mix * scale;
    next.roomSize = settings.time * scale;
    next.damping = settings.damping * scale;
    next.wetLevel = mix;
    next.dryLevel = 1.0f - mix;
    next.width = settings.space * scale;
    next.freezeMode = settings.loop ? 1.0f : 0.0f;

    const auto same = [] (const juce::Reverb::Parameters& a, const juce::Reverb::Parameters& b)
    {
        return juce::exactlyEqual (a.roomSize, b.roomSize)
               && juce::exactlyEqual (a.damping, b.damping)
               && juce::exactlyEqual (a.wetLevel, b.wetLevel)
               && juce::exactlyEqual (a.dryLevel, b.dryLevel)
               && juce::exactlyEqual (a.width, b.width)
               && juce::exactlyEqual (a.freezeMode, b.freezeMode);
    };
    if (settlingSamples <= 0)
    {
        lowestWetLevel = reverbParameters.wetLevel;
        lowestWidth = reverbParameters.width;
    }
    if (! same (next, reverbParameters))
        settlingSamples = static_cast<int> (reverbSmoothingSeconds * sampleRate) + 1;
    lowestWetLevel = std::min (lowestWetLevel, next.wetLevel);
    lowestWidth = std::min (lowestWidth, next.width);

    reverbParameters = next;
    reverb.setParameters (reverbParameters);
}

// Every magnitude ORed together (zero for digital silence), with the sign bit, which no magnitude
// has, marking one beyond the limit. As integers, NaN and infinity lie beyond every finite value.
// Only when there is such a sample does a second pass replace each of them by silence, so that
// the rest of the block, the tail and a frozen loop go on as they were.
std::uint32_t ReverbUnit::replaceNoSignal (juce::AudioBuffer<float>& buffer)
{
    constexpr std::uint32_t magnitude = 0x7fffffff, beyondLimit = 0x80000000;
    const auto limit = bitsOf (largestInput);
    const auto input = orOfSamples (buffer,
                                    [limit] (std::uint32_t bits)
                                    {
                                        const auto m = bits & magnitude;
                                        return m | (m > limit ? beyondLimit : 0u);
                                    });
    if ((input & beyondLimit) == 0)
        return input;

    std::uint32_t found = 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto m = bitsOf (samples[i]) & magnitude;
            if (m > limit)
                samples[i] = 0.0f;
            else
                found |= m;
        }
    }
    return found;
}

float ReverbUnit::runReverb (juce::AudioBuffer<float>& buffer, int start, int numSamples,
                             bool measure)
{
    if (buffer.getNumChannels() == 2)
        reverb.processStereo (buffer.getWritePointer (0, start), buffer.getWritePointer (1, start),
                              numSamples);
    else
        reverb.processMono (buffer.getWritePointer (0, start), numSamples);

    auto peak = 0.0f;
    if (measure)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            peak = std::max (peak, buffer.getMagnitude (c, start, numSamples));
    return peak;
}

float ReverbUnit::fadeGain (int position) const
{
    // A raised cosine: the gain has no corner where the fade starts or ends.
    return 0.5f
           - 0.5f
                 * std::cos (juce::MathConstants<float>::pi * static_cast<float> (position)
                             / static_cast<float> (fadeLength));
}

float ReverbUnit::crossfade (juce::AudioBuffer<float>& buffer, int target, bool measure)
{
    auto peak = 0.0f;
    const auto numChannels = buffer.getNumChannels();
    auto* const* out = buffer.getArrayOfWritePointers();
    for (int start = 0; start < buffer.getNumSamples(); start += fadePiece)
    {
        const auto count = std::min (fadePiece, buffer.getNumSamples() - start);
        for (int c = 0; c < numChannels; ++c)
            std::copy_n (out[c] + start, count, dryPiece[static_cast<size_t> (c)].data());
        peak = std::max (peak, runReverb (buffer, start, count, measure));

        for (int i = 0; i < count; ++i)
        {
            if (wetness != target)
                wetness += wetness < target ? 1 : -1;
            if (wetness == fadeLength)
                continue;

            // Bypassed, the input as it is.
            const auto gain = fadeGain (wetness);
            for (int c = 0; c < numChannels; ++c)
            {
                const auto dry = dryPiece[static_cast<size_t> (c)][static_cast<size_t> (i)];
                auto& sample = out[c][start + i];
                sample = wetness == 0 ? dry : dry + gain * (sample - dry);
            }
        }
    }
    return peak;
}

void ReverbUnit::updateGate (juce::AudioBuffer<float>& buffer, bool inputSilent, float reverbPeak)
{
    // The reverb's gain from its tail to the output: the peak measured, divided by it, tells how
    // loud the tail would be at full wet gain, whatever MIX and SPACE do later. While the settings
    // glide, the lowest they passed through counts.
    const auto mono = buffer.getNumChannels() == 1;
    const auto wetGain = 1.5f * lowestWetLevel * (1.0f + (mono ? lowestWidth : 1.0f));
    const auto belowFloor =
        inputSilent && wetGain > 0.0f && reverbPeak * 3.0f <= gateFloor * wetGain;
    if (! belowFloor)
    {
        // Sound, or a tail that can be heard: the gate opens at once. Whatever its fade had taken
        // away lay below the floor.
        quietSamples = 0;
        gateOpening = fadeLength;
        return;
    }

    const auto numSamples = buffer.getNumSamples();
    quietSamples += numSamples;
    if (quietSamples < static_cast<juce::int64> (gateHoldSeconds * sampleRate))
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        gateOpening = std::max (0, gateOpening - 1);
        const auto gain = fadeGain (gateOpening);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.getWritePointer (c)[i] *= gain;
    }
    if (gateOpening == 0)
    {
        // Silent for good: the reverb is emptied and waits for sound.
        reverb.reset();
        idle = true;
        quietSamples = 0;
        gateOpening = fadeLength;
    }
}

double ReverbUnit::tailSeconds (const Settings& settings)
{
    // A frozen reverb rings for as long as LOOP stays on.
    if (settings.loop)
        return std::numeric_limits<double>::infinity();

    // juce::Reverb feeds each comb back with 0.7 + 0.28 * room size. Its damping filter passes
    // low frequencies at full gain, so the longest comb (1617 + 23 samples at 44.1 kHz, scaled
    // with the rate) decays slowest: the tail lasts as many of its round trips as that feedback
    // needs to fall by 60 dB, and then the way through the four all-passes that follow the combs
    // (556, 441, 341 and 225 samples, plus 23 each on the right).
    const auto feedback = 0.7 + 0.28 * static_cast<double> (settings.time) * 0.01;
    const auto roundTrips = std::log (0.001) / std::log (feedback);
    return (roundTrips * (1617.0 + 23.0) + 1655.0) / 44100.0;
}
