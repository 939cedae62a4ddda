/*
 * Hands out its own voice numbers and forwards calls to a backend that a second thread opens. The
 * thread leaves its result in a locked slot; the first TakeOver to find it done, whether queued or
 * called by Play, moves it into inner_ and starts the waiting loops. A loop moves from waiting_ to
 * voices_ under the same number, so its caller's handle stays good.
 */
#include "engine/audio/LateAudioBackend.h"

#include "engine/core/Log.h"

namespace engine {

LateAudioBackend::LateAudioBackend(Opener open) {
    thread_ =
        std::thread([opening = opening_, open = std::move(open), alive = AliveRef(alive_), this] {
            std::string error;
            std::unique_ptr<AudioBackend> backend = open(error);
            {
                std::lock_guard<std::mutex> lock(opening->mutex);
                opening->backend = std::move(backend);
                opening->error = error;
                opening->done = true;
            }
            // Runs only while this backend exists: the destructor drops the token first.
            MainThreadQueue::Post(alive, [this] { TakeOver(); });
        });
}

LateAudioBackend::~LateAudioBackend() {
    // Dropped before the join, so a TakeOver still queued is skipped once this object has gone.
    alive_.reset();
    if (thread_.joinable()) thread_.join();
    // The voices go before the backend that plays them.
    voices_.clear();
    inner_.reset();
}

void LateAudioBackend::TakeOver() {
    // Play may have taken over already; a second pass would find the slot emptied and install the
    // silent backend instead.
    if (inner_) return;
    {
        std::lock_guard<std::mutex> lock(opening_->mutex);
        if (!opening_->done) return;
        inner_ = std::move(opening_->backend);
        if (!inner_) {
            Log::Info("no audio device (" + opening_->error + "): playing without sound");
            inner_ = std::make_unique<SilentAudioBackend>();
        }
    }
    for (auto& [voice, waiting] : waiting_) {
        // If voice 1 was waiting and the backend answers 5, voices_[1] becomes 5; an answer of 0
        // forgets the voice.
        if (const int played = inner_->Play(waiting.clip, waiting.volume, true)) {
            voices_[voice] = played;
        }
    }
    waiting_.clear();
}

int LateAudioBackend::Play(const AudioClip& clip, float volume, bool loop) {
    TakeOver();
    if (!inner_) {
        if (!loop) return 0;
        waiting_[++next_voice_] = {clip, volume};
        return next_voice_;
    }
    const int played = inner_->Play(clip, volume, loop);
    if (played == 0) return 0;
    voices_[++next_voice_] = played;
    return next_voice_;
}

void LateAudioBackend::Stop(int voice) {
    waiting_.erase(voice);
    if (auto it = voices_.find(voice); it != voices_.end()) {
        // Entries are added to voices_ only once inner_ is set, so it is not null here.
        inner_->Stop(it->second);
        voices_.erase(it);
    }
}

void LateAudioBackend::SetVolume(int voice, float volume) {
    if (auto it = waiting_.find(voice); it != waiting_.end()) it->second.volume = volume;
    if (auto it = voices_.find(voice); it != voices_.end()) inner_->SetVolume(it->second, volume);
}

bool LateAudioBackend::IsPlaying(int voice) const {
    if (waiting_.count(voice)) return true;
    const auto it = voices_.find(voice);
    return it != voices_.end() && inner_->IsPlaying(it->second);
}

}  // namespace engine
