// A script at the memory cap of the host's state: the bindings that build large results end with
// "not enough memory" for the script, and the host and its other scripts go on. Each case runs in a
// child process, so that a crash fails the case instead of ending the test program, and again in a
// host made where LuaJIT's layout is not found.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HostFixture.h"
#include "script/vm/LuaJitLayout.h"
#include "script/vm/VmState.h"

namespace brivel::test {
namespace {

constexpr size_t kCap = size_t{64} << 20;

// What the log says where the layout is not found: "log: " and the line.
const char* const kUnknownLayoutLog =
    "log: LuaJIT's compiler is off in every script state: LuaJIT's internal layout is not the one this build "
    "reads (its checks are set to fail in this process), so compiled code could not be refused an allocation at "
    "the memory cap\n";

class HostMemoryCap : public HostFixture {
protected:
    // Each case runs in a process started afresh: a forked one would hold no deadline watch thread,
    // which the leak checker, finding it in the parent's list, reports at exit.
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        HostFixture::SetUp();
    }

    // Runs `script` in the host capped at kCap (or in a new host, made where the layout is not
    // found), then another script that builds a table of a million numbers; writes the script lines
    // of the log, the records and errors to standard error and exits: 0 when both ran.
    [[noreturn]] void runAndExit(const std::string& script, bool layoutFound) {
        if (!layoutFound) {
            Log::init("", false, false);
            vm::LuaJitLayout::failEveryCheckForTesting();
            vm = makeHost(ContextKind::Server);
        }
        vm::VmState::from(vm->state)->setMemoryLimit(kCap);
        std::string failed = run(script);
        std::string after = run("local t = {} for i = 1, 1e6 do t[i] = i end record('another script', #t)");
        // Where the layout is not found, a block of a binding (or of the protected call around it)
        // may be granted past the cap, and the error come at the next instruction, outside the call.
        bool failedThere = !layoutFound && failed.find("not enough memory") != std::string::npos;
        for (const LogLine& line : logLines) {
            if (line.category == "Script") std::fprintf(stderr, "log: %s\n", line.message.c_str());
        }
        for (const std::string& line : records) std::fprintf(stderr, "%s\n", line.c_str());
        if (!failed.empty()) std::fprintf(stderr, "error: %s\n", failed.c_str());
        if (!after.empty()) std::fprintf(stderr, "error after: %s\n", after.c_str());
        std::fflush(stderr);
        vm.reset();
        std::exit((failed.empty() || failedThere) && after.empty() ? 0 : 1);
    }
};

// Before the case: what it needs (`kept`, and the binding it calls, `method` of `object`, looked up
// here: a lookup allocates, and at the cap it would fail outside the protected call); then memory
// filled to within a few bytes of the cap, deep in a recursion below the deepest point the stack
// reached, so that the case's calls find room on the stack; then the case, which sets `message`.
// After it: the case's message, and the filled memory dropped.
std::string script(const std::string& before, const std::string& atCap, const std::string& after = "record(message)") {
    return "local message, kept, object, method\n" + before + R"(
local hold, rest = {}, nil
local function fill(size)
  local s = string.rep("y", size)
  while true do rest = {rest, s} end
end
local function deeper(n)
  if n > 0 then return deeper(n - 1) + 0 end
  return 0
end
local function atDepth(n)
  if n > 0 then return atDepth(n - 1) + 0 end
  deeper(100)
  pcall(function()
    local s = string.rep("x", 2^20)
    for i = 1, 5000 do hold[i] = s .. i end
  end)
  collectgarbage() pcall(fill, 2^16) collectgarbage() pcall(fill, 2^10) collectgarbage() pcall(fill, 0)
)" + atCap + R"(
  return 0
end
atDepth(300)
hold, rest, kept = nil, nil, nil
)" + after + "\n";
}

struct Case {
    const char* name;
    const char* before;
    const char* atCap;
};

const Case kCases[] = {
    {"GetDescendants",
     "kept = Instance.new('Folder') for i = 1, 20000 do Instance.new('Folder').Parent = kept end "
     "object, method = kept, kept.GetDescendants",
     "message = select(2, pcall(method, object))"},
    {"JSONDecode",
     "kept = '[' .. string.rep('1,', 1e6) .. '1]' object = game:GetService('HttpService') method = object.JSONDecode",
     "message = select(2, pcall(method, object, kept))"},
    {"JSONEncode", "object = game:GetService('HttpService') method = object.JSONEncode",
     "message = select(2, pcall(method, object, hold))"},
    {"Instance.new", "kept = {}",
     "message = select(2, pcall(function() for i = 1, 1e6 do kept[i] = Instance.new('Part') end end))"},
};

