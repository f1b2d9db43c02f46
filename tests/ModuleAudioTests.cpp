// The built module's audio path driven through its raw VST3 interface the way careless hosts
// and upstream plug-ins drive it: one row for each attack, with the outcome it must have.
#include "AllocationWatch.h"
#include "JuceEnvironment.h"
#include "Signals.h"
#include "StateBytes.h"
#include "Vst3Module.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <tuple>

using namespace Steinberg;
using namespace ossel::test;

namespace
{
constexpr Vst::ParamID bypassId = 0x62797073;

// A point in a host's parameter queue: the parameter, its sample in the block, its value.
struct Point
{
    Vst::ParamID id;
    int32 offset;
    double value;
};

// The parameter changes of one process call: a queue per parameter, its points in the given order.
class Changes final : public Vst::IParameterChanges
{
public:
    Changes() = default;
    // One point each, at the block's start.
    Changes (std::initializer_list<std::pair<Vst::ParamID, double>> points)
    {
        for (const auto& [id, value] : points)
            add ({ id, 0, value });
    }
    explicit Changes (const std::vector<Point>& points)
    {
        for (const auto& point : points)
            add (point);
    }

    int32 PLUGIN_API getParameterCount() override { return static_cast<int32> (queues.size()); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t> (index)]
                                                         : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override
    {
        return nullptr;
    }
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    void add (const Point& point)
    {
        for (auto& queue : queues)
            if (queue.id == point.id)
            {
                queue.points.emplace_back (point.offset, point.value);
                return;
            }
        queues.push_back ({ point.id, { { point.offset, point.value } } });
    }

    struct Queue final : public Vst::IParamValueQueue
    {
        Queue (Vst::ParamID i, std::vector<std::pair<int32, double>> p)
            : id (i)
            , points (std::move (p))
        {
        }
        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return static_cast<int32> (points.size()); }
        tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& v) override
        {
            if (index < 0 || index >= getPointCount())
                return kResultFalse;
            std::tie (offset, v) = points[static_cast<size_t> (index)];
            return kResultTrue;
        }
        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override
        {
            return kResultFalse;
        }
        tresult PLUGIN_API queryInterface (const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        Vst::ParamID id;
        std::vector<std::pair<int32, double>> points;
    };
    std::vector<Queue> queues;
};

Audio sine (double seconds)
{
    Audio audio (2, static_cast<int> (std::lround (seconds * 48000.0)));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i,
                             0.5f
                                 * static_cast<float> (std::sin (
                                     2.0 * juce::MathConstants<double>::pi * 220.0 * i / 48000.0)));
    return audio;
}

// The plug-in set up and running, as a host has it between setProcessing (true) and (false).
struct Rig
{
    explicit Rig (IPluginFactory& factory, double rate = 48000.0, int32 maxBlock = 512,
                  bool setUp = true)
        : instance (factory)
        , blockSize (maxBlock)
    {
        EXPECT_TRUE (instance.processor);
        if (setUp)
        {
            Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample32, maxBlock, rate };
            EXPECT_EQ (instance.processor->setupProcessing (setup), kResultOk);
        }
        instance.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        instance.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        instance.component->setActive (true);
        instance.processor->setProcessing (true);
    }
    ~Rig()
    {
        instance.processor->setProcessing (false);
        instance.component->setActive (false);
    }

    void set (const char* id, double normalised)
    {
        instance.controller->setParamNormalized (hashOf (id), normalised);
    }

    // The audio through the plug-in in blocks of the given size (the set-up maximum when 0),
    // from separate input and output buffers; the changes come with the first block.
    Audio run (const Audio& input, int size = 0, Changes changes = {})
    {
        size = size > 0 ? size : blockSize;
        Audio output (input.getNumChannels(), input.getNumSamples());
        output.clear();
        for (int start = 0; start < input.getNumSamples(); start += size)
        {
            const auto count = std::min (size, input.getNumSamples() - start);
            float* in[2]{};
            float* out[2]{};
            for (int c = 0; c < input.getNumChannels(); ++c)
            {
                in[c] = const_cast<float*> (input.getReadPointer (c, start));
                out[c] = output.getWritePointer (c, start);
            }
            Vst::AudioBusBuffers inBus{}, outBus{};
            inBus.numChannels = outBus.numChannels = input.getNumChannels();
            inBus.channelBuffers32 = in;
            outBus.channelBuffers32 = out;

            Vst::ProcessData data{};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = count;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            data.inputParameterChanges = start == 0 ? &changes : nullptr;
            const Watch watch;
            EXPECT_EQ (instance.processor->process (data), kResultTrue);
            allocations += Watch::allocations();
            silenceFlags = outBus.silenceFlags;
        }
        return output;
    }

    Instance instance;
    int blockSize;
    // Heap allocations made inside the process calls so far.
    int allocations = 0;
    // The output's silence flags after the last process call.
    uint64 silenceFlags = 0;
};

