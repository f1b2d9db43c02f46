// The built VST3 module as a host sees it: its raw factory and interfaces, and audio through
// JUCE's VST3 hosting.
#include "HostedPluginTest.h"
#include "JuceEnvironment.h"
#include "PluginLoader.h"
#include "Vst3Module.h"

#include <pluginterfaces/base/iplugincompatibility.h>
#include <pluginterfaces/gui/iplugview.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace Steinberg;
using namespace ossel::test;

// The vendor, URL and e-mail fields are fixed-size char arrays, so each is handed to zeroAfterText
// with its full sizeof, letting the helper see the bytes past the text and not just the text.
TEST_F (ModuleTest, FactoryInfo)
{
    // Zero-initialised so any field the factory leaves unwritten reads as zero rather than as
    // stack garbage.
    PFactoryInfo info{};
    ASSERT_EQ (module.factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Tobrin");
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
    EXPECT_TRUE (zeroAfterText (info.vendor, sizeof (info.vendor)));
    EXPECT_TRUE (zeroAfterText (info.url, sizeof (info.url)));
    EXPECT_TRUE (zeroAfterText (info.email, sizeof (info.email)));
}

TEST_F (ModuleTest, ThreeClassesInOrder)
{
    ASSERT_EQ (module.factory->countClasses(), 3);
    auto factory2 = module.factory.query<IPluginFactory2>();
    auto factory3 = module.factory.query<IPluginFactory3>();
    ASSERT_TRUE (factory2);
    ASSERT_TRUE (factory3);

    struct Expected
    {
        std::array<uint8, 16> id;
        const char* category;
        const char* subCategories;
    };
    const Expected expected[] = {
        { componentId, "Audio Module Class", "Fx" },
        { controllerId, "Component Controller Class", "Fx" },
        { compatibilityId, "Plugin Compatibility Class", "" },
    };

    // The index into expected is the factory's class index, so a class reported out of order fails
    // here even if all three classes exist.
    for (int32 i = 0; i < 3; ++i)
    {
        const auto& e = expected[i];
        PClassInfo basic{};
        ASSERT_EQ (module.factory->getClassInfo (i, &basic), kResultOk);
        EXPECT_EQ (bytesOf (basic.cid), e.id) << i;
        EXPECT_STREQ (basic.category, e.category);
        EXPECT_STREQ (basic.name, "Ossel");
        // 0x7FFFFFFF is the SDK's kManyInstances: the host may create any number of instances of
        // each class.
        EXPECT_EQ (basic.cardinality, 0x7FFFFFFF);

        PClassInfo2 info{};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);
        EXPECT_EQ (bytesOf (info.cid), e.id) << i;
        EXPECT_STREQ (info.category, e.category);
        EXPECT_STREQ (info.name, "Ossel");
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (info.classFlags, 0u);
        EXPECT_STREQ (info.subCategories, e.subCategories);
        EXPECT_STREQ (info.vendor, "Tobrin");
        EXPECT_STREQ (info.version, "1.0.0");
        // JUCE 8.0.6 carries VST3 SDK 3.7.12, and the module reports what it was built with.
        EXPECT_STREQ (info.sdkVersion, "VST 3.7.12");

        // category and subCategories stay plain char even in PClassInfoW, hence EXPECT_STREQ for
        // them and text() only for the UTF-16 fields.
        PClassInfoW wide{};
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &wide), kResultOk);
        EXPECT_EQ (bytesOf (wide.cid), e.id);
        EXPECT_STREQ (wide.category, e.category);
        EXPECT_EQ (text (wide.name), "Ossel");
        EXPECT_EQ (wide.classFlags, 0u);
        EXPECT_STREQ (wide.subCategories, e.subCategories);
        EXPECT_EQ (text (wide.vendor), "Tobrin");
        EXPECT_EQ (text (wide.version), "1.0.0");
        EXPECT_EQ (text (wide.sdkVersion), "VST 3.7.12");
    }
}

