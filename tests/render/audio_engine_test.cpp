// Sound playback heard through the headless mixer: samples read back from the loopback device.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "WavTestFile.h"
#include "classes/Sound.h"
#include "core/BasePart.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "platform/AssetStore.h"
#include "render/AudioEngine.h"

namespace brivel {
namespace {

using testing::LogCapture;

constexpr int kRate = 48000;

std::string toneFile(double seconds, double hz = 440, double silence = 0) {
    return testing::toneFile(kRate, seconds, hz, silence);
}

// Root mean square of the left channel.
double loudness(const std::vector<float>& mix) {
    double sum = 0;
    for (size_t i = 0; i < mix.size(); i += 2) sum += mix[i] * mix[i];
    return mix.empty() ? 0 : std::sqrt(sum / static_cast<double>(mix.size() / 2));
}

// Upward zero crossings of the left channel per second.
double frequency(const std::vector<float>& mix) {
    int crossings = 0;
    for (size_t i = 2; i < mix.size(); i += 2) {
        if (mix[i - 2] < 0 && mix[i] >= 0) ++crossings;
    }
    return crossings / (static_cast<double>(mix.size() / 2) / kRate);
}

class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        files_ = std::make_shared<std::map<std::string, std::string>>();
        (*files_)["tone.wav"] = toneFile(1.0);
        (*files_)["short.wav"] = toneFile(0.1);
        (*files_)["late.wav"] = toneFile(0.5, 440, 0.5);
        (*files_)["broken.wav"] = "RIFF\x10\0\0\0WAVEjunkjunk";
        store_.packageFiles = files_;
        game_ = DataModel::create();
        ASSERT_TRUE(engine_.init(&store_, true));
        game_->audioEngine = &engine_;
        game_->assetStore = &store_;
    }
    void TearDown() override { game_->audioEngine = nullptr; }

    std::shared_ptr<Sound> sound(const std::string& id, const std::shared_ptr<Instance>& parent = nullptr) {
        auto s = std::dynamic_pointer_cast<Sound>(ClassRegistry::create("Sound"));
        s->SoundId = id;
        s->setParent(parent ? parent : game_->getService("Workspace"));
        return s;
    }

    // Mixes `seconds` of sound after a frame update.
    std::vector<float> mix(double seconds, const CFrame& listener = CFrame{}) {
        engine_.update(listener);
        std::vector<float> out(static_cast<size_t>(seconds * kRate) * 2);
        EXPECT_EQ(engine_.readMixed(out.data(), out.size() / 2), out.size() / 2);
        return out;
    }

    std::shared_ptr<std::map<std::string, std::string>> files_;
    AssetStore store_;
    std::shared_ptr<DataModel> game_;
    AudioEngine engine_;
};

// A sine of amplitude 0.8 at the default volume 0.5 has a loudness of 0.4 / sqrt(2). The mixer
// ramps gain changes over a few tens of milliseconds, so levels are measured after a settling mix.
constexpr double kHeard = 0.4 / std::numbers::sqrt2;

TEST_F(AudioEngineTest, PlayingIsHeardStoppedAndPausedAreSilent) {
    auto s = sound("bvasset://tone.wav");
    EXPECT_LT(loudness(mix(0.05)), 1e-6);
    s->play();
    EXPECT_NEAR(loudness(mix(0.1)), kHeard, 0.03);
    s->pause();
    EXPECT_LT(loudness(mix(0.1)), 0.01);
    s->resume();
    EXPECT_NEAR(loudness(mix(0.1)), kHeard, 0.03);
    s->stop();
    EXPECT_LT(loudness(mix(0.1)), 0.01);
    EXPECT_EQ(s->TimePosition, 0);
}

TEST_F(AudioEngineTest, ResumeContinuesWherePaused) {
    auto s = sound("bvasset://tone.wav");
    s->play();
    mix(0.3);
    s->pause();
    mix(0.2);
    engine_.update(CFrame{});
    EXPECT_FALSE(s->IsPlaying);
    s->resume();
    mix(0.1);
    engine_.update(CFrame{});
    // 0.3 s before the pause and 0.1 s after it: the paused time does not count.
    EXPECT_NEAR(s->TimePosition, 0.4, 0.03);
}

TEST_F(AudioEngineTest, EndOfASoundEndsItOnce) {
    auto s = sound("bvasset://short.wav");
    int ended = 0;
    std::vector<std::string> order;
    s->Ended.add([&](const std::vector<Value>& args) {
        ++ended;
        order.push_back("Ended " + args.at(0).get<std::string>());
    });
    s->propertyChangedSignal("Playing")->add([&](const std::vector<Value>&) { order.push_back("Playing"); });
    s->play();
    order.clear();
    EXPECT_GT(loudness(mix(0.05)), 0.1);
    mix(0.2);
    EXPECT_LT(loudness(mix(0.05)), 1e-3);
    mix(0.05);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"Playing", "Ended bvasset://short.wav"}));
    EXPECT_FALSE(s->IsPlaying);
    EXPECT_EQ(s->TimePosition, 0);
}