int nonFiniteSamples (const Audio& audio)
{
    int count = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            count += std::isfinite (audio.getSample (c, i)) ? 0 : 1;
    return count;
}

float largestSecondDifference (const Audio& audio, int start, int length)
{
    float largest = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = std::max (1, start); i < std::min (start + length, audio.getNumSamples() - 1);
             ++i)
            largest = std::max (largest,
                                std::abs (audio.getSample (c, i + 1) - 2.0f * audio.getSample (c, i)
                                          + audio.getSample (c, i - 1)));
    return largest;
}

} // namespace

class ModuleAudioTest : public ModuleTest
{
protected:
    IPluginFactory& factory() { return *module.factory.ptr; }

    // One bad sample at `where` in a block of noise: the output is that of a plug-in sent silence
    // in its place, that block and every one after it.
    void recoversFrom (float bad, int where)
    {
        Rig rig (factory()), reference (factory());
        for (auto* r : { &rig, &reference })
            r->run (noise (0.5, 1));
        auto attack = noise (512.0 / 48000.0, 2);
        attack.setSample (0, where, 0.0f);
        const auto expected = reference.run (attack);
        attack.setSample (0, where, bad);
        EXPECT_EQ (differingSamples (rig.run (attack), expected), 0);
        const auto after = noise (2.0, 3);
        const auto output = rig.run (after);
        EXPECT_EQ (nonFiniteSamples (output), 0);
        EXPECT_EQ (differingSamples (output, reference.run (after)), 0);
    }

    // Bypass or LOOP switched on at 0.5 s and off at 1 s, on a sine: the largest second
    // difference in the 20 ms after each switch (its ramps last 15 ms for bypass, 10 ms for LOOP),
    // over the larger of the input's and that of an instance never switched.
    std::pair<float, float> clickRatios (Vst::ParamID id)
    {
        const auto input = sine (1.5);
        const auto third = input.getNumSamples() / 3;
        auto render = [&] (bool switched)
        {
            Rig rig (factory());
            Audio output (2, input.getNumSamples());
            for (int part = 0; part < 3; ++part)
            {
                const auto value = switched && part == 1 ? 1.0 : 0.0;
                const auto piece =
                    rig.run (slice (input, part * third, third), 0, Changes{ { id, value } });
                for (int c = 0; c < 2; ++c)
                    output.copyFrom (c, part * third, piece, c, 0, third);
            }
            return output;
        };
        const auto switched = render (true), unswitched = render (false);
        const auto ratioAt = [&] (int start)
        {
            const auto window = 960;
            return largestSecondDifference (switched, start - 10, window)
                   / std::max (largestSecondDifference (unswitched, start - 10, window),
                               largestSecondDifference (input, start - 10, window));
        };
        return { ratioAt (third), ratioAt (2 * third) };
    }
};

