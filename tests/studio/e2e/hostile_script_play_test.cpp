// Scripts that once took the whole studio down, play-tested in the real studio: each play test ends
// with the script's own output or error in the Output, and the studio goes on, unsaved work and all.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "core/DataModel.h"
#include "core/Instance.h"
#include "studio/projects/OpenReport.h"
#include "studio/projects/Project.h"
#include "studio/projects/ProjectIO.h"

#include "StudioEndToEndFixture.h"

namespace studio::test {
namespace {

struct HostileScript {
    const char* name;
    const char* source;    // as the automation's `source:` verb takes it (\n is a line break)
    const char* lastLine;  // what the Output shows once the script is done
};

const HostileScript kHostileScripts[] = {
    // LuaJIT's own pcall, one level up from a protected function, chained with itself: it wrote
    // past the end of the script's stack.
    {"internal_pcall_chain",
     "local raw = select(2, pcall(function() return debug.info(2, \"f\") end))\\n"
     "local a = {}\\n"
     "for i = 1, 200 do a[i] = raw end\\n"
     "a[201] = print\\n"
     "a[202] = \"reached\"\\n"
     "print(\"before\")\\n"
     "raw(table.unpack(a))\\n"
     "print(\"after\")",
     "[Server] after"},
};

void PrintTo(const HostileScript& script, std::ostream* out) { *out << script.name; }

class HostileScriptPlay : public StudioEndToEnd, public ::testing::WithParamInterface<HostileScript> {};

TEST_P(HostileScriptPlay, EndsWithTheScriptAndKeepsTheUnsavedWork) {
    const HostileScript& script = GetParam();
    const std::string shot = std::string(script.name) + ".png";
    const StudioRun run = studio({"insert:Part", "property:Name=\"Unsaved\"", "select:ServerScriptService",
                                  "insert:Script", std::string("source:ServerScriptService.Script|") + script.source,
                                  "play", "wait:40", "stop", "save:$TEST_FOLDER/After.bvpk"},
                                 shot);
    const std::string logs = studioLogs();
    ASSERT_EQ(run.exitCode, 0) << run.errorOutput << logs;
    expectShot(shot);
    EXPECT_NE(logs.find("[Server] before"), std::string::npos) << logs;
    EXPECT_NE(logs.find(script.lastLine), std::string::npos) << logs;
    EXPECT_EQ(logs.find("Fatal signal"), std::string::npos) << logs;

    // The work made before the play test, never saved until after it.
    Project saved;
    OpenReport report;
    std::string error;
    ASSERT_TRUE(ProjectIO::openFile(folder / "After.bvpk", saved, report, error)) << error << logs;
    EXPECT_TRUE(saved.dataModel->findFirstChild("Workspace")->findFirstChild("Unsaved"));
    EXPECT_TRUE(saved.dataModel->findFirstChild("ServerScriptService")->findFirstChild("Script"));
}

INSTANTIATE_TEST_SUITE_P(Scripts, HostileScriptPlay, ::testing::ValuesIn(kHostileScripts),
                         [](const auto& entry) { return std::string(entry.param.name); });

}  // namespace
}  // namespace studio::test
