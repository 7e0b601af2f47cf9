#include "render/AudioEngine.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "classes/Sound.h"
#include "core/BasePart.h"
#include "core/Format.h"
#include "core/Log.h"
#include "platform/AssetStore.h"
#include "render/SoundDecoder.h"

namespace brivel {
namespace {

constexpr int kHeadlessRate = 48000;

// One decoded sound file in an OpenAL buffer, shared by the voices that play it.
struct SoundBuffer {
    ALuint buffer = 0;
    int sampleRate = 0;
    uint64_t frames = 0;

    SoundBuffer() = default;
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;
    ~SoundBuffer() {
        if (buffer) alDeleteBuffers(1, &buffer);
    }
    double seconds() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0; }
};

// A number made safe for OpenAL: NaN becomes `fallback`, the rest is clamped to lo..hi.
float clampedFloat(double value, double lo, double hi, double fallback) {
    if (std::isnan(value)) value = fallback;
    return static_cast<float>(std::clamp(value, lo, hi));
}

}  // namespace

struct AudioEngine::Impl {
    struct Voice {
        std::weak_ptr<Instance> owner;
        std::string soundId;
        std::shared_ptr<SoundBuffer> buffer;
        ALuint source = 0;
        bool started = false;
        double pendingSeek = 0;  // where a stopped source starts when played
        bool hasPendingSeek = false;

        Voice() = default;
        Voice(const Voice&) = delete;
        Voice& operator=(const Voice&) = delete;
        ~Voice() {
            if (source) {
                alSourceStop(source);
                alDeleteSources(1, &source);
            }
        }
    };

    // A sound file from the web being fetched and decoded on the asset workers; `done` is set last.
    struct SoundFetch {
        DecodedSound decoded;
        bool ok = false;
        std::string problem;  // the warning when not ok
        std::atomic<bool> done{false};
    };

    AssetStore* assets = nullptr;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool headless = false;
    unsigned rate = 0;
    std::map<const Sound*, std::unique_ptr<Voice>> voices;
    std::map<std::string, std::shared_ptr<SoundBuffer>> buffers;  // content id -> decoded file
    std::set<std::string> warnedIds;  // content ids whose failure was logged
    std::map<std::string, std::shared_ptr<SoundFetch>> fetches;  // content id -> file on its way
    // Sounds that asked for a voice while their file was on its way: they get it when it arrives.
    std::vector<std::weak_ptr<Instance>> waiting;

    bool running() const { return context != nullptr; }

    // OpenAL's current context is process-wide; every engine call selects its own.
    void select() const {
        if (context && alcGetCurrentContext() != context) alcMakeContextCurrent(context);
    }

    void warnOnce(const std::string& soundId, const std::string& message) {
        if (warnedIds.insert(soundId).second) Log::write(LogLevel::Warn, "Audio", message);
    }

    // The decoded file of the id; null when it cannot be had or, for a file from the web, while
    // it is on its way (`pending` then says so).
    std::shared_ptr<SoundBuffer> bufferFor(const std::string& soundId, bool* pending = nullptr) {
        if (pending) *pending = false;
        if (auto it = buffers.find(soundId); it != buffers.end()) return it->second;
        if (auto it = fetches.find(soundId); it != fetches.end()) {
            const std::shared_ptr<SoundFetch> fetch = it->second;
            if (!fetch->done.load(std::memory_order_acquire)) {
                if (pending) *pending = true;
                return nullptr;
            }
            fetches.erase(it);
            if (!fetch->ok) {
                warnOnce(soundId, fetch->problem);
                return nullptr;
            }
            return makeBuffer(soundId, fetch->decoded);
        }
        if (AssetStore::isRemote(soundId)) {
            auto fetch = std::make_shared<SoundFetch>();
            fetches.emplace(soundId, fetch);
            assets->loadInBackground(soundId, [fetch, soundId](bool ok, std::string& bytes, std::string& error) {
                if (!ok) {
                    fetch->problem = format("Failed to load sound %s: %s", soundId, error);
                } else if (!decodeSound(bytes, fetch->decoded)) {
                    fetch->problem = format("Unsupported audio format: %s", soundId);
                } else {
                    fetch->ok = true;
                }
                fetch->done.store(true, std::memory_order_release);
            });
            if (pending) *pending = true;
            return nullptr;
        }
        std::string bytes, error;
        if (!assets->load(soundId, bytes, error)) {
            warnOnce(soundId, format("Failed to load sound %s: %s", soundId, error));
            return nullptr;
        }
        DecodedSound decoded;
        if (!decodeSound(bytes, decoded)) {
            warnOnce(soundId, format("Unsupported audio format: %s", soundId));
            return nullptr;
        }
        return makeBuffer(soundId, decoded);
    }

