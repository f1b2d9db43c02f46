// Ossel in Ardour as Debian ships it: the built VST3 and LV2 in a session of Ardour's own, run
// headless by its Lua session tool (tests/ardour/session.lua): the values Ardour shows, automation
// at mid-cycle samples, the two formats' exports, a saved session reopened, a preset loaded. Every
// call of the tool is a child process that a time limit ends, so a hang fails instead of stalling
// the suite.
#include "ChildRun.h"
#include "HostedRender.h"
#include "JuceEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sndfile.h>

#include <algorithm>
#include <map>

using namespace ossel::test;

namespace
{
constexpr auto lv2Uri = "urn:tobrin:ossel";
constexpr auto vst3ClassId = "ABCDEF019182FAEB5462726E4F73736C";
constexpr int sessionLength = 300000;

// An Ardour user of its own, in a temporary folder: the dummy audio backend shown (Debian's Ardour
// hides it), a 32-bit float WAV export preset, the test signal's script, the built plug-ins on the
// search paths and the VST3 indexed by Ardour's scanner.
class ArdourUser
{
public:
    ArdourUser()
    {
        const auto config = home.getChildFile (".config").getChildFile (OSSEL_ARDOUR_NAME);
        config.getChildFile ("export").createDirectory();
        config.getChildFile ("config").replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
)");
        // Ardour's own "BWAV 32float Export" format, named by a preset the session script asks for.
        config.getChildFile ("export")
            .getChildFile ("ossel-float.preset")
            .replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="0b1d7c6e-5a0f-4f59-9d7e-0553e1a0c0de" name="Ossel float WAV">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
)");
        // The input: noise that is the same in every run (tests/ardour/ossel-test-signal.lua).
        const juce::File script (OSSEL_ARDOUR_SCRIPT);
        config.getChildFile ("scripts").createDirectory();
        script.getSiblingFile ("ossel-test-signal.lua")
            .copyFileTo (config.getChildFile ("scripts").getChildFile ("ossel-test-signal.lua"));
        const auto scan = run ({ OSSEL_ARDOUR_VST3_SCANNER, "-f", vst3Bundle().getFullPathName() });
        EXPECT_TRUE (scan.output.contains ("Found Plugin: Ossel")) << scan.output;
    }

    struct Result
    {
        // The script printed its last line, "done": no error and no time limit stopped it.
        bool done = false;
        // The signal that ended Ardour (the time limit's is SIGKILL), or 0.
        int signal = 0;
        juce::String output;
        // What the session script printed of the plug-in's controls: "value NAME VALUE".
        std::map<juce::String, double> values;
    };

    // One step of the session script, ended after the time limit whatever it does. Ardour 7.3
    // crashes now and then on its own (its export corrupts its heap as it finishes: one run in
    // fifteen with nothing but the test signal in the session; glibc then aborts it, or it
    // faults): a step that a crash ends is made again, up to five times. A step that hangs (the
    // time limit's SIGKILL) or fails otherwise is not.
    Result session (const juce::StringArray& args, int seconds = 120)
    {
        juce::StringArray command{ OSSEL_ARDOUR_LUA, OSSEL_ARDOUR_SCRIPT };
        command.addArray (args);
        Result result;
        for (int attempt = 0; attempt < 6; ++attempt)
        {
            // A session is made afresh each time.
            if (args[0] == "create" || args[0] == "noise")
                juce::File (args[1]).deleteRecursively();
            result = run (command, seconds);
            result.done = juce::StringArray::fromLines (result.output).contains ("done");
            const auto crashed =
                result.signal == SIGSEGV || result.signal == SIGABRT || result.signal == SIGBUS;
            if (result.done || ! crashed)
                break;
            std::cout << "Ardour crashed (signal " << result.signal << ") in the step '" << args[0]
                      << "'; it is made again" << std::endl;
        }
        for (const auto& line : juce::StringArray::fromLines (result.output))
            if (line.startsWith ("value "))
            {
                const auto fields = juce::StringArray::fromTokens (line, " ", "");
                result.values[fields[1]] = fields[2].getDoubleValue();
            }
        return result;
    }

    ~ArdourUser() { folder.deleteRecursively(); }

    juce::File file (const char* name) const { return folder.getChildFile (name); }

