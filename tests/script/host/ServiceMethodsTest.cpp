// The script methods of the input, run, sound, tween, debris and text-focus services.

#include <gmock/gmock.h>

#include <cmath>
#include <map>

#include "../../render/WavTestFile.h"
#include "HostFixture.h"
#include "classes/Debris.h"
#include "classes/GuiBase.h"
#include "classes/GuiText.h"
#include "classes/InputObject.h"
#include "classes/RunService.h"
#include "classes/Sound.h"
#include "classes/Tween.h"
#include "classes/TweenService.h"
#include "classes/UserInputService.h"
#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "platform/AssetStore.h"
#include "render/AudioEngine.h"

namespace brivel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ServiceMethodsTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        client = makeHost(ContextKind::Client);
        input = game->userInputService<UserInputService>();
        runService = game->runService<RunService>();
        ASSERT_NE(input, nullptr);
        ASSERT_NE(runService, nullptr);
    }

    template <class T>
    std::shared_ptr<T> add(const std::string& className, const std::string& name,
                           const std::shared_ptr<Instance>& parent = nullptr) {
        auto instance = std::dynamic_pointer_cast<T>(ClassRegistry::create(className));
        instance->setName(name);
        instance->setParent(parent ? parent : game->findService("Workspace"));
        return instance;
    }

    std::unique_ptr<LuaVM> client;
    UserInputService* input = nullptr;
    RunService* runService = nullptr;
};

// --- UserInputService ---

TEST_F(ServiceMethodsTest, IsKeyDownTakesAnItemANumberOrATruncatedNumber) {
    input->injectKey(119, true);  // W
    EXPECT_EQ(run("local uis = game:GetService('UserInputService')\n"
                             "record(uis:IsKeyDown(Enum.KeyCode.W), uis:IsKeyDown(119), uis:IsKeyDown(119.9))\n"
                             "record(uis:IsKeyDown(Enum.KeyCode.S), uis:IsKeyDown(115), uis:IsKeyDown(-1e300))", client.get()),
              "");
    EXPECT_THAT(records, ElementsAre("true true true", "false false false"));
    input->injectKey(119, false);
    records.clear();
    EXPECT_EQ(run("record(game:GetService('UserInputService'):IsKeyDown(Enum.KeyCode.W))", client.get()), "");
    EXPECT_THAT(records, ElementsAre("false"));
    EXPECT_THAT(failure("game:GetService('UserInputService'):IsKeyDown('W')", client.get()), HasSubstr("number expected"));
    EXPECT_EQ(failure("game:GetService('UserInputService').IsKeyDown(workspace, 1)", client.get()),
              "Expected ':' not '.' calling member function (self is not a UserInputService)");
}

TEST_F(ServiceMethodsTest, MouseButtonsLocationAndDelta) {
    input->injectMouseButton(1, true);
    input->injectMouseMove({30, 40}, {3, -4});
    input->injectMouseMove({35, 42}, {5, 2});
    EXPECT_EQ(run("local uis = game:GetService('UserInputService')\n"
                             "record(uis:IsMouseButtonPressed(Enum.UserInputType.MouseButton2),\n"
                             "       uis:IsMouseButtonPressed(1), uis:IsMouseButtonPressed(0),\n"
                             "       uis:IsMouseButtonPressed(Enum.UserInputType.Keyboard))\n"
                             "local at, moved = uis:GetMouseLocation(), uis:GetMouseDelta()\n"
                             "record(typeof(at), at.X, at.Y, moved.X, moved.Y)\n"
                             "moved = uis:GetMouseDelta()\n"
                             "record(moved.X, moved.Y)\n"
                             "uis.MouseBehavior = Enum.MouseBehavior.LockCenter\n"
                             "record(uis.MouseBehavior.Name)", client.get()),
              "");
    EXPECT_THAT(records, ElementsAre("true true false false", "Vector2 35 42 8 -2", "8 -2", "LockCenter"));
    EXPECT_EQ(input->mouseBehavior, MouseBehavior::LockCenter);
}

