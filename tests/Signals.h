#pragma once

// Test signals at 48 kHz unless said otherwise, stereo.
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace ossel::test
{
using Audio = juce::AudioBuffer<float>;

inline Audio silence (double seconds, double rate = 48000.0)
{
    Audio audio (2, static_cast<int> (std::lround (seconds * rate)));
    audio.clear();
    return audio;
}

// Uniform noise in [-0.5, 0.5), the same for the same seed.
inline Audio noise (double seconds, int seed, double rate = 48000.0)
{
    auto audio = silence (seconds, rate);
    juce::Random random (seed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, random.nextFloat() - 0.5f);
    return audio;
}

// A full-scale click on both channels, then silence.
inline Audio impulse (double seconds)
{
    auto audio = silence (seconds);
    for (int c = 0; c < 2; ++c)
        audio.setSample (c, 0, 1.0f);
    return audio;
}

// The samples from start on: length of them, or all that follow.
inline Audio slice (const Audio& audio, int start, int length = -1)
{
    length = length < 0 ? audio.getNumSamples() - start : length;
    Audio part (audio.getNumChannels(), length);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        part.copyFrom (c, 0, audio, c, start, length);
    return part;
}

// The largest magnitude on any channel in `length` samples from `start`.
inline float peakOf (const Audio& audio, int start, int length)
{
    float peak = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        peak = std::max (peak, audio.getMagnitude (c, start, length));
    return peak;
}

inline int differingSamples (const Audio& a, const Audio& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return -1;
    int count = 0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            count += juce::exactlyEqual (a.getSample (c, i), b.getSample (c, i)) ? 0 : 1;
    return count;
}

// The first sample index at which the two differ in any channel, or -1.
inline int firstDifferingSample (const Audio& a, const Audio& b)
{
    for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
        for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
            if (! juce::exactlyEqual (a.getSample (c, i), b.getSample (c, i)))
                return i;
    return -1;
}

inline int nonZeroSamples (const Audio& audio)
{
    Audio zero (audio.getNumChannels(), audio.getNumSamples());
    zero.clear();
    return differingSamples (audio, zero);
}
} // namespace ossel::test
