#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/audio/AudioBackend.h"
#include "engine/core/MainThreadQueue.h"

namespace engine {

// A backend opened on a thread of its own, so that nothing waits for the audio device (which
// may take a tenth of a second to open). Until it is open, looping voices (music) are kept and
// start once it is; one-shot sounds asked for before that are not heard. The opened backend is
// taken over on the main thread, through the main-thread queue.
class LateAudioBackend final : public AudioBackend {
  public:
    // Opens a backend, or gives nullptr with `error` set; runs on the opening thread.
    using Opener = std::function<std::unique_ptr<AudioBackend>(std::string& error)>;

    explicit LateAudioBackend(Opener open);
    // Waits for the opening thread.
    ~LateAudioBackend() override;
    LateAudioBackend(const LateAudioBackend&) = delete;
    LateAudioBackend& operator=(const LateAudioBackend&) = delete;

    int Play(const AudioClip& clip, float volume, bool loop) override;
    void Stop(int voice) override;
    void SetVolume(int voice, float volume) override;
    bool IsPlaying(int voice) const override;

    // True once the opened backend (or, without a device, a silent one) has been taken over.
    bool open() const { return inner_ != nullptr; }

  private:
    struct Opening {
        std::mutex mutex;
        bool done = false;
        std::unique_ptr<AudioBackend> backend;
        std::string error;
    };
    struct Waiting {
        AudioClip clip;
        float volume;
    };
    // On the main thread: takes the backend over if the thread has opened it.
    void TakeOver();

    std::shared_ptr<Opening> opening_ = std::make_shared<Opening>();
    std::unique_ptr<AudioBackend> inner_;
    // Loops asked for before the device was open, by this backend's voice numbers.
    std::map<int, Waiting> waiting_;
    // This backend's voice numbers to the opened backend's.
    std::map<int, int> voices_;
    int next_voice_ = 0;
    AliveToken alive_ = MakeAliveToken();
    std::thread thread_;
};

}  // namespace engine
