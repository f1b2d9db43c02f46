#pragma once

#include <sndfile.h>

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Writes a 32-bit float WAV (RF64 once it outgrows 4 GiB) with libsndfile into an unnamed file in
// the target's folder, and puts it at the target, in one rename, only when the whole file is
// written. Until then whatever stands at the target is untouched, and a failed or interrupted
// render leaves nothing behind.
class SoundFileWriter
{
public:
    // Refuses a target that exists and is not a regular file, and a folder it cannot write in.
    static std::unique_ptr<SoundFileWriter> create (const std::string& target, int channels,
                                                    int sampleRate, std::string& error);
    ~SoundFileWriter();
    SoundFileWriter (const SoundFileWriter&) = delete;
    SoundFileWriter& operator= (const SoundFileWriter&) = delete;

    bool write (const float* const* channelData, int count, std::string& error);

    // Finishes the file and renames it over the target.
    bool commit (std::string& error);

    // The hidden name the file has in the output's folder just before it takes the target's place
    // (and for the whole render where the file system has no unnamed files): the prefix, then
    // random letters, or the process ID and a number. Short and fixed, so that any file name the
    // folder allows can be the target.
    static constexpr auto temporaryPrefix = ".ossel-render-";

private:
    SoundFileWriter() = default;
    void discard();

    std::string target, folder;
    // Only where the file system has no unnamed files: a named one, removed on failure.
    std::string namedTemporary;
    std::optional<mode_t> replacedMode;
    int fd = -1;
    int channels = 0;
    SNDFILE* file = nullptr;
    std::vector<float> interleaved;
};
