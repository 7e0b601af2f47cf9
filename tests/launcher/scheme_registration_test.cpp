#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/LauncherProcess.h"
#include "launcher/SchemeRegistration.h"
#include "platform/platform_temp_dir.h"
#include "support/process/ChildProcess.h"

namespace brivel::launcher {
namespace {

namespace fs = std::filesystem;

TEST(SchemeRegistrationTest, RegisterAndUnregisterKeepOtherAssociations) {
    test::TempDir temp;
    const SchemeFiles files{temp.path() / "data/applications" / kDesktopId, temp.path() / "config/mimeapps.list"};
    temp.write("config/mimeapps.list",
               "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
               "x-scheme-handler/brivel=old.desktop\nx-scheme-handler/https=browser.desktop\n");

    ASSERT_TRUE(registerScheme(files, "/opt/Brivel/BrivelLauncher"));
    EXPECT_EQ(test::readText(files.desktopFile),
              "[Desktop Entry]\nType=Application\nName=Brivel Launcher\nComment=URL:Brivel Protocol\n"
              "Exec=\"/opt/Brivel/BrivelLauncher\" %u\nTerminal=false\nNoDisplay=true\n"
              "MimeType=x-scheme-handler/brivel;\n");
    EXPECT_EQ(test::readText(files.mimeApps),
              "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
              "x-scheme-handler/brivel=brivel-launcher.desktop\nx-scheme-handler/https=browser.desktop\n");
    EXPECT_EQ(registeredCommand(files), "\"/opt/Brivel/BrivelLauncher\" %u");
    ASSERT_TRUE(registerScheme(files, "/opt/Brivel/BrivelLauncher"));  // again: nothing doubles
    EXPECT_EQ(test::readText(files.mimeApps).find("brivel-launcher.desktop"),
              test::readText(files.mimeApps).rfind("brivel-launcher.desktop"));

    ASSERT_TRUE(unregisterScheme(files));
    EXPECT_FALSE(fs::exists(files.desktopFile));
    EXPECT_EQ(test::readText(files.mimeApps), "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
                                       "x-scheme-handler/https=browser.desktop\n");
    EXPECT_EQ(registeredCommand(files), "");
    EXPECT_TRUE(unregisterScheme(files));  // nothing registered is no failure
}

TEST(SchemeRegistrationTest, AMissingListGetsItsGroupAndOddPathsAreQuoted) {
    test::TempDir temp;
    const SchemeFiles files{temp.path() / "apps" / kDesktopId, temp.path() / "cfg/mimeapps.list"};
    ASSERT_TRUE(registerScheme(files, "/home/a b/$x\"y`z\\w%/BrivelLauncher"));
    EXPECT_EQ(test::readText(files.mimeApps), "[Default Applications]\nx-scheme-handler/brivel=brivel-launcher.desktop\n");
    EXPECT_EQ(registeredCommand(files), R"("/home/a b/\\$x\\"y\\`z\\\\w%%/BrivelLauncher" %u)");
    EXPECT_FALSE(registerScheme(files, "/tmp/new\nline/BrivelLauncher"));
    EXPECT_TRUE(equalsIgnoringCase("\"/OPT/x\" %u", "\"/opt/X\" %u"));
}

TEST(SchemeRegistrationTest, TheProgramRegistersUnregistersAndRepoints) {
    test::TempDir temp;
    test::LauncherFolder folder(temp.path());
    folder.environment["DISPLAY"] = "";  // messages go to stderr
    const SchemeFiles files{temp.path() / "data/applications" / kDesktopId, temp.path() / "config/mimeapps.list"};
    const fs::path self = folder.app() / "BrivelLauncher";

    auto result = folder.run({"--register"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.errorOutput, "Brivel Launcher: brivel:// links now open:\n" + self.string() + "\n");
    EXPECT_EQ(registeredCommand(files), commandFor(self));
    EXPECT_NE(test::readText(files.mimeApps).find("x-scheme-handler/brivel=brivel-launcher.desktop"), std::string::npos);

    // An installed copy takes the registration over at the next start, with a log line.
    const fs::path installed = temp.path() / "programs/Brivel/BrivelLauncher";
    temp.write("programs/Brivel/BrivelLauncher", "installed");
    result = folder.run({});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(registeredCommand(files), commandFor(installed));
    EXPECT_NE(folder.log().find("brivel:// links re-pointed from " + commandFor(self) + " to " + commandFor(installed)),
              std::string::npos)
        << folder.log();
    // --register from any copy registers the installed one.
    registerScheme(files, self);
    folder.run({"--register"});
    EXPECT_EQ(registeredCommand(files), commandFor(installed));

    result = folder.run({"--unregister"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.errorOutput, "Brivel Launcher: Removed the brivel:// link registration.\n");
    EXPECT_FALSE(fs::exists(files.desktopFile));
    EXPECT_EQ(test::readText(files.mimeApps).find("brivel"), std::string::npos);
    // Links never registered are not registered by a start.
    folder.run({});
    EXPECT_FALSE(fs::exists(files.desktopFile));
}

}  // namespace
}  // namespace brivel::launcher
