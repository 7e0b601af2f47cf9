// Scripts that once took the whole studio down, play-tested in the real studio: each play test ends
// with the script's own output or error in the Output, and the studio goes on, unsaved work and all.
#include <gtest/gtest.h>

#include <array>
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
    std::array<const char*, 3> lines;  // what the Output shows, in order, up to the script's end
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
     {"[Server] before", "[Server] after"}},
    // Memory filled to the cap, then a table grown in a loop that LuaJIT compiles: the growth was
    // refused inside compiled code, which LuaJIT did not recover from ("Fatal signal 11").
    {"memory_cap",
     "local hold = {}\\n"
     "pcall(function()\\n"
     "  local s = string.rep(\"x\", 2^20)\\n"
     "  for i = 1, 5000 do hold[i] = s .. i end   -- stops at the cap with \"not enough memory\"\\n"
     "end)\\n"
     "print(\"filled\")\\n"
     "print(pcall(function() local t = {} for i = 1, 1e6 do t[i] = i end end))\\n"
     "print(\"survived\")",
     {"[Server] filled", "[Server] false not enough memory", "[Server] survived"}},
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
    size_t at = 0;
    for (const char* line : script.lines) {
        if (line == nullptr) break;
        at = logs.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " missing or out of order in\n" << logs;
    }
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
