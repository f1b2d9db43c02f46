// The built LV2 bundle as Linux hosts load it, through lilv: what it declares, what it renders
// (sample for sample what the VST3 renders), and its state.
#include "AllocationWatch.h"
#include "HostedRender.h"
#include "JuceEnvironment.h"
#include "Lv2Host.h"
#include "SavedStates.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ossel::test;

namespace
{
// Automation as an LV2 host sends it: patch:Set messages, and host bypass on the enabled port.
ApplyAutomation automationOf (Lv2Instance& instance)
{
    return [&instance] (const Automation& a)
    {
        if (juce::String (a.id) == "BYPASS")
            instance.enabled = a.value > 0.5f ? 0.0f : 1.0f;
        else
            instance.set (a.id, a.value);
    };
}

Audio renderWith (Lv2Instance& instance, const Audio& input, int blockSize,
                  const std::vector<Automation>& automation = {})
{
    return renderInBlocks (input, blockSize, automation, automationOf (instance),
                           [&] (const float* const* in, float* const* out, int n)
                           { instance.run (in, out, n); });
}

// A fresh instance's render.
Audio renderLv2 (const Audio& input, int blockSize, const std::vector<Automation>& automation)
{
    Lv2World world;
    Lv2Instance instance (world);
    if (! instance)
    {
        ADD_FAILURE() << "the LV2 plug-in could not be instantiated";
        return {};
    }
    return renderWith (instance, input, blockSize, automation);
}

float numberOf (const LilvNode* node)
{
    if (lilv_node_is_bool (node))
        return lilv_node_as_bool (node) ? 1.0f : 0.0f;
    return lilv_node_is_int (node) ? static_cast<float> (lilv_node_as_int (node))
                                   : lilv_node_as_float (node);
}
} // namespace

