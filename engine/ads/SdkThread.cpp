/*
 * Runs posted jobs one by one on a single worker thread and reports each to BackgroundJobs. Post
 * and the destructor signal Loop through the mutex and condition variable, and Loop exits only
 * when stopping with an empty queue.
 */
#include "engine/ads/SdkThread.h"

#include <exception>
#include <utility>

#include "engine/core/BackgroundJobs.h"
#include "engine/core/Log.h"

namespace engine::ads {

SdkThread::SdkThread(std::string name) : name_(std::move(name)), thread_([this] { Loop(); }) {}

SdkThread::~SdkThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SdkThread::Post(std::function<void()> job) {
    if (!job) return;
    // Counted before the job is queued; otherwise the worker could finish it and call End before
    // Begin.
    BackgroundJobs::Begin();
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SdkThread::Loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping, and nothing left to run
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            // Runs unlocked, so a job can post further jobs. An exception leaving the thread
            // function would terminate the program.
            job();
        } catch (const std::exception& e) {
            Log::Error(name_ + ": a callback failed: " + e.what());
        } catch (...) {
            Log::Error(name_ + ": a callback failed");
        }
        // What the job holds goes before it stops counting.
        job = nullptr;
        BackgroundJobs::End();
    }
}

}  // namespace engine::ads
