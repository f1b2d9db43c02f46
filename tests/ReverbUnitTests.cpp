// The audio path on its own, without a plug-in or a host: scripts of sound, silence and settings
// with the level expected in named windows, and random scripts run with and without the silence
// gate, which may differ only by what nobody can hear.
#include "ReverbSettings.h"
#include "ReverbUnit.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace ossel::test;

namespace
{
constexpr double rate = 48000.0;

int at (double seconds) { return static_cast<int> (std::lround (seconds * rate)); }

// A unit prepared at 48 kHz and fed in blocks, with changes made at given times (at the first
// block boundary from then on).
struct Script
{
    struct Change
    {
        double seconds;
        std::function<void (ReverbUnit::Settings&, bool& bypassed, ReverbUnit&)> make;
    };

    ReverbUnit::Settings settings{ 50, 50, 50, 100, false };
    std::vector<Change> changes;
    int blockSize = 512;

    Audio run (Audio audio, bool gated = true) const
    {
        ReverbUnit unit (gated);
        auto current = settings;
        bool bypassed = false;
        unit.prepare (rate);
        size_t next = 0;
        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            for (; next < changes.size() && at (changes[next].seconds) <= start; ++next)
                changes[next].make (current, bypassed, unit);
            Audio block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start,
                         std::min (blockSize, audio.getNumSamples() - start));
            unit.process (block, current, bypassed);
        }
        return audio;
    }
};

Audio noiseThenSilence (double soundSeconds, double totalSeconds, int seed = 1)
{
    auto audio = silence (totalSeconds);
    const auto sound = noise (soundSeconds, seed);
    for (int c = 0; c < 2; ++c)
        audio.copyFrom (c, 0, sound, c, 0, sound.getNumSamples());
    return audio;
}

double rmsDb (const Audio& audio, double from, double to)
{
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = at (from); i < at (to); ++i)
            sum += static_cast<double> (audio.getSample (c, i)) * audio.getSample (c, i);
    const auto mean = sum / (audio.getNumChannels() * (at (to) - at (from)));
    return mean > 0.0 ? 10.0 * std::log10 (mean) : -std::numeric_limits<double>::infinity();
}

// The first sample from which the output is exact zeros to its end (its length when it never is).
int silentFrom (const Audio& audio)
{
    auto first = audio.getNumSamples();
    while (first > 0 && juce::exactlyEqual (peakOf (audio, first - 1, 1), 0.0f))
        --first;
    return first;
}

Script::Change set (double seconds, std::function<void (ReverbUnit::Settings&)> change)
{
    return { seconds, [change] (ReverbUnit::Settings& s, bool&, ReverbUnit&) { change (s); } };
}
} // namespace