TEST (Lv2Bundle, DeclaresItsPortsParametersAndItsPreset)
{
    Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr) << "no " << lv2PluginUri << " in " << lv2BundlePath();
    auto* bundle = lilv_new_file_uri (lv2.world, nullptr, (lv2BundlePath() + "/").c_str());
    EXPECT_TRUE (lilv_node_equals (lilv_plugin_get_bundle_uri (lv2.plugin), bundle))
        << "loaded from " << lilv_node_as_uri (lilv_plugin_get_bundle_uri (lv2.plugin));
    lilv_node_free (bundle);

    auto* name = lilv_plugin_get_name (lv2.plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "Ossel");
    lilv_node_free (name);

    const auto uri = [&] (const char* u) { return lilv_new_uri (lv2.world, u); };
    auto* input = uri (LV2_CORE__InputPort);
    auto* audio = uri (LV2_CORE__AudioPort);
    auto* control = uri (LV2_CORE__ControlPort);
    struct Port
    {
        const char* symbol;
        bool isInput;
        const char* kind;
    };
    const Port expectedPorts[] = {
        { "audio_in_1", true, "audio" },
        { "audio_in_2", true, "audio" },
        { "audio_out_1", false, "audio" },
        { "audio_out_2", false, "audio" },
        { "in", true, "atom" },
        { "out", false, "atom" },
        { "latency", false, "control" },
        { "freeWheeling", true, "control" },
        { "enabled", true, "control" },
    };
    ASSERT_EQ (lilv_plugin_get_num_ports (lv2.plugin), 9u);
    for (uint32_t i = 0; i < 9; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (lv2.plugin, i);
        const auto& expected = expectedPorts[i];
        EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (lv2.plugin, port)),
                      expected.symbol);
        EXPECT_EQ (lilv_port_is_a (lv2.plugin, port, input), expected.isInput) << expected.symbol;
        const auto kind = lilv_port_is_a (lv2.plugin, port, audio)     ? "audio"
                          : lilv_port_is_a (lv2.plugin, port, control) ? "control"
                                                                       : "atom";
        EXPECT_STREQ (kind, expected.kind) << expected.symbol;
    }

    // Ardour and other hosts file it by its class.
    {
        auto* rdfType = lilv_new_uri (lv2.world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
        auto* reverb = lilv_new_uri (lv2.world, "http://lv2plug.in/ns/lv2core#ReverbPlugin");
        EXPECT_TRUE (lilv_world_ask (lv2.world, lilv_plugin_get_uri (lv2.plugin), rdfType, reverb));
        lilv_node_free (rdfType);
        lilv_node_free (reverb);
    }

    // Parameters are patch properties with their type, ranges and defaults, not control ports;
    // LOOP is a boolean (-1: no such bound).
    struct Parameter
    {
        const char* range;
        float defaultValue, minimum, maximum;
    };
    const std::map<std::string, Parameter> expectedParameters = {
        { "urn:tobrin:ossel:TIME", { LV2_ATOM__Float, 50, 0, 100 } },
        { "urn:tobrin:ossel:DAMPING", { LV2_ATOM__Float, 50, 0, 100 } },
        { "urn:tobrin:ossel:SPACE", { LV2_ATOM__Float, 50, 0, 100 } },
        { "urn:tobrin:ossel:MIX", { LV2_ATOM__Float, 50, 0, 100 } },
        { "urn:tobrin:ossel:LOOP", { LV2_ATOM__Bool, 0, -1, -1 } },
    };
    auto* range = uri ("http://www.w3.org/2000/01/rdf-schema#range");
    auto* writable = uri (LV2_PATCH__writable);
    auto* parameterClass = uri ("http://lv2plug.in/ns/lv2core#Parameter");
    auto* type = uri ("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    auto* label = uri ("http://www.w3.org/2000/01/rdf-schema#label");
    auto* defaultValue = uri (LV2_CORE__default);
    auto* minimum = uri (LV2_CORE__minimum);
    auto* maximum = uri (LV2_CORE__maximum);
    auto* parameters =
        lilv_world_find_nodes (lv2.world, lilv_plugin_get_uri (lv2.plugin), writable, nullptr);
    EXPECT_EQ (lilv_nodes_size (parameters), 5u);
    LILV_FOREACH (nodes, i, parameters)
    {
        const auto* parameter = lilv_nodes_get (parameters, i);
        const std::string id = lilv_node_as_uri (parameter);
        const auto found = expectedParameters.find (id);
        ASSERT_NE (found, expectedParameters.end()) << id;
        EXPECT_TRUE (lilv_world_ask (lv2.world, parameter, type, parameterClass)) << id;
        const auto value = [&] (const LilvNode* predicate)
        {
            auto* node = lilv_world_get (lv2.world, parameter, predicate, nullptr);
            const auto result = node != nullptr ? numberOf (node) : -1.0f;
            lilv_node_free (node);
            return result;
        };
        auto* rangeNode = lilv_world_get (lv2.world, parameter, range, nullptr);
        ASSERT_NE (rangeNode, nullptr) << id;
        EXPECT_STREQ (lilv_node_as_uri (rangeNode), found->second.range) << id;
        lilv_node_free (rangeNode);
        EXPECT_EQ (value (defaultValue), found->second.defaultValue) << id;
        EXPECT_EQ (value (minimum), found->second.minimum) << id;
        EXPECT_EQ (value (maximum), found->second.maximum) << id;
        auto* text = lilv_world_get (lv2.world, parameter, label, nullptr);
        ASSERT_NE (text, nullptr) << id;
        EXPECT_EQ ("urn:tobrin:ossel:" + std::string (lilv_node_as_string (text)), id);
        lilv_node_free (text);
    }
    lilv_nodes_free (parameters);

    // No empty link (a link to the description file itself) and no empty label.
    for (const auto* file : { "manifest.ttl", "dsp.ttl", "ui.ttl" })
    {
        const auto text = juce::File (lv2BundlePath()).getChildFile (file).loadFileAsString();
        EXPECT_TRUE (text.contains ("urn:tobrin:ossel")) << file;
        EXPECT_FALSE (text.contains ("<>")) << file;
        EXPECT_FALSE (text.contains ("\"\"")) << file;
    }

    // The plug-in's one program is its one preset, "Default".
    auto* presetClass = uri ("http://lv2plug.in/ns/ext/presets#Preset");
    auto* presets = lilv_plugin_get_related (lv2.plugin, presetClass);
    ASSERT_EQ (lilv_nodes_size (presets), 1u);
    auto* presetLabel = lilv_world_get (
        lv2.world, lilv_nodes_get (presets, lilv_nodes_begin (presets)), label, nullptr);
    ASSERT_NE (presetLabel, nullptr);
    EXPECT_STREQ (lilv_node_as_string (presetLabel), "Default");
    lilv_node_free (presetLabel);
    lilv_nodes_free (presets);

    for (auto* node : { input, audio, control, writable, parameterClass, type, label, defaultValue,
                        minimum, maximum, presetClass, range })
        lilv_node_free (node);

    Lv2Instance instance (lv2);
    ASSERT_TRUE (instance);
    const auto block = silence (0.01);
    Audio output (2, block.getNumSamples());
    instance.run (block.getArrayOfReadPointers(), output.getArrayOfWritePointers(),
                  block.getNumSamples());
    EXPECT_EQ (instance.latency, 0.0f);
}

TEST (Lv2Bundle, RendersWhatTheVst3Renders)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        Audio input;
        int blockSize;
        std::vector<Automation> automation;
    };
    const Case cases[] = {
        { "noise at the defaults", noise (2.0, 1), 512, {} },
        { "impulse in a long bright wide room",
          impulse (3.0),
          256,
          { { 0, "TIME", 100 }, { 0, "DAMPING", 0 }, { 0, "SPACE", 100 }, { 0, "MIX", 100 } } },
        { "noise in a small dark narrow room, 64-sample blocks",
          noise (1.0, 2),
          64,
          { { 0, "TIME", 20 }, { 0, "DAMPING", 80 }, { 0, "SPACE", 0 }, { 0, "MIX", 30 } } },
        { "automation and LOOP on and off",
          noise (2.0, 3),
          512,
          { { 0, "MIX", 70 },
            { 10, "TIME", 90 },
            { 40, "LOOP", 1 },
            { 120, "LOOP", 0 },
            { 150, "MIX", 20 } } },
        { "host bypass on and off",
          noise (2.0, 4),
          512,
          { { 30, "BYPASS", 1 }, { 100, "BYPASS", 0 } } },
        { "a NaN for TIME is ignored, 333-sample blocks",
          noise (1.0, 5),
          333,
          { { 0, "TIME", 70 }, { 20, "TIME", nan } } },
    };
    for (const auto& c : cases)
    {
        const auto lv2 = renderLv2 (c.input, c.blockSize, c.automation);
        const auto vst3 = renderVst3 (c.input, c.blockSize, c.automation);
        EXPECT_EQ (differingSamples (lv2, vst3), 0) << c.name;
        EXPECT_GT (differingSamples (lv2, c.input), c.input.getNumSamples()) << c.name;
    }
}

