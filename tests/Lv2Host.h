/*
 * Lv2World loads the bundle into a lilv world, looks up the plug-in by its URI and hands out URIDs
 * through one shared map, so it must be built first and must outlive every Lv2Instance, which
 * keeps a reference to it. Each Lv2Instance instantiates the plug-in, connects its ports to
 * buffers and floats it owns, and activates it. A test then queues messages, raw bytes or control
 * values, calls run for each block, and reads replies() for what the notify port held after that
 * block. save and restore move state through the plug-in's state interface as a map of byte
 * properties keyed by URID.
 */
#pragma once

// A small LV2 host on lilv: the built bundle (never an installed copy), one instance of the
// plug-in with the features it requires, parameters set the way hosts set them (the values of
// their control ports, from the ports' defaults on) and state saved and restored through its
// state interface.
// The LV2 headers are C: their inline functions trip this project's C++ warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-align"
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ossel::test
{
// Also the prefix of every parameter URI: parameter() adds ":" and the id, and replies() strips it
// again.
constexpr auto lv2PluginUri = "urn:tobrin:ossel";

// The build folder's bundle, unless the test of an unpacked package names its own.
inline std::string lv2BundlePath()
{
    // A set variable wins over the compiled-in path, whatever its contents.
    const auto* other = std::getenv ("OSSEL_TEST_LV2_BUNDLE");
    return other != nullptr ? other : OSSEL_LV2_BUNDLE;
}

// The world holds the build folder's bundle alone, and one URID map for every instance.
class Lv2World
{
public:
    Lv2World()
        : world (lilv_world_new())
    {
        // lilv loads a bundle from a directory URI that ends in a slash, hence the appended "/".
        auto* bundle = lilv_new_file_uri (world, nullptr, (lv2BundlePath() + "/").c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        auto* uri = lilv_new_uri (world, lv2PluginUri);
        // Stays nullptr when the bundle holds no plug-in with this URI; Lv2Instance checks for
        // that before instantiating. The plug-in object belongs to the world and goes with
        // lilv_world_free.
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
    }
    ~Lv2World() { lilv_world_free (world); }
    Lv2World (const Lv2World&) = delete;
    Lv2World& operator= (const Lv2World&) = delete;

    // A linear search over the URIs seen so far; a URID is the index plus one, so 0 is never
    // handed out. The first URI mapped gets 1, the second 2, and mapping the first again returns
    // 1. The lock keeps concurrent calls through the feature from racing on the vector.
    LV2_URID map (const char* uri)
    {
        const std::lock_guard lock (mutex);
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID> (i + 1);
        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    const char* unmap (LV2_URID urid)
    {
        const std::lock_guard lock (mutex);
        // 0 and any URID above the count give nullptr; others give the stored text.
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    LilvWorld* world;
    const LilvPlugin* plugin = nullptr;
    // The capture-less lambdas convert to plain function pointers and find the world through the
    // handle, which is this; copying is deleted because a copy would still point at the original.
    LV2_URID_Map mapFeature{ this, [] (LV2_URID_Map_Handle h, const char* uri)
                             { return static_cast<Lv2World*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature{ this, [] (LV2_URID_Unmap_Handle h, LV2_URID urid)
                                 { return static_cast<Lv2World*> (h)->unmap (urid); } };

private:
    std::mutex mutex;
    std::vector<std::string> uris;
};

// One running instance with stereo audio ports; blocks up to maxBlock samples, of which it tells
// the plug-in to expect announcedMaxBlock at most.
class Lv2Instance
{
public:
    // The size of each audio buffer, so a block passed to run must not exceed it.
    static constexpr int maxBlock = 4096;

    // announcedMaxBlock is only what the options tell the plug-in; it may be lower than maxBlock,
    // for example 512, while the buffers stay at 4096.
    explicit Lv2Instance (Lv2World& w, double sampleRate = 48000.0,
                          int32_t announcedMaxBlock = maxBlock)
        : world (w)
        , maxBlockLength (announcedMaxBlock)
    {
        // The options point at the member ints, so they stay valid as long as this instance; the
        // all-zero entry ends the array.
        options = {
            option (LV2_BUF_SIZE__maxBlockLength, &maxBlockLength),
            option (LV2_BUF_SIZE__minBlockLength, &minBlockLength),
            LV2_Options_Option{ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        // boundedBlockLength carries no data: its presence alone promises blocks within the
        // announced bounds. features is complete before its addresses are taken below, and must
        // not grow afterwards.
        features = { { LV2_URID__map, &world.mapFeature },
                     { LV2_URID__unmap, &world.unmapFeature },
                     { LV2_OPTIONS__options, options.data() },
                     { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        for (auto& f : features)
            featureList.push_back (&f);
        // LV2 feature arrays end with a null pointer.
        featureList.push_back (nullptr);

        // With no plug-in or a failed instantiation, instance stays nullptr and operator bool is
        // false; nothing else is connected or activated.
        if (world.plugin == nullptr)
            return;
        instance = lilv_plugin_instantiate (world.plugin, sampleRate, featureList.data());
        if (instance == nullptr)
            return;

        // Channel 0 and 1 connect to audio_in_1 and audio_in_2, and likewise audio_out_1 and
        // audio_out_2.
        for (size_t c = 0; c < 2; ++c)
        {
            lilv_instance_connect_port (instance, portIndex ("audio_in_", c), in[c].data());
            lilv_instance_connect_port (instance, portIndex ("audio_out_", c), out[c].data());
        }
        lilv_instance_connect_port (instance, portIndex ("in"), atomIn.data());
        lilv_instance_connect_port (instance, portIndex ("out"), atomOut.data());
        lilv_instance_connect_port (instance, portIndex ("latency"), &latency);
        lilv_instance_connect_port (instance, portIndex ("freeWheeling"), &freeWheeling);
        lilv_instance_connect_port (instance, portIndex ("enabled"), &enabled);
        // Ports the plug-in lacks are skipped and get no entry in controls, so set and control
        // throw std::out_of_range for them.
        for (const auto* id : { "TIME", "DAMPING", "SPACE", "MIX", "LOOP" })
        {
            const auto index = portIndex (id);
            if (index == 0xFFFFFFFFu)
                continue;
            // std::map keeps each element's address across later insertions, so the float
            // connected here stays valid while the other ids are added.
            auto& value = controls[id];
            const auto* port = lilv_plugin_get_port_by_index (world.plugin, index);
            LilvNode* defaultValue = nullptr;
            // Only the default is asked for; a port without one starts at 0.
            lilv_port_get_range (world.plugin, port, &defaultValue, nullptr, nullptr);
            value = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
            lilv_node_free (defaultValue);
            lilv_instance_connect_port (instance, index, &value);
        }
        lv2_atom_forge_init (&forge, &world.mapFeature);
        // May stay null if the plug-in offers no state interface; operator bool then reports
        // false.
        state = static_cast<const LV2_State_Interface*> (
            lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        // Activated last, after every port is connected; the destructor deactivates before
        // freeing.
        lilv_instance_activate (instance);
    }

    ~Lv2Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }
    Lv2Instance (const Lv2Instance&) = delete;
    Lv2Instance& operator= (const Lv2Instance&) = delete;

    explicit operator bool() const { return instance != nullptr && state != nullptr; }
    LV2_Handle handle() const { return lilv_instance_get_handle (instance); }
    // A host's error: the port of this symbol left unconnected.
    void disconnect (const char* symbol)
    {
        // Unlike the constructor, this looks up the symbol without checking that it exists.
        lilv_instance_connect_port (instance, portIndex (symbol), nullptr);
    }

    LV2_URID parameter (const char* parameterId)
    {
        // For "TIME" this maps "urn:tobrin:ossel:TIME".
        return world.map ((std::string (lv2PluginUri) + ":" + parameterId).c_str());
    }
    LV2_URID urid (const char* uri) { return world.map (uri); }

    // Messages for the control port, written with the forge before the next block.
    using Message = std::function<void (LV2_Atom_Forge&)>;
    // Queued messages are written in order at the start of the next run, then dropped.
    void send (Message message) { pending.push_back (std::move (message)); }

    // A parameter's control port, in the parameter's own units (LOOP 0 or 1), for the next block.
    void set (const char* parameterId, float value) { controls.at (parameterId) = value; }
    float control (const char* parameterId) const { return controls.at (parameterId); }

    // Writes one event at frame 0: a patch:Set object whose property is the given URID and whose
    // value the callback forges, for example with lv2_atom_forge_float.
    void writeSet (LV2_Atom_Forge& f, LV2_URID property, const Message& value)
    {
        lv2_atom_forge_frame_time (&f, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object (&f, &object, 0, world.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&f, world.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&f, property);
        lv2_atom_forge_key (&f, world.map (LV2_PATCH__value));
        value (f);
        lv2_atom_forge_pop (&f, &object);
    }

    // Instead of the messages, these bytes (a whole atom:Sequence) go to the control port once.
    void sendRaw (std::vector<uint8_t> sequence) { raw = std::move (sequence); }

    // What the plug-in wrote on its notify port in the last block: each patch:Set or patch:Put
    // as its kind and, for each parameter it names, the value as text ("50", "true").
    struct Reply
    {
        // "Set", "Put", or for any other object type its full URI.
        std::string kind;
        std::map<std::string, std::string> values;
        bool operator== (const Reply& other) const
        {
            return kind == other.kind && values == other.values;
        }
    };
    std::vector<Reply> replies();

    // Order matters: the control sequence is written first; then the notify buffer's atom header
    // is reset to a Chunk spanning the buffer's capacity, 32768 - 8 = 32760 bytes, for the plug-in
    // to fill; then the audio is copied in, run, and copied out. numSamples must not exceed
    // maxBlock.
    void run (const float* const* input, float* const* output, int numSamples)
    {
        writeControlSequence();
        auto* outSequence = reinterpret_cast<LV2_Atom*> (atomOut.data());
        outSequence->size = static_cast<uint32_t> (sizeof (atomOut) - sizeof (LV2_Atom));
        outSequence->type = world.map (LV2_ATOM__Chunk);

        const auto bytes = sizeof (float) * static_cast<size_t> (numSamples);
        for (size_t c = 0; c < 2; ++c)
            std::memcpy (in[c].data(), input[c], bytes);
        lilv_instance_run (instance, static_cast<uint32_t> (numSamples));
        for (size_t c = 0; c < 2; ++c)
            std::memcpy (output[c], out[c].data(), bytes);
    }

    // For tests that deactivate and reactivate the running instance.
    void activate() { lilv_instance_activate (instance); }
    void deactivate() { lilv_instance_deactivate (instance); }

    // One stored property: its raw bytes, the URID of its type and the state flags it came with.
    struct Property
    {
        std::vector<char> value;
        uint32_t type = 0;
        uint32_t flags = 0;
    };
    using Properties = std::map<LV2_URID, Property>;

    // store copies the bytes into the map under the key; a second store with the same key replaces
    // the first. No features are passed.
    LV2_State_Status save (Properties& properties)
    {
        const auto store = [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size,
                               uint32_t type, uint32_t flags)
        {
            const auto* bytes = static_cast<const char*> (value);
            (*static_cast<Properties*> (h))[key] = { { bytes, bytes + size }, type, flags };
            return LV2_STATE_SUCCESS;
        };
        return state->save (lilv_instance_get_handle (instance), store, &properties,
                            LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    }

    // retrieve hands back a pointer into the map's own vector, valid as long as properties lives;
    // a missing key returns nullptr. The const_cast only fits the void* handle: the lambda reads
    // and never writes.
    LV2_State_Status restore (const Properties& properties)
    {
        const auto retrieve = [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
                                  uint32_t* flags) -> const void*
        {
            const auto& all = *static_cast<const Properties*> (h);
            const auto found = all.find (key);
            if (found == all.end())
                return nullptr;
            *size = found->second.value.size();
            *type = found->second.type;
            *flags = found->second.flags;
            return found->second.value.data();
        };
        return state->restore (lilv_instance_get_handle (instance), retrieve,
                               const_cast<Properties*> (&properties), 0, nullptr);
    }

    // A state string restored as a host restores a saved session.
    LV2_State_Status restoreStateString (const std::string& text)
    {
        // The appended NUL makes the bytes a C string; its type is atom:String, under the key JUCE
        // uses.
        Properties properties;
        auto& property = properties[stateKey()];
        property.type = stringType();
        property.value.assign (text.begin(), text.end());
        property.value.push_back ('\0');
        return restore (properties);
    }

    // The plug-in's state as JUCE keeps it for LV2: one string property.
    LV2_URID stateKey() { return world.map ("urn:tobrin:ossel:StateString"); }
    // LV2_ATOM__String mapped through the shared world.
    LV2_URID stringType() { return world.map (LV2_ATOM__String); }

    // The save status is not checked; with no state property, operator[] inserts an empty one and
    // the result is an empty string. The text is read up to the first NUL.
    std::string savedStateString()
    {
        Properties properties;
        save (properties);
        const auto& value = properties[stateKey()].value;
        return value.empty() ? std::string() : std::string (value.data());
    }

    // Connected to the plug-in's enabled, freeWheeling and latency ports; latency holds -1 until
    // the plug-in writes that port.
    float enabled = 1.0f;
    float freeWheeling = 0.0f;
    float latency = -1.0f;
    std::map<std::string, float> controls;

private:
    // The value is read through the pointer, so it must point at a member that lives as long as
    // the options.
    LV2_Options_Option option (const char* key, const int32_t* value)
    {
        LV2_Options_Option result{};
        result.context = LV2_OPTIONS_INSTANCE;
        result.key = world.map (key);
        result.size = sizeof (int32_t);
        result.type = world.map (LV2_ATOM__Int);
        result.value = value;
        return result;
    }

    // The port of this symbol, or of the symbol with the channel's number (counted from 1).
    uint32_t portIndex (const char* symbol, std::optional<size_t> channel = {})
    {
        const auto name =
            channel ? std::string (symbol) + std::to_string (*channel + 1) : std::string (symbol);
        auto* node = lilv_new_string (world.world, name.c_str());
        const auto* port = lilv_plugin_get_port_by_symbol (world.plugin, node);
        lilv_node_free (node);
        return port != nullptr ? lilv_port_get_index (world.plugin, port) : 0xFFFFFFFFu;
    }

    // With no raw bytes, each block gets a fresh sequence, empty when nothing is queued; popping
    // the frame writes its final size.
    void writeControlSequence()
    {
        if (! raw.empty())
        {
            std::memcpy (atomIn.data(), raw.data(), std::min (raw.size(), sizeof (atomIn)));
            raw.clear();
            return;
        }
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()),
                                   sizeof (atomIn));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& message : pending)
            message (forge);
        lv2_atom_forge_pop (&forge, &sequence);
        pending.clear();
    }

    Lv2World& world;
    int32_t maxBlockLength;
    int32_t minBlockLength = 1;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
    LilvInstance* instance = nullptr;
    const LV2_State_Interface* state = nullptr;
    // One fixed buffer per channel, connected once in the constructor; run copies through them.
    std::array<std::array<float, maxBlock>, 2> in{}, out{};
    // uint64_t elements keep the atom buffers 8-byte aligned, as LV2 atoms are; each holds 32768
    // bytes.
    std::array<uint64_t, 4096> atomIn{}, atomOut{};
    LV2_Atom_Forge forge{};
    std::vector<Message> pending;
    std::vector<uint8_t> raw;
};

// The LV2 iteration macros trip this project's warnings, as their headers do.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wconversion"
inline std::vector<Lv2Instance::Reply> Lv2Instance::replies()
{
    // Only bool and float values are rendered: true or false, or %g, so 50.0 gives "50" and 12.5
    // gives "12.5"; any other type gives "?".
    const auto text = [this] (const LV2_Atom* value) -> std::string
    {
        if (value->type == world.map (LV2_ATOM__Bool))
            return reinterpret_cast<const LV2_Atom_Bool*> (value)->body != 0 ? "true" : "false";
        if (value->type == world.map (LV2_ATOM__Float))
        {
            char number[32];
            std::snprintf (
                number, sizeof number, "%g",
                static_cast<double> (reinterpret_cast<const LV2_Atom_Float*> (value)->body));
            return number;
        }
        return "?";
    };
    // "urn:tobrin:ossel:TIME" gives "TIME"; URIs without the prefix are kept whole.
    const auto name = [this] (LV2_URID property)
    {
        const std::string uri = world.unmap (property);
        const std::string prefix = std::string (lv2PluginUri) + ":";
        return uri.rfind (prefix, 0) == 0 ? uri.substr (prefix.size()) : uri;
    };

    std::vector<Reply> result;
    // Reads what the plug-in wrote in the most recent run; the next run resets the header and the
    // plug-in overwrites it.
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut.data());
    LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
    {
        // Non-object events are skipped and produce no Reply.
        if (event->body.type != world.map (LV2_ATOM__Object))
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        Reply reply;
        if (object->body.otype == world.map (LV2_PATCH__Set))
        {
            reply.kind = "Set";
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, world.map (LV2_PATCH__property), &property,
                                 world.map (LV2_PATCH__value), &value, 0);
            // A Set missing its property or value still yields a Reply of kind "Set" with no
            // values.
            if (property != nullptr && value != nullptr)
                reply.values[name (reinterpret_cast<const LV2_Atom_URID*> (property)->body)] =
                    text (value);
        }
        else if (object->body.otype == world.map (LV2_PATCH__Put))
        {
            reply.kind = "Put";
            const LV2_Atom* body = nullptr;
            lv2_atom_object_get (object, world.map (LV2_PATCH__body), &body, 0);
            // Each key of the body object becomes one entry, so one Put may report several
            // parameters.
            if (body != nullptr)
                LV2_ATOM_OBJECT_FOREACH (reinterpret_cast<const LV2_Atom_Object*> (body), property)
            reply.values[name (property->key)] = text (&property->value);
        }
        else
            reply.kind = world.unmap (object->body.otype);
        // Replies keep the order of the events in the sequence.
        result.push_back (reply);
    }
    return result;
}
#pragma GCC diagnostic pop
} // namespace ossel::test
