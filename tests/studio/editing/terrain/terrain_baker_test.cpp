#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/editing/terrain/TerrainData.h"
#include "studio/editing/terrain/TerrainMaterials.h"
#include "studio/projects/ChunkPartIds.h"
#include "studio/projects/IdRegistry.h"

namespace studio {
namespace {

using brivel::Instance;
using brivel::MeshPart;
using brivel::Vec3;

constexpr std::uint16_t kGrass = 1280;
constexpr std::uint16_t kSand = 1296;
constexpr std::int32_t kPlastic = 256;

struct Scene {
    std::shared_ptr<brivel::DataModel> model = brivel::DataModel::create();
    PackageFiles files{{"terrain/terrain.json", "{}"}, {"textures/a.png", "png"}};
    TerrainData terrain;
    std::uint64_t revision = 0;
    IdRegistry ids;

    Scene() { terrain.create(32, 32, 4, 0, kGrass); }  // x and z from -64 to 64, four chunks

    void bakeAll() { TerrainBaker::bake(terrain, *model, ChunkPartIds(ids), files, {}, true, revision); }
    void bake(const std::set<std::pair<int, int>>& chunks) {
        TerrainBaker::bake(terrain, *model, ChunkPartIds(ids), files, chunks, false, revision);
    }
    void removeAll() { TerrainBaker::removeAll(*model, ChunkPartIds(ids), files); }
    void paintChunk(int cx, int cz, std::uint16_t from, std::uint16_t to) {
        for (int z = cz * 16; z < cz * 16 + 16; ++z) {
            for (int x = cx * 16; x < cx * 16 + 16; ++x) {
                std::uint16_t& m = terrain.materials[static_cast<std::size_t>(z) * terrain.cellsX + x];
                if (m == from) m = to;
            }
        }
    }

    std::shared_ptr<Instance> folder() const { return TerrainBaker::folder(*model, false); }
    std::vector<std::string> partNames() const {
        std::vector<std::string> names;
        if (const auto f = folder()) {
            for (const auto& child : f->children()) names.push_back(child->Name);
        }
        return names;
    }
    std::shared_ptr<MeshPart> part(const std::string& name) const {
        const auto f = folder();
        return f ? std::dynamic_pointer_cast<MeshPart>(f->findFirstChild(name)) : nullptr;
    }
    std::vector<std::string> meshFiles() const {
        std::vector<std::string> paths;
        for (const auto& [path, bytes] : files) {
            if (path.starts_with("terrain/meshes/")) paths.push_back(path);
        }
        return paths;
    }
};

TEST(TerrainBaker, BakesEveryChunkIntoFilesAndParts) {
    Scene scene;
    scene.bakeAll();
    EXPECT_EQ(scene.revision, 4u);
    EXPECT_EQ(scene.meshFiles(), (std::vector<std::string>{
                                     "terrain/meshes/c0_0_1280_r1.obj", "terrain/meshes/c0_1_1280_r2.obj",
                                     "terrain/meshes/c1_0_1280_r3.obj", "terrain/meshes/c1_1_1280_r4.obj"}));
    EXPECT_EQ(scene.partNames(),
              (std::vector<std::string>{"Chunk_0_0_Grass", "Chunk_0_1_Grass", "Chunk_1_0_Grass", "Chunk_1_1_Grass"}));
    EXPECT_EQ(scene.files.count("terrain/terrain.json"), 1u);
    EXPECT_EQ(scene.files.count("textures/a.png"), 1u);

    const std::shared_ptr<Instance> folder = scene.folder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->className(), "Folder");
    EXPECT_EQ(folder->parent().get(), scene.model->findService("Workspace").get());

