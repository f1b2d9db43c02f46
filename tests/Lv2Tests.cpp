// The built LV2 bundle as Linux hosts load it, through lilv: what it declares, what it renders
// (sample for sample what the VST3 renders), and its state.
#include "AllocationWatch.h"
#include "HostedRender.h"
#include "JuceEnvironment.h"
#include "Lv2Host.h"
#include "SavedStates.h"
#include "XSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <limits>

using namespace ossel::test;

namespace
{
// Automation as an LV2 host sends it: the parameters' control ports, and host bypass on the
// enabled port.
ApplyAutomation automationOf (Lv2Instance& instance)
{
    // The returned callable holds the instance by reference, so it must not be called after that
    // instance is gone; renderWith and the tests below keep the instance alive for the whole
    // render.
    return [&instance] (const Automation& a)
    {
        // Host bypass is the inverse of the enabled port: a BYPASS value above 0.5 sets enabled to
        // 0, and anything else sets it to 1. For example, BYPASS 1 gives enabled 0, and BYPASS 0
        // gives enabled 1 again.
        if (juce::String (a.id) == "BYPASS")
            instance.enabled = a.value > 0.5f ? 0.0f : 1.0f;
        else
            instance.set (a.id, a.value);
    };
}

// Renders through an instance the caller owns, so whatever the plug-in holds carries over between
// calls on the same instance; ActivationStartsAfresh relies on this for its two renders in a row.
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
    // A new world for each render keeps one case's instance apart from the next.
    Lv2World world;
    Lv2Instance instance (world);
    // ADD_FAILURE does not stop the test, so the caller goes on with an empty Audio, and its
    // comparison with the VST3 render reports the difference.
    if (! instance)
    {
        ADD_FAILURE() << "the LV2 plug-in could not be instantiated";
        return {};
    }
    return renderWith (instance, input, blockSize, automation);
}

// The state string an instance saves once its ports have held these values for a block.
std::string stateStringWith (std::initializer_list<std::pair<const char*, float>> values)
{
    Lv2World world;
    Lv2Instance source (world);
    // Port values set here take effect only at the next block, so the silent block below is what
    // carries them into the state that gets saved.
    for (const auto& [id, value] : values)
        source.set (id, value);
    // One millisecond of silence is enough, because only the block boundary matters here and not
    // the audio.
    const auto block = silence (0.001);
    Audio out (2, block.getNumSamples());
    source.run (block.getArrayOfReadPointers(), out.getArrayOfWritePointers(),
                block.getNumSamples());
    return source.savedStateString();
}

// The parameters' values in a state string, as the plug-in saved them.
std::map<std::string, double> valuesOf (const std::string& stateString)
{
    // The state string is base64 of a serialized ValueTree. If decoding fails, the failure is
    // recorded without stopping the test, and the empty block gives a tree with no children, so
    // the map comes back empty.
    juce::MemoryBlock block;
    EXPECT_TRUE (block.fromBase64Encoding (stateString));
    std::map<std::string, double> values;
    // Each child of the tree is expected to carry an "id" and a "value" property; the value
    // converts to double through the var.
    for (const auto& child : juce::ValueTree::readFromData (block.getData(), block.getSize()))
        values[child.getProperty ("id").toString().toStdString()] = child.getProperty ("value");
    return values;
}

float numberOf (const LilvNode* node)
{
    // A range value in the bundle's Turtle can be a boolean, an integer or a decimal literal.
    // Booleans map to 1 or 0 so toggled ports compare with the same numbers as the others.
    if (lilv_node_is_bool (node))
        return lilv_node_as_bool (node) ? 1.0f : 0.0f;
    return lilv_node_is_int (node) ? static_cast<float> (lilv_node_as_int (node))
                                   : lilv_node_as_float (node);
}
} // namespace

