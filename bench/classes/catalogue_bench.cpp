// Creating instances by class name across the whole catalogue, and the cost of a part.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ClassRegistry.h"
#include "core/Instance.h"

namespace brivel {
namespace {

// Every script-visible class, in registration order.
const char* const kClasses[] = {
    "Instance", "DataModel", "Folder", "Configuration", "ReplicatedStorage", "ReplicatedFirst",
    "ServerScriptService", "ServerStorage", "StarterGui", "HttpService", "SoundService", "StarterPlayerScripts",
    "StarterCharacterScripts", "PlayerScripts", "StarterPlayer", "Debris", "Model", "Workspace", "BasePart", "Part",
    "SpawnLocation", "WedgePart", "MeshPart", "Camera", "JointInstance", "Weld", "Motor6D", "WeldConstraint",
    "PointLight", "ForceField", "Lighting", "Players", "Player", "RunService", "UserInputService", "InputObject",
    "Mouse", "LuaSourceContainer", "BaseScript", "Script", "LocalScript", "ModuleScript", "RemoteEvent",
    "UnreliableRemoteEvent", "RemoteFunction", "BindableEvent", "BindableFunction", "ValueBase", "StringValue",
    "NumberValue", "IntValue", "BoolValue", "ObjectValue", "Vector3Value", "CFrameValue", "Color3Value", "Humanoid",
    "Animator", "Animation", "AnimationTrack", "Sound", "TweenService", "Tween", "PlayerGui", "GuiService",
    "GuiBase2d", "ScreenGui", "GuiObject", "GuiButton", "Frame", "TextLabel", "TextButton", "TextBox", "ImageLabel",
    "ImageButton", "ScrollingFrame", "UIComponent", "UILayout", "UIListLayout", "UIPadding", "UICorner", "UIStroke",
    "Attachment"};
constexpr int kClassCount = static_cast<int>(std::size(kClasses));
static_assert(kClassCount == 83);

// One class created by name and released; classes without a factory measure the failed lookup.
void BM_CreateByName(benchmark::State& state) {
    const char* name = kClasses[state.range(0)];
    state.SetLabel(name);
    ClassRegistry::ensureRegistered();
    for (auto _ : state) {
        std::shared_ptr<Instance> instance = ClassRegistry::create(name);
        benchmark::DoNotOptimize(instance.get());
    }
}
BENCHMARK(BM_CreateByName)->DenseRange(0, kClassCount - 1);

// 100,000 parts created by name and kept alive; the time per part is the figure to watch.
void BM_Create100kParts(benchmark::State& state) {
    constexpr size_t kParts = 100000;
    ClassRegistry::ensureRegistered();
    std::vector<std::shared_ptr<Instance>> parts;
    parts.reserve(kParts);
    for (auto _ : state) {
        for (size_t i = 0; i < kParts; ++i) parts.push_back(ClassRegistry::create("Part"));
        state.PauseTiming();
        parts.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kParts));
    // Seconds per part (shown with an SI suffix: "n" is nanoseconds).
    state.counters["per_part"] = benchmark::Counter(static_cast<double>(state.iterations() * kParts),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Create100kParts)->Unit(benchmark::kMillisecond);

// Heap bytes held per part, measured with the allocator's own statistics.
void BM_PartMemory(benchmark::State& state) {
    constexpr size_t kParts = 10000;
    ClassRegistry::ensureRegistered();
    std::vector<std::shared_ptr<Instance>> parts;
    parts.reserve(kParts);
    double bytesPerPart = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        for (size_t i = 0; i < kParts; ++i) parts.push_back(ClassRegistry::create("Part"));
        const size_t after = mallinfo2().uordblks;
        bytesPerPart = static_cast<double>(after - before) / kParts;
        state.PauseTiming();
        parts.clear();
        state.ResumeTiming();
    }
    state.counters["bytes/part"] = bytesPerPart;
}
BENCHMARK(BM_PartMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brivel
