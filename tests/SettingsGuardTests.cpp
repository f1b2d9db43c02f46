// The standalone app's settings file, as a damaged disk, another program or an attacker may leave
// it: each is judged within bounded work, and one the app cannot use is moved aside and kept.
#include "SettingsGuard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <string>

namespace
{
std::string repeated (const std::string& piece, int times)
{
    std::string text;
    text.reserve (piece.size() * static_cast<size_t> (times));
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// What the app writes: its device setup, the input mute and the plug-in's state.
std::string realSettings (const std::string& channels = "11")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
           "  <VALUE name=\"audioSetup\">\n"
           "    <DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"default\" "
           "audioInputDeviceName=\"default\" audioDeviceRate=\"48000.0\" "
           "audioDeviceBufferSize=\"512\" audioInputChannels=\""
           + channels
           + "\"/>\n  </VALUE>\n"
             "  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n"
             "  <VALUE name=\"filterState\" val=\"44.VC9AAAAAAAAA\"/>\n</PROPERTIES>\n";
}

std::string entries (int count)
{
    std::string text = "<PROPERTIES>";
    for (int i = 0; i < count; ++i)
        text += "<VALUE name=\"key" + std::to_string (i) + "\" val=\"x\"/>";
    return text + "</PROPERTIES>";
}

// JUCE's binary form: the magic number, a count, then each key and value zero-terminated.
std::string binary (int count, const char* magic = "PROP")
{
    std::string bytes (magic, 4);
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char> ((count >> shift) & 0xff);
    for (int i = 0; i < count; ++i)
        bytes += "key" + std::to_string (i) + '\0' + "value" + '\0';
    return bytes;
}

// The compressed form: the magic number, then the binary form without its own, through zlib.
std::string compressed (const std::string& entries)
{
    juce::MemoryOutputStream out;
    out.write ("CPRP", 4);
    {
        juce::GZIPCompressorOutputStream zip (out, 9);
        zip.write (entries.data() + 4, entries.size() - 4);
    }
    return { static_cast<const char*> (out.getData()), out.getDataSize() };
}

std::string binaryEntriesOfSize (size_t size)
{
    std::string bytes ("PROP\x01\x00\x00\x00", 8);
    bytes += "k";
    bytes += '\0';
    bytes += std::string (size, 'v');
    bytes += '\0';
    return bytes;
}

// A settings folder of the test's own, the app's options pointed at it, removed at the end.
struct SettingsFolder
{
    SettingsFolder()
    {
        folder.createDirectory();
        options.applicationName = "Ossel";
        options.filenameSuffix = ".settings";
        options.folderName = folder.getFullPathName();
    }
    ~SettingsFolder() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::createTempFile ("ossel-settings");
    const juce::File file = folder.getChildFile ("Ossel.settings");
    juce::PropertiesFile::Options options;
};
} // namespace