TEST (Lv2Bundle, DeclaresItsPortsAndItsPreset)
{
    Lv2World lv2;
    // A null plugin means the world found no plug-in under lv2PluginUri at the bundle path.
    ASSERT_NE (lv2.plugin, nullptr) << "no " << lv2PluginUri << " in " << lv2BundlePath();
    // The trailing slash makes the path a directory URI, which is the form the bundle URI is
    // compared against.
    auto* bundle = lilv_new_file_uri (lv2.world, nullptr, (lv2BundlePath() + "/").c_str());
    EXPECT_TRUE (lilv_node_equals (lilv_plugin_get_bundle_uri (lv2.plugin), bundle))
        << "loaded from " << lilv_node_as_uri (lilv_plugin_get_bundle_uri (lv2.plugin));
    lilv_node_free (bundle);

    auto* name = lilv_plugin_get_name (lv2.plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "Ossel");
    lilv_node_free (name);

    // Every node made through this helper is owned by the test and freed in the loop near the end.
    const auto uri = [&] (const char* u) { return lilv_new_uri (lv2.world, u); };
    auto* input = uri (LV2_CORE__InputPort);
    auto* audio = uri (LV2_CORE__AudioPort);
    auto* control = uri (LV2_CORE__ControlPort);
    // Parameters are input control ports with their ranges and defaults; LOOP is a toggle.
    struct Port
    {
        const char* symbol;
        bool isInput;
        const char* kind;
        float defaultValue = 0, minimum = 0, maximum = 0;
        bool toggled = false;
    };
    // Listed in port index order: the loop compares port i with entry i, so reordering this table
    // changes what is checked.
    const Port expectedPorts[] = {
        { "audio_in_1", true, "audio" },
        { "audio_in_2", true, "audio" },
        { "audio_out_1", false, "audio" },
        { "audio_out_2", false, "audio" },
        { "in", true, "atom" },
        { "out", false, "atom" },
        { "latency", false, "control" },
        { "freeWheeling", true, "control" },
        { "enabled", true, "control", 1, 0, 1, true },
        { "TIME", true, "control", 50, 0, 100 },
        { "DAMPING", true, "control", 50, 0, 100 },
        { "SPACE", true, "control", 50, 0, 100 },
        { "MIX", true, "control", 50, 0, 100 },
        { "LOOP", true, "control", 0, 0, 1, true },
    };
    auto* toggled = uri (LV2_CORE__toggled);
    // This count check also keeps the loop below inside expectedPorts, which has exactly 14
    // entries.
    ASSERT_EQ (lilv_plugin_get_num_ports (lv2.plugin), 14u);
    for (uint32_t i = 0; i < 14; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (lv2.plugin, i);
        const auto& expected = expectedPorts[i];
        EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (lv2.plugin, port)),
                      expected.symbol);
        EXPECT_EQ (lilv_port_is_a (lv2.plugin, port, input), expected.isInput) << expected.symbol;
        // Any port that is neither audio nor control is taken as an atom port, so a port of some
        // other class would also read as "atom" here.
        const auto kind = lilv_port_is_a (lv2.plugin, port, audio)     ? "audio"
                          : lilv_port_is_a (lv2.plugin, port, control) ? "control"
                                                                       : "atom";
        EXPECT_STREQ (kind, expected.kind) << expected.symbol;
        // Ranges are checked only for input control ports other than freeWheeling, so the latency
        // output and freeWheeling are skipped and keep their zero defaults in the table.
        if (! expected.isInput || std::string (kind) != "control"
            || std::string (expected.symbol) == "freeWheeling")
            continue;
        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        // lilv hands back new nodes, or null for a part the port does not declare, and the caller
        // frees them.
        lilv_port_get_range (lv2.plugin, port, &defaultValue, &minimum, &maximum);
        ASSERT_TRUE (defaultValue != nullptr && minimum != nullptr && maximum != nullptr)
            << expected.symbol;
        // Exact equality works because every expected bound and default is a whole number or 0 and
        // 1.
        EXPECT_EQ (numberOf (defaultValue), expected.defaultValue) << expected.symbol;
        EXPECT_EQ (numberOf (minimum), expected.minimum) << expected.symbol;
        EXPECT_EQ (numberOf (maximum), expected.maximum) << expected.symbol;
        for (auto* node : { defaultValue, minimum, maximum })
            lilv_node_free (node);
        // Only enabled and LOOP are expected to carry lv2:toggled; the table's default of false
        // checks that no other parameter port has it.
        EXPECT_EQ (lilv_port_has_property (lv2.plugin, port, toggled), expected.toggled)
            << expected.symbol;
    }

    // Ardour and other hosts file it by its class.
    {
        auto* rdfType = lilv_new_uri (lv2.world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
        auto* reverb = lilv_new_uri (lv2.world, "http://lv2plug.in/ns/lv2core#ReverbPlugin");
        // lilv_world_ask is true only if the bundle's data states the plug-in URI is of the
        // ReverbPlugin class.
        EXPECT_TRUE (lilv_world_ask (lv2.world, lilv_plugin_get_uri (lv2.plugin), rdfType, reverb));
        lilv_node_free (rdfType);
        lilv_node_free (reverb);
    }

    // No patch properties besides: one value, one source.
    auto* writable = uri (LV2_PATCH__writable);
    auto* label = uri ("http://www.w3.org/2000/01/rdf-schema#label");
    // The parameters are declared only as control ports, so no patch:writable statement on the
    // plug-in is expected.
    auto* parameters =
        lilv_world_find_nodes (lv2.world, lilv_plugin_get_uri (lv2.plugin), writable, nullptr);
    EXPECT_EQ (lilv_nodes_size (parameters), 0u);
    lilv_nodes_free (parameters);

    // No empty link (a link to the description file itself) and no empty label.
    for (const auto* file : { "manifest.ttl", "dsp.ttl", "ui.ttl" })
    {
        // The checks search the raw text, so an empty IRI or an empty string anywhere in the file
        // fails the test, including inside a Turtle comment.
        const auto text = juce::File (lv2BundlePath()).getChildFile (file).loadFileAsString();
        EXPECT_TRUE (text.contains ("urn:tobrin:ossel")) << file;
        EXPECT_FALSE (text.contains ("<>")) << file;
        EXPECT_FALSE (text.contains ("\"\"")) << file;
    }

    // The plug-in's one program is its one preset, "Default", which sets the five defaults
    // through the ports.
    auto* presetClass = uri ("http://lv2plug.in/ns/ext/presets#Preset");
    // Only resources of the preset class that are related to this plug-in are counted, and exactly
    // one is allowed.
    auto* presets = lilv_plugin_get_related (lv2.plugin, presetClass);
    ASSERT_EQ (lilv_nodes_size (presets), 1u);
    const auto* preset = lilv_nodes_get (presets, lilv_nodes_begin (presets));
    auto* presetLabel = lilv_world_get (lv2.world, preset, label, nullptr);
    ASSERT_NE (presetLabel, nullptr);
    EXPECT_STREQ (lilv_node_as_string (presetLabel), "Default");
    lilv_node_free (presetLabel);
    // The preset is loaded as a lilv state so its port values can be read the way a host applies
    // them.
    auto* presetState = lilv_state_new_from_world (lv2.world, &lv2.mapFeature, preset);
    ASSERT_NE (presetState, nullptr);
    std::map<std::string, float> presetValues;
    lilv_state_emit_port_values (
        presetState,
        [] (const char* symbol, void* values, const void* value, uint32_t size, uint32_t type)
        {
            // Only values of float size with a mapped type are gathered; the context pointer is
            // presetValues, passed as the last argument.
            if (size == sizeof (float) && type != 0)
                (*static_cast<std::map<std::string, float>*> (values))[symbol] =
                    *static_cast<const float*> (value);
        },
        &presetValues);
    lilv_state_free (presetState);
    // Map equality means the preset sets exactly these five ports; a stored value for enabled or
    // any other port would fail the check.
    EXPECT_EQ (
        presetValues,
        (std::map<std::string, float>{
            { "TIME", 50 }, { "DAMPING", 50 }, { "SPACE", 50 }, { "MIX", 50 }, { "LOOP", 0 } }));
    lilv_nodes_free (presets);

    for (auto* node : { input, audio, control, writable, label, presetClass, toggled })
        lilv_node_free (node);

    // Running one block lets the plug-in write its latency output port, which is then read back as
    // zero.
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
    // A NaN is used in the last case to show that the plug-in ignores a non-finite port value
    // exactly as the VST3 does.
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
    // Each case renders on a fresh LV2 instance and through the VST3, with the same input, block
    // size and automation.
    for (const auto& c : cases)
    {
        const auto lv2 = renderLv2 (c.input, c.blockSize, c.automation);
        const auto vst3 = renderVst3 (c.input, c.blockSize, c.automation);
        // The first check requires the two renders to match sample for sample. The second requires
        // the output to differ from the input in more than c.input.getNumSamples() samples, so an
        // output that passes the input through unchanged fails.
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
    // The whole state is saved as a single property under the plug-in's state key.
    ASSERT_EQ (saved.size(), 1u);
    const auto& property = saved[original.stateKey()];
    EXPECT_EQ (property.type, original.stringType());
    // POD and PORTABLE mean the host can copy the bytes as they are and move them between
    // machines.
    EXPECT_EQ (property.flags, static_cast<uint32_t> (LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));

    Lv2Instance restored (lv2);
    ASSERT_TRUE (restored);
    // A fresh instance that restores the saved properties must save the identical string back.
    ASSERT_EQ (restored.restore (saved), LV2_STATE_SUCCESS);
    EXPECT_EQ (restored.savedStateString(), original.savedStateString());

    const auto input = noise (1.0, 7);
    const auto output = renderWith (restored, input, 512);
    // The reference is a VST3 render with the same four values set at the start, so the restored
    // state must sound exactly like those settings.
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
    // For each case that has no .lv2 file yet, a file is written from an instance set to the
    // case's values. Each of the first four entries of c.set is multiplied by 100 before going to
    // its port, so 0.25 gives 25. The fifth entry goes to LOOP unscaled.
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
            // The silent block applies the port values before the state string is taken.
            instance.run (block.getArrayOfReadPointers(), scratch.getArrayOfWritePointers(),
                          block.getNumSamples());
            const auto text = instance.savedStateString();
            return juce::MemoryBlock (text.data(), text.size());
        });
    expectEveryCaseSaved (".lv2");

    for (const auto& [file, c] : savedStateFiles (".lv2"))
    {
        // A null case means the file's name matches no known case.
        ASSERT_NE (c, nullptr) << file.getFileName();
        const auto saved = file.loadFileAsString().toStdString();
        Lv2Instance instance (lv2);
        ASSERT_TRUE (instance);
        // Restoring and then saving must give back the same string, byte for byte, for every file
        // that has been saved.
        ASSERT_EQ (instance.restoreStateString (saved), LV2_STATE_SUCCESS) << file.getFileName();
        EXPECT_EQ (instance.savedStateString(), saved) << file.getFileName();

        juce::MemoryBlock decoded, appState;
        // Decoded, the LV2 string must equal the app's .state file of the same name, so both
        // formats share one state layout.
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
    // A long time at full mix fills the reverb during the first render, then LOOP is switched on
    // for the second.
    for (const auto& [id, value] : { std::pair{ "TIME", 100.0f }, { "MIX", 100.0f } })
        instance.set (id, value);
    renderWith (instance, noise (0.5, 8), 512);
    instance.set ("LOOP", 1.0f);
    const auto frozen = renderWith (instance, noise (1.0, 8), 512);
    // The samples from 47000 onward, late in the one-second render, still sound because the looped
    // tail holds.
    EXPECT_GT (nonZeroSamples (slice (frozen, 47000, 1000)), 0);

    // After deactivating and activating, half a second of silence in must give exact zeros out. If
    // any held tail or loop survived activation, this check would fail.
    instance.deactivate();
    instance.activate();
    EXPECT_EQ (nonZeroSamples (renderWith (instance, silence (0.5), 512)), 0);
}