    // Chunk (1, 0): x from 0 to 64, z from -64 to 0, the ground at 0 on an underside at -8.
    const auto part = scene.part("Chunk_1_0_Grass");
    ASSERT_TRUE(part);
    EXPECT_EQ(part->MeshId, "bvasset://terrain/meshes/c1_0_1280_r3.obj");
    EXPECT_EQ(part->Size, (Vec3{64, 8, 64}));
    EXPECT_EQ(part->CFrame, brivel::CFrame::fromPosition({32, -4, -32}));
    EXPECT_TRUE(part->Anchored);
    EXPECT_TRUE(part->Locked);
    EXPECT_EQ(part->Material, kGrass);
    EXPECT_EQ(part->Color, terrainMaterialColor(kGrass));
    EXPECT_EQ(scene.files.at("terrain/meshes/c1_0_1280_r3.obj").rfind("# Brivel Studio terrain chunk\n", 0), 0u);
}

TEST(TerrainBaker, EachMaterialOfAChunkGetsItsOwnPart) {
    Scene scene;
    scene.terrain.materials[0] = kSand;
    scene.terrain.materials[1] = kSand;
    scene.bakeAll();
    EXPECT_EQ(scene.meshFiles()[0], "terrain/meshes/c0_0_1280_r1.obj");
    EXPECT_EQ(scene.meshFiles()[1], "terrain/meshes/c0_0_1296_r2.obj");
    EXPECT_EQ(scene.partNames()[0], "Chunk_0_0_Grass");
    EXPECT_EQ(scene.partNames()[1], "Chunk_0_0_Sand");
    const auto sand = scene.part("Chunk_0_0_Sand");
    ASSERT_TRUE(sand);
    EXPECT_EQ(sand->Material, kSand);
    EXPECT_EQ(sand->Color, terrainMaterialColor(kSand));
    // Two cells from x = -64 to -56 at z -64 to -60.
    EXPECT_EQ(sand->Size, (Vec3{8, 8, 4}));
    EXPECT_EQ(scene.revision, 5u);
}

TEST(TerrainBaker, ReBakingAChunkLeavesTheOthersAlone) {
    Scene scene;
    scene.terrain.materials[0] = kSand;
    scene.bakeAll();
    const PackageFiles filesBefore = scene.files;
    std::map<std::string, std::shared_ptr<MeshPart>> partsBefore;
    std::map<std::string, std::string> meshIdsBefore;
    for (const std::string& name : scene.partNames()) {
        partsBefore[name] = scene.part(name);
        meshIdsBefore[name] = partsBefore[name]->MeshId;
    }

    // The sand painted over with grass, and the chunk's ground raised.
    scene.paintChunk(0, 0, kSand, kGrass);
    for (float& h : scene.terrain.heights) h = 2;
    scene.bake({{0, 0}});

    EXPECT_FALSE(scene.part("Chunk_0_0_Sand")) << "its material is gone from the chunk";
    EXPECT_TRUE(partsBefore["Chunk_0_0_Sand"]->isDestroyed());
    const auto grass = scene.part("Chunk_0_0_Grass");
    EXPECT_EQ(grass, partsBefore["Chunk_0_0_Grass"]) << "the same part, rewritten";
    EXPECT_EQ(grass->MeshId, "bvasset://terrain/meshes/c0_0_1280_r6.obj");
    EXPECT_EQ(grass->Size, (Vec3{64, 10, 64}));
    EXPECT_EQ(scene.revision, 6u);
    for (const std::string name : {"Chunk_0_1_Grass", "Chunk_1_0_Grass", "Chunk_1_1_Grass"}) {
        EXPECT_EQ(scene.part(name), partsBefore[name]) << name;
        EXPECT_EQ(scene.part(name)->MeshId, meshIdsBefore[name]) << name;
        EXPECT_EQ(scene.part(name)->Size, (Vec3{64, 8, 64})) << name;
    }
    for (const auto& [path, bytes] : filesBefore) EXPECT_EQ(scene.files.at(path), bytes) << "old files stay until pruned";
    EXPECT_EQ(scene.files.size(), filesBefore.size() + 1);
}

TEST(TerrainBaker, PruningKeepsExactlyTheFilesShown) {
    Scene scene;
    scene.bakeAll();
    scene.bake({{0, 0}, {1, 1}});
    scene.bake({{1, 1}});
    // An erased chunk loses its part, and with pruning its file.
    scene.paintChunk(0, 1, kGrass, 0);
    scene.bake({{0, 1}});
    EXPECT_FALSE(scene.part("Chunk_0_1_Grass"));

    TerrainBaker::pruneFiles(*scene.model, scene.files);
    EXPECT_EQ(scene.meshFiles(), (std::vector<std::string>{"terrain/meshes/c0_0_1280_r5.obj",
                                                           "terrain/meshes/c1_0_1280_r3.obj",
                                                           "terrain/meshes/c1_1_1280_r7.obj"}));
    EXPECT_EQ(scene.files.count("terrain/terrain.json"), 1u);
    EXPECT_EQ(scene.files.count("textures/a.png"), 1u);
}

TEST(TerrainBaker, PruningCountsMeshPartsAnywhereInTheDataModel) {
    Scene scene;
    scene.files["terrain/meshes/in-model.obj"] = "a";
    scene.files["terrain/meshes/bare.obj"] = "b";
    scene.files["terrain/meshes/stored.obj"] = "c";
    scene.files["terrain/meshes/no-part.obj"] = "d";
    const auto workspace = scene.model->findService("Workspace");
    auto model = brivel::ClassRegistry::create("Model");
    model->setParent(workspace);
    auto inModel = std::make_shared<MeshPart>();
    inModel->MeshId = "bvasset://terrain/meshes/in-model.obj";
    inModel->setParent(model);
    auto bare = std::make_shared<MeshPart>();
    bare->MeshId = "terrain/meshes/bare.obj";
    bare->setParent(workspace);
    auto stored = std::make_shared<MeshPart>();
    stored->MeshId = "bvasset://terrain/meshes/stored.obj";
    stored->setParent(scene.model->getService("ReplicatedStorage"));

    TerrainBaker::pruneFiles(*scene.model, scene.files);
    EXPECT_EQ(scene.meshFiles(), (std::vector<std::string>{"terrain/meshes/bare.obj", "terrain/meshes/in-model.obj",
                                                           "terrain/meshes/stored.obj"}));
    EXPECT_EQ(scene.files.size(), 5u);
}

// A bake replaces only the chunk parts it made: MeshParts in the folder named "Chunk_..." that show
// a file under "terrain/meshes/" and hold the id of their name. What the user put in the folder
// stays, the same object in the same place, copies and parts named like chunk parts included; what
// sits inside a chunk part that goes moves up into the folder.
TEST(TerrainBaker, BakesReplaceOnlyTheChunkPartsAndKeepWhatTheUserPutInTheFolder) {
    enum class Fate { Stays, MovesToFolder, Destroyed };
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Instance>(Scene&)> place;  // after a first bake of every chunk
        Fate all;      // a bake of every chunk
        Fate partial;  // a bake of chunk (0, 0)
        Fate removed;  // removing the terrain
    };
    const auto inFolder = [](const char* className, const char* name) {
        return [=](Scene& scene) {
            auto made = brivel::ClassRegistry::create(className);
            made->setName(name);
            made->setParent(scene.folder());
            return made;
        };
    };
    // A MeshPart in the folder; a file under "terrain/meshes/" it shows is put in the package.
    const auto meshPart = [](const char* name, const char* path) {
        return [=](Scene& scene) {
            auto made = std::make_shared<MeshPart>();
            made->setName(name);
            made->MeshId = std::string("bvasset://") + path;
            made->setParent(scene.folder());
            if (std::string_view(path).starts_with("terrain/meshes/")) scene.files.try_emplace(path, "v 0 0 0\n");
            return made;
        };
    };
    // The baker's own part of chunk (5, 5), from a bake of a larger grid.
    const auto outsideTheGrid = [](Scene& scene) -> std::shared_ptr<Instance> {
        const TerrainData kept = scene.terrain;
        scene.terrain.create(96, 96, 4, 0, kGrass);
        scene.bake({{5, 5}});
        scene.terrain = kept;
        return scene.part("Chunk_5_5_Grass");
    };
    // A light inside the named part of the folder, made by `part` first when given.
    const auto lightInside = [](const char* chunk, std::function<std::shared_ptr<Instance>(Scene&)> part) {
        return [=](Scene& scene) {
            const std::shared_ptr<Instance> holder = part ? part(scene) : scene.part(chunk);
            auto made = brivel::ClassRegistry::create("PointLight");
            made->setParent(holder);
            return made;
        };
    };
    const std::vector<Case> cases = {
        {"a part", inFolder("Part", "MyRock"), Fate::Stays, Fate::Stays, Fate::Stays},
        {"a model", inFolder("Model", "MyTree"), Fate::Stays, Fate::Stays, Fate::Stays},
        {"a script", inFolder("Script", "MyScript"), Fate::Stays, Fate::Stays, Fate::Stays},
        {"a mesh part of the user's own mesh", meshPart("Boulder", "meshes/rock.obj"), Fate::Stays, Fate::Stays,
         Fate::Stays},
        {"a mesh part named like a chunk that shows the user's own mesh", meshPart("Chunk_0_0_Grass", "meshes/rock.obj"),
         Fate::Stays, Fate::Stays, Fate::Stays},
        {"a renamed copy of a chunk part", meshPart("Cliff", "terrain/meshes/c0_0_1280_r1.obj"), Fate::Stays,
         Fate::Stays, Fate::Stays},
        {"a second copy of a chunk part under its own name", meshPart("Chunk_0_0_Grass", "terrain/meshes/c0_0_1280_r1.obj"),
         Fate::Stays, Fate::Stays, Fate::Stays},
        {"a clone of a chunk part", [](Scene& scene) {
             const std::shared_ptr<Instance> made = scene.part("Chunk_1_1_Grass")->clone();
             made->setParent(scene.folder());
             return made;
         },
         Fate::Stays, Fate::Stays, Fate::Stays},
        {"a part named like a chunk part of a chunk the grid does not have",
         meshPart("Chunk_5_5_Grass", "terrain/meshes/c5_5_1280_r9.obj"), Fate::Stays, Fate::Stays, Fate::Stays},
        {"the chunk part of a chunk the grid does not have", outsideTheGrid, Fate::Destroyed, Fate::Stays,
         Fate::Destroyed},
        {"a light inside a chunk part that stays", lightInside("Chunk_0_0_Grass", nullptr), Fate::Stays, Fate::Stays,
         Fate::MovesToFolder},
        {"a light inside a chunk part that goes", lightInside("", outsideTheGrid), Fate::MovesToFolder, Fate::Stays,
         Fate::MovesToFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int action : {0, 1, 2}) {
            SCOPED_TRACE(action == 0 ? "all" : action == 1 ? "chunk (0, 0)" : "removed");
            Scene scene;
            scene.bakeAll();
            const auto chunk = scene.part("Chunk_0_0_Grass");
            const std::shared_ptr<Instance> placed = c.place(scene);
            ASSERT_TRUE(placed);
            Instance* const parent = placed->parentRaw();
            if (action == 0) scene.bakeAll();
            if (action == 1) scene.bake({{0, 0}});
            if (action == 2) scene.removeAll();
            const Fate fate = action == 0 ? c.all : action == 1 ? c.partial : c.removed;
            const auto folder = scene.folder();
            if (fate == Fate::Destroyed) {
                EXPECT_TRUE(placed->isDestroyed());
                continue;
            }
            EXPECT_FALSE(placed->isDestroyed());
            ASSERT_TRUE(folder) << "the folder stays while it holds the user's";
            EXPECT_EQ(placed->parentRaw(), fate == Fate::Stays ? parent : folder.get());
            // The chunk parts are the baker's alone: kept and rewritten, or gone with the terrain.
            if (action != 2) {
                EXPECT_FALSE(chunk->isDestroyed());
                EXPECT_EQ(chunk->parentRaw(), folder.get());
                EXPECT_GT(TerrainBaker::bakeRevision(std::dynamic_pointer_cast<MeshPart>(chunk)->MeshId), 4u);
            } else {
                EXPECT_TRUE(chunk->isDestroyed());
            }
            // A chunk file that a part still shows stays in the package.
            TerrainBaker::pruneFiles(*scene.model, scene.files);
            if (const auto* part = dynamic_cast<const MeshPart*>(placed.get())) {
                const std::string_view shown = TerrainBaker::chunkFileOf(*part);
                if (!shown.empty()) {
                    EXPECT_TRUE(scene.files.contains(std::string(shown))) << shown;
                }
            }
        }
    }

