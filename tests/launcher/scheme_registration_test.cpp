#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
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
              "Exec=/opt/Brivel/BrivelLauncher %u\nTerminal=false\nNoDisplay=true\n"
              "MimeType=x-scheme-handler/brivel;\n");
    EXPECT_EQ(test::readText(files.mimeApps),
              "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
              "x-scheme-handler/brivel=brivel-launcher.desktop\nx-scheme-handler/https=browser.desktop\n");
    EXPECT_EQ(registeredCommand(files), "/opt/Brivel/BrivelLauncher %u");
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

TEST(SchemeRegistrationTest, AMissingListGetsItsGroupAndOnlyOddPathsAreQuoted) {
    test::TempDir temp;
    const SchemeFiles files{temp.path() / "apps" / kDesktopId, temp.path() / "cfg/mimeapps.list"};
    ASSERT_TRUE(registerScheme(files, "/home/a b/$x\"y`z\\w%/BrivelLauncher"));
    EXPECT_EQ(test::readText(files.mimeApps), "[Default Applications]\nx-scheme-handler/brivel=brivel-launcher.desktop\n");
    EXPECT_EQ(registeredCommand(files), R"("/home/a b/\\$x\\"y\\`z\\\\w%%/BrivelLauncher" %u)");
    std::string why;
    EXPECT_FALSE(registerScheme(files, "/tmp/new\nline/BrivelLauncher", &why));
    EXPECT_EQ(why, "the launcher's path is empty or holds a control character");
    EXPECT_TRUE(equalsIgnoringCase("\"/OPT/x\" %u", "\"/opt/X\" %u"));
    // Only the characters the desktop entry rules reserve make a path quoted; "%" is always doubled.
    EXPECT_EQ(commandFor("/opt/Brivel-2.0/x_y+z@w,v=1%/BrivelLauncher"), "/opt/Brivel-2.0/x_y+z@w,v=1%%/BrivelLauncher %u");
    for (const char* odd : {" ", "\t", "'", ">", "<", "~", "|", "&", ";", "*", "?", "#", "(", ")"})
        EXPECT_EQ(commandFor(std::string("/opt/a") + odd + "b"), std::string("\"/opt/a") + odd + "b\" %u") << odd;
}