    std::shared_ptr<SoundBuffer> makeBuffer(const std::string& soundId, const DecodedSound& decoded) {
        auto buffer = std::make_shared<SoundBuffer>();
        alGetError();
        alGenBuffers(1, &buffer->buffer);
        if (alGetError() != AL_NO_ERROR) {
            buffer->buffer = 0;
            warnOnce(soundId, format("Could not create voice for %s", soundId));
            return nullptr;
        }
        alBufferData(buffer->buffer, AL_FORMAT_STEREO16, decoded.samples.data(),
                     static_cast<ALsizei>(decoded.samples.size() * sizeof(int16_t)), decoded.sampleRate);
        if (alGetError() != AL_NO_ERROR) {
            warnOnce(soundId, format("Could not create voice for %s", soundId));
            return nullptr;
        }
        buffer->sampleRate = decoded.sampleRate;
        buffer->frames = decoded.frames();
        buffers.emplace(soundId, buffer);
        return buffer;
    }

    // The sound's voice; with `create`, made (and the sound marked loaded) when missing. A voice
    // whose sound object or SoundId changed is dropped first.
    Voice* voiceFor(Sound& sound, bool create) {
        if (auto it = voices.find(&sound); it != voices.end()) {
            const Voice& voice = *it->second;
            if (voice.owner.lock().get() == &sound && voice.soundId == sound.SoundId) return it->second.get();
            voices.erase(it);
        }
        if (!create || !running() || !assets) return nullptr;
        bool pending = false;
        std::shared_ptr<SoundBuffer> buffer = bufferFor(sound.SoundId, &pending);
        if (pending) waiting.push_back(sound.weak_from_this());
        if (!buffer) return nullptr;
        auto voice = std::make_unique<Voice>();
        voice->owner = sound.weak_from_this();
        voice->soundId = sound.SoundId;
        voice->buffer = buffer;
        alGetError();
        alGenSources(1, &voice->source);
        if (alGetError() != AL_NO_ERROR) {
            voice->source = 0;
            warnOnce(sound.SoundId, format("Could not create voice for %s", sound.SoundId));
            return nullptr;
        }
        alSourcei(voice->source, AL_BUFFER, static_cast<ALint>(buffer->buffer));
        alSourcef(voice->source, AL_MAX_GAIN, 10.0f);
        sound.TimeLength = buffer->seconds();
        const bool firstLoad = !sound.IsLoaded;
        sound.IsLoaded = true;
        Voice* result = voice.get();
        voices[&sound] = std::move(voice);
        if (firstLoad) sound.Loaded.fire({Value(sound.SoundId)});
        return result;
    }

    // Sample offset of `seconds`, truncated to a whole frame; past the end it wraps for a looped
    // sound and otherwise stands on the last frame, so the voice ends at once.
    static ALint frameAt(const Voice& voice, double seconds, bool looped) {
        const uint64_t frames = voice.buffer->frames;
        if (frames == 0 || !(seconds > 0)) return 0;
        const double wanted = std::floor(seconds * voice.buffer->sampleRate);
        uint64_t frame = wanted >= static_cast<double>(std::numeric_limits<uint64_t>::max() / 2)
                             ? std::numeric_limits<uint64_t>::max() / 2
                             : static_cast<uint64_t>(wanted);
        if (frame >= frames) frame = looped ? frame % frames : frames - 1;
        return static_cast<ALint>(frame);
    }

    // A playing or paused voice moves at once; a stopped one starts there when next played.
    static void seekTo(Voice& voice, double seconds, bool looped) {
        ALint state = AL_INITIAL;
        alGetSourcei(voice.source, AL_SOURCE_STATE, &state);
        const ALint frame = frameAt(voice, seconds, looped);
        alSourcei(voice.source, AL_SAMPLE_OFFSET, frame);
        voice.hasPendingSeek = state != AL_PLAYING && state != AL_PAUSED;
        voice.pendingSeek = voice.buffer->sampleRate > 0 ? static_cast<double>(frame) / voice.buffer->sampleRate : 0;
    }

    static void start(Voice& voice) {
        ALint state = AL_INITIAL;
        alGetSourcei(voice.source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING) alSourcePlay(voice.source);
        voice.hasPendingSeek = false;
    }

    // The voice's cursor in seconds; a pending seek counts as the cursor.
    static double cursor(const Voice& voice) {
        ALint state = AL_INITIAL;
        alGetSourcei(voice.source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING || state == AL_PAUSED) {
            ALint frame = 0;
            alGetSourcei(voice.source, AL_SAMPLE_OFFSET, &frame);
            return voice.buffer->sampleRate > 0 ? static_cast<double>(frame) / voice.buffer->sampleRate : 0;
        }
        return voice.hasPendingSeek ? voice.pendingSeek : 0;
    }