// Levels in windows of a few scripts at 48 kHz, 512-sample blocks, MIX 100 unless said: the
// faults once found (sounds cut by the gate, a start that glided from the reverb's own defaults,
// a NaN that dropped a block and the tail) and what must keep holding.
TEST (ReverbUnit, ScriptsGiveTheLevelsExpectedInTheirWindows)
{
    struct Window
    {
        double from, to, lowestDb, highestDb;
    };
    struct Row
    {
        const char* name;
        Script script;
        Audio input;
        std::vector<Window> windows;
    };

    const auto loopOnAt = [] (double s) { return set (s, [] (auto& v) { v.loop = true; }); };
    const auto loopOffAt = [] (double s) { return set (s, [] (auto& v) { v.loop = false; }); };
    const auto none = -std::numeric_limits<double>::infinity();

    const Row rows[] = {
        { "LOOP released after a pause: the held sound decays as a reverb does",
          { { 50, 50, 50, 100, false }, { loopOnAt (0.9), loopOffAt (4.0) } },
          noiseThenSilence (1.0, 5.0),
          { { 3.5, 3.9, -11.0, -9.0 }, { 4.02, 4.2, -20.0, -9.0 }, { 4.4, 4.6, -45.0, -20.0 } } },
        { "LOOP released while sound still comes in: the same decay",
          { { 50, 50, 50, 100, false }, { loopOnAt (0.9), loopOffAt (1.5) } },
          noiseThenSilence (1.0, 2.5),
          { { 1.52, 1.7, -20.0, -9.0 }, { 1.9, 2.1, -45.0, -20.0 } } },
        { "TIME lowered from 100 to 0 in a silent tail: it shortens, it is not cut",
          { { 100, 50, 50, 100, false }, { set (3.0, [] (auto& v) { v.time = 0; }) } },
          noiseThenSilence (1.0, 4.0),
          { { 2.9, 3.0, -26.0, -18.0 },
            { 3.01, 3.02, -30.0, -18.0 },
            { 3.02, 3.1, -40.0, -18.0 } } },
        { "a loud tail at TIME 80, DAMPING 0 ends in silence only below the floor",
          { { 80, 0, 50, 100, false }, {} },
          noiseThenSilence (1.0, 20.0),
          { { 1.0, 2.0, -30.0, 0.0 }, { 19.0, 20.0, none, none } } },
        { "LOOP on from the start holds an empty reverb: silence",
          { { 50, 50, 50, 100, true }, {} },
          noiseThenSilence (1.0, 2.0),
          { { 0.0, 2.0, none, none } } },
        { "the reverb's residue at TIME 100, DAMPING 0 is never cut (it lies above the floor)",
          { { 100, 0, 50, 100, false }, {} },
          noiseThenSilence (0.5, 40.0),
          { { 39.0, 40.0, -120.0, -85.0 } } },
        { "bypassed: the input itself once the fade is over",
          { { 50, 50, 50, 100, false },
            { { 0.5, [] (auto&, bool& bypassed, auto&) { bypassed = true; } } } },
          noiseThenSilence (1.0, 1.0),
          { { 0.6, 1.0, -10.9, -10.7 } } },
        { "a reset empties the reverb, a held loop too",
          { { 50, 50, 50, 100, true },
            { { 1.0, [] (auto&, bool&, ReverbUnit& unit) { unit.reset(); } } } },
          noiseThenSilence (0.8, 2.0),
          { { 0.5, 0.9, none, none }, { 1.0, 2.0, none, none } } },
    };

    for (const auto& row : rows)
    {
        const auto output = row.script.run (row.input);
        for (const auto& w : row.windows)
        {
            const auto level = rmsDb (output, w.from, w.to);
            const auto context = std::string (row.name) + ", " + std::to_string (w.from) + "-"
                                 + std::to_string (w.to) + " s: " + std::to_string (level) + " dB";
            std::printf ("%s\n", context.c_str());
            EXPECT_GE (level, w.lowestDb) << context;
            EXPECT_LE (level, w.highestDb) << context;
        }
        // Wherever the output turns to exact silence, what it faded out was below the floor.
        const auto end = silentFrom (output);
        if (end < output.getNumSamples() && end > at (0.05))
        {
            EXPECT_LE (peakOf (output, end - at (0.05), at (0.05)), 1.5e-5f) << row.name;
        }
    }
}

// From its first sample, the unit is a bare juce::Reverb started at the same settings; its
// "loop from the start" row above holds silence for the same reason.
TEST (ReverbUnit, StartsAtItsSettingsWithoutGliding)
{
    for (const auto& settings :
         { ReverbUnit::Settings{ 100, 0, 100, 100, false }, ReverbUnit::Settings{} })
    {
        auto input = noise (0.5, 3);
        auto expected = input;
        ReverbUnit unit;
        unit.prepare (rate);
        unit.reset();
        unit.process (input, settings, false);

        juce::Reverb reference;
        reference.setParameters (expectedReverbSettings (settings));
        reference.setSampleRate (rate);
        reference.processStereo (expected.getWritePointer (0), expected.getWritePointer (1),
                                 expected.getNumSamples());
        EXPECT_EQ (differingSamples (input, expected), 0) << settings.time;
    }
}

// A sample that is no signal becomes silence on its own: the rest of the block, the dry signal,
// the tail and a held loop go on as if that sample had been zero.
TEST (ReverbUnit, SamplesThatAreNoSignalAloneAreReplaced)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1.0e31f };
    for (const auto loop : { false, true })
        for (const auto value : bad)
        {
            Script script;
            script.settings = { 100, 50, 50, 50, false };
            if (loop)
                script.changes.push_back (set (0.5, [] (auto& v) { v.loop = true; }));
            auto clean = noise (2.0, 4);
            clean.setSample (1, 50400, 0.0f);
            auto attacked = clean;
            attacked.setSample (1, 50400, value);
            const auto expected = script.run (clean);
            EXPECT_EQ (differingSamples (script.run (attacked), expected), 0)
                << value << (loop ? " with LOOP on" : "");
        }
}

