// Sound playback through the data model's audio engine.
#include <cmath>
#include <memory>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/Sound.h"
#include "classes/AudioPlayback.h"
#include "core/DataModel.h"
#include "players_test_support.h"

namespace brivel {
namespace {

using testing::create;
using testing::EventLog;

// Records what the sounds asked of it.
class RecordingAudio : public AudioPlayback {
public:
    std::vector<std::string> calls;
    bool voice = false;

    void play(Sound&) override {
        calls.push_back("play");
        voice = true;
    }
    bool hasVoice(const Sound&) const override { return voice; }
    void stopVoice(Sound&) override {
        calls.push_back("stop");
        voice = false;
    }
    void seekVoice(Sound&, double seconds) override { calls.push_back("seek " + std::to_string(seconds)); }
    void pauseVoice(Sound&) override { calls.push_back("pause"); }
    void resumeVoice(Sound&) override { calls.push_back("resume"); }
};

TEST(SoundTest, CloneOfAPlayingSoundStartsStopped) {
    auto sound = create<Sound>("Sound");
    sound->SoundId = "bvasset://boom";
    sound->Volume = 0.25;
    sound->setProperty("Playing", true);
    ASSERT_TRUE(sound->IsPlaying);

    auto copy = std::dynamic_pointer_cast<Sound>(sound->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->SoundId, "bvasset://boom");
    EXPECT_EQ(copy->Volume, 0.25);
    EXPECT_FALSE(copy->IsPlaying);
    EXPECT_FALSE(copy->IsPaused);
}

TEST(SoundTest, PlayingTwiceAnnouncesOnceAndPlayedTwice) {
    auto sound = create<Sound>("Sound");
    sound->SoundId = "bvasset://boom";
    EventLog log;
    log.listenWithArgument(sound->Changed, "Changed");
    log.listenWithArgument(sound->Played, "Played");
    log.listenWithArgument(sound->Stopped, "Stopped");

    sound->setProperty("Playing", false);  // never played: nothing
    EXPECT_TRUE(log.entries.empty());

    sound->setProperty("Playing", true);
    sound->setProperty("Playing", true);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"Changed Playing", "Played bvasset://boom", "Played bvasset://boom"}));
    EXPECT_TRUE(sound->IsPlaying);

    log.entries.clear();
    sound->TimePosition = 3;
    sound->setProperty("Playing", false);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"Changed Playing", "Stopped bvasset://boom"}));
    EXPECT_FALSE(sound->IsPlaying);
    EXPECT_EQ(sound->TimePosition, 0);
}

TEST(SoundTest, TimePositionIsNeverNegativeAndAlwaysAnnounced) {
    struct Case {
        double assigned;
        double stored;
    };
    const Case cases[] = {{-3, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {1.5, 1.5}, {1.5, 1.5}};
    auto sound = create<Sound>("Sound");
    int fired = 0;
    sound->propertyChangedSignal("TimePosition")->add([&](const std::vector<Value>&) { ++fired; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assigned);
        sound->setProperty("TimePosition", c.assigned);
        EXPECT_EQ(sound->TimePosition, c.stored);
    }
    EXPECT_EQ(fired, 4);
}

TEST(SoundTest, SoundsInAGameReachItsAudioEngine) {
    auto game = DataModel::create();
    RecordingAudio audio;
    game->audioEngine = &audio;
    auto sound = create<Sound>("Sound");
    sound->setParent(game->getService("Workspace"));

    sound->setTimePosition(1);  // no voice yet
    sound->play();
    sound->setTimePosition(2);
    sound->stop();
    sound->stop();
    EXPECT_EQ(audio.calls, (std::vector<std::string>{"play", "seek 2.000000", "stop"}));
    game->audioEngine = nullptr;
}

TEST(SoundTest, PauseAndResumeFollowThePlayingState) {
    auto game = DataModel::create();
    RecordingAudio audio;
    game->audioEngine = &audio;
    auto sound = create<Sound>("Sound");
    sound->SoundId = "bvasset://hum";
    sound->setParent(game->getService("Workspace"));
    EventLog log;
    log.listenWithArgument(sound->Changed, "Changed");
    log.listenWithArgument(sound->Paused, "Paused");
    log.listenWithArgument(sound->Resumed, "Resumed");

    sound->pause();  // stopped: nothing
    EXPECT_TRUE(log.entries.empty());
    sound->resume();  // stopped, no voice: the state changes, the engine is not asked
    EXPECT_TRUE(sound->IsPlaying);
    EXPECT_TRUE(audio.calls.empty());
    sound->resume();  // already playing: nothing
    EXPECT_EQ(log.entries, (std::vector<std::string>{"Changed Playing", "Resumed bvasset://hum"}));

    log.entries.clear();
    sound->play();
    sound->pause();
    EXPECT_FALSE(sound->IsPlaying);
    EXPECT_TRUE(sound->IsPaused);
    sound->resume();
    EXPECT_TRUE(sound->IsPlaying);
    EXPECT_FALSE(sound->IsPaused);
    EXPECT_EQ(audio.calls, (std::vector<std::string>{"play", "pause", "resume"}));
    EXPECT_EQ(log.entries, (std::vector<std::string>{"Changed Playing", "Paused bvasset://hum", "Changed Playing",
                                                     "Resumed bvasset://hum"}));

    // A paused sound stops like a playing one.
    sound->pause();
    log.entries.clear();
    sound->stop();
    EXPECT_FALSE(sound->IsPaused);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"Changed Playing"}));
}

}  // namespace
}  // namespace brivel