TEST (Lv2Bundle, StateSavedAndRestoredThroughTheStateInterface)
{
    Lv2World lv2;
    Lv2Instance original (lv2);
    ASSERT_TRUE (original);
    for (const auto& [id, value] :
         { std::pair{ "TIME", 80.0f }, { "DAMPING", 10.0f }, { "SPACE", 30.0f }, { "MIX", 65.0f } })
        original.set (id, value);
    const auto block = silence (0.01);
    Audio scratch (2, block.getNumSamples());
    original.run (block.getArrayOfReadPointers(), scratch.getArrayOfWritePointers(),
                  block.getNumSamples());

    Lv2Instance::Properties saved;
    ASSERT_EQ (original.save (saved), LV2_STATE_SUCCESS);
    ASSERT_EQ (saved.size(), 1u);
    const auto& property = saved[original.stateKey()];
    EXPECT_EQ (property.type, original.stringType());
    EXPECT_EQ (property.flags, static_cast<uint32_t> (LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));

    Lv2Instance restored (lv2);
    ASSERT_TRUE (restored);
    ASSERT_EQ (restored.restore (saved), LV2_STATE_SUCCESS);
    EXPECT_EQ (restored.savedStateString(), original.savedStateString());

    const auto input = noise (1.0, 7);
    const auto output = renderWith (restored, input, 512);
    const auto reference = renderVst3 (
        input, 512,
        { { 0, "TIME", 80 }, { 0, "DAMPING", 10 }, { 0, "SPACE", 30 }, { 0, "MIX", 65 } });
    EXPECT_EQ (differingSamples (output, reference), 0);
}

