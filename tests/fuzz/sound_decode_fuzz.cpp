// Sound files from game packages, decoded from memory through libsndfile (WAV, FLAC, MP3 and the
// rest it recognises by content).
#include <cstddef>
#include <cstdint>
#include <string>

#include "render/SoundDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brivel::DecodedSound sound;
    if (!brivel::decodeSound(std::string(reinterpret_cast<const char*>(data), size), sound)) return 0;
    if (sound.sampleRate <= 0 || sound.samples.size() % 2 != 0 || sound.frames() > brivel::kMaxSoundFrames)
        __builtin_trap();
    return 0;
}