TEST (Lv2Bundle, RunAllocatesNothing)
{
    Lv2World lv2;
    int allocations = 0;
    {
        // This first scope checks that the watch counts allocations made inside the plug-in, so
        // the zero total later means something.
        const Watch watch;
        Lv2Instance another (lv2);
        ASSERT_GT (Watch::allocations(), 0) << "the watch must see the plug-in's own allocations";
    }

    Lv2Instance instance (lv2);
    ASSERT_TRUE (instance);
    auto input = noise (2.0, 9);
    // A NaN in one input sample takes run through its handling of non-finite audio while
    // allocations are being watched.
    input.setSample (1, 40000, std::numeric_limits<float>::quiet_NaN());
    const std::vector<Automation> automation = {
        { 5, "TIME", 90 }, { 10, "BYPASS", 1 }, { 30, "BYPASS", 0 },
        { 50, "LOOP", 1 }, { 80, "LOOP", 0 },   { 90, "MIX", 10 },
    };
    // Only the run call sits inside a watch; the automation setters run outside it, and their
    // allocations are not counted.
    renderInBlocks (input, 1024, automation, automationOf (instance),
                    [&] (const float* const* in, float* const* out, int n)
                    {
                        {
                            const Watch watch;
                            instance.run (in, out, n);
                        }
                        // The count is read after each block's watch scope closes and added up
                        // over all the blocks.
                        allocations += Watch::allocations();
                    });
    EXPECT_EQ (allocations, 0);
}

