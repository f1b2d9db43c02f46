#include "SettingsGuard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace ossel
{
namespace
{
// The app writes about 1 KB in five or six elements, three deep. The bounds hold for what else a
// file holds; the app's own entries, which it writes back at every quit, have room of their own
// beside them, so that a file the app saved from a usable one is usable.
constexpr juce::int64 maxBytes = 64 * 1024;
constexpr int maxElements = 256;
constexpr juce::int64 ownBytes = 64 * 1024;
constexpr int ownElements = 64;
constexpr const char* ownKeys[] = { "audioSetup",    "shouldMuteInput", "filterState",
                                    "lastStateFile", "windowX",         "windowY" };
constexpr juce::int64 fileBytes = maxBytes + ownBytes;
constexpr int maxDepth = 16;
// A device setup's channel lists hold a bit per channel.
constexpr int maxDeviceSetupText = 256;
// Files kept aside: Ossel.settings.bad, then .bad.1 and on.
constexpr int maxKeptAside = 100;

// The framework's two binary forms: a count, then a key and a value string for each entry; the
// second compressed with zlib behind its magic number.
const auto binaryMagic = static_cast<int> (juce::ByteOrder::makeInt ('P', 'R', 'O', 'P'));
const auto compressedMagic = static_cast<int> (juce::ByteOrder::makeInt ('C', 'P', 'R', 'P'));

juce::String problemWithBinary (juce::InputStream& input)
{
    const auto count = input.readInt();
    if (count < 0 || count > maxElements + static_cast<int> (std::size (ownKeys)))
        return "too many entries";
    for (int i = 0; i < count * 2; ++i)
    {
        if (input.isExhausted())
            return "cut short";
        input.readString();
    }
    return {};
}

// Walks the text once, counting elements and their nesting, without trusting it. Only what the
// framework writes passes: elements, attributes in quotes, text, the declaration and comments.
juce::String problemWithXmlShape (const char* text, size_t length)
{
    int elements = 0, depth = 0;
    const auto startsWith = [&] (size_t at, const char* prefix)
    { return std::strncmp (text + at, prefix, std::strlen (prefix)) == 0; };
    const auto skipPast = [&] (size_t& at, const char* end)
    {
        const auto* found = std::strstr (text + at, end);
        at = found == nullptr ? length : static_cast<size_t> (found - text) + std::strlen (end);
    };

    for (size_t i = 0; i < length;)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }
        if (startsWith (i, "<?"))
        {
            skipPast (i, "?>");
            continue;
        }
        if (startsWith (i, "<!--"))
        {
            skipPast (i, "-->");
            continue;
        }
        if (text[i + 1] == '!')
            return "a document type or a CDATA section";

        const auto closing = text[i + 1] == '/';
        auto selfClosing = false;
        char quote = 0;
        for (++i; i < length; ++i)
        {
            if (quote != 0)
                quote = text[i] == quote ? 0 : quote;
            else if (text[i] == '"' || text[i] == '\'')
                quote = text[i];
            else if (text[i] == '>')
                break;
            else if (text[i] == '<')
                return "a tag inside a tag";
            else
                selfClosing = text[i] == '/';
        }
        ++i;
        if (closing)
            --depth;
        else if (! selfClosing)
            ++depth;
        if (! closing && ++elements > maxElements + ownElements)
            return "too many elements";
        if (depth > maxDepth)
            return "nested too deeply";
    }
    return {};
}

int elementsIn (const juce::XmlElement& element)
{
    auto count = 1;
    for (auto* child : element.getChildIterator())
        count += elementsIn (*child);
    return count;
}

// The entries as the framework writes them back at the app's quit (on one line: layout aside),
// the app's own apart from the rest.
juce::String problemWithSizes (const juce::XmlElement& document)
{
    juce::int64 bytes[2] = {};
    int elements[2] = {};
    for (auto* entry : document.getChildIterator())
    {
        const auto name = entry->getStringAttribute ("name");
        const auto own = entry->hasTagName ("VALUE")
                         && std::any_of (std::begin (ownKeys), std::end (ownKeys),
                                         [&name] (const char* key) { return name == key; });
        bytes[own] += static_cast<juce::int64> (
            entry->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                .getNumBytesAsUTF8());
        elements[own] += elementsIn (*entry);
    }
    if (bytes[0] > maxBytes || bytes[1] > ownBytes)
        return "larger than " + juce::String (maxBytes / 1024) + " KiB";
    if (elements[0] > maxElements || elements[1] > ownElements)
        return "too many elements";
    return {};
}

