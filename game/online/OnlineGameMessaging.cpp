// The broker connection, the five broker messages and the events sent to send-game-msg.
#include <charconv>
#include <exception>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "engine/core/BackgroundJobs.h"
#include "engine/core/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Random.h"
#include "engine/runtime/Runtime.h"
#include "engine/store/SettingsStore.h"
#include "game/backend/BackendRequest.h"
#include "game/backend/DormakelAPI.h"
#include "game/backend/Responses.h"
#include "game/config/Config.h"
#include "game/online/MatchMessages.h"
#include "game/online/MatchOutbox.h"
#include "game/online/OnlineGame.h"

namespace game {

namespace {
using namespace match_view;
namespace msg = match_messages;

// The points a match earned, as the result dialog says it; nothing when a score is no number.
std::optional<std::string> ScoreChange(const std::string& before, const std::string& after) {
    long long from = 0, to = 0;
    const auto parse = [](const std::string& text, long long& out) {
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        return ec == std::errc() && end == text.data() + text.size() && !text.empty();
    };
    if (!parse(before.empty() ? "0" : before, from) || !parse(after, to)) return std::nullopt;
    const long long delta = to - from;
    if (delta == 0) return "No points this time";
    const std::string unit = delta == 1 || delta == -1 ? " point" : " points";
    return (delta > 0 ? "+" : "") + std::to_string(delta) + unit;
}

// Enough for a request that hangs: the next event waits for this one.
constexpr std::chrono::seconds kSendConnectTimeout{10};
constexpr std::chrono::seconds kSendTotalTimeout{20};
// The broker drops a connection silent for one and a half of these, and its will goes out.
constexpr int kKeepAliveSeconds = 4;
// How long "Opponent back" stays before the line goes.
constexpr float kBackLineSeconds = 3.0f;

// Names one connection; not a secret, and not drawn from the seeded source (it changes nothing
// a run shows).
std::string NewLink() {
    std::random_device device;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string link;
    while (link.size() < protocol::kLinkLength) {
        uint32_t bits = device();
        for (int i = 0; i < 8 && link.size() < protocol::kLinkLength; ++i, bits >>= 4)
            link.push_back(kHex[bits & 0xf]);
    }
    return link;
}
}  // namespace

void OnlineGame::ConnectMQTT() {
    try {
        const Config& config = Config::Get();
        engine::MqttOptions options;
        options.host = config.broker_host;
        options.port = config.broker_port;
        options.ca_file = config.ca_file;
        options.client_id = "dk_" + savedUserData.user_id;
        // The player's own broker login, handed out with the access token at sign-in.
        options.user_name = savedUserData.user_id;
        options.password = savedUserData.broker_password;
        // Short enough that the broker notices a connection gone quiet within seconds, and so
        // the opponent hears of it.
        options.keep_alive_seconds = kKeepAliveSeconds;
        // Each connection its own link, so a late will of the last one is told from this one.
        const std::string link = NewLink();
        const std::string presence = protocol::PresenceTopic(savedUserData.user_id);
        options.will = {presence, protocol::EncodePresence({false, link})};
        options.birth = {presence, protocol::EncodePresence({true, link})};
        const std::string filter = "dk_" + savedUserData.user_id + "/+";
        engine::Log::Info("MQTT topic: " + filter);

        client = makeClient ? makeClient(options) : engine::MqttClient::Create(options);
        if (!client) throw std::runtime_error("no client");
        // On the client's thread: only the log line, the topic split and the decoding; the
        // message itself is handled on the main thread.
        client->SetReceiver(Alive(),
                            [this](const std::string& topic,
                                   const std::string& payload) -> engine::MainThreadQueue::Action {
                                const std::string type = msg::DecodeUtf8(topic);
                                const std::string text = msg::DecodeUtf8(payload);
                                engine::Log::Info(">>>" + type + ">>>" + text);
                                std::optional<std::string> kind = msg::MessageTypeOf(type);
                                if (!kind) return {};
                                return [this, kind = std::move(*kind), text] {
                                    OnMQTTMessageReceived(kind, text);
                                };
                            });
        client->SetConnectionLost(Alive(), [this] { OnBrokerLost(); });
        // The connection blocks, so it runs as background work, which headless runs wait for.
        const std::shared_ptr<engine::MqttClient> connecting = client;
        const bool started = engine::BackgroundJobs::Start(
            "broker connect", [this, connecting, filter, alive = Alive()] {
                std::string error;
                const bool ok = connecting->Connect(filter, 1, error);
                const engine::MqttClient* which = connecting.get();
                engine::MainThreadQueue::Post(
                    alive, [this, which, ok, error] { OnBrokerConnected(which, ok, error); });
            });
        if (!started) throw std::runtime_error("no thread for the connection");
    } catch (const std::exception& e) {
        FailBroker(e.what());
    }
}

void OnlineGame::OnBrokerConnected(const engine::MqttClient* which, bool ok,
                                   const std::string& error) {
    if (!client || client.get() != which) return;
    if (ok) {
        engine::Log::Info("connected to the broker");
        if (reconnecting_) {
            reconnecting_ = false;
            Show(PnlReconnecting, false);
            // What was published while the connection was down is fetched, not redelivered.
            if (matchStarted_) AskForMissedEvents();
        }
        return;
    }
    FailBroker(error);
}

void OnlineGame::OnBrokerLost() {
    engine::Log::Warning("the connection to the broker was lost");
    if (!reconnecting_) {
        reconnecting_ = true;
        reconnectSince_ = UnixTimeNow();
        reconnectDelay_ = kFirstReconnectDelay;
        Show(PnlReconnecting, true);
    }
    ReleaseClient();
    ScheduleReconnect();
}

void OnlineGame::ScheduleReconnect() {
    if (UnixTimeNow() - reconnectSince_ >= kReconnectGiveUpSeconds) {
        engine::Log::Warning("no broker for " + std::to_string(kReconnectGiveUpSeconds) +
                             " s; the player is told");
        reconnecting_ = false;
        Show(PnlReconnecting, false);
        Show(PanelNoConnection, true);
        return;
    }
    // Doubling waits, each drawn a little apart, so clients dropped together do not return in
    // step.
    const float wait = reconnectDelay_ * engine::Random::Range(0.75f, 1.25f);
    reconnectDelay_ = std::min(reconnectDelay_ * 2, kMaxReconnectDelay);
    StartRoutine(ReconnectAfter(wait));
}

engine::Routine OnlineGame::ReconnectAfter(float seconds) {
    co_await engine::WaitForSeconds{seconds};
    if (reconnecting_ && !client) ConnectMQTT();
}

void OnlineGame::ShowSignedInElsewhere() {
    if (signedInElsewhere_) return;
    signedInElsewhere_ = true;
    engine::Log::Warning("the account signed in on another device; play here has ended");
    reconnecting_ = false;
    sendsUnanswered_ = false;
    ReleaseClient();
    // The match goes on from the other device: no clock and no result from this one.
    isTimerOn = false;
    Show(PnlReconnecting, false);
    Show(PanelNoConnection, false);
    Show(PanelSignedInElsewhere, true);
}

void OnlineGame::WatchSends() {
    if (savedUserData.user_id.empty() || signedInElsewhere_) return;
    const MatchOutbox& outbox = MatchOutbox::Of(runtime());
    if (outbox.EndedElsewhere(savedUserData.api_access_token)) {
        ShowSignedInElsewhere();
        return;
    }
    const int64_t since = outbox.unansweredSince();
    if (since == 0) {
        if (!sendsUnanswered_) return;
        sendsUnanswered_ = false;
        if (!reconnecting_) Show(PnlReconnecting, false);
        return;
    }
    if (PanelNoConnection && PanelNoConnection->activeSelf()) return;
    if (UnixTimeNow() - since >= kReconnectGiveUpSeconds) {
        engine::Log::Warning("no answer from the service for " +
                             std::to_string(kReconnectGiveUpSeconds) + " s; the player is told");
        sendsUnanswered_ = false;
        Show(PnlReconnecting, false);
        Show(PanelNoConnection, true);
        return;
    }
    if (!sendsUnanswered_) {
        sendsUnanswered_ = true;
        Show(PnlReconnecting, true);
    }
}

void OnlineGame::WatchQuietTurn() {
    const bool opponentOnMove = matchStarted_ && !isGameOver && !awaitingState_ &&
                                sideToMove_ != Dormakel::gameType && client &&
                                client->IsConnected();
    if (!opponentOnMove) {
        lastHeardAt_ = 0;
        return;
    }
    const int64_t now = UnixTimeNow();
    if (lastHeardAt_ == 0) lastHeardAt_ = now;
    if (now - lastHeardAt_ < kQuietCatchUpSeconds || catchingUp_) return;
    lastHeardAt_ = now;
    AskForMissedEvents();
}

void OnlineGame::FailBroker(const std::string& error) {
    engine::Log::Error("Failed to initialize MQTT client: " + error);
    ReleaseClient();
    if (reconnecting_) {
        ScheduleReconnect();
        return;
    }
    ShowNoConnectionDialog();
}

void OnlineGame::ReleaseClient() {
    if (!client) return;
    // Ownership moves to a local before the job starts, so the member is already null while the
    // disconnect runs in the background and the job's share keeps the client alive until it ends.
    std::shared_ptr<engine::MqttClient> leaving = std::move(client);
    client.reset();
    const bool started = engine::BackgroundJobs::Start("broker disconnect", [leaving] {
        std::string error;
        if (!leaving->Disconnect(error)) engine::Log::Error(" Exception caught" + error);
    });
    if (!started) engine::Log::Error(" Exception caught: no thread to disconnect on");
}

void OnlineGame::OnMQTTMessageReceived(const std::string& topic_, const std::string& message) {
    engine::Log::Info("topic" + topic_ + "  >> " + message);
    const std::optional<protocol::Kind> kind = protocol::KindNamed(topic_);
    if (!kind || !protocol::InfoOf(*kind).downstream) return;
    const std::optional<ChalResponse> r = ChalResponse::FromJson(message);
    if (!r) return;
    protocol::Envelope envelope{r->msg, r->status, r->session, r->seq};
    if (envelope.seq > 0) {
        TakeNumbered(*kind, std::move(envelope));
    } else {
        Dispatch(*kind, envelope);
    }
}

void OnlineGame::TakeNumbered(protocol::Kind kind, protocol::Envelope envelope) {
    // Numbers count within this match only.
    if (!IsCurrentSession(envelope.session)) return;
    const int64_t seq = envelope.seq;
    if (seq <= lastEventSeq_) {
        engine::Log::Info("event " + std::to_string(seq) + " came again; dropped");
        return;
    }
    if (seq > lastEventSeq_ + 1 || awaitingState_) {
        // Held until the ones before it are in (or, on a screen built from the match's state,
        // until that state is here); the service is asked for those.
        if (heldEvents_.size() < kMaxHeldEvents) {
            heldEvents_.emplace(seq, HeldEvent{kind, std::move(envelope)});
        }
        if (!awaitingState_) AskForMissedEvents();
        return;
    }
    lastEventSeq_ = seq;
    if (lastHeardAt_ != 0) lastHeardAt_ = UnixTimeNow();
    Dispatch(kind, envelope);
    ReleaseHeldEvents();
}

void OnlineGame::ReleaseHeldEvents() {
    while (!heldEvents_.empty()) {
        const auto next = heldEvents_.begin();
        if (next->first > lastEventSeq_ + 1) break;
        HeldEvent held = std::move(next->second);
        heldEvents_.erase(next);
        if (held.envelope.seq <= lastEventSeq_) continue;
        lastEventSeq_ = held.envelope.seq;
        Dispatch(held.kind, held.envelope);
    }
}

void OnlineGame::AskForMissedEvents() {
    if (catchingUp_) {
        catchUpAgain_ = true;
        return;
    }
    StartRoutine(CatchUpEvents());
}

engine::Routine OnlineGame::CatchUpEvents() {
    constexpr int kMaxRounds = 4;
    catchingUp_ = true;
    for (int round = 0; round < kMaxRounds; ++round) {
        catchUpAgain_ = false;
        BackendRequest request = BackendRequest::Post(
            DormakelAPI::Current().MATCH_EVENTS,
            {{"session", game_session}, {"after", std::to_string(lastEventSeq_)}}, savedUserData);
        request.SetTimeouts(kSendConnectTimeout, kSendTotalTimeout);
        co_await request.Send();
        std::optional<MatchEventsResponse> answer;
        const BackendOutcome outcome = request.Classify(answer);
        if (msg::SignedInElsewhere(request.Result())) {
            ShowSignedInElsewhere();
            break;
        }
        if (outcome != BackendOutcome::Success) {
            engine::Log::Warning(std::string("match-events: ") + BackendOutcomeName(outcome));
            break;
        }
        for (const MatchEventEntry& e : answer->events) {
            const std::optional<protocol::Kind> kind = protocol::KindNamed(e.kind);
            if (!kind || !protocol::InfoOf(*kind).downstream || e.seq <= 0) {
                engine::Log::Warning("match-events: an event of no known kind; dropped");
                continue;
            }
            TakeNumbered(*kind, {e.msg, e.status, answer->session, e.seq});
        }
        if (answer->state && answer->last > lastEventSeq_) {
            // Too far behind to replay: the screen is laid out anew from the state. Not while a
            // move of its own is on its way (the state may not show it yet) or a slide runs:
            // then it asks again once they are done. After a rebuild it asks for what came since.
            const auto busy = [this] {
                return slidesRunning_ > 0 || MatchOutbox::Of(runtime()).pending() > 0;
            };
            if (busy()) {
                co_await engine::WaitUntil{[busy] { return !busy(); }};
            } else if (!RebuildFrom(*answer->state, answer->last)) {
                break;
            }
            catchUpAgain_ = true;
        }
        if (!catchUpAgain_) break;
    }
    catchingUp_ = false;
}

void OnlineGame::Dispatch(protocol::Kind kind, const protocol::Envelope& envelope) {
    using protocol::Kind;
    // After the end only what cannot start or end a match still counts: a move or an emoji that
    // was on its way is shown, and the new score is taken.
    if (isGameOver && (kind == Kind::StartGame || kind == Kind::Surrender)) return;
    switch (kind) {
        case Kind::StartGame:
            if (const auto m = protocol::DecodeStartGame(envelope)) OnStartGame(*m);
            return;
        case Kind::Chal:
            if (const auto m = protocol::DecodeChal(envelope)) OnChal(*m);
            return;
        case Kind::Emoji:
            if (const auto m = protocol::DecodeEmoji(envelope)) OnEmoji(*m);
            return;
        case Kind::Surrender:
            if (const auto m = protocol::DecodeSurrender(envelope)) OnSurrender(*m);
            return;
        case Kind::NewScore:
            if (const auto m = protocol::DecodeNewScore(envelope)) {
                OnNewScore(*m);
            } else {
                engine::Log::Warning("newscore dropped: not a score");
            }
            return;
        case Kind::Presence:
            if (const auto m = protocol::DecodePresence(envelope)) OnPresence(*m);
            return;
        case Kind::RematchOffer:
            if (const auto m = protocol::DecodeRematchOffer(envelope)) OnRematchOffer(*m);
            return;
        case Kind::RematchAnswer:
            if (const auto m = protocol::DecodeRematchAnswer(envelope)) OnRematchAnswer(*m);
            return;
        case Kind::SignedOut:
            if (protocol::DecodeSignedOut(envelope)) ShowSignedInElsewhere();
            return;
        case Kind::GameOver:
        case Kind::EndWaitingSession:
            return;
    }
}

bool OnlineGame::IsCurrentSession(const std::string& session) const {
    // The empty test matters while game_session is itself empty: without it, a message lacking a
    // session would count as belonging to this match.
    return !session.empty() && session == game_session;
}

void OnlineGame::OnStartGame(const protocol::StartGameMessage& m) {
    if (!IsCurrentSession(m.session)) return;
    // A second delivery of the same start changes nothing.
    if (matchStarted_) return;
    if (TakeOpponent(m.opponent)) InitGame();
}

void OnlineGame::OnChal(const protocol::ChalMessage& m) {
    if (!IsCurrentSession(m.session) || !matchStarted_) return;
    PlayRelayedMove(m.move);
}

void OnlineGame::OnEmoji(const protocol::EmojiMessage& m) {
    if (!IsCurrentSession(m.session)) return;
    Cue("EmojiSound");
    if (m.parsed) PopupEmoji(m.parsed->kind, 1, m.parsed->content);
}

void OnlineGame::OnSurrender(const protocol::SurrenderMessage& m) {
    if (!IsCurrentSession(m.session) || !matchStarted_) return;
    win = Dormakel::Win(Dormakel::gameType, Dormakel::OPPONENT_QUIT);
    ShowGameOverDialog();
}

void OnlineGame::OnPresence(const protocol::PresenceMessage& m) {
    if (!IsCurrentSession(m.session) || !matchStarted_ || isGameOver) return;
    if (m.online == opponentOnline_) return;
    opponentOnline_ = m.online;
    // The opponent's clock runs on either way: the service decides a time-out as always.
    SetText(TxtOpponentPresence, m.online ? "Opponent back" : "Opponent offline");
    Show(PnlOpponentPresence, true);
    if (m.online) StartRoutine(HideBackLine(++presenceLines_));
}

engine::Routine OnlineGame::HideBackLine(int line) {
    co_await engine::WaitForSeconds{kBackLineSeconds};
    // A later line (the opponent gone again) stays.
    if (line == presenceLines_ && opponentOnline_) Show(PnlOpponentPresence, false);
}

void OnlineGame::OnNewScore(const protocol::NewScoreMessage& m) {
    if (!IsCurrentSession(m.session)) return;
    if (const auto change = ScoreChange(savedUserData.score, m.score)) {
        ShowPointsWon(runtime(), *change);
    }
    savedUserData.score = m.score;
    savedUserData.Save(runtime().settings());
    SetText(TxtPoints, m.score);
}

engine::Routine OnlineGame::SendGamingMsg(std::string msg_type, std::string msg_content) {
    QueueEvent(std::move(msg_type), std::move(msg_content));
    co_return;
}

void OnlineGame::QueueEvent(std::string msg_type, std::string msg_content) {
    // The run's outbox sends it, so it still goes out if this screen closes first.
    MatchOutbox::Of(runtime()).Send(std::move(msg_type), std::move(msg_content), savedUserData);
}

void OnlineGame::SendMoveToOpponent(const std::string& chal_code,
                                    const std::string& spotMapString_) {
    SendEvent(protocol::ChalEvent{auth_str, chal_code, opponentId, game_session, Dormakel::gameType,
                                  spotMapString_});
}

}  // namespace game