// A sample that is no signal (NaN, infinity, beyond 1e30) is replaced by silence alone: that
// block and every one after it are what a plug-in sent silence in its place makes.
TEST_F (ModuleAudioTest, BadSamplesAreSilencedAloneAndTheRestGoesOn)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const std::pair<float, int> rows[] = {
        { nan, 100 }, { inf, 511 }, { -inf, 0 }, { 3.0e38f, 511 }
    };
    for (const auto& [bad, where] : rows)
    {
        SCOPED_TRACE (std::to_string (bad) + " at " + std::to_string (where));
        recoversFrom (bad, where);
    }
}

// Input just below 1e30, sustained at TIME 100, LOOP switched on and off: finite output throughout:
// below that limit the reverb cannot overflow.
TEST_F (ModuleAudioTest, InputJustBelowTheLimitStaysFinite)
{
    Rig rig (factory());
    rig.set ("TIME", 1.0);
    rig.set ("DAMPING", 0.0);
    auto loud = noise (1.0, 4);
    loud.applyGain (1.99e30f);
    for (const auto loop : { 0.0, 1.0, 0.0, 1.0, 0.0 })
        EXPECT_EQ (nonFiniteSamples (rig.run (loud, 0, Changes{ { hashOf ("LOOP"), loop } })), 0)
            << loop;
}

// NaN for each parameter in the process call, then nothing: the parameter keeps its value: output
// identical to an instance never sent it.
TEST_F (ModuleAudioTest, NaNForAParameterInTheProcessCallIsIgnored)
{
    for (const auto* id : { "TIME", "DAMPING", "SPACE", "MIX", "LOOP" })
    {
        Rig attacked (factory()), reference (factory());
        const auto input = noise (1.0, 5);
        const auto hit = attacked.run (input, 0, Changes{ { hashOf (id), std::nan ("") } });
        EXPECT_EQ (differingSamples (hit, reference.run (input)), 0) << id;
    }
}

// NaN and infinity for each parameter through the edit controller: the value read back and the
// output are unchanged.
TEST_F (ModuleAudioTest, NonFiniteValuesThroughTheEditControllerAreIgnored)
{
    for (const auto* id : { "TIME", "DAMPING", "SPACE", "MIX", "LOOP" })
        for (const auto bad : { std::nan (""), HUGE_VAL, -HUGE_VAL })
        {
            Rig attacked (factory()), reference (factory());
            attacked.set (id, 0.25);
            reference.set (id, 0.25);
            const auto before = attacked.instance.controller->getParamNormalized (hashOf (id));
            attacked.set (id, bad);
            EXPECT_EQ (attacked.instance.controller->getParamNormalized (hashOf (id)), before)
                << id;
            const auto input = noise (0.5, 6);
            EXPECT_EQ (differingSamples (attacked.run (input), reference.run (input)), 0) << id;
        }
}

// Bypass switched on, then off: no click: at most 2x the unswitched second difference.
TEST_F (ModuleAudioTest, BypassSwitchesWithoutAClick)
{
    const auto [on, off] = clickRatios (bypassId);
    std::cout << "bypass click ratios: on " << on << ", off " << off << std::endl;
    EXPECT_LE (on, 2.0f);
    EXPECT_LE (off, 2.0f);
}

// Bypassed: the input bit for bit once the 15 ms fade is done.
TEST_F (ModuleAudioTest, BypassedIsTheInputOnceFaded)
{
    Rig rig (factory());
    rig.run (noise (0.5, 7));
    const auto input = noise (1.0, 8);
    const auto output = rig.run (input, 0, Changes{ { bypassId, 1.0 } });
    EXPECT_EQ (differingSamples (slice (output, 720), slice (input, 720)), 0);
    EXPECT_GT (differingSamples (slice (output, 0, 719), slice (input, 0, 719)), 0);
}

// Bypass on over a ringing tail, then off: no stale tail: once faded back, the output of an
// instance never bypassed.
TEST_F (ModuleAudioTest, BypassOverARingingTailLeavesNoStaleTail)
{
    Rig bypassed (factory()), never (factory());
    for (auto* rig : { &bypassed, &never })
    {
        rig->set ("TIME", 1.0);
        rig->run (noise (1.0, 9));
    }
    bypassed.run (noise (0.2, 10), 0, Changes{ { bypassId, 1.0 } });
    never.run (noise (0.2, 10));
    const auto input = noise (1.5, 11);
    const auto back = bypassed.run (input, 0, Changes{ { bypassId, 0.0 } });
    EXPECT_EQ (differingSamples (slice (back, 720), slice (never.run (input), 720)), 0);
}