// An empty JSON array means the plug-in declares no other plug-ins that it replaces.
TEST_F (ModuleTest, CompatibilityClassListsNothing)
{
    void* object = nullptr;
    ASSERT_EQ (
        module.factory->createInstance (reinterpret_cast<const char*> (compatibilityId.data()),
                                        IPluginCompatibility::iid, &object),
        kResultOk);
    Ref<IPluginCompatibility> compatibility (static_cast<IPluginCompatibility*> (object));
    MemoryStream stream;
    ASSERT_EQ (compatibility->getCompatibilityJSON (&stream), kResultOk);
    // The stream holds raw bytes with no terminator, so the string is built from the buffer and
    // its size.
    const std::string json (static_cast<const char*> (stream.getData()),
                            static_cast<size_t> (stream.getSize()));
    EXPECT_EQ (json, "[]");
}

TEST_F (ModuleTest, ComponentBusesAndSampleSizes)
{
    Instance instance (*module.factory.ptr);
    ASSERT_TRUE (instance.component);
    ASSERT_TRUE (instance.processor);

    TUID controller{};
    ASSERT_EQ (instance.component->getControllerClassId (controller), kResultOk);
    EXPECT_EQ (bytesOf (controller), controllerId);

    // The private interface through which the module's component and controller share a processor.
    const auto privateId = classId (0x0101ABAB, 0xABCDEF01, "Tbrn", "Ossl");
    void* shared = nullptr;
    EXPECT_EQ (instance.component->queryInterface (reinterpret_cast<const char*> (privateId.data()),
                                                   &shared),
               kResultOk);
    // A successful query adds a reference that has to be released; the check is only guarded
    // because EXPECT_EQ does not stop the test when the query fails.
    if (shared != nullptr)
        static_cast<FUnknown*> (shared)->release();

    EXPECT_EQ (instance.component->getBusCount (Vst::kAudio, Vst::kInput), 1);
    EXPECT_EQ (instance.component->getBusCount (Vst::kAudio, Vst::kOutput), 1);
    EXPECT_EQ (instance.component->getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (instance.component->getBusCount (Vst::kEvent, Vst::kOutput), 0);
    for (const auto direction : { Vst::kInput, Vst::kOutput })
    {
        Vst::BusInfo bus{};
        ASSERT_EQ (instance.component->getBusInfo (Vst::kAudio, direction, 0, bus), kResultOk);
        EXPECT_EQ (text (bus.name), direction == Vst::kInput ? "Input" : "Output");
        EXPECT_EQ (bus.channelCount, 2);
        EXPECT_EQ (bus.busType, Vst::kMain);
        EXPECT_TRUE (bus.flags & Vst::BusInfo::kDefaultActive);
    }

    EXPECT_EQ (instance.processor->canProcessSampleSize (Vst::kSample32), kResultTrue);
    EXPECT_NE (instance.processor->canProcessSampleSize (Vst::kSample64), kResultTrue);
}

// One instance is reused, so each case runs on whatever arrangement the last accepted case left.
TEST_F (ModuleTest, OnlyMonoAndStereoArrangementsAreAccepted)
{
    Instance instance (*module.factory.ptr);
    ASSERT_TRUE (instance.processor);
    using namespace Vst::SpeakerArr;
    struct Case
    {
        Vst::SpeakerArrangement in, out;
        bool accepted;
    };
    const Case cases[] = {
        { kMono, kMono, true },
        { kStereo, kStereo, true },
        { kMono, kStereo, false },
        { kStereo, kMono, false },
        { kEmpty, kStereo, false },
        { kStereo, kEmpty, false },
        { k51, k51, false },
        { k71Cine, k71Cine, false },
        { kStereoSurround, kStereoSurround, false },
        { k30Cine, k30Cine, false },
        { kStereo, k51, false },
        { kEmpty, kEmpty, false },
    };
    for (const auto& c : cases)
    {
        auto in = c.in, out = c.out;
        // The processor has one input and one output bus, so each call passes exactly one
        // arrangement per direction.
        const auto result = instance.processor->setBusArrangements (&in, 1, &out, 1);
        EXPECT_EQ (result == kResultTrue, c.accepted) << std::hex << c.in << " -> " << c.out;
        // The output arrangement is read back only after acceptance; after a rejection the earlier
        // arrangement may still stand.
        if (c.accepted)
        {
            Vst::SpeakerArrangement now = 0;
            instance.processor->getBusArrangement (Vst::kOutput, 0, now);
            EXPECT_EQ (now, c.out);
        }
    }

    // No output bus at all, or no buses.
    auto stereo = kStereo;
    // These counts no longer match the component's one input and one output bus, so both calls
    // must be refused.
    EXPECT_NE (instance.processor->setBusArrangements (&stereo, 1, nullptr, 0), kResultTrue);
    EXPECT_NE (instance.processor->setBusArrangements (nullptr, 0, nullptr, 0), kResultTrue);
}

TEST_F (ModuleTest, TheEditorViewTellsTheHostItIsNotResizable)
{
    Instance instance (*module.factory.ptr);
    auto* view = instance.controller->createView (Vst::ViewType::kEditor);
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->canResize(), kResultFalse);
    ViewRect size{};
    ASSERT_EQ (view->getSize (&size), kResultOk);
    EXPECT_EQ (size.getWidth(), 350);
    EXPECT_EQ (size.getHeight(), 460);
    // createView hands over a reference, released here so the view does not outlive the instance.
    view->release();
}