private:
    Result run (const juce::StringArray& command, int seconds = 120)
    {
        const auto ardourLibraries = juce::File (OSSEL_ARDOUR_VST3_SCANNER).getParentDirectory();
        juce::StringArray args{
            "timeout",
            "-s",
            "KILL",
            juce::String (seconds),
            "env",
            "HOME=" + home.getFullPathName(),
            "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
            "XDG_CACHE_HOME=" + home.getChildFile (".cache").getFullPathName(),
            "LD_LIBRARY_PATH=" + ardourLibraries.getFullPathName(),
            "LV2_PATH=" + lv2Folder().getFullPathName(),
            "VST3_PATH=" + vst3Bundle().getParentDirectory().getFullPathName()
        };
        args.addArray (command);

        std::vector<std::string> strings;
        for (const auto& a : args)
            strings.push_back (a.toStdString());
        const auto child = runChild (strings);
        Result result;
        result.output = child.output;
        // timeout ends itself with the signal that ended its command (a crash), and exits with
        // 128 + 9 when its time limit killed the command.
        result.signal = child.signal != 0      ? child.signal
                        : child.exitCode > 128 ? child.exitCode - 128
                                               : 0;
        return result;
    }

    static juce::File lv2Folder()
    {
        const auto* other = std::getenv ("OSSEL_TEST_LV2_BUNDLE");
        return juce::File (other != nullptr ? other : OSSEL_LV2_BUNDLE).getParentDirectory();
    }

    juce::File folder = []
    {
        const auto made = juce::File::createTempFile ("ardour");
        made.createDirectory();
        return made;
    }();
    juce::File home = folder.getChildFile ("home");
};

Audio readWav (const juce::File& file)
{
    SF_INFO info{};
    auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (sound == nullptr || info.channels != 2)
    {
        ADD_FAILURE() << "no stereo file " << file.getFullPathName();
        if (sound != nullptr)
            sf_close (sound);
        return {};
    }
    std::vector<float> frames (static_cast<size_t> (info.frames) * 2);
    const auto read = sf_readf_float (sound, frames.data(), info.frames);
    sf_close (sound);
    Audio audio (2, static_cast<int> (read));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, frames[static_cast<size_t> (i * 2 + c)]);
    return audio;
}

// The session's automation: each change's sample, parameter and value in the parameter's own
// units. The samples lie inside Ardour's 512-sample cycles and on its automation grid (Ardour
// keeps plug-in automation in musical time: at 120 bpm a tick is 12.5 samples, and a point
// between ticks moves to the nearer one).
struct Change
{
    int sample;
    const char* id;
    float value;
};
const Change sessionAutomation[] = {
    { 96000, "LOOP", 1 },
    { 150100, "TIME", 90 },
    { 196800, "LOOP", 0 },
    { 250325, "TIME", 20 },
};

// The script's points: where each change lies and its value over the control's range (a
// parameter's own units over 0 to 100, LOOP 0 or 1).
juce::StringArray pointsOf (const std::vector<std::pair<int, Change>>& changes)
{
    juce::StringArray points;
    for (const auto& [sample, change] : changes)
    {
        const auto normalised =
            juce::String (change.id) == "LOOP" ? change.value : change.value / 100;
        points.add (juce::String (sample) + ":" + change.id + ":" + juce::String (normalised));
    }
    return points;
}

// What the built VST3 makes of the input in 512-sample cycles, each cut where a change lies and
// the change made at that sample, DAMPING at 25 as the session holds it.
Audio reference (const Audio& input, const std::vector<std::pair<int, Change>>& changes)
{
    juce::String error;
    auto plugin = ossel::loadVst3 (vst3Bundle(), 48000.0, 512, error);
    if (plugin == nullptr)
    {
        ADD_FAILURE() << error;
        return {};
    }
    plugin->prepareToPlay (48000.0, 512);
    applyTo (*plugin, { 0, "DAMPING", 25 });
    Audio output (2, input.getNumSamples());
    juce::MidiBuffer midi;
    for (int start = 0; start < input.getNumSamples();)
    {
        auto end = std::min ((start / 512 + 1) * 512, input.getNumSamples());
        for (const auto& [sample, change] : changes)
        {
            if (sample == start)
                applyTo (*plugin, { 0, change.id, change.value });
            else if (sample > start && sample < end)
                end = sample;
        }
        output.copyFrom (0, start, input, 0, start, end - start);
        output.copyFrom (1, start, input, 1, start, end - start);
        juce::AudioBuffer<float> piece (output.getArrayOfWritePointers(), 2, start, end - start);
        plugin->processBlock (piece, midi);
        start = end;
    }
    plugin->releaseResources();
    return output;
}

