// Hostile state strings handed to the LV2 plug-in's restore, the way a damaged or crafted project
// hands them over. The whole table runs in a forked child under an address-space limit, so that a
// restore that allocates without bound or aborts fails the test instead of the machine. (The
// child loads the plug-in itself: this file is a program of its own, and no instance exists in it
// before the fork.)
#include "Lv2Host.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

using namespace ossel::test;

namespace
{
// "<valid>" stands for a state the plug-in saved, "<half>" for its first half.
struct Row
{
    enum Property
    {
        string,
        integer,
        missing
    };
    const char* name;
    std::string text;
    LV2_State_Status expected;
    bool changesState;
    Property property = string;
};

struct Outcome
{
    int status = -1;
    double milliseconds = 0.0;
    long peakGrowthKb = 0;
    bool stateChanged = false;
};

// The processor time the process has used: unlike the clock on the wall, it does not grow while
// other work on a busy machine runs.
double cpuMilliseconds()
{
    timespec now{};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) * 1000.0 + static_cast<double> (now.tv_nsec) / 1.0e6;
}

long peakRssKb()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long addressSpaceBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    return pages * sysconf (_SC_PAGESIZE);
}

// A saved state of an instance set away from the defaults, as the plug-in writes it.
std::string validState (Lv2World& world)
{
    Lv2Instance source (world);
    source.set ("TIME", 80.0f);
    source.set ("MIX", 20.0f);
    std::array<float, 64> zeros{};
    std::array<float, 64> left{}, right{};
    const float* in[] = { zeros.data(), zeros.data() };
    float* out[] = { left.data(), right.data() };
    source.run (in, out, 64);
    return source.savedStateString();
}

// Runs `body` in a forked child under an address-space limit (the current one plus 1 GiB) and
// 10 s of processor time; what it returns comes back through a pipe. A crash, an abort, an
// exception or a hang shows in the outcome instead of taking the test down.
struct ChildOutcome
{
    bool finished = false;
    int signal = 0;
    std::string report;
};

ChildOutcome inChild (const std::function<std::string()>& body)
{
    int fds[2];
    if (pipe (fds) != 0)
        return { false, 0, "no pipe" };
    const auto limit = addressSpaceBytes() + (1L << 30);
    const auto child = fork();
    if (child == 0)
    {
        close (fds[0]);
        const rlimit addressSpace{ static_cast<rlim_t> (limit), static_cast<rlim_t> (limit) };
        setrlimit (RLIMIT_AS, &addressSpace);
        const rlimit processorTime{ 10, 10 };
        setrlimit (RLIMIT_CPU, &processorTime);
        std::string report;
        try
        {
            report = body();
        }
        catch (...)
        {
            report = "threw";
        }
        [[maybe_unused]] const auto written = write (fds[1], report.data(), report.size());
        _exit (0);
    }
    close (fds[1]);
    ChildOutcome outcome;
    char buffer[4096];
    for (ssize_t n; (n = read (fds[0], buffer, sizeof (buffer))) > 0;)
        outcome.report.append (buffer, static_cast<size_t> (n));
    close (fds[0]);
    int status = 0;
    waitpid (child, &status, 0);
    outcome.finished = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    outcome.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    return outcome;
}

// Runs in the child: restores every row into one instance, reports one line per row.
std::string runTable (const std::vector<Row>& rows)
{
    Lv2World world;
    const auto valid = validState (world);
    Lv2Instance instance (world);
    std::ostringstream report;
    for (const auto& row : rows)
    {
        const auto before = instance.savedStateString();
        const auto peakBefore = peakRssKb();
        Lv2Instance::Properties properties;
        const auto text = row.text == "<valid>"  ? valid
                          : row.text == "<half>" ? valid.substr (0, valid.size() / 2)
                                                 : row.text;
        if (row.property != Row::missing)
        {
            auto& property = properties[instance.stateKey()];
            property.value.assign (text.begin(), text.end());
            property.value.push_back ('\0');
            property.type =
                row.property == Row::integer ? world.map (LV2_ATOM__Int) : instance.stringType();
        }

        // An exception out of the plug-in counts as status -1 (a host written in C would abort).
        const auto start = cpuMilliseconds();
        int status = -1;
        try
        {
            status = instance.restore (properties);
        }
        catch (...)
        {
        }
        report << status << ' ' << cpuMilliseconds() - start << ' ' << (peakRssKb() - peakBefore)
               << ' ' << (instance.savedStateString() != before) << '\n';
    }
    return report.str();
}
} // namespace

