// Animation documents from game packages: parsed, then sampled at the clip's keys and between
// them for every joint it moves.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "classes/AnimationClip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::shared_ptr<brivel::AnimationClip> clip;
    try {
        clip = brivel::AnimationClip::fromJson(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        return 0;
    }
    if (!clip) return 0;
    const double times[] = {-1.0, 0.0, clip->length * 0.25, clip->length * 0.5, clip->length, clip->length + 1.0};
    for (const auto& [joint, keys] : clip->poses) {
        brivel::CFrame frame;
        for (double t : times) clip->sample(joint, t, frame);
        for (const brivel::PoseKey& key : keys) clip->sample(joint, key.time, frame);
    }
    brivel::CFrame frame;
    if (clip->sample("no such joint", 0.0, frame)) __builtin_trap();
    return 0;
}