// Processing stopped and started: the reverb is empty (a frozen tail too).
TEST_F (ModuleAudioTest, StoppingProcessingEmptiesTheReverb)
{
    for (const auto loop : { 0.0, 1.0 })
    {
        Rig rig (factory());
        rig.set ("TIME", 1.0);
        rig.set ("LOOP", loop);
        rig.run (noise (1.0, 10));
        rig.instance.processor->setProcessing (false);
        rig.instance.processor->setProcessing (true);
        EXPECT_EQ (nonZeroSamples (rig.run (silence (1.0))), 0) << loop;
    }
}

// Deactivated and activated: the reverb is empty.
TEST_F (ModuleAudioTest, DeactivatingEmptiesTheReverb)
{
    Rig rig (factory());
    rig.set ("TIME", 1.0);
    rig.run (noise (1.0, 11));
    rig.instance.processor->setProcessing (false);
    rig.instance.component->setActive (false);
    rig.instance.component->setActive (true);
    rig.instance.processor->setProcessing (true);
    EXPECT_EQ (nonZeroSamples (rig.run (silence (1.0))), 0);
}

// One impulse, then silence, at TIME 80, DAMPING 0, MIX 100: exactly zero once the tail lies below
// the 16-bit floor, and reported silent to the host.
TEST_F (ModuleAudioTest, ATailBelowTheFloorEndsInSilenceReportedToTheHost)
{
    Rig rig (factory());
    rig.set ("TIME", 0.8);
    rig.set ("DAMPING", 0.0);
    rig.set ("MIX", 1.0);
    auto input = silence (3.0);
    input.setSample (0, 0, 1.0f);
    input.setSample (1, 0, 1.0f);
    const auto ringing = rig.run (input);
    EXPECT_GT (nonZeroSamples (slice (ringing, 2 * 48000, 48000)), 0);
    EXPECT_EQ (rig.silenceFlags, 0u);
    const auto output = rig.run (silence (10.0));
    EXPECT_EQ (nonZeroSamples (slice (output, 8 * 48000)), 0);
    EXPECT_EQ (rig.silenceFlags, 3u) << "both channels are reported silent";
}

// The same with LOOP on: the frozen sound goes on.
TEST_F (ModuleAudioTest, AFrozenSoundGoesOnInSilence)
{
    Rig rig (factory());
    rig.set ("MIX", 1.0);
    rig.run (noise (0.5, 12));
    rig.set ("LOOP", 1.0);
    const auto output = rig.run (silence (20.0));
    EXPECT_GT (slice (output, 19 * 48000).getRMSLevel (0, 0, 48000), 1.0e-2f);
}

// Sample rates 1 Hz and 195 Hz, 2 MHz and 10 MHz: no crash; the audio passes untouched.
TEST_F (ModuleAudioTest, UnsupportedRatesPassTheAudioThrough)
{
    for (const auto rate : { 1.0, 195.0, 2.0e6, 1.0e7 })
    {
        Rig rig (factory(), rate);
        const auto input = noise (0.1, 13, 48000.0);
        EXPECT_EQ (differingSamples (rig.run (input), input), 0) << rate;
    }
}

// Sample rates 8 kHz and 768 kHz: reverb.
TEST_F (ModuleAudioTest, TheLowestAndHighestRatesRunTheReverb)
{
    for (const auto rate : { 8000.0, 768000.0 })
    {
        Rig rig (factory(), rate);
        rig.set ("MIX", 1.0);
        const auto input = noise (0.5, 14, rate);
        const auto output = rig.run (input);
        EXPECT_EQ (nonFiniteSamples (output), 0) << rate;
        EXPECT_GT (output.getRMSLevel (0, output.getNumSamples() / 2, output.getNumSamples() / 2),
                   1.0e-2f)
            << rate;
    }
}