TEST (Lv2StateTable, HostileStringsAreRefusedQuicklyWithBoundedMemory)
{
    const std::vector<Row> rows = {
        { "negative count", "-1.PElbg0AAAA", LV2_STATE_ERR_UNKNOWN, false },
        { "huge count", "4000000000.PElbg0AAAA", LV2_STATE_ERR_UNKNOWN, false },
        { "giant count, 41 characters", "2000000000." + std::string (30, 'A'),
          LV2_STATE_ERR_UNKNOWN, false },
        { "count beyond 64 bits", "99999999999999999999999.AAAA", LV2_STATE_ERR_UNKNOWN, false },
        { "non-numeric count", "abc.PElbg0AAAA", LV2_STATE_ERR_UNKNOWN, false },
        { "no dot", "PElbg0AAAAAAAAAA", LV2_STATE_ERR_UNKNOWN, false },
        { "empty", "", LV2_STATE_ERR_UNKNOWN, false },
        { "nothing before the dot", ".PElbg0AAAA", LV2_STATE_ERR_UNKNOWN, false },
        { "non-ASCII", "\xef\xbc\x91\xef\xbc\x92.\xc3\x84\xc3\x96\xe2\x82\xac",
          LV2_STATE_ERR_UNKNOWN, false },
        { "truncated", "<half>", LV2_STATE_ERR_UNKNOWN, false },
        { "fitting count, bytes of no state", "9." + std::string (12, '.'), LV2_STATE_SUCCESS,
          false },
        { "typed as an integer", "<valid>", LV2_STATE_ERR_BAD_TYPE, false, Row::integer },
        { "no state property", "", LV2_STATE_ERR_NO_PROPERTY, false, Row::missing },
        { "valid", "<valid>", LV2_STATE_SUCCESS, true },
    };

    const auto child = inChild ([&rows] { return runTable (rows); });
    const auto& report = child.report;
    ASSERT_TRUE (child.finished) << "the child died restoring the table (signal " << child.signal
                                 << "); it reported:\n"
                                 << report;

    std::istringstream lines (report);
    for (const auto& row : rows)
    {
        Outcome outcome;
        ASSERT_TRUE (lines >> outcome.status >> outcome.milliseconds >> outcome.peakGrowthKb
                     >> outcome.stateChanged)
            << row.name;
        std::printf ("%-34s status %d  %.3f ms of CPU  peak RSS +%ld KiB\n", row.name,
                     outcome.status, outcome.milliseconds, outcome.peakGrowthKb);
        EXPECT_EQ (outcome.status, row.expected) << row.name;
        EXPECT_LT (outcome.milliseconds, 10.0) << row.name;
        EXPECT_LT (outcome.peakGrowthKb, 8 * 1024) << row.name;
        EXPECT_EQ (outcome.stateChanged, row.changesState) << row.name;
    }
}

// Instantiation options and control-port bytes as a careless or hostile host sends them. Each row
// runs in a forked child of its own, under the same address-space limit and 10 s of processor
// time, so that a crash, an abort, a hang or an allocation without bound shows as that row's
// outcome.
namespace
{
// The plug-in's descriptor from the bundle's library, as a host finds it.
const LV2_Descriptor* descriptorOf (Lv2World& world)
{
    char* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (world.plugin)),
                                      nullptr);
    auto* library = dlopen (path, RTLD_NOW);
    lilv_free (path);
    auto* entry =
        library != nullptr
            ? reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"))
            : nullptr;
    for (uint32_t i = 0; entry != nullptr && entry (i) != nullptr; ++i)
        if (std::strcmp (entry (i)->URI, lv2PluginUri) == 0)
            return entry (i);
    return nullptr;
}

