// Animator and tween steps at the scale of a busy place.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "classes/Animation.h"
#include "classes/AnimationTrack.h"
#include "classes/Animator.h"
#include "classes/Folder.h"
#include "classes/JointInstance.h"
#include "classes/Tween.h"
#include "classes/TweenService.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Model.h"
#include "core/Workspace.h"
#include "physics/Easing.h"
#include "platform/AssetStore.h"

namespace brivel {
namespace {

constexpr double kStep = 1.0 / 60;
const char* const kLimbs[] = {"Head", "Left Arm", "Right Arm", "Left Leg", "Right Leg", "HumanoidRootPart"};

// A looped clip moving every limb through `keys` keyframes with eased segments.
std::string clipDocument(const char* priority, int keys, double length) {
    std::string text = std::string(R"({"looped": true, "priority": ")") + priority + R"(", "keyframes": [)";
    for (int k = 0; k < keys; ++k) {
        if (k) text += ",";
        text += R"({"time": )" + std::to_string(length * k / (keys - 1)) + R"(, "name": "k)" + std::to_string(k) +
                R"(", "poses": {)";
        for (int limb = 0; limb < 6; ++limb) {
            if (limb) text += ",";
            text += std::string("\"") + kLimbs[limb] + R"(": {"position": [0, )" + std::to_string(0.1 * k) +
                    R"(, 0], "rotation": [)" + std::to_string(10 * k) + R"(, 5, 0], "easingStyle": "Sine"})";
        }
        text += "}}";
    }
    return text + "]}";
}

void BM_HundredRigsThreeTracks(benchmark::State& state) {
    auto game = DataModel::create();
    AssetStore store;
    auto files = std::make_shared<std::map<std::string, std::string>>();
    (*files)["idle.json"] = clipDocument("Idle", 5, 2);
    (*files)["walk.json"] = clipDocument("Movement", 9, 1);
    (*files)["wave.json"] = clipDocument("Action", 6, 1.5);
    store.packageFiles = files;
    game->assetStore = &store;
    std::vector<std::shared_ptr<Animator>> animators;
    for (int r = 0; r < 100; ++r) {
        auto rig = std::make_shared<Model>();
        auto torso = std::make_shared<Part>();
        torso->setName("Torso");
        torso->setParent(rig);
        for (const char* limb : kLimbs) {
            auto part = std::make_shared<Part>();
            part->setName(limb);
            part->setParent(rig);
            auto motor = std::make_shared<Motor6D>();
            motor->Part0 = torso;
            motor->Part1 = part;
            motor->setParent(torso);
        }
        auto holder = std::make_shared<Folder>();
        holder->setParent(rig);
        auto animator = std::make_shared<Animator>();
        animator->setParent(holder);
        rig->setParent(game->workspace()->shared_from_this());
        const char* names[] = {"idle.json", "walk.json", "wave.json"};
        for (int t = 0; t < 3; ++t) {
            auto animation = std::make_shared<Animation>();
            animation->AnimationId = names[t];
            auto track = animator->loadAnimation(animation);
            track->play(0.1, t == 2 ? 0.6 : 1.0, 1);
            track->KeyframeReached.add([](const std::vector<Value>&) {});
        }
        // Start the rigs at different times, as in a real place.
        for (int s = 0; s < r % 30; ++s) animator->step(kStep);
        animators.push_back(animator);
    }
    for (auto _ : state) {
        for (const auto& animator : animators) animator->step(kStep);
    }
    state.counters["rigs"] = 100;
}
BENCHMARK(BM_HundredRigsThreeTracks)->Unit(benchmark::kMicrosecond);

void BM_TenThousandTweens(benchmark::State& state) {
    auto game = DataModel::create();
    auto& service = *std::static_pointer_cast<TweenService>(game->getService("TweenService"));
    std::vector<std::shared_ptr<Part>> parts;
    const bool withFrames = state.range(0) != 0;
    for (int i = 0; i < 10000; ++i) {
        auto part = std::make_shared<Part>();
        part->Anchored = true;
        part->setCFrame(CFrame::fromPosition(Vec3{i * 4.0, 5, 0}));
        part->setParent(game->workspace()->shared_from_this());
        TweenInfo info;
        info.Time = 2 + (i % 7) * 0.25;
        info.EasingStyle = static_cast<int32_t>(EasingStyle::Sine);
        info.EasingDirection = static_cast<int32_t>(EasingDirection::InOut);
        info.RepeatCount = -1;
        info.Reverses = true;
        // Either a number or a frame (moved and turned) per tween.
        std::vector<std::pair<std::string, Value>> goals;
        if (withFrames) {
            goals.emplace_back("CFrame", Value(CFrame{CFrame::fromEulerXYZ(0, 1, 0).rotation, Vec3{i * 4.0, 15, 0}}));
        } else {
            goals.emplace_back("Transparency", Value(0.5));
        }
        service.create(part, info, goals)->play();
        parts.push_back(part);
    }
    for (auto _ : state) service.step(kStep);
    state.counters["tweens"] = static_cast<double>(service.activeTweens.size());
}
BENCHMARK(BM_TenThousandTweens)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brivel
