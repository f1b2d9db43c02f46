#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Reads audio files with libsndfile (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3 and the other formats
// it decodes), a block at a time, and never trusts a header: a file that is cut short, whose
// chunks contradict each other, or that cannot be decoded to its end is an error, not silence.
class SoundFileReader
{
public:
    // What `fd` reads, from its start (the caller keeps it open), or bytes held in memory.
    static std::unique_ptr<SoundFileReader> open (int fd, std::string& error);
    static std::unique_ptr<SoundFileReader> open (const void* data, size_t size,
                                                  std::string& error);
    ~SoundFileReader();
    SoundFileReader (const SoundFileReader&) = delete;
    SoundFileReader& operator= (const SoundFileReader&) = delete;

    int channels() const { return info.channels; }
    int sampleRate() const { return info.samplerate; }
    // The length the file declares; for compressed formats an estimate until it has been read.
    int64_t frames() const { return info.frames; }

    // Reads up to `count` frames into one array per channel and returns how many came: fewer only
    // at the end of the audio. -1 when the file cannot be read on (error says why).
    int read (float* const* channelData, int count, std::string& error);

    // The longest audio read: four hours.
    static constexpr double maxSeconds = 4.0 * 3600.0;

private:
    SoundFileReader() = default;
    bool finishOpening (int64_t bytesAfterHeader, std::string& error);

    // The bytes of a file in memory, for libsndfile's virtual I/O.
    struct Memory
    {
        const unsigned char* data = nullptr;
        sf_count_t size = 0, position = 0;
    };

    Memory memory;
    SF_INFO info{};
    SNDFILE* file = nullptr;
    std::vector<float> interleaved;
    int64_t framesRead = 0;
    bool exactLength = true;
    // The header states the length, and reading must reach it.
    bool statedLength = true;
};