// Runs `check` with the rights of an ordinary user ("nobody") when the tests run as the superuser,
// who reads any file: in a child process, whose exit code says whether every expectation held.
bool asOrdinaryUser(const std::function<bool()>& check) {
    if (geteuid() != 0) return check();
    const pid_t child = fork();
    if (child == 0) {
        const bool dropped = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
        _exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A list that exists but cannot be read is neither replaced by one holding only the launcher's
// line (losing the user's associations) nor reported as registered.
TEST(SchemeRegistrationTest, AListThatCannotBeReadIsNeverReplaced) {
    // A folder both this user and "nobody" may write in.
    char pattern[] = "/tmp/brivel-unreadable-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    chmod(root.c_str(), 0777);
    const SchemeFiles files{root / "data/applications" / kDesktopId, root / "config/mimeapps.list"};
    const std::string list = "[Default Applications]\ntext/html=browser.desktop\n";

    const bool held = asOrdinaryUser([&] {
        fs::create_directories(files.mimeApps.parent_path());
        std::ofstream(files.mimeApps) << list;
        chmod(files.mimeApps.c_str(), 0);
        std::string why, unregisterWhy;
        const bool registered = registerScheme(files, "/opt/Brivel/BrivelLauncher", &why);
        const bool unregistered = unregisterScheme(files, &unregisterWhy);
        chmod(files.mimeApps.c_str(), 0644);
        const std::string expected = "cannot read " + files.mimeApps.string() + ": Permission denied";
        return !registered && why == expected && !unregistered && unregisterWhy == expected &&
               !fs::exists(files.desktopFile) && test::readText(files.mimeApps) == list;
    });
    EXPECT_TRUE(held);
    EXPECT_EQ(test::readText(files.mimeApps), list);

    // Something other than a file in its place cannot be read either.
    fs::remove(files.mimeApps);
    fs::create_directories(files.mimeApps);
    std::string why;
    EXPECT_FALSE(registerScheme(files, "/opt/Brivel/BrivelLauncher", &why));
    EXPECT_EQ(why, "cannot read " + files.mimeApps.string() + ": Is a directory");
    EXPECT_FALSE(fs::exists(files.desktopFile));
    fs::remove_all(root);
}

TEST(SchemeRegistrationTest, AListThatIsALinkIsWrittenThroughIt) {
    test::TempDir temp;
    const SchemeFiles files{temp.path() / "data/applications" / kDesktopId, temp.path() / "config/mimeapps.list"};
    // A list kept with the user's other settings and linked into place, and one whose file is yet to be made.
    temp.write("dotfiles/mimeapps.list", "[Default Applications]\ntext/html=browser.desktop\n\n[Added Associations]\n"
                                         "image/png=viewer.desktop;\n");
    ASSERT_EQ(chmod((temp.path() / "dotfiles/mimeapps.list").c_str(), 0640), 0);
    fs::create_directories(files.mimeApps.parent_path());
    fs::create_symlink("../dotfiles/mimeapps.list", files.mimeApps);

    ASSERT_TRUE(registerScheme(files, "/opt/Brivel/BrivelLauncher"));
    EXPECT_TRUE(fs::is_symlink(files.mimeApps));
    EXPECT_EQ(test::readText(temp.path() / "dotfiles/mimeapps.list"),
              "[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/brivel=brivel-launcher.desktop\n\n"
              "[Added Associations]\nimage/png=viewer.desktop;\n");
    struct stat info {};
    ASSERT_EQ(stat((temp.path() / "dotfiles/mimeapps.list").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the list keeps its mode";
    ASSERT_TRUE(unregisterScheme(files));
    EXPECT_TRUE(fs::is_symlink(files.mimeApps));
    EXPECT_EQ(test::readText(files.mimeApps), "[Default Applications]\ntext/html=browser.desktop\n\n"
                                              "[Added Associations]\nimage/png=viewer.desktop;\n");

    fs::remove(files.mimeApps);
    fs::create_symlink(temp.path() / "elsewhere/list", files.mimeApps);
    fs::create_directories(temp.path() / "elsewhere");
    ASSERT_TRUE(registerScheme(files, "/opt/Brivel/BrivelLauncher"));
    EXPECT_TRUE(fs::is_symlink(files.mimeApps));
    EXPECT_EQ(test::readText(temp.path() / "elsewhere/list"),
              "[Default Applications]\nx-scheme-handler/brivel=brivel-launcher.desktop\n");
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

    // A list that cannot be read is left alone, and the program says why.
    fs::remove(files.mimeApps);
    fs::create_directories(files.mimeApps);
    result = folder.run({"--register"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errorOutput, "Brivel Launcher: Could not register brivel:// links.\n\n(cannot read " +
                                      files.mimeApps.string() + ": Is a directory)\n");
    EXPECT_FALSE(fs::exists(files.desktopFile));
}

// The links the registration claims really reach the launcher through the desktop's openers:
// xdg-open (in its generic mode, used under window managers it does not know) and gio open.
TEST(SchemeRegistrationTest, OpenersStartTheRegisteredProgramWithTheLink) {
    test::TempDir temp;
    test::LauncherFolder folder(temp.path());
    const SchemeFiles files{temp.path() / "data/applications" / kDesktopId, temp.path() / "config/mimeapps.list"};
    const std::string link = "brivel://42?token=abc";
    struct Opener {
        std::vector<std::string> command;
        fs::path program;  // what the link is registered to: the fake client, which records its arguments
    };
    std::vector<Opener> openers;
    const fs::path plain = folder.app() / "BrivelClient";
    const fs::path spaced = temp.path() / "Program Files/BrivelClient";
    fs::create_directories(spaced.parent_path());
    fs::copy_file(plain, spaced);
    // scripts/install-deps.sh installs both (xdg-utils, libglib2.0-bin).
    ASSERT_NE(test::findProgram("xdg-open"), "");
    ASSERT_NE(test::findProgram("gio"), "");
    // xdg-open's generic mode cannot start a program whose path must be quoted; gio can.
    openers.push_back({{"xdg-open", link}, plain});
    openers.push_back({{"gio", "open", link}, plain});
    openers.push_back({{"gio", "open", link}, spaced});

    for (const Opener& opener : openers) {
        SCOPED_TRACE(opener.command[0] + " " + opener.program.string());
        fs::remove(folder.recordFile());
        ASSERT_TRUE(registerScheme(files, opener.program));
        // A desktop that neither opener recognises, as under a plain window manager.
        std::map<std::string, std::string> environment = folder.environment;
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                 "MATE_DESKTOP_SESSION_ID", "DBUS_SESSION_BUS_ADDRESS", "BROWSER"})
            environment[name] = "";
        environment["DISPLAY"] = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ":99";
        environment["FAKE_CLIENT_EXIT"] = "0";
        environment["XDG_DATA_DIRS"] = (temp.path() / "none").string();
        environment["XDG_CONFIG_DIRS"] = (temp.path() / "none").string();
        const test::ChildProcess child{test::findProgram(opener.command[0]),
                                       {opener.command.begin() + 1, opener.command.end()}, environment,
                                       temp.path() / "opener-out.txt", temp.path() / "opener-err.txt"};
        EXPECT_EQ(child.run({}, std::chrono::seconds(20)), 0) << test::readText(child.errorOutput);
        // The opener may return before the program it started has run, or while it still writes.
        nlohmann::json record;
        for (int i = 0; i < 250; ++i) {
            if (fs::exists(folder.recordFile())) {
                record = nlohmann::json::parse(test::readText(folder.recordFile()), nullptr, false);
                if (record.is_object()) break;
            }
            usleep(20000);
        }
        ASSERT_TRUE(record.is_object()) << test::readText(child.errorOutput);
        EXPECT_EQ(record["argv"], nlohmann::json::array({opener.program.string(), link}));
    }
}

}  // namespace
}  // namespace brivel::launcher