// Little-endian bytes of the atom structures, written by hand so that any size can be a lie.
struct Bytes
{
    Bytes& u32 (uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back (static_cast<uint8_t> (v >> (8 * i)));
        return *this;
    }
    Bytes& u64 (uint64_t v)
    {
        return u32 (static_cast<uint32_t> (v)).u32 (static_cast<uint32_t> (v >> 32));
    }
    Bytes& f32 (float v)
    {
        uint32_t bits = 0;
        std::memcpy (&bits, &v, sizeof bits);
        return u32 (bits);
    }
    Bytes& append (const Bytes& other)
    {
        data.insert (data.end(), other.data.begin(), other.data.end());
        return *this;
    }
    std::vector<uint8_t> data;
};

// A patch:Set event of a parameter; its body claims `claimed` bytes when given.
Bytes setEvent (Lv2World& w, const char* id, float value, uint32_t claimed = 0)
{
    Bytes b;
    b.u64 (0).u32 (claimed != 0 ? claimed : 56).u32 (w.map (LV2_ATOM__Object));
    b.u32 (0).u32 (w.map (LV2_PATCH__Set));
    b.u32 (w.map (LV2_PATCH__property)).u32 (0).u32 (4).u32 (w.map (LV2_ATOM__URID));
    b.u32 (w.map ((std::string (lv2PluginUri) + ":" + id).c_str())).u32 (0);
    b.u32 (w.map (LV2_PATCH__value)).u32 (0).u32 (4).u32 (w.map (LV2_ATOM__Float));
    return b.f32 (value).u32 (0);
}

std::vector<uint8_t> sequenceOf (Lv2World& w, const Bytes& events)
{
    Bytes b;
    b.u32 (static_cast<uint32_t> (8 + events.data.size())).u32 (w.map (LV2_ATOM__Sequence));
    return b.u32 (0).u32 (0).append (events).data;
}
} // namespace

