// A new match against the same opponent after one has ended, sides swapped: offered, accepted,
// declined, withdrawn or left unanswered, each shown on the result dialog.
#include <chrono>
#include <optional>
#include <string>

#include "engine/core/Log.h"
#include "engine/runtime/Runtime.h"
#include "game/backend/BackendRequest.h"
#include "game/backend/DormakelAPI.h"
#include "game/backend/Responses.h"
#include "game/online/MatchOutbox.h"
#include "game/online/OnlineGame.h"
#include "game/ui/GameOverDlg.h"

namespace game {

namespace {
using namespace match_view;

// Runs the rematch as a small state machine held in rematch_. The dialog's buttons lead through
// RequestRematch or AcceptRematch to SendRematch, while the opponent's messages enter at
// OnRematchOffer and OnRematchAnswer. A state is set first and ShowRematch called after it,
// because the dialog's flags are worked out from the state. rematchRound_ numbers the open offers,
// so a timer left from an earlier one does nothing. Either path to an agreed rematch ends in
// StartRematch, which loads the scene again for the new session.
constexpr std::chrono::seconds kRematchConnectTimeout{10};
constexpr std::chrono::seconds kRematchTotalTimeout{20};

// Null when the dialog or its component is not there. It is looked up on every call and no pointer
// is kept, so callers must test the result.
GameOverDlg* ResultDialog(engine::Runtime& runtime) {
    engine::GameObject* dialog = runtime.FindAny("GameOverDlg");
    return dialog ? dialog->GetComponent<GameOverDlg>() : nullptr;
}
}  // namespace

const char* OnlineGame::RematchName() const {
    switch (rematch_) {
        case Rematch::None:
            return "none";
        case Rematch::Sending:
            return "sending";
        case Rematch::Offered:
            return "offered";
        case Rematch::Received:
            return "received";
        case Rematch::Closed:
            return "closed";
        case Rematch::Starting:
            return "starting";
    }
    // Reached only if rematch_ holds a value outside the enumerators.
    return "none";
}

void OnlineGame::OfferRematchOnDialog() {
    // Only a match both sides played on this screen has someone to play again.
    if (!matchStarted_ || opponentId.empty()) return;
    if (GameOverDlg* dialog = ResultDialog(runtime())) {
        dialog->OfferRematch([this] { RequestRematch(); }, [this] { AcceptRematch(); });
    }
    // The empty text still matters: the call passes the dialog the flags for the current state.
    ShowRematch("");
}

// The first flag is true only in None, the second only in Received. While sending, waiting, closed
// or starting both are false.
void OnlineGame::ShowRematch(const std::string& text) {
    if (GameOverDlg* dialog = ResultDialog(runtime())) {
        dialog->ShowRematch(text, rematch_ == Rematch::None, rematch_ == Rematch::Received);
    }
}

// Once SendRematch has moved the state to Sending, a further click is ignored here.
void OnlineGame::RequestRematch() {
    if (!isGameOver || rematch_ != Rematch::None) return;
    StartRoutine(SendRematch(true, false));
}

void OnlineGame::AcceptRematch() {
    if (!isGameOver || rematch_ != Rematch::Received) return;
    StartRoutine(SendRematch(false, true));
}

// Posts the event itself and not through the outbox, because the answer decides the next state.
// accept is used only when offer is false.
engine::Routine OnlineGame::SendRematch(bool offer, bool accept) {
    // None for an offer and Received for an acceptance; put back if sending fails, so the player
    // can try again.
    const Rematch before = rematch_;
    rematch_ = Rematch::Sending;
    ShowRematch(offer ? "Asking your opponent for a rematch\u2026" : "Starting the rematch\u2026");
    // The result report goes first: the service takes an offer only for an ended match.
    MatchOutbox& outbox = MatchOutbox::Of(runtime());
    if (outbox.pending() > 0) {
        co_await engine::WaitUntil{[&outbox] { return outbox.pending() == 0; }};
    }
    const std::string type(
        protocol::NameOf(offer ? protocol::Kind::RematchOffer : protocol::Kind::RematchAnswer));
    const std::string content =
        offer ? protocol::Encode(protocol::RematchOfferEvent{auth_str, opponentId, game_session})
              : protocol::Encode(
                    protocol::RematchAnswerEvent{auth_str, accept, opponentId, game_session});
    BackendRequest request =
        BackendRequest::Post(DormakelAPI::Current().SEND_GAME_MSG,
                             {{"msg_type", type}, {"msg_content", content}}, savedUserData);
    request.SetTimeouts(kRematchConnectTimeout, kRematchTotalTimeout);
    co_await request.Send();
    std::optional<AutoMatchResponse> answer;
    const BackendOutcome outcome = request.Classify(answer);
    // The opponent's answer may have come meanwhile; that stands.
    if (rematch_ != Rematch::Sending) co_return;
    if (answer && answer->status == Dormakel::AUTOMATCHED && !answer->session.empty()) {
        // Accepted, or our offer crossed the opponent's: the new match has started.
        StartRematch(answer->session);
        co_return;
    }
    // Tested after the new-session case, since an offer that crossed the opponent's must start the
    // match and not wait for a reply.
    if (outcome == BackendOutcome::Success && offer) {
        rematch_ = Rematch::Offered;
        // The new number makes older timers stale. If our offer is round 1 and the opponent's
        // offer then opens round 2, the timer for 1 wakes, finds 2 and stops.
        const int round = ++rematchRound_;
        ShowRematch("Rematch offered, sides swapped. Waiting for your opponent\u2026");
        StartRoutine(CloseRematchLater(round));
        co_return;
    }
    engine::Log::Warning("rematch " + type + ": " + BackendOutcomeName(outcome) +
                         (answer ? " (" + answer->msg + ")" : ""));
    if (outcome == BackendOutcome::Refused && answer) {
        // The service's own words: expired, already started, not over.
        rematch_ = offer ? Rematch::None : Rematch::Closed;
        ShowRematch(answer->msg);
    } else {
        rematch_ = before;
        ShowRematch("The rematch could not be sent. Please try again.");
    }
}

engine::Routine OnlineGame::CloseRematchLater(int round) {
    co_await engine::WaitForSeconds{static_cast<float>(protocol::kRematchSeconds)};
    if (round != rematchRound_) co_return;
    // Other states are left alone, so an offer closed by AnswerOpenRematch, which keeps the round
    // number, does not expire on screen afterwards.
    if (rematch_ == Rematch::Offered) {
        rematch_ = Rematch::None;
        ShowRematch("Your opponent did not answer the rematch.");
    } else if (rematch_ == Rematch::Received) {
        rematch_ = Rematch::None;
        ShowRematch("The rematch offer has expired.");
    }
}

void OnlineGame::OnRematchOffer(const protocol::RematchOfferMessage& m) {
    if (!IsCurrentSession(m.session) || !isGameOver) return;
    // While our own request is in flight the offer is dropped, as the reply to that request
    // settles it. In Offered it replaces our waiting line with one the player can accept.
    if (rematch_ != Rematch::None && rematch_ != Rematch::Offered) return;
    Cue("EmojiSound");
    rematch_ = Rematch::Received;
    const int round = ++rematchRound_;
    ShowRematch("Your opponent offers a rematch, sides swapped.");
    StartRoutine(CloseRematchLater(round));
}

void OnlineGame::OnRematchAnswer(const protocol::RematchAnswerMessage& m) {
    if (!IsCurrentSession(m.session) || !isGameOver) return;
    if (m.accepted) {
        // Sending counts too, because the broker message can overtake the reply to our request.
        // SendRematch then finds the state changed and stops.
        if (rematch_ == Rematch::Offered || rematch_ == Rematch::Sending) {
            StartRematch(m.newSession);
        }
        return;
    }
    if (rematch_ == Rematch::Offered || rematch_ == Rematch::Sending) {
        rematch_ = Rematch::Closed;
        ++rematchRound_;
        ShowRematch("Your opponent declined the rematch.");
    } else if (rematch_ == Rematch::Received) {
        // Back to None and not Closed: what ended was the opponent's offer, not an answer to ours.
        rematch_ = Rematch::None;
        ++rematchRound_;
        ShowRematch("Your opponent has left: no rematch.");
    }
}

// Says no to whatever is open: it withdraws our own offer or declines the opponent's. The result
// tells the caller whether an answer was sent.
bool OnlineGame::AnswerOpenRematch() {
    if (rematch_ != Rematch::Offered && rematch_ != Rematch::Received) return false;
    rematch_ = Rematch::Closed;
    SendEvent(protocol::RematchAnswerEvent{auth_str, false, opponentId, game_session});
    return true;
}

void OnlineGame::StartRematch(const std::string& session) {
    // The reply and the broker message can both announce the same match; the second is ignored, so
    // the scene loads once.
    if (rematch_ == Rematch::Starting) return;
    rematch_ = Rematch::Starting;
    ShowRematch("Starting the rematch\u2026");
    engine::Log::Info("rematch of session " + game_session + " starts as session " + session);
    // Set before LoadScene; game_session still names the match that ended.
    returnSession = session;
    runtime().LoadScene("OnlineGameScene");
}

}  // namespace game