// Sessions saved by earlier releases: each state string restores, saves again unchanged, and
// holds the same state as the app's file of that release and case.
TEST (Lv2Bundle, SavedSessionsOfEveryReleaseRestoreAndSaveUnchanged)
{
    Lv2World lv2;
    writeMissingSavedStates (
        ".lv2",
        [&] (const SavedStateCase& c)
        {
            Lv2Instance instance (lv2);
            for (size_t i = 0; i < 4; ++i)
                instance.set (savedStateParameters[i], static_cast<float> (c.set[i] * 100));
            instance.set ("LOOP", static_cast<float> (c.set[4]));
            const auto block = silence (0.01);
            Audio scratch (2, block.getNumSamples());
            instance.run (block.getArrayOfReadPointers(), scratch.getArrayOfWritePointers(),
                          block.getNumSamples());
            const auto text = instance.savedStateString();
            return juce::MemoryBlock (text.data(), text.size());
        });
    expectEveryCaseSaved (".lv2");

    for (const auto& [file, c] : savedStateFiles (".lv2"))
    {
        ASSERT_NE (c, nullptr) << file.getFileName();
        const auto saved = file.loadFileAsString().toStdString();
        Lv2Instance instance (lv2);
        ASSERT_TRUE (instance);
        Lv2Instance::Properties properties;
        auto& property = properties[instance.stateKey()];
        property.type = instance.stringType();
        property.value.assign (saved.begin(), saved.end());
        property.value.push_back (0);
        ASSERT_EQ (instance.restore (properties), LV2_STATE_SUCCESS) << file.getFileName();
        EXPECT_EQ (instance.savedStateString(), saved) << file.getFileName();

        juce::MemoryBlock decoded, appState;
        ASSERT_TRUE (decoded.fromBase64Encoding (saved)) << file.getFileName();
        ASSERT_TRUE (file.withFileExtension ("state").loadFileAsData (appState));
        EXPECT_EQ (decoded, appState) << file.getFileName();
    }
}

TEST (Lv2Bundle, ActivationStartsAfresh)
{
    Lv2World lv2;
    Lv2Instance instance (lv2);
    ASSERT_TRUE (instance);
    for (const auto& [id, value] : { std::pair{ "TIME", 100.0f }, { "MIX", 100.0f } })
        instance.set (id, value);
    renderWith (instance, noise (0.5, 8), 512);
    instance.set ("LOOP", 1.0f);
    const auto frozen = renderWith (instance, noise (1.0, 8), 512);
    EXPECT_GT (nonZeroSamples (slice (frozen, 47000, 1000)), 0);

    instance.deactivate();
    instance.activate();
    EXPECT_EQ (nonZeroSamples (renderWith (instance, silence (0.5), 512)), 0);
}

TEST (Lv2Bundle, RunAllocatesNothing)
{
    Lv2World lv2;
    int allocations = 0;
    {
        const Watch watch;
        Lv2Instance another (lv2);
        ASSERT_GT (Watch::allocations(), 0) << "the watch must see the plug-in's own allocations";
    }

    Lv2Instance instance (lv2);
    ASSERT_TRUE (instance);
    auto input = noise (2.0, 9);
    input.setSample (1, 40000, std::numeric_limits<float>::quiet_NaN());
    const std::vector<Automation> automation = {
        { 5, "TIME", 90 }, { 10, "BYPASS", 1 }, { 30, "BYPASS", 0 },
        { 50, "LOOP", 1 }, { 80, "LOOP", 0 },   { 90, "MIX", 10 },
    };
    renderInBlocks (input, 1024, automation, automationOf (instance),
                    [&] (const float* const* in, float* const* out, int n)
                    {
                        {
                            const Watch watch;
                            instance.run (in, out, n);
                        }
                        allocations += Watch::allocations();
                    });
    EXPECT_EQ (allocations, 0);
}