TEST (Lv2Hostile, InstantiationOptionsAreServedOrRefused)
{
    struct Row
    {
        const char* name;
        const char* type; // an atom type, "none" for no maxBlockLength, "features" for no features
        double value;
        bool served;
    };
    const Row rows[] = {
        { "Int 512", LV2_ATOM__Int, 512, true },
        { "Int -1", LV2_ATOM__Int, -1, false },
        { "Int 0", LV2_ATOM__Int, 0, false },
        { "Int INT_MIN", LV2_ATOM__Int, -2147483648.0, false },
        { "Int INT_MAX", LV2_ATOM__Int, 2147483647.0, false },
        { "Int 2^20", LV2_ATOM__Int, 1048576, true },
        { "Int 2^20 + 1", LV2_ATOM__Int, 1048577, false },
        { "Long 4096", LV2_ATOM__Long, 4096, true },
        { "Long 2^31", LV2_ATOM__Long, 2147483648.0, false },
        { "Float 1e8", LV2_ATOM__Float, 1.0e8, false },
        { "Float 1e9", LV2_ATOM__Float, 1.0e9, false },
        { "Float 1e10", LV2_ATOM__Float, 1.0e10, false },
        { "Float NaN", LV2_ATOM__Float, std::numeric_limits<double>::quiet_NaN(), false },
        { "Double 1024", LV2_ATOM__Double, 1024, true },
        { "Double 1e308", LV2_ATOM__Double, 1.0e308, false },
        { "no maxBlockLength", "none", 0, false },
        { "a NULL features array", "features", 0, false },
    };
    for (const auto& row : rows)
    {
        const auto outcome = inChild (
            [&row]
            {
                Lv2World world;
                const auto* descriptor = descriptorOf (world);
                if (descriptor == nullptr)
                    return std::string ("no descriptor");
                const auto asInt = static_cast<int32_t> (row.value);
                const auto asLong = static_cast<int64_t> (row.value);
                const auto asFloat = static_cast<float> (row.value);
                const auto& asDouble = row.value;
                LV2_Options_Option options[2]{};
                const std::string type = row.type;
                if (type != "none" && type != "features")
                {
                    options[0].context = LV2_OPTIONS_INSTANCE;
                    options[0].key = world.map (LV2_BUF_SIZE__maxBlockLength);
                    options[0].type = world.map (row.type);
                    const auto set = [&] (const void* value, uint32_t size)
                    {
                        options[0].value = value;
                        options[0].size = size;
                    };
                    type == LV2_ATOM__Int     ? set (&asInt, 4)
                    : type == LV2_ATOM__Long  ? set (&asLong, 8)
                    : type == LV2_ATOM__Float ? set (&asFloat, 4)
                                              : set (&asDouble, 8);
                }
                LV2_Feature map{ LV2_URID__map, &world.mapFeature },
                    optionsFeature{ LV2_OPTIONS__options, options },
                    bounded{ LV2_BUF_SIZE__boundedBlockLength, nullptr };
                const LV2_Feature* features[] = { &map, &optionsFeature, &bounded, nullptr };
                const auto peakBefore = peakRssKb();
                auto* handle =
                    descriptor->instantiate (descriptor, 48000.0, lv2BundlePath().c_str(),
                                             type == "features" ? nullptr : features);
                const auto grown = peakRssKb() - peakBefore;
                if (handle != nullptr)
                    descriptor->cleanup (handle);
                return std::string (handle != nullptr ? "served" : "refused") + " "
                       + std::to_string (grown);
            });
        std::printf (
            "%-22s %s%s\n", row.name, outcome.report.c_str(),
            outcome.finished ? "" : (" died, signal " + std::to_string (outcome.signal)).c_str());
        ASSERT_TRUE (outcome.finished) << row.name << ": signal " << outcome.signal;
        std::istringstream report (outcome.report);
        std::string served;
        long grownKb = 0;
        report >> served >> grownKb;
        EXPECT_EQ (served, row.served ? "served" : "refused") << row.name;
        EXPECT_LT (grownKb, 64 * 1024) << row.name;
    }
}

