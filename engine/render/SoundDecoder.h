#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brivel {

// A whole sound file decoded to interleaved 16-bit stereo (mono duplicated; of more channels the
// first two are kept), at the file's own sample rate.
struct DecodedSound {
    std::vector<int16_t> samples;  // 2 per frame
    int sampleRate = 0;
    uint64_t frames() const { return samples.size() / 2; }
};

// Longest sound a file may decode to: 2^26 frames (about 23 minutes at 48000 Hz, 256 MiB).
inline constexpr uint64_t kMaxSoundFrames = uint64_t{1} << 26;

// Decodes WAV, FLAC or MP3 bytes (recognised by content) into `out`. False when the data is not a
// readable sound of at most kMaxSoundFrames frames at a positive rate. No shared state.
bool decodeSound(const std::string& bytes, DecodedSound& out);

}  // namespace brivel