TEST_F (ModuleTest, ParametersAsTheHostSeesThem)
{
    Instance instance (*module.factory.ptr);
    ASSERT_TRUE (instance.controller);
    // Five plug-in parameters plus the bypass, which comes last at index 5.
    ASSERT_EQ (instance.controller->getParameterCount(), 6);

    const char* ids[] = { "TIME", "DAMPING", "SPACE", "MIX", "LOOP" };
    for (int32 i = 0; i < 5; ++i)
    {
        Vst::ParameterInfo info{};
        ASSERT_EQ (instance.controller->getParameterInfo (i, info), kResultOk);
        EXPECT_EQ (info.id, hashOf (ids[i])) << ids[i];
        EXPECT_EQ (text (info.title), ids[i]);
        EXPECT_TRUE (info.flags & Vst::ParameterInfo::kCanAutomate);
        EXPECT_FALSE (info.flags & Vst::ParameterInfo::kIsBypass);
        EXPECT_EQ (info.unitId, Vst::kRootUnitId);
        // Index 4 is LOOP, a switch with one step and a default of off; the others are continuous
        // with a default of 0.5.
        EXPECT_EQ (info.stepCount, i == 4 ? 1 : 0);
        EXPECT_DOUBLE_EQ (info.defaultNormalizedValue, i == 4 ? 0.0 : 0.5);
    }
    // The IDs follow from the strings alone.
    EXPECT_EQ (hashOf ("TIME"), 2575053u);

    Vst::ParameterInfo bypass{};
    ASSERT_EQ (instance.controller->getParameterInfo (5, bypass), kResultOk);
    EXPECT_EQ (bypass.id, 0x62797073u);
    EXPECT_EQ (text (bypass.title), "Bypass");
    EXPECT_TRUE (bypass.flags & Vst::ParameterInfo::kIsBypass);
    EXPECT_TRUE (bypass.flags & Vst::ParameterInfo::kCanAutomate);
    EXPECT_EQ (bypass.defaultNormalizedValue, 0.0);

    Vst::String128 shown{};
    ASSERT_EQ (instance.controller->getParamStringByValue (hashOf ("MIX"), 0.1234, shown),
               kResultOk);
    // 0.1234 becomes 12.34, shown to one decimal with a space before the percent sign.
    EXPECT_EQ (text (shown), "12.3 %");
}

