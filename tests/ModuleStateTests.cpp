// Saving and restoring through the built module's IComponent, as hosts do, with the trailer that
// JUCE's VST3 wrapper adds and damaged blocks of every kind.
#include "JuceEnvironment.h"
#include "SavedStates.h"
#include "StateBytes.h"
#include "Vst3Module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

using namespace Steinberg;
using namespace ossel::test;

namespace
{
double valueOf (Instance& instance, const char* id)
{
    return instance.controller->getParamNormalized (hashOf (id));
}
double bypassOf (Instance& instance)
{
    return instance.controller->getParamNormalized (0x62797073);
}

// The wrapper's trailer: eight zero bytes, the private tree, its length, the identifier.
Bytes withTrailer (Bytes tree, const Bytes& privateTree, std::uint64_t length)
{
    StateBytes trailer;
    trailer.raw ({ 0, 0, 0, 0, 0, 0, 0, 0 });
    trailer.data.insert (trailer.data.end(), privateTree.begin(), privateTree.end());
    for (int i = 0; i < 8; ++i)
        trailer.raw ({ static_cast<int> ((length >> (8 * i)) & 0xFF) });
    for (const char* c = "JUCEPrivateData"; *c != 0; ++c)
        trailer.raw ({ *c });
    tree.insert (tree.end(), trailer.data.begin(), trailer.data.end());
    return tree;
}

Bytes privateTree (bool bypass)
{
    return StateBytes()
        .name ("JUCEPrivateData")
        .count (1)
        .name ("Bypass")
        .count (1)
        .raw ({ bypass ? 2 : 3 })
        .count (0)
        .data;
}

Bytes treeWithTime (double time)
{
    return StateBytes().name ("Parameters").count (0).count (1).param ("TIME", time).data;
}
} // namespace

TEST_F (ModuleTest, HostStateIsTheTreeAndTheWrappersTrailer)
{
    Instance instance (*module.factory.ptr);
    const auto fresh = StateBytes::freshState();
    const auto expected = withTrailer (fresh, privateTree (false), 29);
    ASSERT_EQ (expected.size(), 262u);
    EXPECT_EQ (getState (instance), expected);
}

TEST_F (ModuleTest, HostSavesWhatWasJustSet)
{
    Instance instance (*module.factory.ptr);
    // The host sets a value and saves at once; no message loop runs in between.
    instance.controller->setParamNormalized (hashOf ("MIX"), 0.25);
    auto saved = getState (instance);
    const auto child = StateBytes().param ("MIX", 25).data;
    EXPECT_NE (std::search (saved.begin(), saved.end(), child.begin(), child.end()), saved.end());
}

TEST_F (ModuleTest, HostRoundTripRestoresParametersAndBypass)
{
    Instance first (*module.factory.ptr);
    first.controller->setParamNormalized (hashOf ("TIME"), 0.7);
    first.controller->setParamNormalized (hashOf ("SPACE"), 0.1234);
    first.controller->setParamNormalized (hashOf ("LOOP"), 1.0);
    first.controller->setParamNormalized (0x62797073, 1.0);
    const auto saved = getState (first);

    Instance second (*module.factory.ptr);
    ASSERT_EQ (setState (second, saved), kResultTrue);
    EXPECT_NEAR (valueOf (second, "TIME"), 0.7, 1.0e-6);
    EXPECT_NEAR (valueOf (second, "SPACE"), 0.1234, 1.0e-6);
    EXPECT_NEAR (valueOf (second, "MIX"), 0.5, 1.0e-6);
    EXPECT_EQ (valueOf (second, "LOOP"), 1.0);
    EXPECT_EQ (bypassOf (second), 1.0);
    EXPECT_EQ (getState (second), saved);

    // Without the trailer (as an older host or a hand-made preset has it), the bypass stays as it
    // was.
    Instance third (*module.factory.ptr);
    ASSERT_EQ (setState (third, Bytes (saved.begin(), saved.end() - 60)), kResultTrue);
    EXPECT_NEAR (valueOf (third, "TIME"), 0.7, 1.0e-6);
    EXPECT_EQ (valueOf (third, "LOOP"), 1.0);
    EXPECT_EQ (bypassOf (third), 0.0);
}

