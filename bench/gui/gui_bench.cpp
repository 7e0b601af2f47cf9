// Layout and drawing of screen GUIs.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "classes/GuiBase.h"
#include "classes/GuiImage.h"
#include "classes/GuiText.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/UIComponents.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "gui/Atlas.h"
#include "gui/GuiSystem.h"
#include "gui/UiDrawList.h"
#include "platform/AssetStore.h"

namespace brivel {
namespace {

template <class T = Instance>
std::shared_ptr<T> make(const char* className, const std::shared_ptr<Instance>& parent) {
    auto instance = std::dynamic_pointer_cast<T>(ClassRegistry::create(className));
    instance->setParent(parent);
    return instance;
}

const std::shared_ptr<const ui::Atlas>& benchAtlas() {
    static const std::shared_ptr<const ui::Atlas> atlas = [] {
        auto baked = std::make_shared<ui::Atlas>();
        baked->width = 2048;
        baked->height = 1024;
        std::string error;
        if (!ui::bakeAtlas(*baked, error)) throw std::runtime_error(error);
        return baked;
    }();
    return atlas;
}

struct Game {
    std::shared_ptr<DataModel> model = DataModel::create();
    std::shared_ptr<ScreenGui> screen;
    GuiSystem gui{*model, GuiSystem::Source::PlayerGui};

    Game() {
        model->getService("GuiService");
        auto player = make<Player>("Player", model->getService("Players"));
        model->players()->setLocalPlayer(player);
        screen = make<ScreenGui>("ScreenGui", make("PlayerGui", player));
        gui.shareAtlas(benchAtlas());
    }
};

// Goal: 1,000 labels laid out and drawn in under 2 ms.
void BM_LayoutAndDrawThousandLabels(benchmark::State& state) {
    Game game;
    for (int i = 0; i < 1000; ++i) {
        auto label = make<TextLabel>("TextLabel", game.screen);
        label->Position = {{0, static_cast<double>(i % 10) * 120}, {0, static_cast<double>(i / 10) * 20}};
        label->Size = {{0, 110}, {0, 18}};
        label->Text = "Label number " + std::to_string(i);
    }
    UiDrawList list;
    for (auto _ : state) {
        list.clear();
        game.gui.build(1280, 2048, 1.0 / 60, list);
        benchmark::DoNotOptimize(list.vertices.data());
    }
    state.counters["vertices"] = static_cast<double>(list.vertices.size());
}
BENCHMARK(BM_LayoutAndDrawThousandLabels)->Unit(benchmark::kMicrosecond);

// Goal: 16 nested AutomaticSize frames around a label in under 1 ms.
void BM_NestedAutomaticSize(benchmark::State& state) {
    Game game;
    std::shared_ptr<Instance> parent = game.screen;
    for (int depth = 0; depth < 16; ++depth) {
        auto frame = make<GuiObject>("Frame", parent);
        frame->AutomaticSize = 3;
        auto padding = make<UIPadding>("UIPadding", frame);
        padding->PaddingLeft = padding->PaddingTop = {0, 2};
        parent = frame;
    }
    auto label = make<TextLabel>("TextLabel", parent);
    label->AutomaticSize = 3;
    label->Text = "Deep";
    UiDrawList list;
    for (auto _ : state) {
        list.clear();
        game.gui.build(1280, 720, 1.0 / 60, list);
        benchmark::DoNotOptimize(list.vertices.data());
    }
}
BENCHMARK(BM_NestedAutomaticSize)->Unit(benchmark::kMicrosecond);

// A GUI frame meeting four ImageLabels whose images it has not seen (arg 1) or has (arg 0),
// served by a web stand-in that answers after 500 ms. Goal: the frame does not wait for them.
void BM_FrameMeetingNewWebImages(benchmark::State& state) {
    Game game;
    AssetStore store;
    auto closing = std::make_shared<std::atomic<bool>>(false);
    store.fetcher = [closing](const std::string&, std::string&, std::string& error) {
        for (int i = 0; i < 50 && !closing->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        error = "not served";
        return false;
    };
    game.model->assetStore = &store;
    std::vector<std::shared_ptr<ImageLabel>> labels;
    for (int i = 0; i < 4; ++i) {
        auto label = make<ImageLabel>("ImageLabel", game.screen);
        label->Position = {{0, i * 60.0}, {0, 0}};
        label->Size = {{0, 50}, {0, 50}};
        label->Image = "bvassetid://1";
        labels.push_back(label);
    }
    UiDrawList list;
    int next = 2;
    for (auto _ : state) {
        if (state.range(0) != 0) {
            for (auto& label : labels) label->Image = "bvassetid://" + std::to_string(next++);
        }
        list.clear();
        game.gui.build(1280, 720, 1.0 / 60, list);
        benchmark::DoNotOptimize(list.vertices.data());
    }
    closing->store(true);
    game.model->assetStore = nullptr;
}
BENCHMARK(BM_FrameMeetingNewWebImages)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brivel