    // Without anything of the user's, removing the terrain takes the folder too.
    Scene scene;
    scene.bakeAll();
    scene.removeAll();
    EXPECT_FALSE(scene.folder());
}

// The baker's part of a name may go while a copy of it stays in the folder. The copy is never
// taken over: the next bakes make a part of their own for the name, and the copy keeps its id and
// its mesh through them; what the old part became is the user's.
TEST(TerrainBaker, ACopyOutlivesTheChunkPartItWasCopiedFrom) {
    struct Case {
        const char* name;
        std::function<void(Scene&, const std::shared_ptr<MeshPart>&)> away;
    };
    const std::vector<Case> cases = {
        {"deleted", [](Scene&, const std::shared_ptr<MeshPart>& chunk) { chunk->destroy(); }},
        {"renamed", [](Scene&, const std::shared_ptr<MeshPart>& chunk) { chunk->setName("Hill"); }},
        {"moved out of the folder",
         [](Scene& scene, const std::shared_ptr<MeshPart>& chunk) {
             chunk->setParent(scene.model->findService("Workspace"));
         }},
        {"retired with its ground, which comes back",
         [](Scene& scene, const std::shared_ptr<MeshPart>&) {
             scene.paintChunk(0, 0, kGrass, kSand);
             scene.bakeAll();
             scene.paintChunk(0, 0, kSand, kGrass);
         }},
        {"removed with the terrain's meshes",
         [](Scene& scene, const std::shared_ptr<MeshPart>&) { scene.removeAll(); }},
    };
    const std::string name = "Chunk_0_0_Grass";
    const std::string bakersId = ChunkPartIds::idFor(name);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.bakeAll();
        const std::shared_ptr<MeshPart> chunk = scene.part(name);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(scene.ids.find(chunk.get()), bakersId);
        const std::shared_ptr<Instance> copy = chunk->clone();
        copy->setParent(scene.folder());
        const std::string copyId = scene.ids.ensureId(copy.get());
        const std::string meshId = chunk->MeshId;

        c.away(scene, chunk);
        // The first bakes make the name's new part, the later ones find it.
        for (int i = 0; i < 2; ++i) {
            scene.bakeAll();
            scene.bake({{0, 0}});
        }

        const std::shared_ptr<Instance> folder = scene.folder();
        ASSERT_TRUE(folder);
        EXPECT_FALSE(copy->isDestroyed());
        EXPECT_EQ(copy->parentRaw(), folder.get());
        EXPECT_EQ(copy->Name, name);
        EXPECT_EQ(std::dynamic_pointer_cast<MeshPart>(copy)->MeshId, meshId);
        EXPECT_EQ(scene.ids.find(copy.get()), copyId);
        std::vector<std::shared_ptr<Instance>> bakers;
        for (const auto& child : folder->children()) {
            if (TerrainBaker::isChunkPart(*child, *folder, ChunkPartIds(scene.ids)) && child->Name == name)
                bakers.push_back(child);
        }
        ASSERT_EQ(bakers.size(), 1u);
        EXPECT_NE(bakers[0], copy);
        EXPECT_NE(bakers[0], chunk);
        EXPECT_EQ(scene.ids.find(bakers[0].get()), bakersId);
        EXPECT_TRUE(scene.files.contains(std::string(TerrainBaker::chunkFileOf(*bakers[0]))));
        TerrainBaker::pruneFiles(*scene.model, scene.files);
        EXPECT_TRUE(scene.files.contains(meshId.substr(10))) << "the copy's file stays while it shows it";
        if (!chunk->isDestroyed()) {
            EXPECT_TRUE(chunk->parentRaw());
            const std::string nowId = scene.ids.find(chunk.get());
            EXPECT_FALSE(nowId.empty());
            EXPECT_NE(nowId, bakersId);
        }
    }
}