// Where Ardour handed an LV2 export each change: at its sample (Ardour splits the cycle there) or
// at the start of the cycle after it (Ardour 7.3 often hands an LV2 plug-in, Ossel or LV2's own
// eg-amp alike, a control port's new value only then). Each change in turn is placed where the
// export agrees with the reference beyond it.
std::vector<std::pair<int, Change>> handedOver (const Audio& exported, const Audio& input,
                                                std::vector<std::pair<int, Change>> changes)
{
    for (size_t k = 0; k < changes.size(); ++k)
    {
        const auto written = changes[k].first;
        if (written == 0)
            continue;
        const auto nextWritten = k + 1 < changes.size() ? changes[k + 1].first : sessionLength;
        for (const auto candidate : { written, (written / 512 + 1) * 512 })
        {
            changes[k].first = candidate;
            const auto first = firstDifferingSample (exported, reference (input, changes));
            if (first < 0 || first > nextWritten)
                break;
        }
    }
    return changes;
}
} // namespace

// The LV2's controls show what the plug-in holds, and the session reopened shows what it saved.
// Automation of LOOP and TIME inside Ardour's cycles: the VST3 applies each change at its sample;
// the LV2 applies it where Ardour hands it over (its sample, or the start of the next cycle).
// Both exports are, sample for sample, the built VST3's output with the changes at those samples;
// a reopened session exports the same again.
TEST (Ardour, BothFormatsShowTheirValuesAndPlayAutomationWhereArdourHandsItOver)
{
    ArdourUser user;
    const auto noise = user.session ({ "noise", user.file ("noise").getFullPathName(),
                                       user.file ("noise.wav").getFullPathName() });
    ASSERT_TRUE (noise.done) << noise.output;
    const auto input = readWav (user.file ("noise.wav"));
    ASSERT_EQ (input.getNumSamples(), sessionLength);

    std::vector<std::pair<int, Change>> written{ { 0, { 0, "LOOP", 0 } },
                                                 { 0, { 0, "TIME", 50 } } };
    for (const auto& change : sessionAutomation)
        written.push_back ({ change.sample, change });
    std::map<juce::String, Audio> exports;
    for (const auto& [format, id] :
         { std::pair{ "LV2", lv2Uri }, std::pair{ "VST3", vst3ClassId } })
    {
        const auto dir = user.file (format).getFullPathName();
        const auto out = user.file (format).getSiblingFile (juce::String (format) + ".wav");
        auto args = juce::StringArray{ "create", dir, format, id, out.getFullPathName() };
        args.addArray (pointsOf (written));
        const auto created = user.session (args);
        ASSERT_TRUE (created.done) << format << created.output;

        // At insert Ardour shows what the plug-in holds (an LV2 in its own units, a VST3
        // normalised); reopened, the value the session saved.
        const auto scale = juce::String (format) == "LV2" ? 100.0 : 1.0;
        for (const auto* name : { "TIME", "DAMPING", "SPACE", "MIX" })
            EXPECT_NEAR (created.values.at (name), 0.5 * scale, 1.0e-4) << format << " " << name;
        EXPECT_EQ (created.values.at ("LOOP"), 0.0) << format;

        exports[format] = readWav (out);
        ASSERT_EQ (exports[format].getNumSamples(), sessionLength) << format;
        const auto applied =
            juce::String (format) == "LV2" ? handedOver (exports[format], input, written) : written;
        const auto expected = reference (input, applied);
        EXPECT_EQ (differingSamples (exports[format], expected), 0)
            << format << ", from sample " << firstDifferingSample (exports[format], expected);
        for (const auto& [sample, change] : applied)
            if (sample > 0)
                std::cout << format << ": " << change.id << " " << change.value << " at " << sample
                          << std::endl;

        const auto again = user.file (format).getSiblingFile (juce::String (format) + "-again.wav");
        const auto reopened = user.session ({ "reopen", dir, again.getFullPathName() });
        ASSERT_TRUE (reopened.done) << format << reopened.output;
        EXPECT_NEAR (reopened.values.at ("DAMPING"), 0.25 * scale, 1.0e-4) << format;
        EXPECT_EQ (differingSamples (readWav (again), exports[format]), 0) << format;
    }
}

// Ardour 7.3 holds its process lock while it loads a VST3 preset: a plug-in that calls back into
// the host from inside the load froze it for good. The preset's values reach Ardour's controls.
TEST (Ardour, AVst3PresetLoadsWithoutAHang)
{
    ArdourUser user;
    const auto dir = user.file ("session").getFullPathName();
    const auto created = user.session ({ "create", dir, "VST3", vst3ClassId,
                                         user.file ("out.wav").getFullPathName(), "96000:LOOP:1" });
    ASSERT_TRUE (created.done) << created.output;
    // Opening the session and saving the preset take a few seconds; a hang is ended at 30.
    const auto loaded = user.session ({ "preset", dir }, 30);
    EXPECT_TRUE (loaded.done) << loaded.output;
    EXPECT_TRUE (loaded.output.contains ("preset loaded")) << loaded.output;
    EXPECT_NEAR (loaded.values.at ("TIME"), 0.3, 1.0e-4) << loaded.output;
}
