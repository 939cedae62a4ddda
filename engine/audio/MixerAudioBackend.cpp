#include "engine/audio/MixerAudioBackend.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"

namespace engine {

namespace {
constexpr int kChannels = 16;
constexpr int kMaxChannels = 32;

int MixerVolume(float volume) {
    return static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}

// ALSA prints every step of a failed device search to stderr on its own (eight or nine lines on
// a machine without a sound card) before SDL reports the failure, which we log in one line. Its
// handler is swapped for a quiet one while the device opens. The library is reached by name
// because SDL loads it at run time too; where it is absent there is nothing to quiet.
class QuietAlsa {
  public:
    QuietAlsa() {
        library_ = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (!library_) return;
        set_handler_ = reinterpret_cast<SetHandler>(dlsym(library_, "snd_lib_error_set_handler"));
        if (set_handler_) set_handler_(&Ignore);
    }
    ~QuietAlsa() {
        // Later errors (a device unplugged mid-game) print as ALSA prints them.
        if (set_handler_) set_handler_(nullptr);
        if (library_) dlclose(library_);
    }
    QuietAlsa(const QuietAlsa&) = delete;
    QuietAlsa& operator=(const QuietAlsa&) = delete;

  private:
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    static void Ignore(const char*, int, const char*, int, const char*, ...) {}

    void* library_ = nullptr;
    SetHandler set_handler_ = nullptr;
};
}  // namespace

std::unique_ptr<MixerAudioBackend> MixerAudioBackend::Open(std::string& error) {
    const QuietAlsa quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    // Without the Ogg decoder, Ogg files fail to load one by one and are logged then.
    Mix_Init(MIX_INIT_OGG);
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        error = Mix_GetError();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<MixerAudioBackend> backend(new MixerAudioBackend());
    backend->channel_voice_.assign(static_cast<size_t>(Mix_AllocateChannels(kChannels)), 0);
    return backend;
}

MixerAudioBackend::~MixerAudioBackend() {
    // Playback stops before the chunks and music are freed, and both are freed before the device
    // closes, since the mixer must not be left using released data.
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    for (auto& [file, chunk] : chunks_)
        Mix_FreeChunk(chunk);
    for (auto& [file, music] : music_)
        Mix_FreeMusic(music);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void MixerAudioBackend::LogFailure(const AudioClip& clip, const std::string& why) {
    // A clip without a file is keyed by its name, with a prefix that keeps it apart from file
    // paths.
    const std::string key = clip.file.empty() ? "name:" + clip.name : clip.file.string();
    if (failed_.insert(key).second) Log::Error("sound '" + clip.name + "' " + why);
}

Mix_Chunk* MixerAudioBackend::Chunk(const AudioClip& clip) {
    const std::string file = clip.file.string();
    if (auto it = chunks_.find(file); it != chunks_.end()) return it->second;
    // LogFailure fills this set, so a file that failed is not opened again on every Play.
    if (failed_.count(file)) return nullptr;
    // Closed here rather than by the mixer, which leaves the file open when decoding fails.
    SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "rb");
    Mix_Chunk* chunk = rw ? Mix_LoadWAV_RW(rw, 0) : nullptr;
    if (rw) SDL_RWclose(rw);
    if (!chunk) {
        LogFailure(clip, "cannot be loaded from " + file + ": " + Mix_GetError());
        return nullptr;
    }
    return chunks_[file] = chunk;
}

Mix_Music* MixerAudioBackend::Music(const AudioClip& clip) {
    const std::string file = clip.file.string();
    if (auto it = music_.find(file); it != music_.end()) return it->second;
    if (failed_.count(file)) return nullptr;
    // The stream reads from the file while it plays; freeing the music closes it.
    SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "rb");
    Mix_Music* music = rw ? Mix_LoadMUS_RW(rw, 1) : nullptr;
    if (!music) {
        LogFailure(clip, "cannot be loaded from " + file + ": " + Mix_GetError());
        return nullptr;
    }
    return music_[file] = music;
}

