// The standalone app on a real JACK server (the dummy driver, no sound hardware): two clients of
// this test play into its inputs and record its outputs, and the recording must be the VST3's
// render of the same input, sample for sample. The server runs under a fixed private name (JACK2
// keeps a small registry of server names), and everything started here is stopped by its own
// process ID.
#include "HostedRender.h"
#include "JuceEnvironment.h"

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace ossel::test;

namespace
{
constexpr auto serverName = "ossel-test";

// A program started by the test and stopped by it, however the test ends.
class Child
{
public:
    // The environment is this process's, with the given variables added or replaced.
    Child (std::vector<std::string> args, const juce::File& log,
           const std::vector<std::pair<std::string, std::string>>& environment = {})
    {
        std::vector<std::string> variables;
        for (const auto& [name, value] : environment)
            variables.push_back (name + "=" + value);
        for (auto** e = environ; *e != nullptr; ++e)
        {
            const std::string variable (*e);
            const auto replaced = [&] (const auto& v)
            { return variable.compare (0, v.first.size() + 1, v.first + "=") == 0; };
            if (std::none_of (environment.begin(), environment.end(), replaced))
                variables.push_back (variable);
        }
        const auto pointers = [] (std::vector<std::string>& strings)
        {
            std::vector<char*> result;
            for (auto& s : strings)
                result.push_back (s.data());
            result.push_back (nullptr);
            return result;
        };
        auto argv = pointers (args);
        auto envp = pointers (variables);
        const auto output =
            open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        // Between fork and exec the child only calls what is safe in a copy of a threaded process.
        pid = fork();
        if (pid == 0)
        {
            dup2 (output, STDOUT_FILENO);
            dup2 (output, STDERR_FILENO);
            execve (argv[0], argv.data(), envp.data());
            _exit (127);
        }
        close (output);
    }
    ~Child() { stop(); }
    Child (const Child&) = delete;
    Child& operator= (const Child&) = delete;

    pid_t id() const { return pid; }

    bool running() { return pid > 0 && waitpid (pid, &status, WNOHANG) == 0; }