TEST (SettingsGuard, UsableFilesPassAndOthersAreNamedWithinBoundedWork)
{
    struct Row
    {
        const char* name;
        std::string bytes;
        const char* problem; // empty: the file can be used
    };
    const Row rows[] = {
        { "what the app writes", realSettings(), "" },
        { "JUCE's binary form", binary (3), "" },
        { "JUCE's compressed form", compressed (binary (3)), "" },
        { "empty", "", "empty" },
        { "cut short", realSettings().substr (0, 120), "not a settings file" },
        { "garbage", std::string ("\x89PNG\r\n\x1a\n\0\0", 10) + "garbage", "not text" },
        { "another program's XML", "<html><body/></html>", "not a settings file" },
        { "50 000 nested elements (350 KB)",
          "<PROPERTIES>" + repeated ("<a>", 50000) + repeated ("</a>", 50000) + "</PROPERTIES>",
          "larger than 128 KiB" },
        { "8 000 nested elements in 56 KB",
          "<PROPERTIES>" + repeated ("<a>", 8000) + repeated ("</a>", 8000) + "</PROPERTIES>",
          "nested too deeply" },
        { "nesting hidden behind \"/>\" in quotes",
          repeated ("<a b=\"/>\">", 4000) + repeated ("</a>", 4000), "nested too deeply" },
        { "50 000 entries (1.7 MB)", entries (50000), "larger than 128 KiB" },
        { "2 000 entries in 60 KB", entries (2000), "too many elements" },
        { "a document type", "<!DOCTYPE x [<!ENTITY a \"b\">]><PROPERTIES/>",
          "a document type or a CDATA section" },
        { "100 000 keys in the binary form", binary (100000), "larger than 128 KiB" },
        { "1 000 keys in the binary form", binary (1000), "too many entries" },
        { "a binary count beyond its entries", binary (3).substr (0, 20), "cut short" },
        { "300 000 keys compressed (670 KB)", compressed (binary (300000)), "larger than 128 KiB" },
        { "10 MB compressed into a few KB", compressed (binaryEntriesOfSize (10 << 20)),
          "larger than 128 KiB expanded" },
        { "one value of 1.2 million escaped characters",
          "<PROPERTIES><VALUE name=\"k\" val=\"" + repeated ("&amp;", 1200000)
              + "\"/></PROPERTIES>",
          "larger than 128 KiB" },
        { "another program's entry of 70 000 characters",
          "<PROPERTIES><VALUE name=\"k\" val=\"" + std::string (70000, 'x') + "\"/></PROPERTIES>",
          "larger than 64 KiB" },
        { "one value of 12 000 escaped characters",
          "<PROPERTIES><VALUE name=\"k\" val=\"" + repeated ("&amp;", 12000) + "\"/></PROPERTIES>",
          "" },
        { "1 million channel bits", realSettings (std::string (1000000, '1')),
          "larger than 128 KiB" },
        { "1 000 channel bits", realSettings (std::string (1000, '1')),
          "a device setup value too long" },
    };

    SettingsFolder settings;
    auto& [folder, file, options] = settings;
    const auto aside = folder.getChildFile ("Ossel.settings.bad");
    const auto bytesOf = [] (const juce::File& f)
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    };
    for (const auto& row : rows)
    {
        // (JUCE deletes a file it is asked to fill with nothing.)
        ASSERT_TRUE (row.bytes.empty() ? file.deleteFile() && file.create().wasOk()
                                       : file.replaceWithData (row.bytes.data(), row.bytes.size()));
        const auto cpuBefore = std::clock();
        const auto problem = ossel::SettingsGuard::problemWith (file);
        const auto cpuSeconds = static_cast<double> (std::clock() - cpuBefore) / CLOCKS_PER_SEC;
        EXPECT_EQ (problem, row.problem) << row.name;
        EXPECT_LT (cpuSeconds, 0.25) << row.name;

        // The app's start: a usable file stays byte for byte; any other is kept aside whole.
        ossel::protectSettingsFile (options);
        const auto usable = std::string (row.problem).empty();
        EXPECT_EQ (bytesOf (usable ? file : aside), row.bytes) << row.name;
        EXPECT_EQ (aside.exists(), ! usable) << row.name;
        aside.deleteFile();
    }

    EXPECT_EQ (ossel::SettingsGuard::problemWith (folder.getChildFile ("missing")), "");
    EXPECT_EQ (ossel::SettingsGuard::problemWith (folder), "a folder");
}

// An unusable file is moved aside whole and kept; a usable one is left as it is.
TEST (SettingsGuard, AnUnusableFileIsMovedAsideAndKept)
{
    SettingsFolder settings;
    auto& [folder, file, options] = settings;
    const auto aside = folder.getChildFile ("Ossel.settings.bad");

    const auto good = realSettings();
    file.replaceWithData (good.data(), good.size());
    ossel::protectSettingsFile (options);
    EXPECT_EQ (file.loadFileAsString(), juce::String (good));
    EXPECT_FALSE (aside.exists());

    // A second damaged file never replaces the first one kept (another Ossel may just have kept
    // it): it goes to the next free name.
    const std::string damaged[] = { "<PROPERTIES><VALUE", "later damage" };
    for (const auto& bytes : damaged)
    {
        file.replaceWithData (bytes.data(), bytes.size());
        ossel::protectSettingsFile (options);
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (options.folderName, folder.getFullPathName());
    }
    EXPECT_EQ (aside.loadFileAsString(), juce::String (damaged[0]));
    EXPECT_EQ (folder.getChildFile ("Ossel.settings.bad.1").loadFileAsString(),
               juce::String (damaged[1]));
}

