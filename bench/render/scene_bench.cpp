// Scene frames: the CPU preparation of a large scene (plain parts, or mesh parts and characters),
// and whole headless frames on llvmpipe.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Model.h"
#include "core/Workspace.h"
#include "platform/AssetStore.h"
#include "render/MeshCache.h"
#include "render/Renderer.h"
#include "render/RendererImpl.h"
#include "support/ProcessMemory.h"

namespace {

using namespace brivel;

// A grid of parts in front of the camera, every tenth one half transparent.
struct Scene {
    explicit Scene(int parts) {
        static const std::string cache = [] {
            std::string pattern = (std::filesystem::temp_directory_path() / "brivel-scene-bench-XXXXXX").string();
            return mkdtemp(pattern.data()) ? pattern : std::string();
        }();
        setenv("LOCALAPPDATA", cache.c_str(), 1);
        dataModel = DataModel::create();
        Camera& camera = *dataModel->workspace()->camera();
        camera.CFrame = CFrame::lookAt(Vec3{0, 40, 80}, Vec3{0, 0, 0});
        const int side = int(std::ceil(std::sqrt(double(parts))));
        for (int i = 0; i < parts; ++i) {
            auto part = std::make_shared<Part>();
            part->Size = Vec3{1, double(1 + i % 5), 1};
            part->CFrame = CFrame::fromPosition(Vec3{double(i % side) * 1.5 - side * 0.75, 0, double(i / side) * 1.5 - side * 0.75});
            part->Color = Color3{(i % 7) / 7.0, (i % 11) / 11.0, (i % 13) / 13.0};
            part->Shape = i % 3 == 0 ? BasePart::ShapeBall : BasePart::ShapeBlock;
            if (i % 10 == 0) part->Transparency = 0.5;
            part->setParent(dataModel->workspace()->shared_from_this());
        }
        RenderSettings settings;
        std::string error;
        ok = renderer.initHeadless(640, 360, settings, error);
    }