// A place saved before the chunk parts had their ids: the first part of each chunk name becomes
// the baker's and is baked in place; a copy after it stays the user's. Once any part is the
// baker's, adopting takes no other.
TEST(TerrainBaker, APlaceWithoutChunkIdsGivesThemToTheFirstPartOfEachName) {
    Scene scene;
    scene.bakeAll();
    const std::shared_ptr<Instance> folder = scene.folder();
    const std::shared_ptr<Instance> copy = scene.part("Chunk_0_0_Grass")->clone();
    copy->setParent(folder);
    // As such a place opens: every instance has an id of its own.
    scene.ids.clear();
    std::vector<std::shared_ptr<Instance>> firsts;
    for (const auto& child : folder->children()) {
        scene.ids.ensureId(child.get());
        if (child != copy) firsts.push_back(child);
    }
    const std::string copyId = scene.ids.find(copy.get());
    ChunkPartIds::adopt(*scene.model, scene.ids);
    for (const auto& part : firsts) EXPECT_TRUE(TerrainBaker::isChunkPart(*part, *folder, ChunkPartIds(scene.ids)));
    EXPECT_EQ(scene.ids.find(copy.get()), copyId);

    scene.bakeAll();
    for (const auto& part : firsts) EXPECT_FALSE(part->isDestroyed()) << part->Name << " is baked in place";
    EXPECT_FALSE(copy->isDestroyed());
    EXPECT_EQ(folder->children().size(), 5u);

    // The baker's part deleted while the copy stays: the copy is not adopted.
    firsts[0]->destroy();
    ChunkPartIds::adopt(*scene.model, scene.ids);
    EXPECT_FALSE(TerrainBaker::isChunkPart(*copy, *folder, ChunkPartIds(scene.ids)));
}