    // Asks it to end, then ends it; true when it ended of its own accord on the request.
    bool stop()
    {
        if (! running())
            return false;
        kill (pid, SIGTERM);
        for (int i = 0; i < 200; ++i)
        {
            if (waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return true;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
        pid = -1;
        return false;
    }

private:
    pid_t pid = -1;
    int status = 0;
};

template <typename Condition> bool waitFor (Condition condition, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return true;
}

jack_client_t* openClient (const char* name)
{
    jack_status_t status{};
    return jack_client_open (name, static_cast<jack_options_t> (JackNoStartServer | JackServerName),
                             &status, serverName);
}

// Two JACK clients: "ossel-source" plays a signal from a cycle the test chooses, "ossel-sink"
// records from that same cycle. JACK runs a cycle's clients in the order of their connections,
// so what the app makes of the source's first sample is the sink's first sample.
class Probe
{
public:
    explicit Probe (Audio signal)
        : played (std::move (signal))
        , recorded (2, played.getNumSamples())
    {
        recorded.clear();
        source = openClient ("ossel-source");
        sink = openClient ("ossel-sink");
        if (source == nullptr || sink == nullptr)
            return;
        for (size_t c = 0; c < 2; ++c)
        {
            const auto n = std::to_string (c + 1);
            outputs[c] = jack_port_register (source, ("out_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                             JackPortIsOutput, 0);
            inputs[c] = jack_port_register (sink, ("in_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsInput, 0);
        }
        jack_set_process_callback (
            source, [] (jack_nframes_t n, void* p) { return static_cast<Probe*> (p)->play (n); },
            this);
        jack_set_process_callback (
            sink, [] (jack_nframes_t n, void* p) { return static_cast<Probe*> (p)->record (n); },
            this);
        active = jack_activate (source) == 0 && jack_activate (sink) == 0;
    }

    ~Probe()
    {
        for (auto* client : { source, sink })
            if (client != nullptr)
                jack_client_close (client);
    }
    Probe (const Probe&) = delete;
    Probe& operator= (const Probe&) = delete;

    bool connected() const
    {
        const auto both = [] (auto* port) { return jack_port_connected (port) >= 1; };
        return std::all_of (outputs.begin(), outputs.end(), both)
               && std::all_of (inputs.begin(), inputs.end(), both);
    }

    // Plays and records the signal once more, from a cycle after the test sets start again.
    void rewind()
    {
        start = false;
        startFrame = -1;
        std::this_thread::sleep_for (std::chrono::milliseconds (100)); // a cycle in flight ends
        done = false;
        recorded.clear();
    }

    std::atomic<bool> start{ false }, done{ false };
    bool active = false;
    Audio played, recorded;

private:
    int play (jack_nframes_t frames)
    {
        const auto now = static_cast<int64_t> (jack_last_frame_time (source));
        if (start && startFrame < 0)
            startFrame = now;
        const auto first = startFrame.load();
        for (size_t c = 0; c < 2; ++c)
        {
            auto* buffer = static_cast<float*> (jack_port_get_buffer (outputs[c], frames));
            for (jack_nframes_t i = 0; i < frames; ++i)
            {
                const auto index = now + i - first;
                buffer[i] = first >= 0 && index < played.getNumSamples()
                                ? played.getSample (static_cast<int> (c), static_cast<int> (index))
                                : 0.0f;
            }
        }
        return 0;
    }

    int record (jack_nframes_t frames)
    {
        const auto now = static_cast<int64_t> (jack_last_frame_time (sink));
        const auto first = startFrame.load();
        if (first < 0 || now < first)
            return 0;
        for (size_t c = 0; c < 2; ++c)
        {
            const auto* buffer =
                static_cast<const float*> (jack_port_get_buffer (inputs[c], frames));
            for (jack_nframes_t i = 0; i < frames; ++i)
                if (const auto index = now + i - first; index < recorded.getNumSamples())
                    recorded.setSample (static_cast<int> (c), static_cast<int> (index), buffer[i]);
        }
        if (now + frames - first >= recorded.getNumSamples())
            done = true;
        return 0;
    }

    jack_client_t* source = nullptr;
    jack_client_t* sink = nullptr;
    std::array<jack_port_t*, 2> outputs{}, inputs{};
    std::atomic<int64_t> startFrame{ -1 };
};

// The app's settings file: JACK with the probe's clients, the input unmuted, and the plug-in's
// state holding the given parameter values.
void writeSettings (const juce::File& home, const std::vector<Automation>& values)
{
    juce::ValueTree state ("Parameters");
    for (const auto& v : values)
        state.appendChild (juce::ValueTree ("PARAM", { { "id", v.id }, { "value", v.value } }),
                           nullptr);
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream stream (bytes, false);
        state.writeToStream (stream);
    }

    juce::XmlElement settings ("PROPERTIES");
    auto* audio = settings.createNewChildElement ("VALUE");
    audio->setAttribute ("name", "audioSetup");
    auto* setup = audio->createNewChildElement ("DEVICESETUP");
    setup->setAttribute ("deviceType", "JACK");
    setup->setAttribute ("audioInputDeviceName", "ossel-source");
    setup->setAttribute ("audioOutputDeviceName", "ossel-sink");
    setup->setAttribute ("audioDeviceRate", 48000.0);
    setup->setAttribute ("audioDeviceBufferSize", 512);
    for (const auto& [name, value] : { std::pair{ "shouldMuteInput", juce::String ("0") },
                                       { "filterState", bytes.toBase64Encoding() } })
    {
        auto* element = settings.createNewChildElement ("VALUE");
        element->setAttribute ("name", name);
        element->setAttribute ("val", value);
    }
    const auto file = home.getChildFile (".config/Ossel.settings");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (settings.writeTo (file));
}

// The app as a user starts it, with this home folder (its settings) and the test's JACK server.
std::unique_ptr<Child> startApp (const juce::File& home, const juce::File& log)
{
    return std::make_unique<Child> (std::vector<std::string>{ OSSEL_STANDALONE }, log,
                                    std::vector<std::pair<std::string, std::string>>{
                                        { "HOME", home.getFullPathName().toStdString() },
                                        { "JACK_DEFAULT_SERVER", serverName } });
}

// A home folder as at the app's first start, whose ALSA configuration offers a device without
// sound hardware: by default one that discards what it is given.
juce::File firstStartHome (const juce::File& folder, const juce::String& device = "type null")
{
    folder.createDirectory();
    folder.getChildFile (".asoundrc")
        .replaceWithText ("pcm.ossel_test { " + device
                          + " hint { show on description \"Ossel test device\" } }\n");
    return folder;
}

double tailSeconds (const std::vector<Automation>& values)
{
    juce::String error;
    auto plugin = ossel::loadVst3 (vst3Bundle(), 48000.0, 512, error);
    for (const auto& v : values)
        applyTo (*plugin, v);
    return plugin->getTailLengthSeconds();
}
} // namespace

TEST (StandaloneApp, OnJackRendersWhatTheVst3Renders)
{
    const std::vector<Automation> values = {
        { 0, "TIME", 60 }, { 0, "DAMPING", 30 }, { 0, "SPACE", 80 }, { 0, "MIX", 70 }
    };
    const auto scratch = juce::File::createTempFile ("ossel-standalone");
    ASSERT_TRUE (scratch.createDirectory());
    const auto home = scratch.getChildFile ("home");
    writeSettings (home, values);

    Child server ({ OSSEL_JACKD, "--no-realtime", "--sync", "-n", serverName, "-d", "dummy", "-r",
                    "48000", "-p", "512" },
                  scratch.getChildFile ("jackd.log"));
    jack_client_t* check = nullptr;
    ASSERT_TRUE (waitFor (
        [&] { return server.running() && (check = openClient ("ossel-check")) != nullptr; }, 10.0))
        << scratch.getChildFile ("jackd.log").loadFileAsString();
    jack_client_close (check);

    // The app stays silent until its input is: it runs into idle (longer than its tail) before
    // the noise, as the reference does.
    const auto preRoll = silence (std::ceil (tailSeconds (values) * 10.0) / 10.0 + 0.5);
    Audio played (2, preRoll.getNumSamples() + 96000);
    const auto sound = noise (2.0, 21);
    for (int c = 0; c < 2; ++c)
    {
        played.copyFrom (c, 0, preRoll, c, 0, preRoll.getNumSamples());
        played.copyFrom (c, preRoll.getNumSamples(), sound, c, 0, sound.getNumSamples());
    }

    // The probe's clients run before the app starts: the app connects to them by name.
    auto probe = std::make_unique<Probe> (played);
    ASSERT_TRUE (probe->active);
    auto app = startApp (home, scratch.getChildFile ("app.log"));
    ASSERT_TRUE (waitFor ([&] { return probe->connected(); }, 30.0))
        << "the app did not connect to the probe; its log:\n"
        << scratch.getChildFile ("app.log").loadFileAsString();

    probe->start = true;
    ASSERT_TRUE (waitFor ([&] { return probe->done.load(); }, 30.0));
    EXPECT_TRUE (app->running());
    EXPECT_TRUE (app->stop()) << "the app ends when asked";

    const auto reference = renderVst3 (played, 512, values);
    EXPECT_EQ (differingSamples (probe->recorded, reference), 0);
    std::printf ("compared %d samples in each of 2 channels\n", reference.getNumSamples());
    EXPECT_GT (probe->recorded.getRMSLevel (0, preRoll.getNumSamples(), 96000), 0.01f);

    // Started for the first time, with no settings, the app takes the running JACK server, even
    // where ALSA has a device to offer too (a null device of the user's ALSA configuration).
    auto firstStart = startApp (firstStartHome (scratch.getChildFile ("fresh")),
                                scratch.getChildFile ("first-start.log"));
    auto* observer = openClient ("ossel-observer");
    ASSERT_NE (observer, nullptr);
    const auto appRuns = [&]
    {
        // Its ports exist and are connected (to the devices it took) once its client is active.
        for (const auto* name : { "Ossel:in_1", "Ossel:in_2", "Ossel:out_1", "Ossel:out_2" })
            if (auto* port = jack_port_by_name (observer, name);
                port == nullptr || jack_port_connected (port) < 1)
                return false;
        return true;
    };
    ASSERT_TRUE (waitFor (appRuns, 30.0))
        << scratch.getChildFile ("first-start.log").loadFileAsString();

    // And its input is muted, against feedback through speakers: played into, it stays silent.
    probe->rewind();
    for (const auto& [from, to] : { std::pair{ "ossel-source:out_1", "Ossel:in_1" },
                                    { "ossel-source:out_2", "Ossel:in_2" },
                                    { "Ossel:out_1", "ossel-sink:in_1" },
                                    { "Ossel:out_2", "ossel-sink:in_2" } })
    {
        const auto result = jack_connect (observer, from, to);
        EXPECT_TRUE (result == 0 || result == EEXIST) << from << " -> " << to << ": " << result;
    }
    probe->start = true;
    ASSERT_TRUE (waitFor ([&] { return probe->done.load(); }, 30.0));
    EXPECT_EQ (nonZeroSamples (probe->recorded), 0);
    jack_client_close (observer);
    EXPECT_TRUE (firstStart->stop());
    probe.reset();
    EXPECT_TRUE (server.stop());
    scratch.deleteRecursively();
}

TEST (StandaloneApp, FallsBackToAlsaWithoutAJackServer)
{
    // The device writes the app's output into a pipe that the test reads: bytes there are audio
    // the app runs through ALSA.
    const auto scratch = juce::File::createTempFile ("ossel-standalone");
    ASSERT_TRUE (scratch.createDirectory());
    const auto pipe = scratch.getChildFile ("alsa-output");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto device =
        "type file slave.pcm \"null\" format \"raw\" file \"" + pipe.getFullPathName() + "\"";
    const auto reader = open (pipe.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE (reader, 0);
    auto app = startApp (firstStartHome (scratch.getChildFile ("home"), device),
                         scratch.getChildFile ("app.log"));

    size_t received = 0;
    const auto audioArrives = [&]
    {
        char buffer[4096];
        for (ssize_t n; (n = read (reader, buffer, sizeof (buffer))) > 0;)
            received += static_cast<size_t> (n);
        return received >= 65536;
    };
    EXPECT_TRUE (waitFor (audioArrives, 30.0))
        << received << " bytes; the app's log:\n"
        << scratch.getChildFile ("app.log").loadFileAsString();
    EXPECT_TRUE (app->running());
    EXPECT_TRUE (app->stop());
    close (reader);
    scratch.deleteRecursively();
}

// Whatever its settings file holds, the app starts and shows its window. A file it cannot use is
// kept aside whole, and the app says so once; a usable file keeps its device setup and the
// plug-in's state over a start and a normal quit.
TEST (StandaloneApp, StartsWhateverItsSettingsFileHolds)
{
    const auto scratch = juce::File::createTempFile ("ossel-standalone");
    ASSERT_TRUE (scratch.createDirectory());

    // A usable file: what the app writes itself, here with its state at TIME 70.
    const auto usable = [&]
    {
        const auto home = firstStartHome (scratch.getChildFile ("template"));
        writeSettings (home, { { 0, "TIME", 70 } });
        auto file = home.getChildFile (".config/Ossel.settings");
        auto xml = juce::parseXML (file);
        // The device of the home's ALSA configuration, where the template has a JACK client.
        auto* setup = xml->getChildByAttribute ("name", "audioSetup")->getFirstChildElement();
        setup->removeAllAttributes();
        setup->setAttribute ("deviceType", "ALSA");
        setup->setAttribute ("audioOutputDeviceName", "Ossel test device");
        setup->setAttribute ("audioDeviceRate", 44100.0);
        return xml->toString().toStdString();
    }();
    const auto nested = [] (int depth)
    {
        std::string text = "<PROPERTIES>";
        for (int i = 0; i < depth; ++i)
            text += "<a>";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text + "</PROPERTIES>";
    };

    const std::pair<const char*, std::string> rows[] = {
        { "usable", usable },
        { "cut short", usable.substr (0, usable.size() / 2) },
        { "garbage", "\x7f"
                     "ELF garbage" },
        { "50 000 nested elements", nested (50000) },
    };
    for (const auto& [name, bytes] : rows)
    {
        SCOPED_TRACE (name);
        const auto home =
            firstStartHome (scratch.getChildFile (juce::String (name).removeCharacters (" ")));
        const auto file = home.getChildFile (".config/Ossel.settings");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

        const auto log = home.getChildFile ("app.log");
        const auto started = std::chrono::steady_clock::now();
        auto app = startApp (home, log);
        const auto windowShown = [&]
        {
            juce::ChildProcess search;
            return search.start ("xdotool search --onlyvisible --name ^Ossel$")
                   && search.readAllProcessOutput().trim().isNotEmpty();
        };
        ASSERT_TRUE (waitFor (windowShown, 20.0)) << log.loadFileAsString();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        std::printf ("%s: window after %.2f s\n", name, took.count());
        // Ctrl+C in a terminal: the app quits as from its menu, saving its device setup.
        kill (app->id(), SIGINT);
        EXPECT_TRUE (waitFor ([&] { return ! app->running(); }, 20.0)) << "the app quits";

        const auto aside = file.getSiblingFile ("Ossel.settings.bad");
        const auto said = log.loadFileAsString();
        if (bytes == usable)
        {
            EXPECT_FALSE (aside.exists());
            const auto saved = juce::parseXML (file);
            ASSERT_NE (saved, nullptr);
            const auto* setup = saved->getChildByAttribute ("name", "audioSetup");
            ASSERT_NE (setup, nullptr);
            ASSERT_NE (setup->getFirstChildElement(), nullptr);
            EXPECT_EQ (setup->getFirstChildElement()->getStringAttribute ("audioOutputDeviceName"),
                       "Ossel test device");
            juce::MemoryBlock state;
            ASSERT_TRUE (state.fromBase64Encoding (
                saved->getChildByAttribute ("name", "filterState")->getStringAttribute ("val")));
            const auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
            EXPECT_EQ (static_cast<double> (
                           tree.getChildWithProperty ("id", "TIME").getProperty ("value")),
                       70.0);
            EXPECT_FALSE (said.contains ("cannot be used"));
        }
        else
        {
            juce::MemoryBlock kept;
            ASSERT_TRUE (aside.loadFileAsData (kept));
            EXPECT_EQ (std::string (static_cast<const char*> (kept.getData()), kept.getSize()),
                       bytes);
            EXPECT_EQ (said.indexOf ("cannot be used"), said.lastIndexOf ("cannot be used"));
            EXPECT_TRUE (said.contains ("it is kept as " + aside.getFullPathName())) << said;
            EXPECT_NE (juce::parseXML (file), nullptr) << "a fresh file is written at the quit";
        }
    }
    scratch.deleteRecursively();
}
