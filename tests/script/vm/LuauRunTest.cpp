// luau_run as a process: exit codes, output streams, --check.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class LuauRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("luau_run_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string write(const std::string& name, const std::string& text) {
        fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    static std::string slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    Outcome run(const std::string& arguments) {
        fs::path out = folder / "stdout", err = folder / "stderr";
        std::string command = std::string(LUAU_RUN_PATH) + " " + arguments + " >" + out.string() + " 2>" + err.string();
        int status = std::system(command.c_str());
        Outcome outcome;
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = slurp(out);
        outcome.err = slurp(err);
        return outcome;
    }

    fs::path folder;
};

TEST_F(LuauRunTest, ExitCodesAndStreams) {
    std::string ok = write("ok.luau", "print('one', 1 + 1)\nprint(typeof(table.find))\n");
    std::string failing = write("fail.luau", "local function f()\n  error('broken')\nend\nf()\n");
    std::string broken = write("syntax.luau", "print('never')\nlocal = 1\n");

    Outcome success = run(ok + " " + ok);
    EXPECT_EQ(success.exitCode, 0);
    EXPECT_EQ(success.out, "one\t2\nfunction\none\t2\nfunction\n");
    EXPECT_EQ(success.err, "");

    Outcome error = run(ok + " " + failing);
    EXPECT_EQ(error.exitCode, 1);
    EXPECT_EQ(error.out, "one\t2\nfunction\n");
    EXPECT_EQ(error.err, failing + ":2: broken\nStack Begin\n" + failing + ":2 function f\n" + failing + ":4\nStack End\n");

    Outcome syntax = run(broken);
    EXPECT_EQ(syntax.exitCode, 2);
    EXPECT_EQ(syntax.out, "");
    EXPECT_EQ(syntax.err.rfind(broken + ":2:", 0), 0u) << syntax.err;
}

// A script that fills memory to the state's default cap and then grows a table in a loop LuaJIT
// compiles ends normally, the refused growth caught as "not enough memory".
TEST_F(LuauRunTest, ATableGrownInACompiledLoopAtTheDefaultCapFailsAndTheScriptEnds) {
    std::string script = write("cap.luau",
                               "local hold = {}\n"
                               "pcall(function()\n"
                               "  local s = string.rep(\"x\", 2^20)\n"
                               "  for i = 1, 5000 do hold[i] = s .. i end   -- stops at the cap with \"not enough memory\"\n"
                               "end)\n"
                               "print(\"filled\")\n"
                               "print(pcall(function() local t = {} for i = 1, 1e6 do t[i] = i end end))\n"
                               "print(\"survived\")\n");
    Outcome outcome = run(script);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "filled\nfalse\tnot enough memory\nsurvived\n");
    EXPECT_EQ(outcome.err, "");
}

TEST_F(LuauRunTest, CheckOnlyLoads) {
    std::string failing = write("fail.luau", "print('ran') error('x')\n");
    std::string broken = write("syntax.luau", "if then\n");
    Outcome checked = run("--check " + failing);
    EXPECT_EQ(checked.exitCode, 0);
    EXPECT_EQ(checked.out, "");
    EXPECT_EQ(run("--check " + broken).exitCode, 2);
    EXPECT_EQ(run(folder.string() + "/missing.luau").exitCode, 2);
}

TEST_F(LuauRunTest, LoadstringCompilesLuauIntoTheSandbox) {
    std::string script = write("load.luau",
                               "#!/usr/bin/env luau_run\n"
                               "local add = loadstring('local a, b = ... return a + b')\n"
                               "print(add(2, 3))\n"
                               "seen = 'script global'\n"
                               "print(loadstring('return seen, typeof(io), 7 // 2', 'chunk')())\n"
                               "print(loadstring('x = = 1'))\n"
                               "print(loadstring('\\27LuaJ'))\n"
                               "print(pcall(loadstring('error(\"inside\")', 'named')))\n");
    Outcome outcome = run(script);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "5\nscript global\tnil\t3\n"
              "nil\t[string \"x = = 1\"]:1: Expected identifier when parsing expression, got '='\n"
              "nil\tloadstring accepts only source text\n"
              "false\t[string \"named\"]:1: inside\n");
}

// Chunk names appear as the language writes them: "=" and "@" names as they are, other names and the
// text itself as [string "..."] cut at the first line break; names too long keep their start ("="),
// their end after "..." ("@"), or their first 241 bytes.
TEST_F(LuauRunTest, LoadstringChunkNamesReadAsTheLanguageWritesThem) {
    const std::string as(254, 'a'), bs(100, 'b'), cs(300, 'c'), es(255, 'e');
    const struct {
        const char* arguments;
        std::string name;
    } cases[] = {
        {"'=short'", "short"},
        {"'@short'", "short"},
        {"'short'", "[string \"short\"]"},
        {"", "[string \"error('x')\"]"},
        {"'two\\nlines'", "[string \"two...\"]"},
        {"'=' .. string.rep('a', 254) .. 'bc'", as + "b"},
        {"'@' .. string.rep('a', 200) .. string.rep('b', 100)", "..." + std::string(152, 'a') + bs},
        {"'@' .. string.rep('e', 255)", es},
        {"string.rep('c', 300)", "[string \"" + cs.substr(0, 241) + "...\"]"},
        {"string.rep('c', 241)", "[string \"" + cs.substr(0, 241) + "\"]"},
    };
    std::string script;
    std::string expected;
    for (const auto& c : cases) {
        script += std::string("do local f = loadstring(\"error('x')\"") + (*c.arguments != '\0' ? ", " : "") +
                  c.arguments + ") print(pcall(f)) end\n";
        expected += "false\t" + c.name + ":1: x\n";
    }
    script += "print(loadstring('x = = 1', '=short'))\n";
    expected += "nil\tshort:1: Expected identifier when parsing expression, got '='\n";
    Outcome outcome = run(write("names.luau", script));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, expected);
}

// LuaJIT cuts long chunk names in its messages; luau_run names the file as given, and a script's
// own environment starts empty (getfenv of a library function is that environment).
TEST_F(LuauRunTest, LongFileNamesAreWrittenWhole) {
    std::string script = write("a_script_with_a_rather_long_name_so_that_the_path_is_cut.luau",
                               "print(pcall(function() local t = nil return t.x end))\n"
                               "print(next(getfenv(print)))\n"
                               "local u = nil\n"
                               "return u.y\n");
    ASSERT_GT(script.size(), 60u);
    Outcome outcome = run(script);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "false\t" + script + ":1: attempt to index local 't' (a nil value)\nnil\n");
    EXPECT_EQ(outcome.err,
              script + ":4: attempt to index local 'u' (a nil value)\nStack Begin\n" + script + ":4\nStack End\n");
}

TEST_F(LuauRunTest, DeadlineStopsARunawayScriptOnlyWhenAsked) {
    std::string script = write("loop.luau", "local n = 0\nwhile true do n += 1 end\n");
    Outcome stopped = run("--deadline 0.2 " + script);
    EXPECT_EQ(stopped.exitCode, 1);
    EXPECT_EQ(stopped.err.rfind(script + ":2: Script timeout: exhausted allowed execution time\n", 0), 0u) << stopped.err;
    std::string finite = write("finite.luau", "local n = 0\nfor i = 1, 1e6 do n += 1 end\nprint(n)\n");
    Outcome finished = run(finite);
    EXPECT_EQ(finished.exitCode, 0);
    EXPECT_EQ(finished.out, "1000000\n");
    EXPECT_EQ(run("--deadline x " + finite).exitCode, 2);
}

}  // namespace