TEST_F(ServiceMethodsTest, GetKeysPressedMakesNewObjectsInKeyOrder) {
    EXPECT_EQ(run("record(#game:GetService('UserInputService'):GetKeysPressed())", client.get()), "");
    input->injectKey(119, true);
    input->injectKey(97, true);
    EXPECT_EQ(run("local uis = game:GetService('UserInputService')\n"
                             "local keys, again = uis:GetKeysPressed(), uis:GetKeysPressed()\n"
                             "for i, key in keys do\n"
                             "  record(i, key.ClassName, key.KeyCode.Name, key.UserInputType.Name,\n"
                             "         key.UserInputState.Name, key.Parent == nil)\n"
                             "end\n"
                             "record(#again, keys[1] ~= again[1], keys[2] ~= again[2])", client.get()),
              "");
    EXPECT_THAT(records, ElementsAre("0", "1 InputObject A Keyboard Begin true", "2 InputObject W Keyboard Begin true",
                                     "2 true true"));
}

TEST_F(ServiceMethodsTest, InputBeganAndEndedReachScriptHandlers) {
    EXPECT_EQ(run("local uis = game:GetService('UserInputService')\n"
                             "uis.InputBegan:Connect(function(i, processed)\n"
                             "  record('began', i.KeyCode.Name, i.UserInputType.Name, i.UserInputState.Name, processed,\n"
                             "         uis:IsKeyDown(i.KeyCode))\n"
                             "end)\n"
                             "uis.InputEnded:Connect(function(i)\n"
                             "  record('ended', i.KeyCode.Name, i.UserInputState.Name, uis:IsKeyDown(i.KeyCode))\n"
                             "end)\n"
                             "uis.InputChanged:Connect(function(i)\n"
                             "  record('changed', i.UserInputType.Name, i.Delta.X, i.Delta.Y)\n"
                             "end)", client.get()),
              "");
    input->injectKey(32, true);  // Space
    input->injectMouseMove({10, 10}, {2, 3});
    input->injectKey(32, false);
    EXPECT_THAT(records, ElementsAre("began Space Keyboard Begin false true", "changed MouseMovement 2 3",
                                     "ended Space End false"));
}

// --- RunService ---

TEST_F(ServiceMethodsTest, ContextAnswers) {
    const char* code = "local rs = game:GetService('RunService')\n"
                       "record(rs:IsClient(), rs:IsServer(), rs:IsStudio(), rs:IsRunning(), rs.IsClient(nil))";
    EXPECT_EQ(run(code, client.get()), "");
    EXPECT_EQ(run(code), "");
    EXPECT_THAT(records, ElementsAre("true false false true true", "false true false true false"));
}

TEST_F(ServiceMethodsTest, RenderBindingsRunByPriorityThenBindingOrder) {
    EXPECT_EQ(run("local rs = game:GetService('RunService')\n"
                             "rs:BindToRenderStep('late', 200, function(dt) record('late', dt) end)\n"
                             "rs:BindToRenderStep('a', 100.7, function() record('a') end)\n"
                             "rs:BindToRenderStep('b', 100, function() record('b') end)\n"
                             "rs:BindToRenderStep('zero', -0.5, function() record('zero') end)\n"
                             "rs:BindToRenderStep('broken', 50, function() error('boom') end)", client.get()),
              "");
    ASSERT_EQ(runService->renderBindings.size(), 5u);
    EXPECT_EQ(runService->renderBindings[0].priority, 0);
    runService->runRenderBindings(0.25);
    EXPECT_THAT(records, ElementsAre("zero", "a", "b", "late 0.25"));
    EXPECT_EQ(errorLines().size(), 1u);  // the failing binding does not stop the others

    records.clear();
    EXPECT_EQ(run("local rs = game:GetService('RunService')\n"
                             "rs:UnbindFromRenderStep('a')\n"
                             "rs:UnbindFromRenderStep('broken')\n"
                             "rs:UnbindFromRenderStep('unknown')", client.get()),
              "");
    runService->runRenderBindings(0.5);
    EXPECT_THAT(records, ElementsAre("zero", "b", "late 0.5"));
    EXPECT_EQ(runService->renderBindings.size(), 3u);

    EXPECT_EQ(failure("game:GetService('RunService'):BindToRenderStep('s', 1, function() end)"),
              "BindToRenderStep can only be called from the client");
    EXPECT_THAT(failure("game:GetService('RunService'):BindToRenderStep('s', 1, 5)", client.get()),
                HasSubstr("function expected"));
    EXPECT_EQ(run("game:GetService('RunService'):UnbindFromRenderStep('zero')"), "");
    EXPECT_EQ(runService->renderBindings.size(), 2u);
}