// Blocks longer than the set-up maximum (1024, 513 at 512; 4096 at 64; 8192 at 1): the output of
// the same audio in legal blocks.
TEST_F (ModuleAudioTest, BlocksLongerThanTheMaximumAreProcessedInPieces)
{
    const std::pair<int, int> cases[] = { { 512, 1024 }, { 512, 513 }, { 64, 4096 }, { 1, 8192 } };
    for (const auto& [maximum, size] : cases)
    {
        const auto input = noise (0.5, 15);
        Rig careless (factory(), 48000.0, maximum), careful (factory(), 48000.0, maximum);
        EXPECT_EQ (differingSamples (careless.run (input, size), careful.run (input)), 0)
            << size << " at " << maximum;
    }
}

// 4096-sample blocks without any setup (the default maximum is 1024): the output of the same audio
// in 1024-sample blocks.
TEST_F (ModuleAudioTest, LongBlocksWithoutSetupAreProcessedInPieces)
{
    const auto input = noise (0.5, 16, 44100.0);
    Rig careless (factory(), 44100.0, 1024, false), careful (factory(), 44100.0, 1024, false);
    EXPECT_EQ (differingSamples (careless.run (input, 4096), careful.run (input, 1024)), 0);
}

// LOOP written 0.466 and 0.8, saved, changed, restored: LOOP holds exactly 0 or 1, and the restore
// brings back what was read before saving.
TEST_F (ModuleAudioTest, LoopHoldsExactlyOffOrOnThroughSaveAndRestore)
{
    for (const auto& [written, held] : { std::pair{ 0.466, 0.0 }, std::pair{ 0.8, 1.0 } })
    {
        Rig rig (factory());
        rig.set ("LOOP", written);
        const auto read = rig.instance.controller->getParamNormalized (hashOf ("LOOP"));
        EXPECT_EQ (read, held);
        const auto saved = getState (rig.instance);
        rig.set ("LOOP", 1.0 - held);
        EXPECT_EQ (setState (rig.instance, saved), kResultOk);
        EXPECT_EQ (rig.instance.controller->getParamNormalized (hashOf ("LOOP")), read);
    }
}

// LOOP switched on, then off: no click: at most 2x the unswitched second difference.
TEST_F (ModuleAudioTest, LoopSwitchesWithoutAClick)
{
    const auto [on, off] = clickRatios (hashOf ("LOOP"));
    std::cout << "LOOP click ratios: on " << on << ", off " << off << std::endl;
    EXPECT_LE (on, 2.0f);
    EXPECT_LE (off, 2.0f);
}

// The wrapper's pieces of a long block, the bypass fades and the clearing after a NaN happen on
// the audio thread: none of them allocates. (The wrapper takes JUCE's callback lock, uncontended,
// for each piece; the plug-in's own code takes none, which the shared-code tests prove.)
TEST_F (ModuleAudioTest, ProcessCallsAllocateNothing)
{
    {
        const Watch watch;
        Instance another (factory());
        ASSERT_GT (Watch::allocations(), 0) << "the watch must see the module's own allocations";
    }

    Rig rig (factory(), 48000.0, 256);
    auto input = noise (1.0, 18);
    input.setSample (0, 30000, std::numeric_limits<float>::quiet_NaN());
    for (const auto bypass : { 0.0, 1.0, 0.0 })
        rig.run (input, 1024, Changes{ { bypassId, bypass } });
    rig.run (silence (1.0), 4096);
    EXPECT_EQ (rig.allocations, 0);
}