// The parameters are the host's control ports, each on a fresh instance, read back from the state
// the plug-in then saves: a port's value applies at the next block, a switch is on from 0.5, a
// value beyond the range is clamped and one that is not finite ignored; a restored state stands
// until the host moves a port, so that a session saved before the parameters were ports keeps
// its sound.
TEST (Lv2Bundle, ControlPortsAreTheParameters)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    // The restored state holds TIME 80 and MIX 20 with every other parameter at its default.
    const auto restoredState = stateStringWith ({ { "TIME", 80.0f }, { "MIX", 20.0f } });
    // ASSERT_EQ inside a lambda returns only from the lambda, so a failed restore is recorded and
    // the row goes on.
    const auto restore = [&] (Lv2Instance& i)
    { ASSERT_EQ (i.restoreStateString (restoredState), LV2_STATE_SUCCESS); };
    // Builds a step for a row: a closure that moves one port to one value.
    const auto set = [] (const char* id, float value)
    { return [id, value] (Lv2Instance& i) { i.set (id, value); }; };
    const auto nothing = [] (Lv2Instance&) {};

    using Values = std::map<std::string, double>;
    struct Row
    {
        const char* name;
        std::function<void (Lv2Instance&)> before, between;
        Values expected;
    };
    const Values defaults{
        { "TIME", 50 }, { "DAMPING", 50 }, { "SPACE", 50 }, { "MIX", 50 }, { "LOOP", 0 }
    };
    // Overlays a row's changes on the defaults, so each row lists only what differs from them.
    const auto with = [&] (Values changes)
    {
        auto values = defaults;
        for (const auto& [id, value] : changes)
            values[id] = value;
        return values;
    };
    const Row rows[] = {
        { "the ports' defaults", nothing, nothing, defaults },
        { "TIME 70", set ("TIME", 70), nothing, with ({ { "TIME", 70 } }) },
        { "TIME 12.345 (held to the step)", set ("TIME", 12.345f), nothing,
          with ({ { "TIME", 12.35 } }) },
        { "LOOP 1", set ("LOOP", 1), nothing, with ({ { "LOOP", 1 } }) },
        { "LOOP 0.5", set ("LOOP", 0.5f), nothing, with ({ { "LOOP", 1 } }) },
        { "LOOP 0.3", set ("LOOP", 0.3f), nothing, defaults },
        { "TIME 150 and DAMPING -5 (clamped)",
          [] (Lv2Instance& i)
          {
              i.set ("TIME", 150);
              i.set ("DAMPING", -5);
          },
          nothing, with ({ { "TIME", 100 }, { "DAMPING", 0 } }) },
        { "TIME NaN", set ("TIME", nan), nothing, defaults },
        { "TIME 70, then +inf, -inf and NaN", set ("TIME", 70),
          [&] (Lv2Instance& i)
          {
              // Each non-finite value gets a block of its own to be taken in and ignored, so TIME
              // still reads 70 after all three.
              for (const auto value : { inf, -inf, nan })
              {
                  i.set ("TIME", value);
                  const auto block = silence (0.001);
                  Audio out (2, block.getNumSamples());
                  i.run (block.getArrayOfReadPointers(), out.getArrayOfWritePointers(),
                         block.getNumSamples());
              }
          },
          with ({ { "TIME", 70 } }) },
        { "a state restored, the ports unchanged", restore, nothing,
          with ({ { "TIME", 80 }, { "MIX", 20 } }) },
        { "ports moved, then a state restored",
          [&] (Lv2Instance& i)
          {
              // The restored state wins over ports moved before it. LOOP falls back to 0 because
              // the restored state holds its default.
              i.set ("TIME", 30);
              i.set ("LOOP", 1);
              restore (i);
          },
          nothing, with ({ { "TIME", 80 }, { "MIX", 20 } }) },
        { "a state restored, then the TIME port moved", restore, set ("TIME", 30),
          with ({ { "TIME", 30 }, { "MIX", 20 } }) },
        { "TIME 70, then the same value again after a restore",
          [&] (Lv2Instance& i)
          {
              // Writing the value the port already held does not count as a move, so the restored
              // TIME of 80 stands.
              i.set ("TIME", 70);
              restore (i);
          },
          set ("TIME", 70), with ({ { "TIME", 80 }, { "MIX", 20 } }) },
    };

    Lv2World lv2;
    const auto block = silence (0.001);
    Audio output (2, block.getNumSamples());
    // Every row starts from a fresh instance. The first block applies the row's before step, and
    // the second applies its between step.
    for (const auto& row : rows)
    {
        Lv2Instance instance (lv2);
        ASSERT_TRUE (instance);
        row.before (instance);
        instance.run (block.getArrayOfReadPointers(), output.getArrayOfWritePointers(),
                      block.getNumSamples());
        row.between (instance);
        instance.run (block.getArrayOfReadPointers(), output.getArrayOfWritePointers(),
                      block.getNumSamples());
        // values.at throws if a parameter id is missing from the saved state; otherwise each value
        // must match within 1e-4.
        const auto values = valuesOf (instance.savedStateString());
        for (const auto& [id, value] : row.expected)
            EXPECT_NEAR (values.at (id), value, 1.0e-4) << row.name << ": " << id;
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
        // Both instances announce the same maximum block length. The careless one is given blocks
        // of `size`, and the careful one gets blocks of exactly the announced length as the
        // reference.
        Lv2Instance careless (lv2, 48000.0, announced), careful (lv2, 48000.0, announced);
        int allocations = 0;
        // For example, 4000-sample blocks at an announced 64 make 62 full pieces and a 32-sample
        // piece inside one run call.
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
        // The oversized blocks must render the same samples as the announced ones, with the same
        // automation applied to both instances.
        EXPECT_EQ (differingSamples (output, renderWith (careful, input, announced, automation)), 0)
            << size << " at " << announced;
    }
}