TEST_F(ServiceMethodsTest, RenderBindingsEndWithTheirScriptAndHost) {
    auto script = startScript(*client, "Binder",
                              "game:GetService('RunService'):BindToRenderStep('mine', 1, function() record('mine') end)");
    EXPECT_EQ(run("game:GetService('RunService'):BindToRenderStep('other', 2, function() record('other') end)", client.get()),
              "");
    runService->runRenderBindings(0.1);
    EXPECT_THAT(records, ElementsAre("mine", "other"));

    records.clear();
    client->stopScript(script.get());
    runService->runRenderBindings(0.1);
    runService->runRenderBindings(0.1);
    EXPECT_THAT(records, ElementsAre("other", "other"));
    ASSERT_EQ(runService->renderBindings.size(), 1u);
    EXPECT_EQ(runService->renderBindings[0].name, "other");

    // A binding outlives its host harmlessly.
    records.clear();
    client.reset();
    runService->runRenderBindings(0.1);
    EXPECT_TRUE(records.empty());
}

// --- Tweens ---

TEST_F(ServiceMethodsTest, TweenServiceCreateTakesStringKeyedGoalsAndDoesNotStart) {
    auto part = add<Part>("Part", "P");
    EXPECT_EQ(run("local ts = game:GetService('TweenService')\n"
                         "local t = ts:Create(workspace.P, TweenInfo.new(1, Enum.EasingStyle.Linear), {Transparency = 1, [1] = 5})\n"
                         "record(t.ClassName, t.PlaybackState.Name)\n"
                         "_G.tween = t\n"
                         "t.Completed:Connect(function(state) record('completed', state.Name) end)\n"
                         "t:Play()\n"
                         "record(t.PlaybackState.Name)"),
              "");
    EXPECT_THAT(records, ElementsAre("Tween Begin", "Playing"));
    TweenService* service = game->tweenService<TweenService>();
    ASSERT_EQ(service->activeTweens.size(), 1u);
    ASSERT_EQ(service->activeTweens[0]->goals.size(), 1u);
    EXPECT_EQ(service->activeTweens[0]->goals[0].property, "Transparency");
    service->step(0.5);
    EXPECT_NEAR(part->Transparency, 0.5, 1e-9);

    records.clear();
    EXPECT_EQ(run("_G.tween:Pause() record(_G.tween.PlaybackState.Name)"), "");
    service->step(0.25);
    EXPECT_NEAR(part->Transparency, 0.5, 1e-9);
    EXPECT_EQ(run("_G.tween:Play() _G.tween:Cancel()"), "");
    EXPECT_THAT(records, ElementsAre("Paused", "completed Cancelled"));

    EXPECT_EQ(failure("game:GetService('TweenService'):Create(workspace.P, 1, {})"),
              "invalid argument #3 to 'Create' (TweenInfo expected, got number)");
    EXPECT_EQ(failure("game:GetService('TweenService'):Create(workspace.P, TweenInfo.new(), {Bogus = 1})"),
              "No property named 'Bogus' for object 'P'");
    EXPECT_THAT(failure("game:GetService('TweenService'):Create(5, TweenInfo.new(), {})"),
                HasSubstr("Instance expected"));
    EXPECT_EQ(failure("game:GetService('TweenService').Create(workspace, workspace.P, TweenInfo.new(), {})"),
              "Expected ':' not '.' calling member function (self is not a TweenService)");
}