TEST_F (ModuleTest, OneUnitWithOneFactoryProgramNamedDefault)
{
    Instance instance (*module.factory.ptr);
    auto units = instance.controller.query<Vst::IUnitInfo>();
    ASSERT_TRUE (units);

    ASSERT_EQ (units->getUnitCount(), 1);
    Vst::UnitInfo unit{};
    ASSERT_EQ (units->getUnitInfo (0, unit), kResultOk);
    EXPECT_EQ (unit.id, Vst::kRootUnitId);
    EXPECT_EQ (unit.parentUnitId, Vst::kNoParentUnitId);
    EXPECT_EQ (text (unit.name), "Root Unit");
    // 1886548852 is 0x70727374 in decimal, so the root unit points at the single program list
    // checked below.
    EXPECT_EQ (unit.programListId, 1886548852);

    ASSERT_EQ (units->getProgramListCount(), 1);
    Vst::ProgramListInfo list{};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);
    EXPECT_EQ (list.id, 0x70727374);
    EXPECT_EQ (text (list.name), "Factory Presets");
    EXPECT_EQ (list.programCount, 1);

    Vst::String128 name{};
    // Filled in beforehand so that a call returning ok without writing the name would leave "x"
    // and fail.
    name[0] = 'x';
    ASSERT_EQ (units->getProgramName (list.id, 0, name), kResultOk);
    EXPECT_EQ (text (name), "Default");
}

TEST_F (ModuleTest, TailReportedInSamples)
{
    Instance instance (*module.factory.ptr);
    ASSERT_TRUE (instance.processor);
    // The tail is reported in samples, so the sample rate has to be set before it is asked for.
    Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
    ASSERT_EQ (instance.processor->setupProcessing (setup), kResultOk);

    // TIME at its default of 50: 1.5109 s, 72 523 samples at 48 kHz.
    EXPECT_NEAR (instance.processor->getTailSamples(), 72523, 1);

    // Set through the controller, yet read straight back from the processor with no processing
    // call in between.
    instance.controller->setParamNormalized (hashOf ("LOOP"), 1.0);
    EXPECT_EQ (instance.processor->getTailSamples(), Vst::kInfiniteTail);
}

class HostedTest : public HostedPluginTest
{
protected:
    // Returns the first parameter whose name, cut to 64 characters, matches exactly, or nullptr if
    // none does.
    juce::AudioProcessorParameter* find (const juce::String& name) const
    {
        for (auto* p : plugin->getParameters())
            if (p->getName (64) == name)
                return p;
        return nullptr;
    }

    // Renders noise then silence; returns the output.
    juce::AudioBuffer<float> render (int blocks)
    {
        plugin->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> all (2, 512 * blocks);
        // A fixed seed gives the same noise on every call, so two renders receive identical input.
        juce::Random random (3);
        // Only the first half of the samples gets noise, so the later blocks carry only what the
        // plug-in lets through after the input stops.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512 * blocks / 2; ++i)
                all.setSample (c, i, random.nextFloat() - 0.5f);
        // The input is copied before processing, because each block is processed in place and
        // overwrites all.
        input = all;
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            // A view onto all's channel pointers starting at b × 512, so processBlock writes its
            // output back into all.
            juce::AudioBuffer<float> block (all.getArrayOfWritePointers(), 2, b * 512, 512);
            plugin->processBlock (block, midi);
        }
        plugin->releaseResources();
        return all;
    }

    juce::AudioBuffer<float> input;
};

TEST_F (HostedTest, ReverbsAndBypassPassesThrough)
{
    EXPECT_EQ (plugin->getName(), "Ossel");
    ASSERT_EQ (plugin->getParameters().size(), 6);
    auto* bypass = find ("Bypass");
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (plugin->getBypassParameter(), bypass);

    const auto wet = render (40);
    // With 40 blocks the noise ends at sample 512 × 20; the window of 512 × 10 samples starting at
    // 512 × 30 lies wholly after it, so any energy there is the reverb tail.
    EXPECT_GT (wet.getRMSLevel (0, 512 * 30, 512 * 10), 1.0e-3f)
        << "a reverb tail follows the input";

    // Bypass is set through the hosted plug-in's parameter, the way a host would, before rendering
    // again.
    bypass->setValueNotifyingHost (1.0f);
    const auto bypassed = render (40);
    // Exact equality with the input of this second render: a bypassed plug-in must pass every
    // sample through unchanged, and ASSERT stops at the first mismatch.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < bypassed.getNumSamples(); ++i)
            ASSERT_EQ (bypassed.getSample (c, i), input.getSample (c, i)) << i;
}