    // Plays from the sound's TimePosition with its looping.
    static void startAt(Voice& voice, const Sound& sound) {
        alSourcei(voice.source, AL_LOOPING, sound.Looped ? AL_TRUE : AL_FALSE);
        seekTo(voice, sound.TimePosition, sound.Looped);
        start(voice);
        voice.started = true;
    }

    // Gives the waiting sounds whose file has arrived their voice, and starts those still
    // playing; the game went on without them meanwhile.
    void serveWaiting() {
        if (waiting.empty()) return;
        std::vector<std::shared_ptr<Sound>> ready;
        std::set<const Instance*> seen;
        std::erase_if(waiting, [&](const std::weak_ptr<Instance>& weak) {
            auto sound = std::static_pointer_cast<Sound>(weak.lock());
            if (!sound || sound->isDestroyed() || !sound->dataModel() || !seen.insert(sound.get()).second) return true;
            auto fetch = fetches.find(sound->SoundId);
            if (fetch != fetches.end() && !fetch->second->done.load(std::memory_order_acquire)) return false;
            ready.push_back(std::move(sound));
            return true;
        });
        for (const std::shared_ptr<Sound>& sound : ready) {
            if (voices.count(sound.get()) && voices[sound.get()]->soundId == sound->SoundId) continue;
            Voice* voice = voiceFor(*sound, true);
            if (voice && sound->IsPlaying) startAt(*voice, *sound);
        }
    }

    static bool reachedEnd(const Voice& voice) {
        ALint state = AL_INITIAL;
        alGetSourcei(voice.source, AL_SOURCE_STATE, &state);
        return state == AL_STOPPED;
    }

    void apply(Voice& voice, const Sound& sound) {
        const ALuint s = voice.source;
        alSourcef(s, AL_GAIN, clampedFloat(sound.Volume, 0, 10, 0));
        alSourcef(s, AL_PITCH, clampedFloat(sound.PlaybackSpeed, 0.01, 1000, 0.01));
        alSourcei(s, AL_LOOPING, sound.Looped ? AL_TRUE : AL_FALSE);
        const auto part = std::dynamic_pointer_cast<BasePart>(sound.parent());
        if (part) {
            const Vec3 p = part->CFrame.position;
            const double minDistance = std::max(sound.RollOffMinDistance, 0.1);
            const double maxDistance = std::max(sound.RollOffMaxDistance, sound.RollOffMinDistance);
            alSourcei(s, AL_SOURCE_SPATIALIZE_SOFT, AL_TRUE);
            alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_FALSE);
            alSourcei(s, AL_SOURCE_RELATIVE, AL_FALSE);
            alSource3f(s, AL_POSITION, clampedFloat(p.x, -1e30, 1e30, 0), clampedFloat(p.y, -1e30, 1e30, 0),
                       clampedFloat(p.z, -1e30, 1e30, 0));
            alSourcef(s, AL_REFERENCE_DISTANCE, clampedFloat(minDistance, 0.1, 1e30, 0.1));
            alSourcef(s, AL_MAX_DISTANCE, clampedFloat(std::max(maxDistance, minDistance), 0.1, 1e30, 1e30));
            alSourcef(s, AL_ROLLOFF_FACTOR, 1.0f);
        } else {
            // Plays the file's two channels as they are: no panning, no distance.
            alSourcei(s, AL_SOURCE_SPATIALIZE_SOFT, AL_FALSE);
            alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
            alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(s, AL_POSITION, 0, 0, 0);
        }
    }

    void close() {
        select();
        voices.clear();
        buffers.clear();
        fetches.clear();
        waiting.clear();
        if (context) {
            if (alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
            context = nullptr;
        }
        if (device) {
            alcCloseDevice(device);
            device = nullptr;
        }
        rate = 0;
    }
};

AudioEngine::AudioEngine() : impl_(std::make_unique<Impl>()) {}

AudioEngine::~AudioEngine() { shutdown(); }