TEST_F(ServiceMethodsTest, TweenGoalsThatAreNotFiniteAreRefusedAtCreate) {
    auto part = add<Part>("Part", "P");
    add<Frame>("Frame", "F");
    add<Instance>("PointLight", "L", part);
    const struct {
        const char* goal;
        const char* property;
        const char* object;
    } cases[] = {
        {"{Transparency = math.huge}", "Transparency", "P"},
        {"{Transparency = 0, Reflectance = 0/0}", "Reflectance", "P"},
        {"{Position = Vector3.new(0, -math.huge, 0)}", "Position", "P"},
        {"{Size = Vector3.new(0/0, 1, 1)}", "Size", "P"},
        {"{CFrame = CFrame.new(0, 0, math.huge)}", "CFrame", "P"},
        {"{CFrame = CFrame.fromEulerAnglesXYZ(0/0, 0, 0)}", "CFrame", "P"},
        {"{Color = Color3.new(0, 0/0, 0)}", "Color", "P"},
        {"{Range = -math.huge}", "Range", "L"},
        {"{Position = UDim2.new(0, math.huge, 0, 0)}", "Position", "F"},
        {"{Size = UDim2.new(0, 0, 0/0, 0)}", "Size", "F"},
        {"{AnchorPoint = Vector2.new(math.huge, 0)}", "AnchorPoint", "F"},
    };
    for (const auto& c : cases) {
        const std::string target = std::string(c.object) == "L" ? "workspace.P.L" : std::string("workspace.") + c.object;
        SCOPED_TRACE(c.goal);
        EXPECT_EQ(failure("game:GetService('TweenService'):Create(" + target + ", TweenInfo.new(1), " + c.goal + ")"),
                  std::string("Tween goal for property '") + c.property + "' of object '" + c.object + "' must be finite");
    }
    // A GUI object's own tweens make the same check.
    EXPECT_EQ(failure("workspace.F:TweenPosition(UDim2.new(0/0, 0, 0, 0))", client.get()),
              "Tween goal for property 'Position' of object 'F' must be finite");
    EXPECT_TRUE(game->tweenService<TweenService>()->activeTweens.empty());
    EXPECT_EQ(part->Transparency, 0);

    // Large finite goals still make a tween.
    records.clear();
    EXPECT_EQ(run("local t = game:GetService('TweenService'):Create(workspace.P, TweenInfo.new(1),\n"
                  "    {Transparency = 1e300, Position = Vector3.new(0, 1e30, 0)})\n"
                  "record(t.PlaybackState.Name)"),
              "");
    EXPECT_THAT(records, ElementsAre("Begin"));
}

TEST_F(ServiceMethodsTest, GuiTweensKeepOneRunningTweenPerObject) {
    auto frame = add<Frame>("Frame", "F");
    TweenService* service = game->tweenService<TweenService>();
    EXPECT_EQ(run("local f = workspace.F\n"
                             "record(f:TweenSize(UDim2.new(0, 100, 0, 50)))\n"
                             "record(f:TweenSize(UDim2.new(0, 10, 0, 10)))", client.get()),
              "");
    EXPECT_THAT(records, ElementsAre("true", "false"));
    ASSERT_EQ(service->activeTweens.size(), 1u);
    std::shared_ptr<Tween> first = service->activeTweens[0];
    EXPECT_EQ(first->info.EasingDirection, 1);
    EXPECT_EQ(first->info.EasingStyle, 3);
    EXPECT_EQ(first->info.Time, 1);

    records.clear();
    EXPECT_EQ(run("record(workspace.F:TweenSizeAndPosition(UDim2.new(0, 10, 0, 10), UDim2.new(0.5, 0, 0, 0),\n"
                             "       'In', Enum.EasingStyle.Linear, 0.5, true))", client.get()),
              "");
    EXPECT_THAT(records, ElementsAre("true"));
    EXPECT_EQ(first->PlaybackState, static_cast<int32_t>(PlaybackState::Cancelled));
    std::shared_ptr<Tween> second = service->activeTweens.back();
    ASSERT_NE(second, first);
    ASSERT_EQ(second->goals.size(), 2u);
    EXPECT_EQ(second->goals[0].property, "Size");
    EXPECT_EQ(second->goals[1].property, "Position");
    EXPECT_EQ(second->info.EasingDirection, 0);
    EXPECT_EQ(second->info.EasingStyle, 0);
    EXPECT_EQ(second->info.Time, 0.5);
    service->step(0.5);
    EXPECT_EQ(frame->Size, (UDim2{{0, 10}, {0, 10}}));
    EXPECT_EQ(frame->Position, (UDim2{{0.5, 0}, {0, 0}}));

    // Finished, the last tween no longer blocks; the direction forms all read as In.
    records.clear();
    EXPECT_EQ(run("local f = workspace.F\n"
                             "record(f:TweenPosition(UDim2.new(), 'In', nil, 0.1))\n"
                             "record(f:TweenPosition(UDim2.new(), Enum.EasingDirection.In, nil, 0.1, true))\n"
                             "record(f:TweenPosition(UDim2.new(), 0, nil, 0.1, true))", client.get()),
              "");
    EXPECT_THAT(records, ElementsAre("true", "true", "true"));
    EXPECT_EQ(service->activeTweens.back()->info.EasingDirection, 0);
}

