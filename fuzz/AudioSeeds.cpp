// Writes the audio-file fuzzer's seeds: a short valid file in each format ossel-render reads,
// made with the same library, into the folder named on the command line.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

int main (int argc, char* argv[])
{
    // The only argument is the output folder; any other count exits with 2 and writes nothing.
    if (argc != 2)
        return 2;
    struct Seed
    {
        const char* name;
        int format, channels;
    };
    const Seed seeds[] = {
        { "pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2 },
        { "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1 },
        { "pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2 },
        { "pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2 },
        { "vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1 },
        { "opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 1 },
        { "layer3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1 },
    };
    auto failures = 0;
    for (const auto& seed : seeds)
    {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = seed.channels;
        info.format = seed.format;
        const auto path = std::string (argv[1]) + "/" + seed.name;
        auto* file = sf_open (path.c_str(), SFM_WRITE, &info);
        // With no handle, sf_strerror (nullptr) reports the last open's error. A format this build
        // of the library cannot write is counted and skipped, so the other seeds are still written
        // and the exit code becomes 1.
        if (file == nullptr)
        {
            std::fprintf (stderr, "%s: %s\n", seed.name, sf_strerror (nullptr));
            ++failures;
            continue;
        }
        // 960 interleaved frames: a stereo seed holds 1920 values. The sine's phase steps once per
        // value, not per frame, and its 0.5 amplitude stays well within full scale.
        std::vector<float> frames (static_cast<size_t> (960 * seed.channels));
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = 0.5f * static_cast<float> (std::sin (static_cast<double> (i) * 0.05));
        sf_writef_float (file, frames.data(), 960);
        sf_close (file);
    }
    return failures == 0 ? 0 : 1;
}
