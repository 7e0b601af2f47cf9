// Parsing and sampling of keyframe animation documents.
#include "classes/AnimationClip.h"

#include <algorithm>
#include <numbers>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/Enums.h"
#include "physics/Easing.h"

namespace brivel {

namespace {

using nlohmann::json;

// The item of that enum type named by the value, or `fallback`; a value that is not a string
// throws the library's type error.
int32_t enumItem(const char* typeName, const json& name, int32_t fallback) {
    const std::string text = name.get<std::string>();
    const EnumType* type = Enums::find(typeName);
    const EnumItemInfo* item = type ? type->byName(text) : nullptr;
    return item ? item->value : fallback;
}

Vec3 readVec3(const json& array) {
    return {array.at(0).get<double>(), array.at(1).get<double>(), array.at(2).get<double>()};
}

PoseKey readPose(double time, const json& pose) {
    PoseKey key;
    key.time = time;
    if (!pose.is_object()) return key;
    if (auto it = pose.find("rotation"); it != pose.end()) {
        constexpr double kRadians = std::numbers::pi / 180;
        const Vec3 degrees = readVec3(*it);
        key.transform = CFrame::fromEulerXYZ(degrees.x * kRadians, degrees.y * kRadians, degrees.z * kRadians);
    }
    if (auto it = pose.find("position"); it != pose.end()) key.transform.position = readVec3(*it);
    key.rotation = Quat::fromMat3(key.transform.rotation);
    if (auto it = pose.find("easingStyle"); it != pose.end()) key.easingStyle = enumItem("EasingStyle", *it, 0);
    if (auto it = pose.find("easingDirection"); it != pose.end()) {
        key.easingDirection = enumItem("EasingDirection", *it, 0);
    }
    return key;
}

void addPoses(AnimationClip& clip, double time, const json& poses) {
    if (poses.is_null()) return;
    if (poses.is_object()) {
        for (const auto& [joint, pose] : poses.items()) clip.poses[joint].push_back(readPose(time, pose));
    } else if (poses.is_array()) {
        for (size_t i = 0; i < poses.size(); ++i) clip.poses[std::to_string(i)].push_back(readPose(time, poses[i]));
    } else {
        clip.poses[""].push_back(readPose(time, poses));
    }
}

}  // namespace

std::shared_ptr<AnimationClip> AnimationClip::fromJson(const std::string& text) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& error) {
        throw std::runtime_error(std::string("Animation JSON parse error: ") + error.what());
    }
    auto clip = std::make_shared<AnimationClip>();
    clip->looped = root.value("looped", false);
    clip->priority = enumItem("AnimationPriority", root.value("priority", json("Core")), 1000);

    const auto keyframes = root.find("keyframes");
    if (keyframes == root.end() || !keyframes->is_array()) {
        throw std::runtime_error("Animation JSON requires a 'keyframes' array");
    }
    for (const json& keyframe : *keyframes) {
        const double time = keyframe.at("time").get<double>();
        clip->length = std::max(clip->length, time);
        if (auto name = keyframe.find("name"); name != keyframe.end()) {
            clip->markers.emplace_back(time, name->get<std::string>());
        }
        if (auto poses = keyframe.find("poses"); poses != keyframe.end()) addPoses(*clip, time, *poses);
    }
    if (auto length = root.find("length"); length != root.end()) clip->length = length->get<double>();

    for (auto& [joint, keys] : clip->poses) {
        std::stable_sort(keys.begin(), keys.end(), [](const PoseKey& a, const PoseKey& b) { return a.time < b.time; });
    }
    std::sort(clip->markers.begin(), clip->markers.end());
    return clip;
}

bool AnimationClip::sample(const std::string& joint, double time, CFrame& out) const {
    const auto found = poses.find(joint);
    if (found == poses.end() || found->second.empty()) return false;
    const std::vector<PoseKey>& keys = found->second;
    if (!(time > keys.front().time)) {
        // At or before the first key; also a NaN time.
        out = keys.front().transform;
        return true;
    }
    if (time >= keys.back().time) {
        out = keys.back().transform;
        return true;
    }
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        const PoseKey& a = keys[i];
        const PoseKey& b = keys[i + 1];
        if (!(a.time <= time && time <= b.time)) continue;
        const double span = b.time - a.time;
        double alpha = span > 0 ? (time - a.time) / span : 1;
        alpha = std::clamp(alpha, 0.0, 1.0);
        alpha = applyEasing(alpha, static_cast<EasingStyle>(a.easingStyle), static_cast<EasingDirection>(a.easingDirection));
        // CFrame::lerp with the keys' rotations converted once, at parse time.
        out.rotation = Quat::slerp(a.rotation, b.rotation, alpha).toMat3();
        out.position = a.transform.position + (b.transform.position - a.transform.position) * alpha;
        return true;
    }
    out = keys.back().transform;
    return true;
}

}  // namespace brivel