// The plug-in's UI writes what was set inside the plug-in to the host's control ports, the one
// way an LV2 plug-in can: a state restored before the window opens (a session saved when the
// parameters were no ports) reaches the host's controls as the window opens.
TEST (Lv2Bundle, TheWindowHandsValuesSetInsideToTheHostsPorts)
{
    prepareXForJuce();
    // A parent of 0 means no X display could be opened, and the assertion below stops the test.
    const auto parent = createHostWindow (400, 500);
    ASSERT_NE (parent, 0u) << "no X display";

    Lv2World lv2;
    Lv2Instance instance (lv2);
    ASSERT_TRUE (instance);
    // TIME and LOOP are set only inside the plug-in by the restore; the host's ports stay at their
    // defaults.
    ASSERT_EQ (
        instance.restoreStateString (stateStringWith ({ { "TIME", 80.0f }, { "LOOP", 1.0f } })),
        LV2_STATE_SUCCESS);

    // The UI comes from the same library as the plug-in, loaded directly, and the first entry of
    // lv2ui_descriptor is used.
    auto* library = dlopen ((lv2BundlePath() + "/libOssel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    using Descriptors = const LV2UI_Descriptor* (*)(uint32_t);
    const auto* ui = reinterpret_cast<Descriptors> (dlsym (library, "lv2ui_descriptor")) (0);
    ASSERT_NE (ui, nullptr);

    std::map<uint32_t, float> written;
    // The lambda captures nothing, so it converts to the C function pointer the UI expects. Its
    // state arrives through the controller pointer, which is &written. Protocol 0 is a plain float
    // written to a control port.
    const auto writeFunction = [] (LV2UI_Controller controller, uint32_t port, uint32_t size,
                                   uint32_t protocol, const void* buffer)
    {
        if (protocol == 0 && size == sizeof (float))
            (*static_cast<std::map<uint32_t, float>*> (controller))[port] =
                *static_cast<const float*> (buffer);
    };
    // The instance-access feature hands the UI the plug-in instance itself, which is how the UI
    // reads values set inside it.
    LV2_Feature instanceAccess{ "http://lv2plug.in/ns/ext/instance-access", instance.handle() };
    LV2_Feature parentWindow{ LV2_UI__parent, reinterpret_cast<void*> (parent) };
    LV2_Feature map{ LV2_URID__map, &lv2.mapFeature };
    const LV2_Feature* features[] = { &instanceAccess, &parentWindow, &map, nullptr };
    LV2UI_Widget widget = nullptr;
    // The writes are expected while the UI is being instantiated, so the UI is cleaned up right
    // away and the library closed.
    auto* handle = ui->instantiate (ui, lv2PluginUri, lv2BundlePath().c_str(), writeFunction,
                                    &written, &widget, features);
    ASSERT_NE (handle, nullptr);
    ui->cleanup (handle);
    dlclose (library);

    // Port 9 is TIME and port 13 is LOOP in the port order checked above. Map equality means no
    // other port receives a float, including those still at their defaults.
    EXPECT_EQ (written, (std::map<uint32_t, float>{ { 9, 80.0f }, { 13, 1.0f } }));
}

// A state string that decodes but is no state of Ossel's is read as the VST3 reads a saved state:
// a tree of another type sets the parameters it names, the others keep their values, and what
// else it holds is written again at the next save; one that does not decode is refused.
TEST (Lv2Bundle, AForeignStateStringIsReadAsAStateIs)
{
    Lv2World lv2;
    // Builds the base64 of a tree of the given type that holds an extra "junk" property and a
    // single PARAM child setting TIME.
    const auto foreign = [] (const char* type, double time)
    {
        auto tree = juce::ValueTree (type);
        tree.setProperty ("junk", "kept", nullptr);
        tree.appendChild (juce::ValueTree ("PARAM", { { "id", "TIME" }, { "value", time } }),
                          nullptr);
        juce::MemoryOutputStream bytes;
        tree.writeToStream (bytes);
        return bytes.getMemoryBlock().toBase64Encoding().toStdString();
    };
    Lv2Instance instance (lv2);
    ASSERT_TRUE (instance);
    // MIX is set through its port and applied by a block before the foreign state arrives, so the
    // test shows it survives a state that does not name it.
    instance.set ("MIX", 20.0f);
    const auto block = silence (0.001);
    Audio out (2, block.getNumSamples());
    instance.run (block.getArrayOfReadPointers(), out.getArrayOfWritePointers(),
                  block.getNumSamples());

    // The foreign tree sets TIME to 70 and leaves MIX at 20. Its type and its junk property appear
    // again in the next save.
    ASSERT_EQ (instance.restoreStateString (foreign ("SomethingElse", 70)), LV2_STATE_SUCCESS);
    const auto saved = instance.savedStateString();
    const auto values = valuesOf (saved);
    EXPECT_NEAR (values.at ("TIME"), 70, 1.0e-4);
    EXPECT_NEAR (values.at ("MIX"), 20, 1.0e-4);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (bytes.fromBase64Encoding (saved));
    const auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    EXPECT_EQ (tree.getType().toString(), "SomethingElse");
    EXPECT_EQ (tree.getProperty ("junk").toString(), "kept");

    // A string that does not decode is refused, and the instance keeps the state it saved just
    // before.
    EXPECT_NE (instance.restoreStateString ("not base64 of anything"), LV2_STATE_SUCCESS);
    EXPECT_EQ (instance.savedStateString(), saved);
}
