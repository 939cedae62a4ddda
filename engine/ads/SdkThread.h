#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace engine::ads {

// The thread a mobile SDK calls back on: jobs run one at a time, in the order they were
// posted. A job counts as background work from its posting until it has run, so a headless
// frame does not begin while an answer is still on its way and a seeded run repeats.
class SdkThread {
  public:
    explicit SdkThread(std::string name);
    // Runs what is still queued, then stops.
    ~SdkThread();
    SdkThread(const SdkThread&) = delete;
    SdkThread& operator=(const SdkThread&) = delete;

    void Post(std::function<void()> job);

  private:
    void Loop();

    const std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace engine::ads