juce::String problemWithXml (const juce::MemoryBlock& bytes)
{
    // Zero-terminated, for the walk.
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    if (text.find ('\0') != std::string::npos)
        return "not text";
    if (auto problem = problemWithXmlShape (text.c_str(), text.size()); problem.isNotEmpty())
        return problem;

    const auto document =
        juce::parseXMLIfTagMatches (juce::String::fromUTF8 (text.c_str()), "PROPERTIES");
    if (document == nullptr)
        return "not a settings file";

    // The device setup is parsed again when the app opens its devices.
    for (auto* value : document->getChildIterator())
        for (auto* setup : value->getChildWithTagNameIterator ("DEVICESETUP"))
            for (int i = 0; i < setup->getNumAttributes(); ++i)
                if (setup->getAttributeValue (i).length() > maxDeviceSetupText)
                    return "a device setup value too long";
    return problemWithSizes (*document);
}
} // namespace

juce::String SettingsGuard::problemWith (const juce::File& file)
{
    if (! file.exists())
        return {};

    // Opened without waiting (a FIFO would block the opening until something writes into it), and
    // read only when it is a regular file.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return "unreadable";
    juce::MemoryBlock bytes;
    struct stat status
    {
    };
    const auto readable = fstat (fd, &status) == 0;
    if (readable && S_ISREG (status.st_mode) && status.st_size <= fileBytes)
    {
        bytes.setSize (static_cast<size_t> (fileBytes) + 1);
        size_t got = 0;
        for (ssize_t n;
             got < bytes.getSize()
             && (n = ::read (fd, static_cast<char*> (bytes.getData()) + got, bytes.getSize() - got))
                    > 0;)
            got += static_cast<size_t> (n);
        bytes.setSize (got);
    }
    ::close (fd);
    if (! readable)
        return "unreadable";
    if (S_ISDIR (status.st_mode))
        return "a folder";
    if (! S_ISREG (status.st_mode))
        return "not a regular file";
    if (status.st_size > fileBytes || bytes.getSize() > static_cast<size_t> (fileBytes))
        return "larger than " + juce::String (fileBytes / 1024) + " KiB";
    if (bytes.isEmpty())
        return "empty";

    juce::MemoryInputStream input (bytes, false);
    const auto magic = bytes.getSize() >= 4 ? input.readInt() : 0;
    if (magic == binaryMagic)
        return problemWithBinary (input);
    if (magic == compressedMagic)
    {
        // Expanded, too, it must fit the bound.
        juce::GZIPDecompressorInputStream unzipped (input);
        juce::MemoryBlock expanded;
        unzipped.readIntoMemoryBlock (expanded, fileBytes + 1);
        if (expanded.getSize() > static_cast<size_t> (fileBytes))
            return "larger than " + juce::String (fileBytes / 1024) + " KiB expanded";
        juce::MemoryInputStream entries (expanded, false);
        return problemWithBinary (entries);
    }
    return problemWithXml (bytes);
}

void protectSettingsFile (juce::PropertiesFile::Options& options)
{
    const auto file = options.getDefaultFile();
    const auto problem = SettingsGuard::problemWith (file);
    if (problem.isEmpty())
        return;

    // Kept aside under a name nothing holds yet: nothing there is ever replaced or deleted (another
    // Ossel may just have kept its own file there, and a folder of that name is not ours).
    for (int number = 0; number < maxKeptAside; ++number)
    {
        const auto aside = file.getSiblingFile (file.getFileName() + ".bad"
                                                + (number > 0 ? "." + juce::String (number) : ""));
        if (renameat2 (AT_FDCWD, file.getFullPathName().toRawUTF8(), AT_FDCWD,
                       aside.getFullPathName().toRawUTF8(), RENAME_NOREPLACE)
            == 0)
        {
            std::cerr << "Ossel: the settings file " << file.getFullPathName()
                      << " cannot be used (" << problem << "); it is kept as "
                      << aside.getFullPathName() << ", and Ossel starts from its defaults."
                      << std::endl;
            return;
        }
        if (errno == ENOENT)
        {
            std::cerr << "Ossel: the settings file " << file.getFullPathName()
                      << " cannot be used (" << problem
                      << "); another Ossel has just kept it aside, and this one starts from its "
                         "defaults."
                      << std::endl;
            return;
        }
        if (errno != EEXIST)
            break;
    }

    // A folder of this run's alone, that no one else can guess or enter.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("ossel-settings-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    const auto fresh = juce::File (juce::String (
        mkdtemp (pattern.data()) != nullptr ? pattern : std::string ("/nonexistent")));
    options.folderName = fresh.getFullPathName();
    std::cerr << "Ossel: the settings file " << file.getFullPathName() << " cannot be used ("
              << problem << ") nor moved aside; Ossel starts from its defaults and keeps its "
              << "settings in " << fresh.getFullPathName() << " this time." << std::endl;
}
} // namespace ossel