TEST_F (ModuleTest, DamagedTrailersAndBlocksAreSafe)
{
    const auto tree = treeWithTime (70);
    struct Case
    {
        const char* name;
        Bytes bytes;
        double time, bypass;
    };
    const auto good = withTrailer (tree, privateTree (true), 29);
    const auto hostilePrivate = StateBytes().name ("JUCEPrivateData").count (0x7FFFFFFF).data;
    const auto emptyWithTrailer = withTrailer ({}, {}, 0);
    const Case cases[] = {
        { "well-formed", good, 0.7, 1.0 },
        { "length 0", withTrailer (tree, {}, 0), 0.7, 0.0 },
        // Longer than what stands in front of it: no trailer, the whole block is the tree.
        { "length too large", withTrailer (tree, privateTree (true), tree.size() + 30), 0.7, 0.0 },
        { "length of everything in front",
          withTrailer (tree, privateTree (true), tree.size() + 8 + 29), 0.7, 0.0 },
        { "length huge", withTrailer (tree, privateTree (true), ~std::uint64_t (0)), 0.7, 0.0 },
        { "length 2^63", withTrailer (tree, privateTree (true), std::uint64_t (1) << 63), 0.7,
          0.0 },
        { "only a trailer", withTrailer ({}, privateTree (true), 29), 0.5, 1.0 },
        { "empty state and trailer", emptyWithTrailer, 0.5, 0.0 },
        { "trailer without its zeros", Bytes (emptyWithTrailer.begin() + 8, emptyWithTrailer.end()),
          0.5, 0.0 },
        { "hostile private tree", withTrailer (tree, hostilePrivate, hostilePrivate.size()), 0.7,
          0.0 },
        { "hostile tree",
          StateBytes().name ("P").count (0).count (0x7FFFFFFF).name ("C").count (0x7FFFFFFF).data,
          0.5, 0.0 },
    };
    for (const auto& c : cases)
    {
        Instance instance (*module.factory.ptr);
        setState (instance, c.bytes);
        EXPECT_NEAR (valueOf (instance, "TIME"), c.time, 1.0e-6) << c.name;
        EXPECT_EQ (bypassOf (instance), c.bypass) << c.name;
    }

    // Cut short at every byte: the state applies, or leaves the parameters alone, or (cut inside
    // the value itself) reads that value as zero, as the framework does.
    for (size_t length = 1; length < good.size(); ++length)
    {
        Instance instance (*module.factory.ptr);
        setState (instance,
                  Bytes (good.begin(), good.begin() + static_cast<std::ptrdiff_t> (length)));
        const auto time = valueOf (instance, "TIME");
        EXPECT_TRUE (juce::exactlyEqual (time, 0.5) || std::abs (time - 0.7) < 1.0e-6
                     || juce::exactlyEqual (time, 0.0))
            << length << ": " << time;
    }
}

// Projects saved by earlier releases: each restores its values and the host's bypass, and saves
// again to the same bytes.
TEST_F (ModuleTest, SavedProjectsOfEveryReleaseRestoreAndSaveUnchanged)
{
    writeMissingSavedStates (".vst3",
                             [&] (const SavedStateCase& c)
                             {
                                 Instance instance (*module.factory.ptr);
                                 for (size_t i = 0; i < 5; ++i)
                                     instance.controller->setParamNormalized (
                                         hashOf (savedStateParameters[i]), c.set[i]);
                                 instance.controller->setParamNormalized (0x62797073,
                                                                          c.bypass ? 1.0 : 0.0);
                                 const auto bytes = getState (instance);
                                 return juce::MemoryBlock (bytes.data(), bytes.size());
                             });
    expectEveryCaseSaved (".vst3");

    for (const auto& [file, c] : savedStateFiles (".vst3"))
    {
        ASSERT_NE (c, nullptr) << file.getFileName();
        juce::MemoryBlock block;
        ASSERT_TRUE (file.loadFileAsData (block));
        const auto* data = static_cast<const std::uint8_t*> (block.getData());
        const Bytes saved (data, data + block.getSize());

        Instance instance (*module.factory.ptr);
        ASSERT_EQ (setState (instance, saved), kResultTrue) << file.getFileName();
        EXPECT_NEAR (valueOf (instance, "TIME"), c->time / 100, 1.0e-6) << file.getFileName();
        EXPECT_NEAR (valueOf (instance, "DAMPING"), c->damping / 100, 1.0e-6) << file.getFileName();
        EXPECT_NEAR (valueOf (instance, "SPACE"), c->space / 100, 1.0e-6) << file.getFileName();
        EXPECT_NEAR (valueOf (instance, "MIX"), c->mix / 100, 1.0e-6) << file.getFileName();
        EXPECT_EQ (valueOf (instance, "LOOP"), c->loop ? 1.0 : 0.0) << file.getFileName();
        EXPECT_EQ (bypassOf (instance), c->bypass ? 1.0 : 0.0) << file.getFileName();
        EXPECT_EQ (getState (instance), saved) << file.getFileName();
    }
}

namespace
{
// A host's component handler that notes whether a restart comes while the host is still loading a
// state: Ardour 7.3 holds its process lock while it loads a preset and takes that lock again in
// restartComponent, so a restart from inside setComponentState waits on the host itself.
class LockingHost final : public Vst::IComponentHandler
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        const std::lock_guard<std::mutex> guard (seen);
        restarts.push_back ({ flags, ! loading });
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    struct Restart
    {
        int32 flags;
        bool afterTheLoad;
    };
    std::vector<Restart> restartsSoFar()
    {
        const std::lock_guard<std::mutex> guard (seen);
        return restarts;
    }

    std::atomic<bool> loading{ false };

private:
    std::mutex seen;
    std::vector<Restart> restarts;
};
} // namespace

// The controller never calls back into the host from inside setComponentState, for a project
// load and a preset load alike; the host reads the restored values right after the call. (With no
// run loop of the host's, as here, no restart comes later either: it would come from a thread of
// the plug-in's.)
TEST_F (ModuleTest, TheStateCallNeverCallsBackIntoTheHost)
{
    Instance instance (*module.factory.ptr);
    LockingHost host;
    ASSERT_EQ (instance.controller->setComponentHandler (&host), kResultOk);
    for (const auto time : { 70.0, 20.0 })
    {
        auto saved = withTrailer (treeWithTime (time), privateTree (false), 29);
        MemoryStream stream (saved.data(), static_cast<TSize> (saved.size()));
        host.loading = true;
        ASSERT_EQ (instance.component->setState (&stream), kResultOk);
        stream.seek (0, IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ (instance.controller->setComponentState (&stream), kResultOk);
        host.loading = false;
        EXPECT_NEAR (valueOf (instance, "TIME"), time / 100, 1.0e-6);
    }
    for (const auto& restart : host.restartsSoFar())
        EXPECT_TRUE (restart.afterTheLoad) << "a restart from inside the state call";
    instance.controller->setComponentHandler (nullptr);
}