TEST_F(ServiceMethodsTest, GuiTweenArgumentErrors) {
    add<Frame>("Frame", "F");
    EXPECT_EQ(failure("workspace.F:TweenPosition(UDim2.new(), Enum.EasingStyle.Linear)", client.get()),
              "argument 3: Enum.EasingDirection expected");
    EXPECT_EQ(failure("workspace.F:TweenSizeAndPosition(UDim2.new(), UDim2.new(), nil, 'Sideways')", client.get()),
              "argument 5: Enum.EasingStyle expected");
    EXPECT_EQ(failure("workspace.F:TweenSize(UDim2.new(), 7)", client.get()), "argument 3: Enum.EasingDirection expected");
    EXPECT_EQ(failure("workspace.F:TweenPosition(UDim2.new(), 'In', 'Quad', 1, false, function() end)", client.get()),
              "The callback argument of TweenPosition/TweenSize is not supported in Brivel; use "
              "TweenService:Create(...) and its Completed event instead");
    EXPECT_EQ(failure("workspace.F:TweenSize(Vector2.new())", client.get()),
              "invalid argument #2 to 'TweenSize' (UDim2 expected, got Vector2)");
    EXPECT_EQ(failure("workspace.F.TweenSize(workspace, UDim2.new())", client.get()),
              "Expected ':' not '.' calling member function (self is not a GuiObject)");
    EXPECT_TRUE(game->tweenService<TweenService>()->activeTweens.empty());
}

TEST_F(ServiceMethodsTest, GuiTweenWithoutTweenServiceFails) {
    add<Frame>("Frame", "F");
    game->findService("TweenService")->destroy();
    EXPECT_EQ(failure("workspace.F:TweenSize(UDim2.new())", client.get()), "TweenService is unavailable");
}

// --- Debris ---

TEST_F(ServiceMethodsTest, DebrisAddItemDestroysOnTheGameClock) {
    auto soon = add<Part>("Part", "Soon");
    auto later = add<Part>("Part", "Later");
    game->gameTime = 100;
    EXPECT_EQ(run("local debris = game:GetService('Debris')\n"
                         "debris:AddItem(workspace.Soon, -5)\n"
                         "debris:addItem(workspace.Later)"),
              "");
    Debris* debris = game->debris<Debris>();
    debris->step(100);
    EXPECT_TRUE(soon->isDestroyed());
    EXPECT_FALSE(later->isDestroyed());
    debris->step(109.9);
    EXPECT_FALSE(later->isDestroyed());
    debris->step(110);
    EXPECT_TRUE(later->isDestroyed());
    EXPECT_THAT(failure("game:GetService('Debris'):AddItem('x')"), HasSubstr("Instance expected"));
}

// --- Text focus ---

TEST_F(ServiceMethodsTest, TextFocusFromLocalScripts) {
    auto gui = add<ScreenGui>("ScreenGui", "Gui");
    auto first = add<TextBox>("TextBox", "First", gui);
    auto second = add<TextBox>("TextBox", "Second", gui);
    first->Text = "typed";
    EXPECT_EQ(run("local a, b = workspace.Gui.First, workspace.Gui.Second\n"
                             "a.Focused:Connect(function() record('focused a') end)\n"
                             "a.FocusLost:Connect(function(enter, cause) record('lost a', enter, cause) end)\n"
                             "b.FocusLost:Connect(function(enter, cause) record('lost b', enter, cause) end)\n"
                             "a:CaptureFocus()\n"
                             "record(a:IsFocused(), b:IsFocused(), a.Text)\n"
                             "b:CaptureFocus()\n"
                             "record(a:IsFocused(), b:IsFocused())\n"
                             "b:ReleaseFocus(true)\n"
                             "record(b:IsFocused())", client.get()),
              "");
    EXPECT_THAT(records, ElementsAre("focused a", "true false ", "lost a false nil", "false true", "lost b true nil",
                                     "false"));

    EXPECT_EQ(run("workspace.Gui.First:CaptureFocus()", client.get()), "");
    records.clear();
    EXPECT_EQ(run("record(workspace.Gui.First:IsFocused(), workspace.Gui.Second:IsFocused())"), "");
    EXPECT_THAT(records, ElementsAre("true false"));
    EXPECT_EQ(failure("workspace.Gui.First:CaptureFocus()"), "CaptureFocus can only be called from a LocalScript");
    EXPECT_EQ(failure("workspace.Gui.First:ReleaseFocus()"), "ReleaseFocus can only be called from a LocalScript");

    auto loose = std::dynamic_pointer_cast<TextBox>(ClassRegistry::create("TextBox"));
    lua_State* L = client->state;
    LuaVM::pushInstance(L, loose);
    lua_setglobal(L, "looseBox");
    EXPECT_EQ(failure("looseBox:CaptureFocus()", client.get()), "CaptureFocus: the TextBox is not in the game");
}