TEST_F(AudioEngineTest, ResumeAfterStopReplaysWithoutEnding) {
    auto s = sound("bvasset://short.wav");
    int ended = 0;
    s->Ended.add([&](const std::vector<Value>&) { ++ended; });
    s->play();
    mix(0.05);
    s->stop();
    s->resume();
    EXPECT_GT(loudness(mix(0.05)), 0.1);
    mix(0.2);
    mix(0.01);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(s->IsPlaying);
}

TEST_F(AudioEngineTest, LoopedSoundKeepsPlayingWithoutEnding) {
    auto s = sound("bvasset://short.wav");
    s->Looped = true;
    int ended = 0;
    s->Ended.add([&](const std::vector<Value>&) { ++ended; });
    s->play();
    mix(0.35);
    EXPECT_NEAR(loudness(mix(0.1)), kHeard, 0.03);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(s->IsPlaying);
}

TEST_F(AudioEngineTest, VolumeAndSpeedShapeTheMix) {
    auto s = sound("bvasset://tone.wav");
    s->Volume = 1.0;
    s->play();
    const std::vector<float> full = mix(0.2);
    EXPECT_NEAR(loudness(full), 2 * kHeard, 0.05);
    EXPECT_NEAR(frequency(full), 440, 15);

    s->Volume = 25;  // played at 10: far above the file's own level
    EXPECT_GT(loudness(mix(0.1)), 5 * kHeard);

    s->Volume = 0.5;
    s->PlaybackSpeed = 2;
    mix(0.02);
    EXPECT_NEAR(frequency(mix(0.2)), 880, 25);

    engine_.setMasterVolume(-1);
    mix(0.05);  // the mixer ramps gain changes
    EXPECT_LT(loudness(mix(0.1)), 1e-3);
}

TEST_F(AudioEngineTest, TimePositionSeeks) {
    auto s = sound("bvasset://late.wav");  // silent for 0.5 s, then the tone
    s->play();
    EXPECT_LT(loudness(mix(0.1)), 1e-3);
    s->setTimePosition(0.6);
    EXPECT_NEAR(loudness(mix(0.1)), kHeard, 0.03);
    engine_.update(CFrame{});
    EXPECT_NEAR(s->TimePosition, 0.7, 0.03);

    // A stopped sound starts from the TimePosition set before it plays.
    s->stop();
    s->setTimePosition(0.75);
    s->play();
    EXPECT_GT(loudness(mix(0.05)), 0.1);  // the mixer fades a start at an offset in
    EXPECT_NEAR(loudness(mix(0.1)), kHeard, 0.03);
}

TEST_F(AudioEngineTest, SpatialSoundIsLouderNearTheListener) {
    auto part = std::dynamic_pointer_cast<BasePart>(ClassRegistry::create("Part"));
    part->setParent(game_->getService("Workspace"));
    part->setPosition({0, 0, -50});
    auto s = sound("bvasset://tone.wav", part);
    s->Looped = true;
    s->play();
    mix(0.05);
    const double far = loudness(mix(0.1));
    part->setPosition({0, 0, -5});
    mix(0.05);
    const double near = loudness(mix(0.1));
    EXPECT_GT(far, 0.005);
    // Inverse distance from the 10-stud minimum distance: 10 / 50 of the near level.
    EXPECT_NEAR(far / near, 0.2, 0.05);
}

TEST_F(AudioEngineTest, LoadingSetsTimeLengthAndFiresLoadedOnce) {
    auto s = sound("bvasset://tone.wav");
    int loaded = 0;
    s->Loaded.add([&](const std::vector<Value>&) { ++loaded; });
    EXPECT_TRUE(engine_.preload(*s));
    EXPECT_TRUE(s->IsLoaded);
    EXPECT_NEAR(s->TimeLength, 1.0, 1e-9);
    s->SoundId = "bvasset://short.wav";  // a new file reloads but is not announced again
    EXPECT_TRUE(engine_.preload(*s));
    EXPECT_NEAR(s->TimeLength, 0.1, 1e-9);
    EXPECT_EQ(loaded, 1);
}

