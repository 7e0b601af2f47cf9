// Building and spawning a hundred characters with avatars on a spawn location.

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "classes/Player.h"
#include "classes/Players.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Model.h"
#include "core/Workspace.h"
#include "physics/CharacterLoader.h"
#include "physics/PhysicsWorld.h"

namespace brivel {
namespace {

constexpr int kCharacters = 100;

AvatarData hattedAvatar() {
    AvatarData avatar;
    avatar.head = {true, Color3{1, 0.8, 0.6}};
    avatar.torso = {true, Color3{0.2, 0.3, 0.9}};
    ItemModel hat;
    hat.name = "Top Hat";
    hat.attachment = "HeadTop";
    for (int i = 0; i < 2; ++i) {
        ItemModel::PartSpec spec;
        spec.name = i == 0 ? "Brim" : "Crown";
        spec.size = i == 0 ? Vec3{1.4, 0.1, 1.4} : Vec3{0.9, 0.8, 0.9};
        spec.position = Vec3{0, 0.05 + 0.45 * i, 0};
        spec.rotation = Vec3{0, 15, 0};
        hat.parts.push_back(spec);
    }
    avatar.hats = {hat};
    return avatar;
}

// A place with a baseplate, a spawn location and a hundred players without characters.
struct Place {
    std::shared_ptr<DataModel> game = DataModel::create();
    PhysicsWorld world;
    std::vector<std::shared_ptr<Player>> players;

    Place() {
        world.attach(*game);
        Workspace& workspace = *game->workspace();
        auto baseplate = std::make_shared<Part>();
        baseplate->setSize({512, 2, 512});
        baseplate->setCFrame(CFrame::fromPosition({0, -1, 0}));
        baseplate->Anchored = true;
        baseplate->setParent(workspace.shared_from_this());
        auto spawn = std::make_shared<SpawnLocation>();
        spawn->setSize({12, 1, 12});
        spawn->setCFrame(CFrame::fromPosition({0, 0.5, 0}));
        spawn->Anchored = true;
        spawn->setParent(workspace.shared_from_this());
        world.step(1.0 / 60);
        auto* service = game->players<Players>();
        for (int i = 0; i < kCharacters; ++i) {
            auto player = std::make_shared<Player>();
            player->setName("Player" + std::to_string(i));
            player->setParent(service->shared_from_this());
            players.push_back(player);
        }
    }
};

// spawnCharacter for a hundred players on a fresh place; with `step`, followed by the first
// physics step, which gives the rigs their bodies and controllers.
void spawnHundred(benchmark::State& state, bool step) {
    const AvatarData avatar = hattedAvatar();
    for (auto _ : state) {
        state.PauseTiming();
        auto place = std::make_unique<Place>();
        auto loader = std::make_unique<CharacterLoader>(*place->game);
        loader->setAvatar(avatar);
        state.ResumeTiming();
        for (const auto& player : place->players) benchmark::DoNotOptimize(loader->spawnCharacter(*player));
        if (step) place->world.step(1.0 / 60);
        state.PauseTiming();
        loader.reset();
        place.reset();
        state.ResumeTiming();
    }
    state.counters["characters"] = kCharacters;
}

// Rig, avatar colours, hats, spawn search and placement.
void BM_SpawnHundredCharacters(benchmark::State& state) { spawnHundred(state, false); }
BENCHMARK(BM_SpawnHundredCharacters)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpawnHundredCharactersAndStep(benchmark::State& state) { spawnHundred(state, true); }
BENCHMARK(BM_SpawnHundredCharactersAndStep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace brivel