// Points inside a block take effect at their own samples: one 512-sample block with the points
// is, sample for sample, the same audio cut into blocks at the points with each value set at the
// start of its block. Points at or after the block's end hold from the next block on.
TEST_F (ModuleAudioTest, AutomationTakesEffectAtItsSample)
{
    const auto time = hashOf ("TIME"), mix = hashOf ("MIX"), loop = hashOf ("LOOP"),
               space = hashOf ("SPACE");
    struct Row
    {
        const char* name;
        std::vector<Point> points;
    };
    const Row rows[] = {
        { "LOOP on at 300", { { loop, 300, 1 } } },
        { "LOOP on at 1, off at 511", { { loop, 1, 1 }, { loop, 511, 0 } } },
        { "TIME at 0 and 200, MIX at 100 and 200, SPACE at 450",
          { { time, 0, 0.9 },
            { time, 200, 0.2 },
            { mix, 100, 1 },
            { mix, 200, 0.3 },
            { space, 450, 0 } } },
        { "bypass on at 128", { { bypassId, 128, 1 } } },
        { "MIX at 256 and at 600, past the block", { { mix, 256, 0.8 }, { mix, 600, 0.1 } } },
    };
    const auto warmUp = noise (0.25, 30), input = noise (512.0 / 48000.0, 31),
               after = noise (0.25, 32);
    for (const auto& row : rows)
    {
        Rig automated (factory()), reference (factory());
        for (auto* rig : { &automated, &reference })
            rig->run (warmUp);
        const auto output = automated.run (input, 0, Changes (row.points));

        // The reference: cut at every point inside the block, each piece with its block's values.
        std::vector<int32> cuts{ 0, 512 };
        for (const auto& point : row.points)
            if (point.offset > 0 && point.offset < 512)
                cuts.push_back (point.offset);
        std::sort (cuts.begin(), cuts.end());
        cuts.erase (std::unique (cuts.begin(), cuts.end()), cuts.end());
        Audio expected (2, 512);
        for (size_t i = 0; i + 1 < cuts.size(); ++i)
        {
            std::vector<Point> atStart;
            for (const auto& point : row.points)
                if (point.offset == cuts[i])
                    atStart.push_back ({ point.id, 0, point.value });
            const auto piece =
                reference.run (slice (input, cuts[i], cuts[i + 1] - cuts[i]), 0, Changes (atStart));
            for (int c = 0; c < 2; ++c)
                expected.copyFrom (c, cuts[i], piece, c, 0, piece.getNumSamples());
        }
        for (const auto& point : row.points)
            if (point.offset >= 512)
                reference.instance.controller->setParamNormalized (point.id, point.value);
        EXPECT_EQ (differingSamples (output, expected), 0) << row.name;
        EXPECT_EQ (differingSamples (automated.run (after), reference.run (after)), 0) << row.name;
        EXPECT_EQ (automated.allocations, 0) << row.name;
    }
}

// A hostile host's queues: thousands of points in one block, points out of order, offsets
// outside the block, and more queues than there are parameters. The block is processed, nothing
// that is not finite comes out, nothing is allocated, and the last point of each queue holds.
TEST_F (ModuleAudioTest, HostileParameterQueuesAreBounded)
{
    std::vector<Point> points;
    for (int32 i = 0; i < 5000; ++i)
        points.push_back ({ hashOf ("TIME"), i % 512, (i % 100) / 100.0 });
    points.push_back ({ hashOf ("TIME"), 511, 0.25 });
    for (const auto offset : { 400, 100, -7, 2000000000 })
        points.push_back ({ hashOf ("MIX"), offset, offset / 1000.0 + 0.5 });
    points.push_back ({ hashOf ("MIX"), 300, 0.75 });
    for (Vst::ParamID id = 1; id < 200; ++id)
        points.push_back ({ id, 10, 0.5 });

    Rig rig (factory());
    const auto output = rig.run (noise (512.0 / 48000.0, 33), 0, Changes (points));
    EXPECT_EQ (nonFiniteSamples (output), 0);
    EXPECT_EQ (rig.allocations, 0);
    const auto saved = getState (rig.instance);
    for (const auto& child :
         { StateBytes().param ("TIME", 25).data, StateBytes().param ("MIX", 75).data })
        EXPECT_NE (std::search (saved.begin(), saved.end(), child.begin(), child.end()),
                   saved.end());
}