bool MixerAudioBackend::Preload(const AudioClip& clip, bool music) {
    if (clip.file.empty()) {
        LogFailure(clip, "has no file under sounds/");
        return false;
    }
    return music ? Music(clip) != nullptr : Chunk(clip) != nullptr;
}

// Returns the lowest idle channel. When all 16 are busy it grows the pool once to 32 and returns
// the first new one, 16; with 32 busy it returns -1.
int MixerAudioBackend::FreeChannel() {
    for (size_t ch = 0; ch < channel_voice_.size(); ++ch) {
        if (!Mix_Playing(static_cast<int>(ch))) return static_cast<int>(ch);
    }
    if (channel_voice_.size() >= kMaxChannels) return -1;
    const int first_new = static_cast<int>(channel_voice_.size());
    channel_voice_.resize(static_cast<size_t>(Mix_AllocateChannels(kMaxChannels)), 0);
    // If the mixer added no channels, first_new lies past the end of the table and must not be
    // used.
    return first_new < static_cast<int>(channel_voice_.size()) ? first_new : -1;
}

int MixerAudioBackend::Play(const AudioClip& clip, float volume, bool loop) {
    if (clip.file.empty()) {
        LogFailure(clip, "has no file under sounds/");
        return 0;
    }
    if (loop) {
        Mix_Music* music = Music(clip);
        if (!music) return 0;
        Mix_VolumeMusic(MixerVolume(volume));
        if (Mix_PlayMusic(music, -1) != 0) {
            LogFailure(clip, std::string("cannot be played: ") + Mix_GetError());
            return 0;
        }
        // Overwriting the id detaches the previous music voice: a later Stop from its owner finds
        // neither music nor a channel and leaves the new track playing.
        return music_voice_ = ++next_voice_;
    }
    Mix_Chunk* chunk = Chunk(clip);
    if (!chunk) return 0;
    const int channel = FreeChannel();
    if (channel < 0) return 0;  // every channel busy: this one-shot is dropped
    // The volume is set before the sound starts, so it never starts loud.
    Mix_Volume(channel, MixerVolume(volume));
    if (Mix_PlayChannel(channel, chunk, 0) < 0) return 0;
    // The entry stays after the sound ends and is overwritten when the channel is reused, which is
    // why IsPlaying also asks the mixer.
    return channel_voice_[static_cast<size_t>(channel)] = ++next_voice_;
}

int MixerAudioBackend::ChannelOf(int voice) const {
    // Zero marks an empty table entry, so searching for it would find an unused channel.
    if (voice == 0) return -1;
    auto it = std::find(channel_voice_.begin(), channel_voice_.end(), voice);
    return it == channel_voice_.end() ? -1 : static_cast<int>(it - channel_voice_.begin());
}

void MixerAudioBackend::Stop(int voice) {
    if (voice == 0) return;
    if (voice == music_voice_) {
        Mix_HaltMusic();
        music_voice_ = 0;
        return;
    }
    // A voice whose channel went on to another sound is long finished: nothing to stop.
    if (const int ch = ChannelOf(voice); ch >= 0) {
        Mix_HaltChannel(ch);
        channel_voice_[static_cast<size_t>(ch)] = 0;
    }
}

void MixerAudioBackend::SetVolume(int voice, float volume) {
    if (voice == 0) return;
    if (voice == music_voice_) {
        Mix_VolumeMusic(MixerVolume(volume));
    } else if (const int ch = ChannelOf(voice); ch >= 0) {
        Mix_Volume(ch, MixerVolume(volume));
    }
}

bool MixerAudioBackend::IsPlaying(int voice) const {
    if (voice == 0) return false;
    if (voice == music_voice_) return Mix_PlayingMusic() != 0;
    const int ch = ChannelOf(voice);
    return ch >= 0 && Mix_Playing(ch) != 0;
}

}  // namespace engine
