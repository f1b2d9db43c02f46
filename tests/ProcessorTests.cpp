/*
 * Checks the PluginProcessor's five parameters, its constant identity answers and which bus
 * layouts it accepts. Each test builds its own processor. Parameters are reached both through
 * getParameters(), in host order, and through the processor's typed members. Values written
 * through the base class are normalised 0 to 1, while get() and the ranges use the 0 to 100
 * percent scale.
 */
#include "JuceEnvironment.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <limits>

TEST (Parameters, FiveInOrderWithDefaultsAndTexts)
{
    PluginProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 5);

    // The host sees parameters in this exact order, so index i of getParameters() must carry
    // ids[i].
    const char* ids[] = { "TIME", "DAMPING", "SPACE", "MIX", "LOOP" };
    for (int i = 0; i < 5; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), ids[i]);
        EXPECT_EQ (p->getVersionHint(), 1);
        // The display name is the ID itself, whatever length limit is asked for.
        EXPECT_EQ (p->getName (100), ids[i]);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }

    // The four percent parameters share one shape: 0 to 100 in steps of 0.01, unskewed, defaulting
    // to 50.
    for (auto* p : { processor.timeParameter, processor.dampingParameter, processor.spaceParameter,
                     processor.mixParameter })
    {
        ASSERT_NE (p, nullptr);
        EXPECT_FLOAT_EQ (p->get(), 50.0f);
        EXPECT_EQ (p->getCurrentValueAsText(), "50.0 %");
        EXPECT_EQ (p->range.start, 0.0f);
        EXPECT_EQ (p->range.end, 100.0f);
        EXPECT_EQ (p->range.interval, 0.01f);
        EXPECT_EQ (p->range.skew, 1.0f);
    }
    ASSERT_NE (processor.loopParameter, nullptr);
    EXPECT_FALSE (processor.loopParameter->get());
    EXPECT_EQ (processor.loopParameter->getCurrentValueAsText(), "Off");
    // The cast reaches the base class's getText, which takes a normalised value, so 1.0 must read
    // "On".
    EXPECT_EQ (
        static_cast<juce::AudioProcessorParameter*> (processor.loopParameter)->getText (1.0f, 10),
        "On");
}

// Whatever reaches a parameter, it holds a real value, and LOOP exactly off or on.
TEST (Parameters, NonFiniteValuesAreIgnoredAndLoopHoldsOffOrOn)
{
    PluginProcessor processor;
    for (auto* parameter : processor.getParameters())
    {
        // Writing 0.75 first makes a rejected write show as an unchanged value.
        parameter->setValueNotifyingHost (0.75f);
        for (const auto bad :
             { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
               -std::numeric_limits<float>::infinity() })
        {
            parameter->setValueNotifyingHost (bad);
            // LOOP snaps the earlier 0.75 to exactly 1.0, so that is what it still holds after the
            // bad writes.
            EXPECT_EQ (parameter->getValue(), parameter == processor.loopParameter ? 1.0f : 0.75f)
                << parameter->getName (10);
        }
    }
    // Each pair is a normalised value written and the one held: 0.466 stays off while 0.5 already
    // turns on.
    const std::pair<float, float> loopCases[] = {
        { 0.466f, 0.0f }, { 0.5f, 1.0f }, { 0.8f, 1.0f }, { 0.0f, 0.0f }, { 1.0f, 1.0f }
    };
    // Held as the base class so the writes and reads below are normalised values, not the typed
    // bool.
    juce::AudioProcessorParameter& loop = *processor.loopParameter;
    for (const auto& [written, held] : loopCases)
    {
        loop.setValueNotifyingHost (written);
        EXPECT_EQ (loop.getValue(), held) << written;
    }
}

