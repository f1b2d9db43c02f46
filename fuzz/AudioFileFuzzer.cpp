// Feeds arbitrary bytes to ossel-render's audio-file reader and reads what it accepts to its end,
// as the tool does with a damaged or crafted input file.
#include "SoundFileReader.h"

#include <array>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    std::string error;
    auto reader = SoundFileReader::open (data, size, error);
    if (reader == nullptr)
        return 0;

    // A few bytes of a compressed format may claim hours of sound: a million frames tell enough.
    constexpr int block = 512;
    static std::array<std::array<float, block>, 64> channels;
    std::array<float*, 64> pointers{};
    for (size_t c = 0; c < channels.size(); ++c)
        pointers[c] = channels[c].data();
    for (int frames = 0; frames < (1 << 20);)
    {
        const auto got = reader->read (pointers.data(), block, error);
        if (got <= 0)
            break;
        frames += got;
    }
    return 0;
}