TEST (Lv2Hostile, SizesInTheControlSequenceAreChecked)
{
    struct Row
    {
        const char* name;
        std::function<Bytes (Lv2World&)> events;
        float timeAfter; // what the parameter TIME must hold once the block is processed
        float timePort = 50.0f;
    };
    // TIME is a control port: a patch:Set of it names no property of the plug-in and changes
    // nothing.
    const Row rows[] = {
        { "the TIME port at 90 (the control), and a well-formed patch:Set of TIME to 10",
          [] (Lv2World& w) { return setEvent (w, "TIME", 10.0f); }, 90.0f, 90.0f },
        { "a well-formed patch:Set of TIME",
          [] (Lv2World& w) { return setEvent (w, "TIME", 90.0f); }, 50.0f },
        { "a patch:Set claiming 0x7ffffff0 bytes",
          [] (Lv2World& w) { return setEvent (w, "TIME", 90.0f, 0x7ffffff0); }, 50.0f },
        { "a patch:Set of TIME, then one claiming 0x7ffffff0 bytes",
          [] (Lv2World& w)
          { return setEvent (w, "TIME", 90.0f).append (setEvent (w, "TIME", 10.0f, 0x7ffffff0)); },
          50.0f },
        { "a MIDI event claiming 0x7ffffff0 bytes",
          [] (Lv2World& w)
          {
              Bytes b;
              b.u64 (0).u32 (0x7ffffff0).u32 (w.map ("http://lv2plug.in/ns/ext/midi#MidiEvent"));
              return b.u32 (0x7f4090).u32 (0);
          },
          50.0f },
        { "a property whose value claims 0xfffffff0 bytes",
          [] (Lv2World& w)
          {
              Bytes b;
              b.u64 (0).u32 (32).u32 (w.map (LV2_ATOM__Object));
              b.u32 (0).u32 (w.map (LV2_PATCH__Set));
              b.u32 (w.map (LV2_PATCH__value))
                  .u32 (0)
                  .u32 (0xfffffff0)
                  .u32 (w.map (LV2_ATOM__Float));
              return b.u32 (0).u32 (0);
          },
          50.0f },
        { "an object shorter than its own header",
          [] (Lv2World& w)
          {
              Bytes b;
              b.u64 (0).u32 (4).u32 (w.map (LV2_ATOM__Object));
              return b.u32 (w.map (LV2_PATCH__Set)).u32 (0);
          },
          50.0f },
    };
    for (const auto& row : rows)
    {
        const auto outcome = inChild (
            [&row]
            {
                Lv2World world;
                Lv2Instance attacked (world), reference (world);
                if (! attacked || ! reference)
                    return std::string ("no instance");
                attacked.sendRaw (sequenceOf (world, row.events (world)));
                attacked.set ("TIME", row.timePort);
                reference.set ("TIME", row.timeAfter);
                std::array<std::array<float, 512>, 2> input{}, a{}, r{};
                uint32_t seed = 1;
                for (auto& channel : input)
                    for (auto& sample : channel)
                        sample = static_cast<float> ((seed = seed * 1664525u + 1013904223u) >> 8)
                                     / 16777216.0f
                                 - 0.5f;
                const float* in[] = { input[0].data(), input[1].data() };
                float* outA[] = { a[0].data(), a[1].data() };
                float* outR[] = { r[0].data(), r[1].data() };
                attacked.run (in, outA, 512);
                reference.run (in, outR, 512);
                return std::string (a == r ? "same" : "different");
            });
        std::printf (
            "%-56s %s%s\n", row.name, outcome.report.c_str(),
            outcome.finished ? "" : (" died, signal " + std::to_string (outcome.signal)).c_str());
        ASSERT_TRUE (outcome.finished) << row.name << ": signal " << outcome.signal;
        EXPECT_EQ (outcome.report, "same")
            << row.name << ": the output must be that of an instance with TIME at "
            << row.timeAfter;
    }
}

// A host that leaves an audio port or the notify port unconnected gets silence on the outputs it
// did connect, and nothing is processed; with every port connected (the control) the reverb
// sounds.
TEST (Lv2Hostile, UnconnectedPortsProcessNothing)
{
    for (const auto* port : { "", "out", "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" })
    {
        const auto outcome = inChild (
            [port]
            {
                Lv2World world;
                Lv2Instance instance (world);
                if (! instance)
                    return std::string ("no instance");
                if (*port != 0)
                    instance.disconnect (port);
                std::array<std::array<float, 512>, 2> input{}, output{};
                for (auto& channel : input)
                    channel.fill (0.25f);
                for (auto& channel : output)
                    channel.fill (1.0f);
                const float* in[] = { input[0].data(), input[1].data() };
                float* out[] = { output[0].data(), output[1].data() };
                instance.run (in, out, 512);
                const auto silent = [] (const std::array<float, 512>& channel) {
                    return std::all_of (channel.begin(), channel.end(),
                                        [] (float s) { return s == 0.0f; });
                };
                return std::string (silent (output[0]) && silent (output[1]) ? "silent" : "sound");
            });
        ASSERT_TRUE (outcome.finished) << port << ": signal " << outcome.signal;
        EXPECT_EQ (outcome.report, *port != 0 ? "silent" : "sound") << port;
    }
}
