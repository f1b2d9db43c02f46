#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

// The plug-in's audio path: juce::Reverb, handed the parameters' values as they are, with what a
// host's audio needs around it: samples that are no signal are replaced by silence, host bypass
// fades, a rate the reverb cannot run at passes the audio through, and a silence gate turns the
// reverb's endless residue (near -100 dBFS) into digital silence once the input is silent and the
// tail has fallen below the 16-bit floor.
class ReverbUnit
{
public:
    // Parameter values in their own units (percent), as the processor's parameters hold them.
    struct Settings
    {
        float time = 50.0f, damping = 50.0f, space = 50.0f, mix = 50.0f;
        bool loop = false;
    };

    // Without the gate the reverb runs on for ever: tests compare the two.
    explicit ReverbUnit (bool withSilenceGate = true);

    // Sizes the reverb for the rate (allocates) and starts afresh.
    void prepare (double sampleRate);
    // Starts afresh: nothing heard before comes back, and the next block starts at its settings.
    void reset();

    // Processes one or two channels in place; other channel counts pass untouched.
    void process (juce::AudioBuffer<float>& buffer, const Settings& settings, bool bypassed);

    // The time the reverb's slowest comb needs to fall by 60 dB; endless while LOOP holds it.
    static double tailSeconds (const Settings& settings);

private:
    void handOver (const Settings& settings);
    std::uint32_t replaceNoSignal (juce::AudioBuffer<float>& buffer);
    // Both return the peak of what the reverb wrote, when asked to measure it (0 otherwise).
    float runReverb (juce::AudioBuffer<float>& buffer, int start, int numSamples, bool measure);
    float crossfade (juce::AudioBuffer<float>& buffer, int target, bool measure);
    void updateGate (juce::AudioBuffer<float>& buffer, bool inputSilent, float reverbPeak);
    float fadeGain (int position) const;

    const bool gated;
    juce::Reverb::Parameters reverbParameters;
    juce::Reverb reverb;

    // The input is kept here a piece at a time while the output fades between it and the reverb.
    static constexpr int fadePiece = 256;
    std::array<std::array<float, fadePiece>, 2> dryPiece{};
    double sampleRate = 44100.0;
    bool sampleRateSupported = true;
    int fadeLength = 1;
    // How far the output stands from the input (0) towards the reverb (fadeLength).
    int wetness = 1;
    // Set by reset(), which hosts call from another thread than the audio thread's (a JUCE reset,
    // an LV2 activation); taken by the next block.
    std::atomic<bool> startingAfresh{ true };

    // The reverb glides to new settings over its smoothing time: samples of it still to go, and
    // the lowest wet level and width handed over since it last stood still.
    int settlingSamples = 0;
    float lowestWetLevel = 0.0f, lowestWidth = 0.0f;

    // The gate: the samples since the input fell silent with the tail below the floor, how open
    // the gate is (fadeLength is open), and whether the reverb has been emptied and waits for
    // sound.
    juce::int64 quietSamples = 0;
    int gateOpening = 1;
    bool idle = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbUnit)
};
