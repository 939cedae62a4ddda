// Automatic matching, private games and their codes.
#include <charconv>
#include <cstdint>

#include "engine/core/Log.h"
#include "engine/platform/Platform.h"
#include "engine/runtime/Runtime.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/InputField.h"
#include "game/backend/BackendRequest.h"
#include "game/backend/DormakelAPI.h"
#include "game/backend/Responses.h"
#include "game/online/MatchMessages.h"
#include "game/online/OnlineGame.h"

namespace game {

namespace {
using namespace match_view;
namespace msg = match_messages;

// Finds an opponent in one of two ways, a request for any match or a private game joined by its
// code, and hands the result to the match screen. Each request is a routine that posts, classifies
// the answer and then either stores game_session or shows an error. An answer that already names
// an opponent goes through TakeOpponent to InitGame. A player who has to wait keeps only the
// session, and the match begins later in OnStartGame, which ignores start messages for another
// session. The pin helpers edit the code that JoinPrivateGame sends.
constexpr const char* kLastCodeKey = "LastPrivateGameCode";
constexpr const char* kBadSide = "Failed: Unknown Side";
// This and the next two are compared with the status field of the parsed answer, after an
// HttpError outcome has been ruled out.
constexpr int kUnknownCode = 404;
constexpr int kNotJoinable = 999;
constexpr int kTooMany = 429;  // too many wrong codes: the service says how long to wait
}  // namespace

// For opponents that arrive as text inside an answer; OnStartGame has one already parsed and calls
// the other overload. False also when the text does not parse, so callers run InitGame only on
// true.
bool OnlineGame::TakeOpponent(const std::string& text) {
    const std::optional<protocol::Opponent> opponent = protocol::ParseOpponent(text);
    return opponent && TakeOpponent(*opponent);
}

// The side is looked up before anything is written, so on failure the opponent fields and gameType
// keep their old values. On success gameType becomes this player's side, which later decides whose
// turn it is.
bool OnlineGame::TakeOpponent(const protocol::Opponent& opponent) {
    const std::optional<int> side = protocol::SideOf(opponent.side);
    if (!side) {
        engine::Log::Warning("match of session " + game_session + " names no side for this player");
        ShowMatchError(kBadSide);
        return false;
    }
    opponentId = opponent.id;
    opponentName = opponent.name;
    opponentImage = opponent.avatar;
    Dormakel::gameType = *side;
    return true;
}

// TakeOpponent is reached from both kinds of game, so the mode picks which panel shows the text.
void OnlineGame::ShowMatchError(const std::string& text) {
    if (Dormakel::gameMode == Dormakel::ONLINE_AUTOMATCH) {
        ShowAutoMatchError(text);
    } else {
        ShowPrivateGameError(text);
    }
}

void OnlineGame::ShowAutoMatchError(const std::string& text) {
    Show(PnlMatching, false);
    Show(TxtErrorMatching, true);
    SetText(TxtErrorMatching, text);
    Trigger(MatchingErrorAnimator, "Change");
}

void OnlineGame::ShowPrivateGameError(const std::string& text) {
    SetText(LblErrorMsg, text);
    Trigger(PlayerMatchErrorAnim, "Change");
}

engine::Routine OnlineGame::SendAutoMatchRequest() {
    // QUICK MATCH: GOATS / TIGERS ask for that side; the service may give the other one.
    const std::string& url = DormakelAPI::Current().AUTOMATCH_REQUEST;
    // A wishedSide_ of 0 means no preference and sends a plain GET; any other value goes along as
    // the side in a POST.
    BackendRequest request =
        wishedSide_ != 0
            ? BackendRequest::Post(url, {{"side", std::to_string(wishedSide_)}}, savedUserData)
            : BackendRequest::Get(url, savedUserData);
    co_await request.Send();
    std::optional<AutoMatchResponse> answer;
    const BackendOutcome outcome = request.Classify(answer);
    // Checked before the general failure below, so that the player sees the panel for the other
    // device and not a network error.
    if (msg::SignedInElsewhere(request.Result())) {
        ShowSignedInElsewhere();
        co_return;
    }
    if (outcome == BackendOutcome::HttpError || !answer) {
        ShowAutoMatchError("Failed: Network Error");
        co_return;
    }
    // Nothing starts yet: the session is kept so that OnStartGame can recognise the start message
    // when it comes.
    if (answer->status == Dormakel::WAIT) {
        game_session = answer->session;
    } else if (answer->status == Dormakel::AUTOMATCHED) {
        if (answer->msg.empty()) co_return;
        game_session = answer->session;
        if (TakeOpponent(answer->msg)) InitGame();
    } else {
        ShowAutoMatchError(answer->msg);
    }
}

// The event needs game_session, so it is sent before the scene changes. ReleaseClient hands the
// disconnect to a background job, so loading the menu does not wait for the broker.
void OnlineGame::ExitFromWatingForMatch() {
    Cue("Click");
    SendEvent(protocol::EndWaitingEvent{auth_str, game_session});
    ReleaseClient();
    runtime().LoadScene("MenuScene");
}

void OnlineGame::CreatePrivateGame() {
    Cue("Click");
    Show(PnlLoading, true);
    StartRoutine(CreatePrivateGameRequest());
}

// CreatePrivateGame has put the loading panel up, so each way out of this routine has to take it
// down again.
engine::Routine OnlineGame::CreatePrivateGameRequest() {
    SetText(LblErrorMsg, "");
    BackendRequest request = BackendRequest::Post(DormakelAPI::Current().CREATE_PRIVATE_GAME,
                                                  {{"a", "pg"}}, savedUserData);
    co_await request.Send();
    std::optional<CreateGameResponse> answer;
    const BackendOutcome outcome = request.Classify(answer);
    if (outcome == BackendOutcome::HttpError) {
        ShowPrivateGameError("Can't Connect.");
        Show(PnlLoading, false);
        co_return;
    }
    if (!answer) {
        ShowPrivateGameError("Failed: Network Error.");
        Show(PnlLoading, false);
        co_return;
    }
    Show(PnlLoading, false);
    Show(PnlCreateAndWait, true);
    if (answer->status == Dormakel::OK) {
        // OnStartGame compares against this session when another player joins. The code is also
        // saved in the settings, where ShareGameCode reads it back.
        game_session = answer->session;
        const std::string code = std::to_string(answer->session_pin);
        SetText(TxtSessionPin, code);
        runtime().settings().SetString(kLastCodeKey, code);
    } else {
        ShowPrivateGameError(answer->message);
    }
}

void OnlineGame::ShareGameCode() {
    const std::string text =
        "Let's play Dormakel: Play Private Game >> Join Game >> and Enter Game Code: " +
        runtime().settings().GetString(kLastCodeKey, "");
    // The desktop has no share sheet (and no subject line): the text goes to the clipboard to
    // be pasted where the player likes, and a notice says so.
    runtime().platform().Share(text);
    Trigger(ShareNoticeAnimator, "Show");
    engine::Log::Info("Share result: Unknown, selected app: Clipboard");
}

void OnlineGame::ShowJoinInputForm() {
    Cue("Click");
    Show(PnlEnterPin, true);
    SetText(LblErrorMsg, "");
}

// Empty when the input object or its InputField is absent, which JoinPrivateGame then turns down
// as a wrong length.
std::string OnlineGame::Pin() const {
    const auto* field = InputJoinPin ? InputJoinPin->GetComponent<engine::InputField>() : nullptr;
    return field ? field->text() : "";
}

void OnlineGame::SetPin(const std::string& pin) {
    if (auto* field = InputJoinPin ? InputJoinPin->GetComponent<engine::InputField>() : nullptr) {
        field->SetTextWithoutNotify(pin);
    }
}

// One handler serves all the keys: it reads the digit from the name of the selected object. "Key7"
// leaves "7" after the prefix and appends 7 to the pin.
void OnlineGame::OnPinInputBtnsClicked() {
    const GameObject* key = runtime().selected();
    if (!key) return;
    // Keys are named with a three-character prefix and their digit.
    const std::string& name = key->name();
    if (name.size() <= 3) return;
    int16_t digit = 0;
    const char* first = name.data() + 3;
    const char* last = name.data() + name.size();
    const auto [ptr, ec] = std::from_chars(first, last, digit);
    // The whole rest of the name must be a number that fits: "Key7a" stops before the end and
    // "Key70000" overflows int16_t, so neither changes the pin.
    if (ec != std::errc() || ptr != last) return;
    SetPin(Pin() + std::to_string(digit));
}

// "4071" becomes "407"; a single digit or an empty field ends up empty.
void OnlineGame::BackspacePin() {
    const std::string pin = Pin();
    SetPin(pin.size() <= 1 ? "" : pin.substr(0, pin.size() - 1));
}

void OnlineGame::JoinPrivateGame() {
    Cue("Click");
    // Only the length is tested here, before any request is made; whether such a game exists is
    // for the service to say.
    if (Pin().size() != 4) {
        ShowPrivateGameError("Invalid Game Code");
        return;
    }
    Show(PnlLoading, true);
    StartRoutine(JoinPrivateGameRequest());
}

engine::Routine OnlineGame::JoinPrivateGameRequest() {
    SetText(LblErrorMsg, "");
    BackendRequest request = BackendRequest::Post(DormakelAPI::Current().JOIN_PRIVATE_GAME,
                                                  {{"game_code", Pin()}}, savedUserData);
    co_await request.Send();
    std::optional<AutoMatchResponse> answer;
    const BackendOutcome outcome = request.Classify(answer);
    // Taken down before the answer is looked at, so one call covers every outcome below.
    Show(PnlLoading, false);
    if (outcome == BackendOutcome::HttpError || !answer) {
        ShowPrivateGameError("Failed: Network Error");
        co_return;
    }
    if (answer->status == kNotJoinable || answer->status == kUnknownCode ||
        answer->status == kTooMany) {
        ShowPrivateGameError(answer->msg);
    } else if (answer->status == Dormakel::AUTOMATCHED && !answer->msg.empty()) {
        // Set before TakeOpponent, which names the session in its warning when the side is
        // unknown.
        game_session = answer->session;
        if (TakeOpponent(answer->msg)) InitGame();
    }
}

}  // namespace game