// What a host asks on the control port and what the plug-in answers on its notify port in the
// same block, each on a fresh instance: a patch:Get without a property is answered with every
// value in one patch:Put, one naming a parameter with a patch:Set of it; LOOP is a boolean both
// ways; a value that no float holds is ignored; a state restored is announced.
TEST (Lv2Bundle, AnswersWhatAHostAsks)
{
    using Reply = Lv2Instance::Reply;
    using Forge = LV2_Atom_Forge;
    const auto get = [] (Lv2Instance& i, const char* id, LV2_URID subject = 0)
    {
        const auto property = id != nullptr ? i.parameter (id) : 0;
        i.send (
            [&i, property, subject] (Forge& f)
            {
                lv2_atom_forge_frame_time (&f, 0);
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_object (&f, &object, 0, i.urid (LV2_PATCH__Get));
                if (subject != 0)
                {
                    lv2_atom_forge_key (&f, i.urid (LV2_PATCH__subject));
                    lv2_atom_forge_urid (&f, subject);
                }
                if (property != 0)
                {
                    lv2_atom_forge_key (&f, i.urid (LV2_PATCH__property));
                    lv2_atom_forge_urid (&f, property);
                }
                lv2_atom_forge_pop (&f, &object);
            });
    };
    const auto setAs = [] (Lv2Instance& i, const char* id, Lv2Instance::Message value)
    {
        const auto property = i.parameter (id);
        i.send ([&i, property, value] (Forge& f) { i.writeSet (f, property, value); });
    };
    const auto boolean = [] (bool v) { return [v] (Forge& f) { lv2_atom_forge_bool (&f, v); }; };
    const auto integer = [] (int v) { return [v] (Forge& f) { lv2_atom_forge_int (&f, v); }; };
    const auto real = [] (double v) { return [v] (Forge& f) { lv2_atom_forge_double (&f, v); }; };
    const auto single = [] (float v) { return [v] (Forge& f) { lv2_atom_forge_float (&f, v); }; };
    const auto inf = std::numeric_limits<float>::infinity();

    const Reply defaults{ "Put",
                          { { "TIME", "50" },
                            { "DAMPING", "50" },
                            { "SPACE", "50" },
                            { "MIX", "50" },
                            { "LOOP", "false" } } };
    const auto restoredState = []
    {
        Lv2World world;
        Lv2Instance source (world);
        source.set ("TIME", 80.0f);
        source.set ("MIX", 20.0f);
        const auto block = silence (0.001);
        Audio out (2, block.getNumSamples());
        source.run (block.getArrayOfReadPointers(), out.getArrayOfWritePointers(),
                    block.getNumSamples());
        return source.savedStateString();
    }();

    struct Row
    {
        const char* name;
        std::function<void (Lv2Instance&)> before;
        std::vector<Reply> expected;
    };
    const Row rows[] = {
        { "nothing asked after instantiation", [] (Lv2Instance&) {}, {} },
        { "Get without a property", [&] (Lv2Instance& i) { get (i, nullptr); }, { defaults } },
        { "Get TIME",
          [&] (Lv2Instance& i) { get (i, "TIME"); },
          { { "Set", { { "TIME", "50" } } } } },
        { "Set TIME 70, then Get TIME",
          [&] (Lv2Instance& i)
          {
              i.set ("TIME", 70.0f);
              get (i, "TIME");
          },
          { { "Set", { { "TIME", "70" } } } } },
        { "Set LOOP as a Bool, then Get LOOP",
          [&] (Lv2Instance& i)
          {
              setAs (i, "LOOP", boolean (true));
              get (i, "LOOP");
          },
          { { "Set", { { "LOOP", "true" } } } } },
        { "Set LOOP as the Int 1, then Get LOOP",
          [&] (Lv2Instance& i)
          {
              setAs (i, "LOOP", integer (1));
              get (i, "LOOP");
          },
          { { "Set", { { "LOOP", "true" } } } } },
        { "Set LOOP on as a Bool, then to the Float 0.3, then Get",
          [&] (Lv2Instance& i)
          {
              setAs (i, "LOOP", boolean (true));
              setAs (i, "LOOP", single (0.3f));
              get (i, nullptr);
          },
          { defaults } },
        { "Set LOOP to the Float 0.5, then Get LOOP",
          [&] (Lv2Instance& i)
          {
              setAs (i, "LOOP", single (0.5f));
              get (i, "LOOP");
          },
          { { "Set", { { "LOOP", "true" } } } } },
        { "Set TIME to NaN, +inf, -inf and the Double 1e300, then Get TIME",
          [&] (Lv2Instance& i)
          {
              setAs (i, "TIME", single (std::numeric_limits<float>::quiet_NaN()));
              setAs (i, "TIME", single (inf));
              setAs (i, "TIME", single (-inf));
              setAs (i, "TIME", real (1.0e300));
              get (i, "TIME");
          },
          { { "Set", { { "TIME", "50" } } } } },
        { "Set TIME to the Double 150 (clamped)",
          [&] (Lv2Instance& i)
          {
              setAs (i, "TIME", real (150.0));
              get (i, "TIME");
          },
          { { "Set", { { "TIME", "100" } } } } },
        { "Get of another plug-in's property",
          [&] (Lv2Instance& i) { get (i, "TIME", i.urid ("urn:another:plugin")); },
          {} },
        { "Get of something that is no parameter", [&] (Lv2Instance& i) { get (i, "ROOM"); }, {} },
        { "a state restored, then Get",
          [&] (Lv2Instance& i)
          {
              Lv2Instance::Properties properties;
              auto& property = properties[i.stateKey()];
              property.value.assign (restoredState.begin(), restoredState.end());
              property.value.push_back ('\0');
              property.type = i.stringType();
              ASSERT_EQ (i.restore (properties), LV2_STATE_SUCCESS);
              get (i, nullptr);
          },
          { { "Put",
              { { "TIME", "80" },
                { "DAMPING", "50" },
                { "SPACE", "50" },
                { "MIX", "20" },
                { "LOOP", "false" } } },
            { "Set", { { "TIME", "80" } } },
            { "Set", { { "MIX", "20" } } } } },
    };

    Lv2World lv2;
    const auto block = silence (0.001);
    Audio output (2, block.getNumSamples());
    for (const auto& row : rows)
    {
        Lv2Instance instance (lv2);
        ASSERT_TRUE (instance);
        row.before (instance);
        instance.run (block.getArrayOfReadPointers(), output.getArrayOfWritePointers(),
                      block.getNumSamples());
        const auto replies = instance.replies();
        std::string seen;
        for (const auto& reply : replies)
        {
            seen += reply.kind + " {";
            for (const auto& [id, value] : reply.values)
                seen += " " + id + "=" + value;
            seen += " } ";
        }
        EXPECT_TRUE (replies == row.expected) << row.name << ": " << seen;
    }
}

// A host that sends longer blocks than it announced gets the output of legal blocks, and run()
// still allocates nothing.
TEST (Lv2Bundle, BlocksLongerThanAnnouncedArePiecesWithoutAllocating)
{
    Lv2World lv2;
    const auto input = noise (1.0, 13);
    const std::vector<Automation> automation = { { 0, "TIME", 90 }, { 0, "MIX", 80 } };
    for (const auto& [announced, size] :
         { std::pair{ 512, 513 }, std::pair{ 512, 4096 }, std::pair{ 64, 4000 } })
    {
        Lv2Instance careless (lv2, 48000.0, announced), careful (lv2, 48000.0, announced);
        int allocations = 0;
        const auto output = renderInBlocks (input, size, automation, automationOf (careless),
                                            [&] (const float* const* in, float* const* out, int n)
                                            {
                                                {
                                                    const Watch watch;
                                                    careless.run (in, out, n);
                                                }
                                                allocations += Watch::allocations();
                                            });
        EXPECT_EQ (allocations, 0) << size << " at " << announced;
        EXPECT_EQ (differingSamples (output, renderWith (careful, input, announced, automation)), 0)
            << size << " at " << announced;
    }
}
