// What the studio takes from its command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "studio/shell/StudioCommandLine.h"

namespace studio {
namespace {

TEST(StudioCommandLineTest, LinksAndProjectsAsATable) {
    struct Case {
        std::vector<std::string> args;
        std::string link;
        std::vector<std::string> projects;
    };
    const Case cases[] = {
        {{"BrivelStudio"}, "", {}},
        // The program's own path is never looked at.
        {{"brivel-studio://signin?token=a"}, "", {}},
        {{"BrivelStudio", "brivel-studio://signin?token=a"}, "brivel-studio://signin?token=a", {}},
        // The scheme in any case; the link is kept as written; the last link wins.
        {{"BrivelStudio", "BRIVEL-STUDIO://SignIn?token=Ab", "Brivel-Studio:x"}, "Brivel-Studio:x", {}},
        {{"BrivelStudio", "brivel-studio:"}, "brivel-studio:", {}},
        {{"BrivelStudio", "brivel-studios://x", "xbrivel-studio://x"}, "", {}},
        // Projects: the exact extension ".bvpk", in order, both kept.
        {{"BrivelStudio", "/games/One.bvpk", "Two.bvpk"}, "", {"/games/One.bvpk", "Two.bvpk"}},
        {{"BrivelStudio", "Arena.BVPK", "Arena.bvpk.bak", "Arena"}, "", {}},
        {{"BrivelStudio", "A.bvpk", "brivel-studio://signin?token=t", "B.bvpk"}, "brivel-studio://signin?token=t",
         {"A.bvpk", "B.bvpk"}},
        {{"BrivelStudio", "/path/with space/Ünïcode.bvpk"}, "", {"/path/with space/Ünïcode.bvpk"}},
    };
    for (const Case& test : cases) {
        const StudioCommandLine line = parseStudioCommandLine(test.args);
        EXPECT_EQ(line.link, test.link) << ::testing::PrintToString(test.args);
        EXPECT_EQ(line.projects, test.projects) << ::testing::PrintToString(test.args);
    }
}

}  // namespace
}  // namespace studio