// What else may stand at those names is never touched: a folder named like the kept file, with
// what is inside it, stays; a FIFO in the settings file's place is judged without waiting for a
// writer, and moved aside. Each case runs in a child process that ten seconds end.
TEST (SettingsGuard, NothingButTheSettingsFileIsMovedAndNothingWaits)
{
    SettingsFolder settings;
    auto& [folder, file, options] = settings;
    const auto badFolder = folder.getChildFile ("Ossel.settings.bad");
    ASSERT_TRUE (badFolder.createDirectory());
    badFolder.getChildFile ("kept by the user").replaceWithText ("precious");
    ASSERT_EQ (mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);

    const auto child = fork();
    if (child == 0)
    {
        alarm (10);
        const auto problem = ossel::SettingsGuard::problemWith (file);
        ossel::protectSettingsFile (options);
        _exit (problem == "not a regular file" ? 0 : 1);
    }
    int status = 0;
    waitpid (child, &status, 0);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        << "status " << status << " (14: the alarm, a wait without end)";
    EXPECT_FALSE (file.exists());
    struct stat kept
    {
    };
    EXPECT_EQ (
        lstat (folder.getChildFile ("Ossel.settings.bad.1").getFullPathName().toRawUTF8(), &kept),
        0);
    EXPECT_TRUE (S_ISFIFO (kept.st_mode));
    EXPECT_EQ (badFolder.getChildFile ("kept by the user").loadFileAsString(), "precious");
}

// A file at the bounds stays usable through the app's own save at its quit: the framework's
// properties file (what the app's settings are) reads it, the app's own entries are set, it is
// written back, and the guard uses it again. One entry more than the bounds is refused.
TEST (SettingsGuard, AFileAtTheBoundsStaysUsableAfterTheAppSavesIt)
{
    SettingsFolder settings;
    auto& [folder, file, options] = settings;

    // Another program's entries as the framework writes them on one line: <VALUE name="kN"
    // val="..."/>, 256 elements and 65 536 bytes in all, or one entry more.
    const auto foreign = [] (int count, int bytes)
    {
        std::string text = "<PROPERTIES>";
        for (int i = 0; i < count; ++i)
        {
            const auto head = "<VALUE name=\"k" + std::to_string (i) + "\" val=\"";
            const auto perEntry = bytes / count + (i < bytes % count ? 1 : 0);
            text +=
                head + std::string (static_cast<size_t> (perEntry) - head.size() - 3, 'x') + "\"/>";
        }
        return text + "</PROPERTIES>";
    };
    struct Row
    {
        const char* name;
        std::string bytes;
        const char* problem;
    };
    const Row rows[] = {
        { "256 entries, 65 536 bytes", foreign (256, 65536), "" },
        { "257 entries", foreign (257, 65536), "too many elements" },
        { "65 537 bytes", foreign (256, 65537), "larger than 64 KiB" },
    };
    for (const auto& row : rows)
    {
        ASSERT_TRUE (file.replaceWithData (row.bytes.data(), row.bytes.size()));
        EXPECT_EQ (ossel::SettingsGuard::problemWith (file), row.problem) << row.name;
        if (std::string (row.problem).empty())
        {
            {
                juce::PropertiesFile saved (options);
                juce::XmlElement setup ("DEVICESETUP");
                setup.setAttribute ("deviceType", "ALSA");
                setup.setAttribute ("audioOutputDeviceName", "default");
                saved.setValue ("audioSetup", &setup);
                saved.setValue ("shouldMuteInput", true);
                saved.setValue ("filterState", juce::String::repeatedString ("A", 400));
                saved.setValue ("lastStateFile", "/home/someone/a state.ossel");
                ASSERT_TRUE (saved.saveIfNeeded());
            }
            EXPECT_GT (file.getSize(), 65536) << row.name;
            EXPECT_EQ (ossel::SettingsGuard::problemWith (file), "") << row.name << ", saved";
        }
    }
}

// Where no name is left to keep the file aside under, the app is pointed at a fresh folder of its
// own, readable by its user alone, and the file stays as it was.
TEST (SettingsGuard, WhereTheFileCannotBeMovedAFreshPrivateFolderServes)
{
    SettingsFolder settings;
    auto& [folder, file, options] = settings;
    const std::string damaged = "<PROPERTIES><VALUE";
    ASSERT_TRUE (file.replaceWithData (damaged.data(), damaged.size()));
    for (int number = 0; number < 100; ++number)
        folder.getChildFile ("Ossel.settings.bad" + (number > 0 ? "." + juce::String (number) : ""))
            .replaceWithText ("taken");

    ossel::protectSettingsFile (options);
    const juce::File fresh (options.folderName);
    EXPECT_NE (fresh, folder);
    EXPECT_TRUE (fresh.getFileName().startsWith ("ossel-settings-")) << fresh.getFullPathName();
    struct stat status
    {
    };
    ASSERT_EQ (stat (fresh.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_TRUE (S_ISDIR (status.st_mode));
    EXPECT_EQ (status.st_mode & 0777, 0700u);
    EXPECT_EQ (file.loadFileAsString(), juce::String (damaged));
    fresh.deleteRecursively();
}
