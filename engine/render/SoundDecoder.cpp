#include "render/SoundDecoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brivel {
namespace {

// libsndfile reads the bytes in place through these callbacks.
struct MemoryFile {
    const std::string& bytes;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }

sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file->bytes.size());
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = file->position;
    if (whence == SEEK_END) base = size;
    const sf_count_t target = base + offset;
    if (target < 0 || target > size) return -1;
    file->position = target;
    return target;
}

sf_count_t memoryRead(void* out, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file->bytes.size());
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, size - file->position);
    std::memcpy(out, file->bytes.data() + file->position, static_cast<size_t>(n));
    file->position += n;
    return n;
}

sf_count_t memoryWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

int16_t toSample(float value) {
    if (!(value == value)) return 0;  // NaN
    const float scaled = std::clamp(value, -1.0f, 1.0f) * 32767.0f;
    return static_cast<int16_t>(std::lrint(scaled));
}

}  // namespace

bool decodeSound(const std::string& bytes, DecodedSound& out) {
    out = DecodedSound{};
    MemoryFile file{bytes};
    SF_VIRTUAL_IO io{&memoryLength, &memorySeek, &memoryRead, &memoryWrite, &memoryTell};
    SF_INFO info{};
    SNDFILE* handle = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!handle) return false;
    bool ok = info.channels > 0 && info.channels <= 64 && info.samplerate > 0;
    if (ok && info.frames > 0 && static_cast<uint64_t>(info.frames) <= kMaxSoundFrames) {
        out.samples.reserve(static_cast<size_t>(info.frames) * 2);
    }
    constexpr sf_count_t kChunk = 4096;
    std::vector<float> chunk(ok ? static_cast<size_t>(kChunk * info.channels) : 0);
    while (ok) {
        const sf_count_t got = sf_readf_float(handle, chunk.data(), kChunk);
        if (got <= 0) break;
        if (out.frames() + static_cast<uint64_t>(got) > kMaxSoundFrames) {
            ok = false;
            break;
        }
        for (sf_count_t i = 0; i < got; ++i) {
            const float* frame = chunk.data() + i * info.channels;
            out.samples.push_back(toSample(frame[0]));
            out.samples.push_back(toSample(info.channels > 1 ? frame[1] : frame[0]));
        }
    }
    if (sf_error(handle) != SF_ERR_NO_ERROR) ok = false;
    sf_close(handle);
    if (!ok) {
        out = DecodedSound{};
        return false;
    }
    out.sampleRate = info.samplerate;
    return true;
}

}  // namespace brivel