// --- Sound ---

class SoundMethodsTest : public ServiceMethodsTest {
protected:
    static constexpr int kRate = 48000;

    void SetUp() override {
        ServiceMethodsTest::SetUp();
        files = std::make_shared<std::map<std::string, std::string>>();
        (*files)["tone.wav"] = testing::toneFile(kRate, 2.0);
        store.packageFiles = files;
        ASSERT_TRUE(audio.init(&store, true));
        game->audioEngine = &audio;
        game->assetStore = &store;
        sound = add<Sound>("Sound", "Tone");
        sound->SoundId = "bvasset://tone.wav";
    }

    void TearDown() override {
        game->audioEngine = nullptr;
        ServiceMethodsTest::TearDown();
    }

    // Root mean square of the left channel over `seconds` of the mix.
    double loudness(double seconds) {
        audio.update(CFrame{});
        std::vector<float> out(static_cast<size_t>(seconds * kRate) * 2);
        EXPECT_EQ(audio.readMixed(out.data(), out.size() / 2), out.size() / 2);
        double sum = 0;
        for (size_t i = 0; i < out.size(); i += 2) sum += out[i] * out[i];
        return std::sqrt(sum / static_cast<double>(out.size() / 2));
    }

    std::shared_ptr<std::map<std::string, std::string>> files;
    AssetStore store;
    AudioEngine audio;
    std::shared_ptr<Sound> sound;
};

TEST_F(SoundMethodsTest, ScriptPlaysArePausedResumedAndStoppedOnTheLoopbackMix) {
    EXPECT_EQ(run("local s = workspace.Tone\n"
                             "s.Played:Connect(function(id) record('played', id) end)\n"
                             "s.Stopped:Connect(function() record('stopped') end)\n"
                             "s:Play()\n"
                             "record(s.IsPlaying)", client.get()),
              "");
    const double heard = 0.4 / std::sqrt(2.0);  // amplitude 0.8 at volume 0.5
    EXPECT_NEAR(loudness(0.1), heard, 0.03);
    EXPECT_EQ(run("workspace.Tone:Pause() record(workspace.Tone.IsPaused)", client.get()), "");
    EXPECT_LT(loudness(0.1), 0.01);
    EXPECT_EQ(run("workspace.Tone:Resume()", client.get()), "");
    EXPECT_NEAR(loudness(0.1), heard, 0.03);
    EXPECT_EQ(run("workspace.Tone:Stop() record(workspace.Tone.IsPlaying)", client.get()), "");
    EXPECT_LT(loudness(0.1), 0.01);
    EXPECT_THAT(records, ElementsAre("played bvasset://tone.wav", "true", "true", "stopped", "false"));

    EXPECT_EQ(run("game:GetService('SoundService'):PlayLocalSound(workspace.Tone)", client.get()), "");
    EXPECT_NEAR(loudness(0.1), heard, 0.03);
    EXPECT_EQ(failure("game:GetService('SoundService'):PlayLocalSound(workspace)", client.get()),
              "invalid argument #2 to 'PlayLocalSound' (Sound expected, got Instance)");
    EXPECT_EQ(failure("workspace.Tone.Play(workspace)", client.get()),
              "Expected ':' not '.' calling member function (self is not a Sound)");
}

}  // namespace
}  // namespace brivel::test