TEST(TerrainBaker, ABakeOfEveryChunkKeepsTheChunkPartsThatStillHaveGround) {
    Scene scene;
    scene.terrain.materials[0] = kSand;
    scene.bakeAll();
    const auto grass = scene.part("Chunk_0_0_Grass");
    const auto sand = scene.part("Chunk_0_0_Sand");
    scene.paintChunk(0, 0, kSand, kGrass);
    scene.bakeAll();
    EXPECT_EQ(scene.part("Chunk_0_0_Grass"), grass) << "the same part, rewritten";
    EXPECT_EQ(grass->MeshId, "bvasset://terrain/meshes/c0_0_1280_r6.obj");
    EXPECT_TRUE(sand->isDestroyed());
    EXPECT_EQ(scene.partNames(),
              (std::vector<std::string>{"Chunk_0_0_Grass", "Chunk_0_1_Grass", "Chunk_1_0_Grass", "Chunk_1_1_Grass"}));
}

TEST(TerrainBaker, SelectedChunksOutsideTheGridAreSkipped) {
    Scene scene;
    scene.bake({});
    EXPECT_TRUE(scene.folder()) << "the folder is made even with nothing to bake";
    EXPECT_TRUE(scene.partNames().empty());
    scene.bake({{-1, 0}, {0, -1}, {2, 0}, {0, 2}, {1, 1}});
    EXPECT_EQ(scene.partNames(), (std::vector<std::string>{"Chunk_1_1_Grass"}));
    EXPECT_EQ(scene.revision, 1u);
}

