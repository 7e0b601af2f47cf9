// The project record: its start state, its names, its top walk speed and how it moves.
#include <cmath>

#include "classes/StarterPlayer.h"
#include "project_test_support.h"
#include "studio/projects/OpenReport.h"

namespace studio {
namespace {

TEST(Project, StartsEmptyWithTheStandardServices) {
    const Project project;
    ASSERT_TRUE(project.dataModel);
    for (const char* service : {"Workspace", "Lighting", "Players", "ReplicatedStorage", "ServerScriptService",
                                "StarterGui", "StarterPlayer", "SoundService"})
        EXPECT_TRUE(project.dataModel->findService(service)) << service;
    ASSERT_TRUE(project.files);
    EXPECT_TRUE(project.files->empty());
    EXPECT_EQ(project.ids.size(), 0u);
    EXPECT_FALSE(project.terrain.exists);
    EXPECT_EQ(project.terrain.chunkCells, 16);
    const ProjectMeta& meta = project.meta;
    EXPECT_EQ(meta.studioFormat, 1);
    EXPECT_EQ(meta.name, "Untitled");
    EXPECT_EQ(meta.serverMode, "singleplayer");
    EXPECT_EQ(meta.maxPlayers, 12);
    EXPECT_EQ(meta.maxWalkSpeed, 0);
    EXPECT_EQ(meta.gameId, 0);
    EXPECT_EQ(meta.editorCamera, nlohmann::json::object());
    EXPECT_EQ(meta.extra, nlohmann::json::object());
    EXPECT_TRUE(project.path.empty());
    EXPECT_FALSE(project.dirty);
    EXPECT_EQ(project.changeCounter + project.filesRevision + project.terrainRevision, 0u);
}

TEST(Project, DisplayNameIsTheFileNameOnceThereIsOne) {
    Project project;
    EXPECT_EQ(project.displayName(), "Untitled.bvpk");
    project.meta.name = "Obby";
    EXPECT_EQ(project.displayName(), "Obby.bvpk");
    project.path = "/games/My Game.bvpk";
    EXPECT_EQ(project.displayName(), "My Game.bvpk");
}

// The service's speed counts within the range game servers take (0 to 1000), as the stored
// setting does.
TEST(Project, EffectiveWalkSpeedIsTheLargerRoundedUpWithinTheServersRange) {
    struct Case {
        double serviceSpeed;
        int declared;
        int expected;
    };
    for (const Case& c : {Case{16.2, 0, 17}, Case{16.2, 40, 40}, Case{16, 0, 16}, Case{-3, 0, 0},
                          Case{999.2, 0, 1000}, Case{1000.5, 0, 1000}, Case{5000, 0, 1000}, Case{5000, 40, 1000},
                          Case{1e300, 0, 1000}, Case{std::nan(""), 0, 0}, Case{-1e300, 30, 30}}) {
        Project project;
        auto player = std::dynamic_pointer_cast<brivel::StarterPlayer>(project.dataModel->findService("StarterPlayer"));
        ASSERT_TRUE(player);
        player->CharacterWalkSpeed = c.serviceSpeed;
        project.meta.maxWalkSpeed = c.declared;
        EXPECT_EQ(project.effectiveMaxWalkSpeed(), c.expected) << c.serviceSpeed << " " << c.declared;
    }
    Project project;
    project.dataModel->findService("StarterPlayer")->destroy();
    ASSERT_FALSE(project.dataModel->findService("StarterPlayer"));
    EXPECT_EQ(project.effectiveMaxWalkSpeed(), 16);
    EXPECT_FALSE(project.dataModel->findService("StarterPlayer"));  // never created by asking
}

TEST(Project, MovingHandsOverEverything) {
    Project source;
    source.meta.name = "Moved";
    (*source.files)["a.png"] = "x";
    source.path = "/games/moved.bvpk";
    source.dirty = true;
    source.changeCounter = 3;
    source.filesRevision = 4;
    source.terrainRevision = 5;
    const auto part = projecttest::make("Part", "P", source.dataModel->getService("Workspace"));
    const std::string id = source.ids.ensureId(part.get());
    const auto model = source.dataModel;

    Project target;
    target = std::move(source);
    EXPECT_EQ(target.dataModel, model);
    EXPECT_EQ(target.files->at("a.png"), "x");
    EXPECT_EQ(target.ids.resolve(id), part);
    EXPECT_EQ(target.meta.name, "Moved");
    EXPECT_EQ(target.path, "/games/moved.bvpk");
    EXPECT_TRUE(target.dirty);
    EXPECT_EQ(target.changeCounter, 3u);
    EXPECT_EQ(target.filesRevision, 4u);
    EXPECT_EQ(target.terrainRevision, 5u);
}

TEST(Project, SignatureStatusNames) {
    EXPECT_STREQ(signatureStatusName(SignatureStatus::Unsigned), "unsigned");
    EXPECT_STREQ(signatureStatusName(SignatureStatus::Trusted), "signed (trusted production key)");
    EXPECT_STREQ(signatureStatusName(SignatureStatus::Development),
                 "signed (development key, runs with BrivelClient --debug)");
    EXPECT_STREQ(signatureStatusName(SignatureStatus::UnknownKey), "signed (unknown key)");
    EXPECT_STREQ(signatureStatusName(SignatureStatus::Invalid), "INVALID signature");
    EXPECT_STREQ(signatureStatusName(static_cast<SignatureStatus>(5)), "?");
    EXPECT_STREQ(signatureStatusName(static_cast<SignatureStatus>(-1)), "?");
}

TEST(Project, OnlyThirtyTwoHexDigitsAreAProjectId) {
    EXPECT_TRUE(isValidProjectId("0123456789abcdef0123456789ABCDEF"));
    for (const char* id : {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                           "../../../../tmp/evil-0123456789ab", "0123456789abcdef0123456789abcdeg"})
        EXPECT_FALSE(isValidProjectId(id)) << id;
}

}  // namespace
}  // namespace studio