TEST_F(AudioEngineTest, BadFilesGiveNoVoiceAndAreLoggedOnce) {
    LogCapture log;
    auto broken = sound("bvasset://broken.wav");
    auto missing = sound("bvasset://missing.wav");
    for (int i = 0; i < 3; ++i) {
        broken->play();
        missing->play();
    }
    EXPECT_FALSE(engine_.hasVoice(*broken));
    EXPECT_FALSE(engine_.hasVoice(*missing));
    EXPECT_TRUE(broken->IsPlaying);  // the properties still follow the calls
    EXPECT_EQ(log.linesStartingWith("[Audio] Unsupported"),
              (std::vector<std::string>{"[Audio] Unsupported audio format: bvasset://broken.wav"}));
    const auto failed = log.linesStartingWith("[Audio] Failed to load sound bvasset://missing.wav: ");
    EXPECT_EQ(failed.size(), 1u);
    mix(0.1);
    EXPECT_TRUE(broken->IsPlaying);  // never ends by itself
}

TEST_F(AudioEngineTest, ASoundFromTheWebPlaysWhenItArrivesWithoutHoldingTheFrame) {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int asked = 0;
    const std::string tone = toneFile(1.0);
    store_.fetcher = [&](const std::string& id, std::string& bytes, std::string& error) {
        std::unique_lock lock(mutex);
        ++asked;
        changed.wait_for(lock, std::chrono::seconds(3), [&] { return open; });  // a slow server
        if (id != "77") {
            error = "no such asset";
            return false;
        }
        bytes = tone;
        return true;
    };
    LogCapture log;
    auto web = sound("bvassetid://77");
    auto missing = sound("bvassetid://78");
    int loaded = 0;
    web->Loaded.add([&](const std::vector<Value>&) { ++loaded; });
    web->play();  // returns while the file is on its way
    missing->play();
    EXPECT_TRUE(web->IsPlaying);
    EXPECT_FALSE(engine_.hasVoice(*web));
    EXPECT_LT(loudness(mix(0.05)), 1e-6);
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    for (int i = 0; i < 400 && !engine_.hasVoice(*web); ++i) {
        mix(0.005);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(engine_.hasVoice(*web));
    EXPECT_EQ(loaded, 1);
    EXPECT_NEAR(web->TimeLength, 1.0, 1e-9);
    EXPECT_NEAR(loudness(mix(0.1)), kHeard, 0.03);
    for (int i = 0; i < 400 && log.linesStartingWith("[Audio] Failed to load sound bvassetid://78").empty(); ++i) {
        mix(0.005);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(log.linesStartingWith("[Audio] Failed to load sound bvassetid://78: no such asset").size(), 1u);
    EXPECT_FALSE(engine_.hasVoice(*missing));
    EXPECT_EQ(asked, 2);
}

TEST_F(AudioEngineTest, DestroyedOrDetachedSoundLosesItsVoice) {
    auto destroyed = sound("bvasset://tone.wav");
    auto detached = sound("bvasset://tone.wav");
    destroyed->play();
    detached->play();
    EXPECT_GT(loudness(mix(0.05)), 0.1);
    destroyed->destroy();
    detached->setParent(nullptr);
    EXPECT_LT(loudness(mix(0.1)), 1e-3);
    EXPECT_FALSE(engine_.hasVoice(*destroyed));
    EXPECT_FALSE(engine_.hasVoice(*detached));
    EXPECT_TRUE(detached->IsPlaying);

    // A sound freed outright is dropped the same way.
    auto freed = sound("bvasset://tone.wav");
    freed->play();
    freed->setParent(nullptr);
    freed.reset();
    EXPECT_LT(loudness(mix(0.1)), 1e-3);
}

TEST(AudioEngineStartTest, WithoutAMixerEverythingIsSilentButSoundsStillChange) {
    AudioEngine engine;
    float out[16] = {};
    EXPECT_EQ(engine.readMixed(out, 8), 0u);
    auto game = DataModel::create();
    game->audioEngine = &engine;
    auto s = std::dynamic_pointer_cast<Sound>(ClassRegistry::create("Sound"));
    s->setParent(game->getService("Workspace"));
    s->play();
    EXPECT_TRUE(s->IsPlaying);
    EXPECT_FALSE(engine.preload(*s));
    engine.update(CFrame{});
    game->audioEngine = nullptr;
}

TEST(AudioEngineStartTest, WindowModeOpensTheDefaultDevice) {
    LogCapture log;
    AudioEngine engine;
    AssetStore store;
    // With no sound hardware the null driver (ALSOFT_DRIVERS=null) still gives a device.
    if (!engine.init(&store, false)) GTEST_SKIP() << "no audio device on this machine";
    EXPECT_GT(engine.sampleRate(), 0u);
    float out[4];
    EXPECT_EQ(engine.readMixed(out, 2), 0u);
    EXPECT_EQ(log.linesStartingWith("[Audio] Audio engine started (").size(), 1u);
}

}  // namespace
}  // namespace brivel