TEST_F(HostMemoryCap, BindingsBuildingLargeResultsFailAtTheCapAndTheHostGoesOn) {
    for (const Case& at : kCases) {
        SCOPED_TRACE(at.name);
        EXPECT_EXIT(runAndExit(script(at.before, at.atCap), true), ::testing::ExitedWithCode(0),
                    ::testing::Eq("not enough memory\nanother script 1000000\n"));
        const std::string log = kUnknownLayoutLog;
        EXPECT_EXIT(runAndExit(script(at.before, at.atCap), false), ::testing::ExitedWithCode(0),
                    ::testing::AnyOf(::testing::Eq(log + "not enough memory\nanother script 1000000\n"),
                                     ::testing::StartsWith(log + "another script 1000000\nerror: ")));
    }
}

// A JSON call whose memory outside the state (the decoder's tree and lists, the encoder's document
// and text) would pass the room the cap leaves fails as an allocation at the cap does, though the
// state itself is far from its cap and its result would fit; the state goes on, JSON calls too.
TEST_F(HostMemoryCap, JsonMemoryOutsideTheStateCountsAgainstItsCap) {
    const struct {
        const char* name;
        const char* call;
    } cases[] = {
        {"JSONDecode", "local text = '[' .. string.rep('1,', 3e6) .. '1]' return http:JSONDecode(text)"},
        {"JSONEncode", "local s = string.rep('a', 16e6) return http:JSONEncode({s, s})"},
    };
    for (const auto& at : cases) {
        SCOPED_TRACE(at.name);
        std::string source = std::string("local http = game:GetService('HttpService')\n"
                                         "local ok, result = pcall(function() ") +
                             at.call + " end)\nrecord(ok and type(result) or result)\nresult = nil collectgarbage()\n"
                                       "record(http:JSONEncode(http:JSONDecode('[1,{\"a\":2}]')))";
        EXPECT_EXIT(runAndExit(source, true), ::testing::ExitedWithCode(0),
                    ::testing::Eq("not enough memory\n[1,{\"a\":2}]\nanother script 1000000\n"));
    }
}

// A handler that the host runs for the script (a spawned function, an event's) and that fails at
// the cap: its error is the handler's own, and the call that ran it returns. (The host took the
// handler's error text and trace after the resume with the cap in force: that allocation, refused,
// raised on the finished thread, and the script's protected call caught a stale value of its stack
// or the error passed it.)
// The last column is what the call returns, as recorded.
struct HandlerCase {
    const char* name;
    const char* before;
    const char* atCap;
    const char* returned;
};

const HandlerCase kHandlersAtTheCap[] = {
    {"task.spawn", "object = function(a) n += 1 local _ = {a, a .. n} end",
     "okAtCap, errorAtCap = pcall(task.spawn, object, 'p1')", "true thread"},
    {"Fire", "object = Instance.new('BindableEvent') object.Event:Connect(function(a) n += 1 local _ = {a, a .. n} end)",
     "okAtCap, errorAtCap = pcall(object.Fire, object, 'p1')", "true nil"},
    {"Changed",
     "object = Instance.new('Folder') object.Changed:Connect(function(a) n += 1 local _ = {a, a .. n} end) "
     "method = 'renamed'",
     "okAtCap, errorAtCap = pcall(function() object.Name = method end)", "true nil"},
};

TEST_F(HostMemoryCap, AHandlerFailingAtTheCapFailsAloneAndItsCallerReturns) {
    for (const HandlerCase& at : kHandlersAtTheCap) {
        SCOPED_TRACE(at.name);
        std::string before = std::string("local n, okAtCap, errorAtCap = 0\n") + at.before;
        std::string source = script(before, at.atCap, "record(okAtCap, errorAtCap)");
        EXPECT_EXIT(runAndExit(source, true), ::testing::ExitedWithCode(0),
                    ::testing::EndsWith(std::string(at.returned) + "\nanother script 1000000\n"));
    }
}

}  // namespace
}  // namespace brivel::test