bool AudioEngine::init(AssetStore* assets, bool headless) {
    Impl& d = *impl_;
    d.assets = assets;
    d.headless = headless;
    if (headless) {
        d.device = alcLoopbackOpenDeviceSOFT(nullptr);
        if (d.device && alcIsRenderFormatSupportedSOFT(d.device, kHeadlessRate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
            const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                         ALC_FREQUENCY, kHeadlessRate, ALC_HRTF_SOFT, ALC_FALSE,
                                         ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
            d.context = alcCreateContext(d.device, attributes);
        }
    } else {
        d.device = alcOpenDevice(nullptr);
        if (d.device) d.context = alcCreateContext(d.device, nullptr);
    }
    if (!d.context || !alcMakeContextCurrent(d.context)) {
        d.close();
        Log::write(LogLevel::Warn, "Audio", "Audio device unavailable; sounds will be silent");
        return false;
    }
    ALCint frequency = 0;
    alcGetIntegerv(d.device, ALC_FREQUENCY, 1, &frequency);
    d.rate = frequency > 0 ? static_cast<unsigned>(frequency) : 0;
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    Log::write(LogLevel::Info, "Audio", format("Audio engine started (%u Hz)", d.rate));
    return true;
}

void AudioEngine::shutdown() { impl_->close(); }

unsigned AudioEngine::sampleRate() const { return impl_->rate; }

void AudioEngine::setMasterVolume(double volume) {
    if (!impl_->running()) return;
    impl_->select();
    alListenerf(AL_GAIN, clampedFloat(volume, 0, 1, 0));
}

bool AudioEngine::preload(Sound& sound) {
    impl_->select();
    return impl_->voiceFor(sound, true) != nullptr;
}

bool AudioEngine::hasVoice(const Sound& sound) const { return impl_->voices.count(&sound) != 0; }

void AudioEngine::play(Sound& sound) {
    impl_->select();
    Impl::Voice* voice = impl_->voiceFor(sound, true);
    if (voice) Impl::startAt(*voice, sound);
}

void AudioEngine::stop(Sound& sound) {
    impl_->select();
    Impl::Voice* voice = impl_->voiceFor(sound, false);
    if (!voice) return;
    alSourceStop(voice->source);
    alSourceRewind(voice->source);
    voice->hasPendingSeek = false;
    voice->started = false;
}

void AudioEngine::pause(Sound& sound) {
    impl_->select();
    if (Impl::Voice* voice = impl_->voiceFor(sound, false)) alSourcePause(voice->source);
}

void AudioEngine::resume(Sound& sound) {
    impl_->select();
    if (Impl::Voice* voice = impl_->voiceFor(sound, false)) Impl::start(*voice);
}

void AudioEngine::seek(Sound& sound, double seconds) {
    impl_->select();
    if (Impl::Voice* voice = impl_->voiceFor(sound, false)) Impl::seekTo(*voice, seconds, sound.Looped);
}

void AudioEngine::update(const CFrame& listener) {
    Impl& d = *impl_;
    if (!d.running()) {
        d.voices.clear();
        return;
    }
    d.select();
    const Mat3& r = listener.rotation;
    const ALfloat orientation[6] = {clampedFloat(-r.m[2], -1, 1, 0), clampedFloat(-r.m[5], -1, 1, 0),
                                    clampedFloat(-r.m[8], -1, 1, -1), clampedFloat(r.m[1], -1, 1, 0),
                                    clampedFloat(r.m[4], -1, 1, 1), clampedFloat(r.m[7], -1, 1, 0)};
    const Vec3& p = listener.position;
    alListener3f(AL_POSITION, clampedFloat(p.x, -1e30, 1e30, 0), clampedFloat(p.y, -1e30, 1e30, 0),
                 clampedFloat(p.z, -1e30, 1e30, 0));
    alListenerfv(AL_ORIENTATION, orientation);
    d.serveWaiting();

    std::vector<std::shared_ptr<Sound>> ended;
    for (auto it = d.voices.begin(); it != d.voices.end();) {
        Impl::Voice& voice = *it->second;
        auto sound = std::static_pointer_cast<Sound>(voice.owner.lock());
        if (!sound || sound.get() != it->first || sound->isDestroyed() || !sound->dataModel()) {
            it = d.voices.erase(it);
            continue;
        }
        d.apply(voice, *sound);
        if (sound->IsPlaying) sound->TimePosition = Impl::cursor(voice);
        if (voice.started && !sound->Looped && Impl::reachedEnd(voice)) {
            voice.started = false;
            ended.push_back(sound);
        }
        ++it;
    }
    for (const std::shared_ptr<Sound>& sound : ended) {
        sound->IsPlaying = false;
        sound->TimePosition = 0;
        sound->firePropertyChanged("Playing");
        sound->Ended.fire({Value(sound->SoundId)});
    }
}

uint64_t AudioEngine::readMixed(float* out, uint64_t frameCount) {
    Impl& d = *impl_;
    if (!d.running() || !d.headless || !out) return 0;
    d.select();
    constexpr uint64_t kMaxChunk = 1 << 20;
    uint64_t done = 0;
    while (done < frameCount) {
        const uint64_t n = std::min(frameCount - done, kMaxChunk);
        alcRenderSamplesSOFT(d.device, out + done * 2, static_cast<ALCsizei>(n));
        if (alcGetError(d.device) != ALC_NO_ERROR) return done;
        done += n;
    }
    return done;
}

}  // namespace brivel