TEST(TerrainBaker, WithoutTerrainTheMeshesGo) {
    for (const bool viaBake : {true, false}) {
        SCOPED_TRACE(viaBake ? "bake" : "removeAll");
        Scene scene;
        scene.bakeAll();
        if (viaBake) {
            scene.terrain.clear();
            scene.bakeAll();
        } else {
            scene.removeAll();
        }
        EXPECT_FALSE(scene.folder());
        EXPECT_TRUE(scene.meshFiles().empty());
        EXPECT_EQ(scene.files.size(), 2u) << "terrain.json and other files stay";
        EXPECT_EQ(scene.revision, 4u);
    }
}

TEST(TerrainBaker, FindsItsFolderBesideOthersNamedTerrain) {
    Scene scene;
    EXPECT_FALSE(TerrainBaker::folder(*scene.model, false));
    const auto workspace = scene.model->findService("Workspace");
    auto model = brivel::ClassRegistry::create("Model");
    model->setName("Terrain");
    model->setParent(workspace);
    EXPECT_FALSE(TerrainBaker::folder(*scene.model, false));

    scene.bakeAll();
    scene.bakeAll();
    int folders = 0;
    for (const auto& child : workspace->children()) folders += child->Name == "Terrain" && child->className() == "Folder";
    EXPECT_EQ(folders, 1) << "a second bake finds the folder the first one made";
    EXPECT_EQ(scene.partNames().size(), 4u);
    EXPECT_TRUE(model->children().empty());

    const auto bare = std::make_shared<brivel::DataModel>();  // no services at all
    EXPECT_FALSE(TerrainBaker::folder(*bare, true));
}

TEST(TerrainBaker, MaterialsOutsideTheEnumerationAreNamedByNumber) {
    Scene scene;
    scene.terrain.create(2, 2, 4, 0, 7);
    scene.bakeAll();
    EXPECT_EQ(scene.meshFiles(), (std::vector<std::string>{"terrain/meshes/c0_0_7_r1.obj"}));
    const auto part = scene.part("Chunk_0_0_7");
    ASSERT_TRUE(part);
    EXPECT_EQ(part->Material, kPlastic) << "no item to store, so the saved place still loads";
    EXPECT_EQ(part->Color, terrainMaterialColor(7));
}

}  // namespace
}  // namespace studio
