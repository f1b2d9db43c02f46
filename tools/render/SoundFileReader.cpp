#include "SoundFileReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace
{
constexpr int lowestRate = 8000, highestRate = 384000, mostChannels = 64;

// What libsndfile notes while it parses a header that does not add up: a chunk longer than the
// file (cut short), a frame count that contradicts the data, a chunk it could not read.
constexpr const char* damageNotes[] = { "(should be", "not equal to frame count",
                                        "returned short count", "Error :" };

} // namespace

std::unique_ptr<SoundFileReader> SoundFileReader::open (int fd, std::string& error)
{
    std::unique_ptr<SoundFileReader> reader (new SoundFileReader());
    reader->file = sf_open_fd (fd, SFM_READ, &reader->info, SF_FALSE);
    // libsndfile leaves the file at the start of the audio data.
    struct stat status
    {
    };
    const auto dataStart = lseek (fd, 0, SEEK_CUR);
    const auto bytesAfterHeader =
        fstat (fd, &status) == 0 && dataStart >= 0 ? status.st_size - dataStart : 0;
    return reader->finishOpening (bytesAfterHeader, error) ? std::move (reader) : nullptr;
}

std::unique_ptr<SoundFileReader> SoundFileReader::open (const void* data, size_t size,
                                                        std::string& error)
{
    std::unique_ptr<SoundFileReader> reader (new SoundFileReader());
    reader->memory = { static_cast<const unsigned char*> (data), static_cast<sf_count_t> (size),
                       0 };
    SF_VIRTUAL_IO io{};
    io.get_filelen = [] (void* user) { return static_cast<Memory*> (user)->size; };
    io.seek = [] (sf_count_t offset, int whence, void* user)
    {
        auto& m = *static_cast<Memory*> (user);
        const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.position : m.size;
        m.position = std::clamp<sf_count_t> (base + offset, 0, m.size);
        return m.position;
    };
    io.read = [] (void* destination, sf_count_t count, void* user)
    {
        auto& m = *static_cast<Memory*> (user);
        const auto n = std::clamp<sf_count_t> (count, 0, m.size - m.position);
        std::memcpy (destination, m.data + m.position, static_cast<size_t> (n));
        m.position += n;
        return n;
    };
    io.write = [] (const void*, sf_count_t, void*) { return sf_count_t{ 0 }; };
    io.tell = [] (void* user) { return static_cast<Memory*> (user)->position; };
    reader->file = sf_open_virtual (&io, SFM_READ, &reader->info, &reader->memory);
    return reader->finishOpening (reader->memory.size - reader->memory.position, error)
               ? std::move (reader)
               : nullptr;
}

SoundFileReader::~SoundFileReader()
{
    if (file != nullptr)
        sf_close (file);
}

bool SoundFileReader::finishOpening (int64_t bytesAfterHeader, std::string& error)
{
    if (file == nullptr)
    {
        error =
            std::string ("is not an audio file this tool reads (") + sf_strerror (nullptr) + ")";
        return false;
    }

    // In these formats the header states the length exactly; a compressed stream is read to its
    // end instead.
    const auto major = info.format & SF_FORMAT_TYPEMASK;
    exactLength = major == SF_FORMAT_WAV || major == SF_FORMAT_AIFF || major == SF_FORMAT_W64
                  || major == SF_FORMAT_RF64 || major == SF_FORMAT_WAVEX || major == SF_FORMAT_CAF
                  || major == SF_FORMAT_AU;
    // FLAC states its length in STREAMINFO (0: not known, as a stream written to a pipe has it):
    // fewer frames than stated is a file cut short.
    statedLength = exactLength || (major == SF_FORMAT_FLAC && info.frames > 0);

    char log[16384] = {};
    sf_command (file, SFC_GET_LOG_INFO, log, sizeof (log));
    // A header that says "no audio" at the very end of the file leaves libsndfile a short read
    // to note: that file is whole, and empty.
    const auto wholeAndEmpty = info.frames == 0 && bytesAfterHeader == 0;
    for (const auto* note : damageNotes)
        if (const auto* found = std::strstr (log, note))
        {
            const auto* lineStart = found;
            while (lineStart > log && lineStart[-1] != '\n')
                --lineStart;
            const auto* lineEnd = std::strchr (found, '\n');
            const std::string line (lineStart,
                                    lineEnd != nullptr ? lineEnd : found + std::strlen (found));
            if (wholeAndEmpty && line.find ("returned short count") != std::string::npos)
                continue;
            error = "is damaged or cut short (" + line + ")";
            return false;
        }

    // No frames: a file that holds no audio is not damaged, and one whose header hides the audio
    // that follows it is not empty. Neither is rendered. (A compressed stream of unknown length
    // is read to its end, and the render refuses it if it held nothing.)
    if (info.frames == 0 && exactLength)
    {
        error = bytesAfterHeader > 0
                    ? "states that it holds no audio, yet " + std::to_string (bytesAfterHeader)
                          + " bytes follow its header: the header is damaged"
                    : std::string ("holds no audio: there is nothing to render");
        return false;
    }

    if (info.channels < 1 || info.channels > mostChannels || info.samplerate < lowestRate
        || info.samplerate > highestRate || info.frames < 0
        || static_cast<double> (info.frames) > maxSeconds * info.samplerate)
    {
        error = "has a length, rate or channel count this tool does not render";
        return false;
    }

    return true;
}

int SoundFileReader::read (float* const* channelData, int count, std::string& error)
{
    if (exactLength)
        count = static_cast<int> (std::min<int64_t> (count, info.frames - framesRead));
    if (count <= 0)
        return 0;

    interleaved.resize (static_cast<size_t> (count) * static_cast<size_t> (info.channels));
    const auto got = static_cast<int> (sf_readf_float (file, interleaved.data(), count));
    if (sf_error (file) != SF_ERR_NO_ERROR || (exactLength && got < count)
        || (statedLength && got == 0 && framesRead < info.frames)
        || static_cast<double> (framesRead + got) > maxSeconds * info.samplerate)
    {
        error = got < count && sf_error (file) == SF_ERR_NO_ERROR
                    ? "ends before the length its header states"
                    : std::string ("cannot be read on (") + sf_strerror (file) + ")";
        return -1;
    }

    for (int c = 0; c < info.channels; ++c)
        for (int i = 0; i < got; ++i)
            channelData[c][i] = interleaved[static_cast<size_t> (i * info.channels + c)];
    framesRead += got;
    return got;
}
