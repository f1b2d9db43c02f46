/*
 * Builds the output in a file that has no name in the target's folder, or in a mkstemp file where
 * the file system has no unnamed files, and puts it at the target by rename. The calls go in
 * order: create opens the file and a libsndfile RF64 float stream on it, write adds any number of
 * blocks, and commit finishes, names and renames the file. discard releases the stream, the
 * descriptor and any named temporary, and the destructor calls it, so a writer dropped before
 * commit leaves nothing behind.
 */
#include "SoundFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace
{
// Reads errno, so it must be called right after the call that failed, before anything else can
// change errno.
std::string reason() { return std::strerror (errno); }
} // namespace

std::unique_ptr<SoundFileWriter> SoundFileWriter::create (const std::string& target, int channels,
                                                          int sampleRate, std::string& error)
{
    std::unique_ptr<SoundFileWriter> writer (new SoundFileWriter());
    writer->target = target;
    writer->channels = channels;
    const auto parent = std::filesystem::path (target).parent_path();
    writer->folder = parent.empty() ? "." : parent.string();

    // A device, a pipe, a folder or a link stays what it is: only a file is ever replaced.
    struct stat existing
    {
    };
    if (lstat (target.c_str(), &existing) == 0)
    {
        if (! S_ISREG (existing.st_mode))
        {
            error = "'" + target + "' exists and is not a regular file; it is left alone";
            return nullptr;
        }
        // The file it replaces keeps its permissions (a private 0600 output stays private).
        writer->replacedMode = existing.st_mode & 07777;
    }

    // O_TMPFILE makes a file with no name inside the folder; 0666 is masked by the umask as usual.
    writer->fd = ::open (writer->folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // These errors mean the kernel or the file system has no O_TMPFILE, so a named file from
    // mkstemp takes its place.
    if (writer->fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
    {
        auto name = writer->folder + "/" + temporaryPrefix + "XXXXXX";
        writer->fd = mkstemp (name.data());
        if (writer->fd >= 0)
        {
            writer->namedTemporary = name;
            // The umask can only be read by setting it, so it is put back at once; mkstemp makes
            // the file 0600, and this gives it the mode a new file would get (umask 022: 0644).
            const auto mask = umask (0);
            umask (mask);
            fchmod (writer->fd, 0666 & ~mask);
        }
    }
    if (writer->fd < 0)
    {
        error = "cannot write into '" + writer->folder + "' (" + reason() + ")";
        return nullptr;
    }

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    writer->file = sf_open_fd (writer->fd, SFM_WRITE, &info, SF_FALSE);
    if (writer->file == nullptr)
    {
        error = "cannot write '" + target + "' (" + sf_strerror (nullptr) + ")";
        return nullptr;
    }
    // A plain WAV for anything under 4 GiB, as every program reads it; RF64 beyond.
    sf_command (writer->file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    return writer;
}

SoundFileWriter::~SoundFileWriter() { discard(); }

// Each handle is reset after it is released, so a second call, such as the destructor's after
// commit, does nothing.
void SoundFileWriter::discard()
{
    if (file != nullptr)
        sf_close (file);
    file = nullptr;
    if (fd >= 0)
        close (fd);
    fd = -1;
    if (! namedTemporary.empty())
        unlink (namedTemporary.c_str());
    namedTemporary.clear();
}

bool SoundFileWriter::write (const float* const* channelData, int count, std::string& error)
{
    // Frame i of channel c goes to i * channels + c; with 2 channels, frame 3 of channel 1 lands
    // at index 7.
    interleaved.resize (static_cast<size_t> (count) * static_cast<size_t> (channels));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < count; ++i)
            interleaved[static_cast<size_t> (i * channels + c)] = channelData[c][i];
    if (sf_writef_float (file, interleaved.data(), count) != count)
    {
        error = "cannot write '" + target + "' (" + sf_strerror (file) + "; is the disk full?)";
        return false;
    }
    return true;
}

bool SoundFileWriter::commit (std::string& error)
{
    // Closing writes the final header sizes, and fsync puts the data on disk before the rename can
    // make the file visible.
    const auto closed = sf_close (file);
    file = nullptr;
    if (closed != 0 || fsync (fd) != 0)
    {
        error = "cannot finish '" + target + "' (" + sf_error_number (closed) + ")";
        discard();
        return false;
    }

    if (replacedMode && fchmod (fd, *replacedMode) != 0)
    {
        error = "cannot keep the permissions of '" + target + "' (" + reason() + ")";
        discard();
        return false;
    }

    // The unnamed file gets a name in the same folder, then takes the target's place at once.
    auto name = namedTemporary;
    if (name.empty())
    {
        // linkat through /proc/self/fd gives the unnamed file a name; EEXIST moves on to the next
        // number, up to 100, and any other error stops the search.
        const auto self = "/proc/self/fd/" + std::to_string (fd);
        for (int attempt = 0; name.empty() && attempt < 100; ++attempt)
        {
            const auto candidate = folder + "/" + temporaryPrefix + std::to_string (getpid()) + "-"
                                   + std::to_string (attempt);
            if (linkat (AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW)
                == 0)
                name = candidate;
            else if (errno != EEXIST)
                break;
        }
        if (name.empty())
        {
            error = "cannot write into '" + folder + "' (" + reason() + ")";
            discard();
            return false;
        }
    }

    // The rename stays within one folder, so the target is replaced in one step; if it fails, the
    // temporary name is removed.
    if (rename (name.c_str(), target.c_str()) != 0)
    {
        error = "cannot replace '" + target + "' (" + reason() + ")";
        unlink (name.c_str());
        namedTemporary.clear();
        discard();
        return false;
    }
    // That name is now the target's, so discard must not unlink it.
    namedTemporary.clear();
    discard();
    return true;
}
