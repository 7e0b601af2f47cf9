#pragma once
// 16-bit PCM WAV files for the audio tests and benchmarks.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace brivel::testing {

// A mono 16-bit PCM WAV file of the given samples (-1..1).
inline std::string wavFile(const std::vector<float>& samples, int rate) {
    auto u32 = [](std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::string& out, uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    std::string out = "RIFF";
    u32(out, static_cast<uint32_t>(36 + samples.size() * 2));
    out += "WAVEfmt ";
    u32(out, 16);
    u16(out, 1);  // PCM
    u16(out, 1);  // mono
    u32(out, static_cast<uint32_t>(rate));
    u32(out, static_cast<uint32_t>(rate * 2));
    u16(out, 2);
    u16(out, 16);
    out += "data";
    u32(out, static_cast<uint32_t>(samples.size() * 2));
    for (float s : samples) u16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lrint(s * 32767))));
    return out;
}

// `seconds` of a sine of `hz` at amplitude 0.8, after `silence` seconds of silence.
inline std::string toneFile(int rate, double seconds, double hz = 440, double silence = 0) {
    std::vector<float> samples(static_cast<size_t>((silence + seconds) * rate), 0.0f);
    for (size_t i = static_cast<size_t>(silence * rate); i < samples.size(); ++i) {
        samples[i] = static_cast<float>(0.8 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return wavFile(samples, rate);
}

}  // namespace brivel::testing