    std::shared_ptr<DataModel> dataModel;
    AssetStore assets;
    MeshCache meshes{&assets};
    Renderer renderer;
    bool ok = false;
};

// Times the CPU side of the scene's frames once its meshes are uploaded.
void timePreparation(benchmark::State& state, Scene& scene) {
    if (!scene.ok) return state.SkipWithError("renderer did not start");
    scene.renderer.render(*scene.dataModel, scene.meshes, scene.assets);  // meshes uploaded once
    for (auto _ : state) {
        scene.renderer.impl()->prepareFrame(*scene.dataModel, scene.meshes);
        benchmark::DoNotOptimize(scene.renderer.impl()->opaqueItems.data());
    }
    state.counters["parts"] = double(scene.renderer.impl()->opaqueItems.size() + scene.renderer.impl()->transparentItems.size());
    state.counters["meshes"] = double(scene.renderer.impl()->meshes.size());
}

void BM_ScenePreparation(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    timePreparation(state, scene);
}
BENCHMARK(BM_ScenePreparation)->Arg(10000)->Unit(benchmark::kMillisecond);

// A grid of mesh parts over eight meshes, and as many characters of six rounded blocks each.
struct MeshScene : Scene {
    explicit MeshScene(int parts) : Scene(0) {
        auto files = std::make_shared<std::map<std::string, std::string>>();
        for (int m = 0; m < 8; ++m) {
            const double s = 0.5 + m * 0.1;
            std::string obj;
            for (int v = 0; v < 8; ++v)
                obj += "v " + std::to_string(v & 1 ? s : -s) + " " + std::to_string(v & 2 ? s : -s) + " " +
                       std::to_string(v & 4 ? s : -s) + "\n";
            obj += "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
            (*files)["mesh" + std::to_string(m) + ".obj"] = obj;
        }
        assets.packageFiles = files;
        const std::shared_ptr<Instance> world = dataModel->workspace()->shared_from_this();
        const int side = int(std::ceil(std::sqrt(double(parts))));
        for (int i = 0; i < parts; ++i) {
            auto part = std::make_shared<MeshPart>();
            part->MeshId = "bvasset://mesh" + std::to_string(i % 8) + ".obj";
            part->Size = Vec3{1, 1, 1};
            part->CFrame = CFrame::fromPosition(Vec3{double(i % side) * 1.5 - side * 0.75, 0, double(i / side) * 1.5 - side * 0.75});
            part->setParent(world);
        }
        const char* const limbs[] = {"Head", "Torso", "Left Arm", "Right Arm", "Left Leg", "Right Leg"};
        for (int c = 0; c < parts / 6; ++c) {
            auto character = std::make_shared<Model>();
            character->setParent(world);
            ClassRegistry::find("Humanoid")->factory()->setParent(character);
            for (int l = 0; l < 6; ++l) {
                auto limb = std::make_shared<Part>();
                limb->Name = limbs[l];
                limb->Size = l == 1 ? Vec3{2, 2, 1} : (l == 0 ? Vec3{2, 1, 1} : Vec3{1, 2, 1});
                limb->CFrame = CFrame::fromPosition(Vec3{double(c % side) * 1.5 - side * 0.75, double(4 + l), double(c / side) * 1.5});
                limb->setParent(character);
            }
        }
    }
};

// The CPU preparation of a frame of mesh parts and character blocks, their meshes already made.
void BM_MeshScenePreparation(benchmark::State& state) {
    MeshScene scene(int(state.range(0)));
    timePreparation(state, scene);
}
BENCHMARK(BM_MeshScenePreparation)->Arg(10000)->Unit(benchmark::kMillisecond);

// Whole frames of the scene, each read back, which waits for it to finish.
void timeFrames(benchmark::State& state, Scene& scene) {
    std::vector<uint8_t> rgba;
    int w = 0;
    int h = 0;
    for (auto _ : state) {
        scene.renderer.render(*scene.dataModel, scene.meshes, scene.assets);
        scene.renderer.readback(rgba, w, h);
    }
}

void BM_HeadlessFrame(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    if (!scene.ok) return state.SkipWithError("renderer did not start");
    timeFrames(state, scene);
    state.counters["drawCalls"] = scene.renderer.stats().drawCalls;
}
BENCHMARK(BM_HeadlessFrame)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// One frame of a baseplate seen from 0.1 studs above it, looking over the horizon, at the
// client's window size. With anisotropic sampling llvmpipe took about 1 s for this exact view
// against about 80 ms without (goal: about the cost of any other frame of this size).
void BM_HeadlessFrameGrazingAFace(benchmark::State& state) {
    Scene scene(0);
    if (!scene.ok) return state.SkipWithError("renderer did not start");
    scene.renderer.resize(1280, 720);
    auto baseplate = std::make_shared<Part>();
    baseplate->Size = Vec3{256, 4, 256};
    baseplate->CFrame = CFrame::fromPosition(Vec3{0, -2, 0});
    baseplate->setParent(scene.dataModel->workspace()->shared_from_this());
    Camera& camera = *scene.dataModel->workspace()->camera();
    const Vec3 eye{-45.422949451486495, 0.10503921546922408, -1.1409925843064599};
    const Vec3 look{-0.7450015817375325, 0.32469641957555606, 0.58270479517796059};
    camera.CFrame = CFrame::lookAt(eye, eye + look);
    camera.Focus = CFrame::fromPosition(eye + look * 14);
    timeFrames(state, scene);
}
BENCHMARK(BM_HeadlessFrameGrazingAFace)->Unit(benchmark::kMillisecond);

using brivel::test::processThreads;

// Frames of 300 textured mesh parts, each frame meeting 300 texture ids it has not seen (arg 1)
// or none (arg 0), served by a web stand-in that answers after 500 ms. Goal: the frame does not
// wait for the web, so both cost about the same; "threads" counts the threads the frames added.
void BM_FrameMeetingNewWebTextures(benchmark::State& state) {
    Scene scene(0);
    if (!scene.ok) return state.SkipWithError("renderer did not start");
    auto files = std::make_shared<std::map<std::string, std::string>>();
    (*files)["cube.obj"] =
        "v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv 0.5 0.5 -0.5\nv -0.5 0.5 -0.5\n"
        "v -0.5 -0.5 0.5\nv 0.5 -0.5 0.5\nv 0.5 0.5 0.5\nv -0.5 0.5 0.5\n"
        "f 1 4 3 2\nf 5 6 7 8\nf 1 5 8 4\nf 2 3 7 6\nf 4 8 7 3\nf 1 2 6 5\n";
    scene.assets.packageFiles = files;
    auto closing = std::make_shared<std::atomic<bool>>(false);
    scene.assets.fetcher = [closing](const std::string&, std::string&, std::string& error) {
        for (int i = 0; i < 50 && !closing->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        error = "not served";
        return false;
    };
    std::vector<std::shared_ptr<MeshPart>> parts;
    for (int i = 0; i < 300; ++i) {
        auto part = std::make_shared<MeshPart>();
        part->MeshId = "bvasset://cube.obj";
        part->CFrame = CFrame::fromPosition(Vec3{double(i % 20) * 2 - 20, double(i / 20) * 2 - 15, -20});
        part->setParent(scene.dataModel->workspace()->shared_from_this());
        parts.push_back(part);
    }
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    scene.renderer.render(*scene.dataModel, scene.meshes, scene.assets);
    const int before = processThreads();
    int next = 1;
    for (auto _ : state) {
        if (state.range(0) != 0) {
            state.PauseTiming();
            for (auto& part : parts) part->TextureID = "bvassetid://" + std::to_string(next++);
            state.ResumeTiming();
        }
        scene.renderer.render(*scene.dataModel, scene.meshes, scene.assets);
        scene.renderer.readback(rgba, w, h);
    }
    state.counters["threads"] = double(processThreads() - before);
    closing->store(true);
}
BENCHMARK(BM_FrameMeetingNewWebTextures)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
