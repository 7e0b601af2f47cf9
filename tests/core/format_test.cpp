#include "core/Format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace brivel {
namespace {

TEST(Format, ProducesExactlyThePrintfText) {
    const std::string name = "Workspace";
    const std::string longText(5000, 'x');
    const struct {
        std::string got;
        std::string want;
    } cases[] = {
        {format("%s has %lld parts", "model", 42LL), "model has 42 parts"},
        {format("%s:%lld", name, LLONG_MIN), "Workspace:-9223372036854775808"},
        {format("no conversions"), "no conversions"},
        {format("100%%"), "100%"},
        {format("%s.%s", name, "Camera"), "Workspace.Camera"},
        {format("[%s|%s|%s]", "a", "", "c"), "[a||c]"},
        {format("%d", -7), "-7"},
        {format("%05d|%-4d|%x", 42, 1, 255), "00042|1   |ff"},
        {format("%.3f %g", 1.0 / 3.0, 2.5), "0.333 2.5"},
        {format("%zu %c", sizeof(int), 'q'), "4 q"},
        {format("%.*s", 3, "abcdef"), "abc"},
        {format("<%s>", longText), "<" + longText + ">"},
        // A NUL written by %c is part of the measured text.
        {format("a%cb", 0), std::string("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(Format, EmptyResults) {
    EXPECT_EQ(format(""), "");
    EXPECT_EQ(format("%s", ""), "");
    EXPECT_EQ(format("%s%s", std::string(), ""), "");
    // A wide character the C locale cannot encode is an encoding error: empty text.
    EXPECT_EQ(format("before %lc after", 0xD800u), "");
}

TEST(Format, UserTextIsNeverInterpretedAsAFormat) {
    const std::string hostile = "%s%s%n%d";
    EXPECT_EQ(format("%s", hostile), hostile);
}

// Compiles a snippet that calls format(); returns the compiler's diagnostics, or "" when it
// accepted the snippet.
std::string compileErrors(const std::filesystem::path& dir, const std::string& body) {
    const std::filesystem::path source = dir / "snippet.cpp";
    {
        std::ofstream out(source);
        out << "#include \"core/Format.h\"\n#include <string>\n#include <string_view>\nvoid f(std::string s, long long n, int i,"
               " const char* p) {\n    (void)s; (void)n; (void)i; (void)p;\n    "
            << body << ";\n}\n";
    }
    const std::string include = std::string("-I") + BRIVEL_SOURCE_DIR + "/engine";
    const std::string sourceText = source.string();
    const std::string logText = (dir / "compile.log").string();
    std::vector<std::string> args = {"c++", "-std=c++20", "-fsyntax-only", include, sourceText};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, logText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "c++", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        ADD_FAILURE() << "could not run c++";
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return "";
    std::ifstream log(logText);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return text.empty() ? "compiler failed without a message" : text;
}

TEST(Format, MismatchedArgumentsDoNotCompile) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("format_check_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Each refused call must fail for the reason given, not for some unrelated error.
    const struct {
        const char* call;
        const char* reason; // empty: accepted
    } cases[] = {
        {"brivel::format(\"%s %lld %d %s %p\", s, n, i, p, &i)", ""},
        {"brivel::format(\"%d\", s)", "format_argument_does_not_match_its_conversion"},
        {"brivel::format(\"%d\", n)", "format_argument_does_not_match_its_conversion"},
        {"brivel::format(\"%lld\", i)", "format_argument_does_not_match_its_conversion"},
        {"brivel::format(\"%s %s\", p)", "format_has_more_conversions_than_arguments"},
        {"brivel::format(\"%s\", p, i)", "format_has_fewer_conversions_than_arguments"},
        {"brivel::format(\"%n\", &i)", "format_conversion_is_not_supported"},
        {"brivel::format(\"50%\")", "format_conversion_is_incomplete"},
        {"brivel::format(\"%s\", std::string_view(s))", "format_argument_does_not_match_its_conversion"},
        {"brivel::format(p)", "constant expression"}, // run-time text as the format
    };
    for (const auto& c : cases) {
        const std::string errors = compileErrors(dir, c.call);
        if (*c.reason == '\0')
            EXPECT_EQ(errors, "") << c.call;
        else
            EXPECT_NE(errors.find(c.reason), std::string::npos) << c.call << "\n" << errors;
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace brivel