TEST (Parameters, PercentText)
{
    PluginProcessor processor;
    juce::RangedAudioParameter& time = *processor.timeParameter;
    // The precision shrinks as the number grows: two decimals below 10, one below 100, none at
    // 100. For example, 99.95 rounds up to 100.0 and prints as "100 %".
    const std::pair<float, const char*> cases[] = {
        { 0.0f, "0.00 %" },   { 0.01f, "0.01 %" }, { 9.99f, "9.99 %" },  { 10.0f, "10.0 %" },
        { 12.34f, "12.3 %" }, { 50.0f, "50.0 %" }, { 99.94f, "99.9 %" }, { 99.95f, "100 %" },
        { 99.96f, "100 %" },  { 100.0f, "100 %" },
    };
    for (const auto& [value, text] : cases)
    {
        // convertTo0to1 maps the percent onto 0 to 1, so 12.34 is passed as 0.1234.
        EXPECT_EQ (time.getText (time.convertTo0to1 (value), 1024), text) << value;
        // The length limit is never applied: the text stays whole.
        EXPECT_EQ (time.getText (time.convertTo0to1 (value), 2), text) << value;
    }
}

TEST (Parameters, TextToValueReadsTheLeadingNumberAndClamps)
{
    PluginProcessor processor;
    juce::RangedAudioParameter& mix = *processor.mixParameter;
    // Text after the number is ignored, values past either end clamp to 0 or 100, and 12.344 snaps
    // to the 0.01 step as 12.34.
    const std::pair<const char*, float> cases[] = {
        { "42.5 %", 42.5f }, { "42.5", 42.5f },    { "250", 100.0f },
        { "-3", 0.0f },      { "12.344", 12.34f },
    };
    for (const auto& [text, expected] : cases)
    {
        // The parsed value is written back so that get() shows it after clamping and snapping; the
        // tolerance allows for 12.34 not being exact in float.
        mix.setValueNotifyingHost (mix.getValueForText (text));
        EXPECT_NEAR (processor.mixParameter->get(), expected, 1.0e-4f) << text;
    }
}

TEST (Identity, ConstantAnswers)
{
    PluginProcessor processor;
    EXPECT_EQ (processor.getName(), "Ossel");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // Indexes outside the single program, negative or far beyond, are taken without effect, and
    // renaming never sticks.
    for (const auto index : { -1, 0, 3, 1000 })
    {
        processor.setCurrentProgram (index);
        processor.changeProgramName (index, "renamed");
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_EQ (processor.getProgramName (index), "Default");
    }
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

TEST (Identity, OnlyMonoToMonoAndStereoToStereo)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        std::vector<Set> inputs, outputs;
        bool accepted;
    };
    // Two channels that are not left and right, so a layout is judged by its channels and not by
    // their count.
    const Set leftRightSurround = []
    {
        Set s;
        s.addChannel (Set::leftSurround);
        s.addChannel (Set::rightSurround);
        return s;
    }();
    // Only mono to mono and stereo to stereo pass; discrete two-channel sets, missing buses and
    // disabled buses are all refused.
    const Case cases[] = {
        { "mono/mono", { Set::mono() }, { Set::mono() }, true },
        { "stereo/stereo", { Set::stereo() }, { Set::stereo() }, true },
        { "mono/stereo", { Set::mono() }, { Set::stereo() }, false },
        { "stereo/mono", { Set::stereo() }, { Set::mono() }, false },
        { "disabled in/stereo", { Set::disabled() }, { Set::stereo() }, false },
        { "stereo/disabled out", { Set::stereo() }, { Set::disabled() }, false },
        { "no output bus", { Set::stereo() }, {}, false },
        { "no buses", {}, {}, false },
        { "5.1/5.1", { Set::create5point1() }, { Set::create5point1() }, false },
        { "discrete 2/discrete 2",
          { Set::discreteChannels (2) },
          { Set::discreteChannels (2) },
          false },
        { "Ls Rs/Ls Rs", { leftRightSurround }, { leftRightSurround }, false },
    };

    PluginProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        for (const auto& s : c.inputs)
            layout.inputBuses.add (s);
        for (const auto& s : c.outputs)
            layout.outputBuses.add (s);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}
