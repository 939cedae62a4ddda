/*
 * Turns broker notes about players coming and going into stored presence and events for their
 * opponents. The broker's thread only puts a note in a bounded queue; one worker takes the notes
 * out in order and runs Presence::Take. Take stores the note and, when the store reports a change,
 * has Tell write a numbered event into each live match of the player, then publishes those events.
 * The mutex guards the queue and both flags.
 */
#include "server/Presence.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/core/Log.h"
#include "game/protocol/MatchProtocol.h"

namespace server {
namespace {

namespace protocol = game::protocol;

// Notes waiting for the store; far more than a burst of reconnecting players needs. Beyond it
// notes are dropped (logged): an opponent then misses one line, and nothing else is lost.
constexpr size_t kMaxWaiting = 20000;

class Watcher final : public PresenceWatcher {
  public:
    explicit Watcher(Presence& presence) : presence_(presence), worker_([this] { Work(); }) {}

    ~Watcher() override {
        // The connection first: nothing is handed over once the worker is told to stop.
        connection_.reset();
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }

    bool Connect(BrokerSettings settings, std::string& error) {
        settings.client_id.clear();  // a connection of its own beside the publisher's
        settings.subscribe = std::string(protocol::kPresenceFilter);
        settings.on_message = [this](const std::string& topic, const std::string& payload) {
            Arrived(topic, payload);
        };
        // Notes may arrive before this returns; the queue and the worker are ready by then.
        connection_ = ConnectPublisher(settings, error);
        return connection_ != nullptr;
    }

  private:
    // The broker's network thread.
    void Arrived(const std::string& topic, const std::string& payload) {
        {
            std::lock_guard lock(mutex_);
            if (waiting_.size() >= kMaxWaiting) {
                // One warning per overflow: the flag stays set until a note fits again.
                if (!overflowing_)
                    engine::Log::Warning("presence: too many notes waiting; dropped");
                overflowing_ = true;
                return;
            }
            overflowing_ = false;
            waiting_.emplace_back(topic, payload);
        }
        changed_.notify_one();
    }

    void Work() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            // Stopping comes before the queue: notes still waiting at shutdown are not stored.
            if (stopping_) return;
            // Moved out and popped under the lock, then handled with it released, so the broker's
            // thread is not held up by the store.
            auto [topic, payload] = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            try {
                presence_.Take(topic, payload);
            } catch (const std::exception& e) {
                engine::Log::Error(std::string("presence: a note could not be stored: ") +
                                   e.what());
            }
            lock.lock();
        }
    }

    Presence& presence_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::string, std::string>> waiting_;
    bool stopping_ = false;
    bool overflowing_ = false;
    // The thread starts inside the constructor, so it is declared after the mutex, the condition,
    // the queue and the flags it uses; moved above them, it would start on members not yet built.
    std::thread worker_;
    std::unique_ptr<Publisher> connection_;
};

}  // namespace

void Presence::Take(const std::string& topic, const std::string& payload) {
    const std::optional<std::string> user = protocol::PresenceUserOf(topic);
    const std::optional<protocol::PresenceNote> note = protocol::DecodePresenceNote(payload);
    if (!user || !note) {
        LogRefusal("presence note on " + topic.substr(0, 64), "not a presence note");
        return;
    }
    // False means there is nothing to tell: no log line and no event.
    if (!ctx_.store.SetPresence(*user, note->link, note->online, ctx_.now())) return;
    engine::Log::Info("user " + *user + (note->online ? " is back" : " went away"));
    events_.Send(Tell(*user, note->online));
}

std::vector<EventRecord> Presence::Tell(const std::string& user_id, bool online) {
    std::vector<EventRecord> told;
    for (const std::string& id : ctx_.store.LiveSessionsOf(user_id)) {
        std::vector<EventRecord> stored;
        const auto change = [&](SessionRecord& s, std::vector<ResultRecord>&,
                                std::vector<EventRecord>& events) {
            // Looked at again inside the update, as the match may have ended since the list was
            // read.
            if (s.state != SessionRecord::State::Live) return false;
            const std::string& opponent = s.goat_user == user_id ? s.tiger_user : s.goat_user;
            if (opponent == user_id) return false;
            events.push_back(
                EventFor(opponent, protocol::PresenceMessage{s.id, online}, ctx_.now()));
            return true;
        };
        ctx_.store.UpdateSessionWithEvents(id, change, stored);
        told.insert(told.end(), stored.begin(), stored.end());
    }
    return told;
}

std::unique_ptr<PresenceWatcher> PresenceWatcher::Start(BrokerSettings settings, Presence& presence,
                                                        std::string& error) {
    auto watcher = std::make_unique<Watcher>(presence);
    // On failure the watcher is destroyed here, which also stops and joins its worker.
    if (!watcher->Connect(std::move(settings), error)) return nullptr;
    return watcher;
}

}  // namespace server