// Random scripts of everything a host may do, run with the gate and without it. Every sample of
// the two outputs lies within 2e-5 (-94 dBFS) of each other: the gate removes only what lies below
// the 16-bit floor. No sample is ever anything but finite.
TEST (ReverbUnit, TheGateRemovesOnlyWhatNobodyCanHear)
{
    std::mt19937 random (20261213);
    const auto uniform = [&random] (int low, int high)
    { return std::uniform_int_distribution<int> (low, high) (random); };

    ReverbUnit gated (true), ungated (false);
    ReverbUnit::Settings settings;
    bool bypassed = false;
    double currentRate = 48000.0;
    int channels = 2;
    for (auto* unit : { &gated, &ungated })
        unit->prepare (currentRate);

    float largestDifference = 0.0f;
    int silencedBlocks = 0;
    for (int step = 0; step < 3000; ++step)
    {
        // An event, then a few blocks of sound or (mostly, and longer) silence.
        const auto event = uniform (0, 13);
        const auto percent = static_cast<float> (uniform (0, 100));
        switch (event)
        {
        case 0:
            settings.time = percent;
            break;
        case 1:
            settings.damping = percent;
            break;
        case 2:
            settings.space = percent;
            break;
        case 3:
            settings.mix = percent;
            break;
        case 4:
            settings.loop = ! settings.loop;
            break;
        case 5:
            bypassed = ! bypassed;
            break;
        case 6:
            for (auto* unit : { &gated, &ungated })
                unit->reset();
            break;
        case 7:
            // A host changes the rate or the layout only with a new prepare.
            if (uniform (0, 9) == 0)
            {
                const double rates[] = { 44100.0, 48000.0, 96000.0, 1.0, 8000.0 };
                currentRate = rates[uniform (0, 4)];
                channels = uniform (0, 3) == 0 ? 1 : 2;
                for (auto* unit : { &gated, &ungated })
                    unit->prepare (currentRate);
            }
            break;
        default:
            break;
        }

        const auto sound = event >= 11;
        const auto amplitude = std::pow (10.0f, -static_cast<float> (uniform (0, 5)));
        const auto blocks = sound ? uniform (1, 20) : uniform (1, 200);
        for (int b = 0; b < blocks; ++b)
        {
            const auto size = uniform (0, 3) == 0 ? uniform (1, 4096) : uniform (1, 512);
            Audio a (channels, size);
            a.clear();
            if (sound)
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < size; ++i)
                        a.setSample (c, i,
                                     amplitude * (static_cast<float> (uniform (0, 2000)) - 1000.0f)
                                         * 0.001f);
            if (event == 8 && b == 0)
                a.setSample (0, size / 2, std::numeric_limits<float>::quiet_NaN());
            if (event == 9 && b == 0)
                a.setSample (channels - 1, 0, -std::numeric_limits<float>::infinity());
            if (event == 10 && b == 0)
                a.setSample (0, size - 1, 1.0e31f);

            auto g = a;
            gated.process (g, settings, bypassed);
            ungated.process (a, settings, bypassed);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < size; ++i)
                {
                    ASSERT_TRUE (std::isfinite (g.getSample (c, i))) << "step " << step;
                    ASSERT_TRUE (std::isfinite (a.getSample (c, i))) << "step " << step;
                    const auto difference = std::abs (g.getSample (c, i) - a.getSample (c, i));
                    largestDifference = std::max (largestDifference, difference);
                    ASSERT_LE (difference, 2.0e-5f)
                        << "step " << step << " block " << b << " channel " << c << " sample " << i
                        << ": " << g.getSample (c, i) << " gated, " << a.getSample (c, i) << " not";
                }
            if (! sound && juce::exactlyEqual (g.getMagnitude (0, 0, size), 0.0f)
                && ! juce::exactlyEqual (a.getMagnitude (0, 0, size), 0.0f))
                ++silencedBlocks;
        }
    }
    std::cout << "largest difference " << largestDifference << ", blocks the gate silenced "
              << silencedBlocks << std::endl;
    EXPECT_GT (silencedBlocks, 100) << "the gate must have closed often for the test to mean much";
}

TEST (ReverbUnit, TailLengthsInSeconds)
{
    // Written out: (ln 0.001 / ln (0.7 + 0.28 TIME/100) * 1640 + 1655) / 44100.
    const std::pair<float, double> cases[] = { { 0.0f, 0.757756 },
                                               { 50.0f, 1.510898 },
                                               { 100.0f, 12.753005 } };
    for (const auto& [time, seconds] : cases)
        EXPECT_NEAR (ReverbUnit::tailSeconds ({ time, 50, 50, 50, false }), seconds, 1.0e-5)
            << time;
    EXPECT_TRUE (std::isinf (ReverbUnit::tailSeconds ({ 50, 50, 50, 50, true })));
}
