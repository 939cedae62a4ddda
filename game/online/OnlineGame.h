#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/net/MqttClient.h"
#include "engine/scene/Animator.h"
#include "engine/scene/Component.h"
#include "game/backend/Responses.h"
#include "game/backend/UserData.h"
#include "game/match/MatchControl.h"
#include "game/protocol/MatchProtocol.h"
#include "game/rules/Dormakel.h"
#include "game/rules/MatchRules.h"
#include "game/rules/Move.h"

namespace game {

// The online match screen: a signed-in player against another on a second device. Moves,
// emoji, surrender and results go out as events to the backend's send-game-msg endpoint; the
// backend's broker brings the opponent's in on this player's own topic. Each side keeps its own
// turn clock. One screen plays at most one match.
class OnlineGame : public engine::Component, public MatchControl {
    DK_COMPONENT(OnlineGame)
  public:
    using GameObject = engine::GameObject;
    using ClientFactory = std::function<std::shared_ptr<engine::MqttClient>(engine::MqttOptions)>;

    // Screen references of this screen, set by the scene; the board's are the view's.
    GameObject* TextTurnOnPopup = nullptr;
    GameObject* TxtSideNotWished = nullptr;  // the side asked for went to the opponent
    engine::Animator* PopupPanelAnimator = nullptr;
    GameObject *PanelAutomatch = nullptr, *PanelPrivateGame = nullptr;
    GameObject* PanelNoConnection = nullptr;
    GameObject* PanelSignedInElsewhere = nullptr;  // the account plays on another device now
    GameObject* PnlReconnecting = nullptr;         // the small "Reconnecting…" line
    // The small line that says the opponent's connection went, or came back.
    GameObject *PnlOpponentPresence = nullptr, *TxtOpponentPresence = nullptr;
    // Matchmaking and private games.
    GameObject *PnlMatching = nullptr, *TxtErrorMatching = nullptr;
    engine::Animator* MatchingErrorAnimator = nullptr;
    GameObject *PnlLoading = nullptr, *PnlCreateAndWait = nullptr, *TxtSessionPin = nullptr;
    GameObject *PnlEnterPin = nullptr, *InputJoinPin = nullptr, *LblErrorMsg = nullptr;
    engine::Animator* PlayerMatchErrorAnim = nullptr;
    engine::Animator* ShareNoticeAnimator = nullptr;  // "copied", where sharing is the clipboard
    // Emoji.
    GameObject* PanelEmoji = nullptr;
    engine::Animator* PanelEmojiAnimator = nullptr;
    GameObject* BtnExitEmoji = nullptr;
    engine::Animator *panelEmojiBaloonMe = nullptr, *panelEmojiBaloonOpp = nullptr;
    GameObject *ImgEmojiMe = nullptr, *ImgEmojiOpp = nullptr;
    GameObject *ImgEmojiMeTwo = nullptr, *ImgEmojiOppTwo = nullptr;
    GameObject *TextEmojiMe = nullptr, *TextEmojiOpp = nullptr;

    // Match state of this screen alone; the rest is the shared controller's.
    UserData savedUserData;
    bool isAutoMatchRequestSent = false;
    std::string game_session;
    std::shared_ptr<engine::MqttClient> client;
    std::string opponentName = "Player";
    std::string opponentId;
    std::string opponentImage;
    // Makes the broker client; tests put a stand-in here before the screen starts.
    ClientFactory makeClient;
    // Set by the screen that offers a return to a live match, read once by the online screen it
    // opens: that match is laid out from the service's state and played on, with no matchmaking.
    static inline std::string returnSession;

    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void OnApplicationQuit() override;
    // The window's close: during a match a question first (confirmed, a surrender), while
    // waiting the wait is ended; either way the run ends once that is sent.
    bool OnCloseRequested() override;
    nlohmann::json Inspect() const override;

    // Match messaging.
    void ConnectMQTT();
    // One broker message on the main thread: `topic_` is its type, `message` its text.
    void OnMQTTMessageReceived(const std::string& topic_, const std::string& message);
    engine::Routine SendGamingMsg(std::string msg_type, std::string msg_content);
    std::string PrepareSpotMapStr() const;
    void SendMoveToOpponent(const std::string& chal_code, const std::string& spotMapString_);

    // The match.
    void InitGame();
    void HandleTouchSpot();
    void moveGoat(int spotIndex);
    void moveTiger(int spotIndex);
    engine::Routine SlideGoatToBoard(int spotIndex);
    engine::Routine SlideGoatMoving(int pickedFrom_, int spotIndex);
    engine::Routine SlideTigerNoJump(int pickedFrom_, int spotIndex);
    engine::Routine SlideTigerJump(int pickedFrom_, int spotIndex, int killedPosition);
    engine::Routine SlideTigerOpponent(Move move);
    engine::Routine SlideGoatOpponent(Move move);
    void checkGameOver();
    void ShowGameOverDialog();
    void ShowConfirmSurrender();
    void OnConfirmSurrender();
    void GoToMenuScene();
    void ShowNoConnectionDialog();
    void ShowSoundSettingDialog();

    // Presentation; the rest is the view's.
    void SetAvatar(const std::string& avatarcode, int meZeroTheyOne);
    void SetBoard(const std::string& boardCode);
    int64_t UnixTimeNow() const override;
    void OnLocalTurnStarted() override;

    // Matchmaking and private games.
    engine::Routine SendAutoMatchRequest();
    void ExitFromWatingForMatch();
    void CreatePrivateGame();
    engine::Routine CreatePrivateGameRequest();
    void ShareGameCode();
    void ShowJoinInputForm();
    void OnPinInputBtnsClicked();
    void BackspacePin();
    void JoinPrivateGame();
    engine::Routine JoinPrivateGameRequest();

    // Rematch, on the result dialog: REMATCH offers the opponent a new match with the sides
    // swapped, ACCEPT takes the opponent's offer; an offer stays open for
    // protocol::kRematchSeconds. Both players land in the new match on a new screen.
    void RequestRematch();
    void AcceptRematch();

    // Emoji.
    void ShowPanelEMoji();
    void HideEmojiPanel();
    void SendEmoji(const std::string& emojiClicked);
    void PopupEmoji(int emojiType, int player, const std::string& emoji);

  private:
    // A numbered message of the match: repeats are dropped, one that comes early waits for the
    // gap to be filled, and the gap is asked for.
    void TakeNumbered(protocol::Kind kind, protocol::Envelope envelope);
    void Dispatch(protocol::Kind kind, const protocol::Envelope& envelope);
    void AskForMissedEvents();
    engine::Routine CatchUpEvents();
    void OnStartGame(const protocol::StartGameMessage& m);
    void OnChal(const protocol::ChalMessage& m);
    void OnEmoji(const protocol::EmojiMessage& m);
    void OnSurrender(const protocol::SurrenderMessage& m);
    void OnNewScore(const protocol::NewScoreMessage& m);
    void OnPresence(const protocol::PresenceMessage& m);
    engine::Routine HideBackLine(int line);
    void OnRematchOffer(const protocol::RematchOfferMessage& m);
    void OnRematchAnswer(const protocol::RematchAnswerMessage& m);
    // REMATCH and ACCEPT on the result dialog, with the actions of this screen.
    void OfferRematchOnDialog();
    // The result dialog's rematch line and buttons as `rematch_` stands, with `text`.
    void ShowRematch(const std::string& text);
    engine::Routine SendRematch(bool offer, bool accept);
    // An offer made or received in round `round` closes unanswered after its time.
    engine::Routine CloseRematchLater(int round);
    // The new match of an accepted rematch, on a new screen built from its state.
    void StartRematch(const std::string& session);
    const char* RematchName() const;
    // This device's session ended with a sign-in of the account elsewhere: play stops here,
    // the broker is let go and the panel says why (not the no-connection one).
    void ShowSignedInElsewhere();
    // Leaving with an offer open answers it: ours is withdrawn, the opponent's declined. True
    // when there was one.
    bool AnswerOpenRematch();
    // True for a message of the match in progress: a session, and this screen's.
    bool IsCurrentSession(const std::string& session) const;
    // Queues one event behind those sent before it, in the run's outbox at once.
    template <class E>
    void SendEvent(const E& event) {
        QueueEvent(std::string(protocol::NameOf(E::kKind)), protocol::Encode(event));
    }
    void QueueEvent(std::string msg_type, std::string msg_content);

    void OnBrokerConnected(const engine::MqttClient* which, bool ok, const std::string& error);
    // A lost connection is made again after a wait that doubles up to kMaxReconnectDelay; the
    // small notice shows meanwhile, and the no-connection panel once kReconnectGiveUpSeconds
    // have passed without the broker. The turn clock runs on throughout.
    void OnBrokerLost();
    void ScheduleReconnect();
    engine::Routine ReconnectAfter(float seconds);
    void FailBroker(const std::string& error);
    // Sends that go unanswered show the same notice, and the panel after
    // kReconnectGiveUpSeconds; the run's outbox keeps sending them meanwhile.
    void WatchSends();
    // While the opponent is on move and nothing of the match has come for
    // kQuietCatchUpSeconds, the service is asked for what this player missed: an event it
    // stored but could not hand to the broker (its own broker connection down while this
    // player's was up) is fetched instead of waited for until the clock runs out.
    void WatchQuietTurn();
    // Disconnects off the main thread and lets the client go.
    void ReleaseClient();

    // Takes the opponent text of a match that starts; false (with the error shown) when it
    // names no side.
    bool TakeOpponent(const std::string& msg);
    bool TakeOpponent(const protocol::Opponent& opponent);
    void ShowMatchError(const std::string& text);
    void ShowAutoMatchError(const std::string& text);
    void ShowPrivateGameError(const std::string& text);

    // The players, the sides and the panels of a match that starts on this screen; once.
    void ShowMatchPlayers();
    // Lays out the match as the service's `state` of it says, the events up to `last` included
    // in it: position, counters, the side on move and its clock, and the result once decided.
    // On a screen whose match has not started it is started here (a return to the match). False,
    // with nothing changed, for a state that is not a position a match can reach or not this
    // player's.
    bool RebuildFrom(const MatchStateRecord& state, int64_t last);
    // Takes events held back while the position was unknown, in order, from `lastEventSeq_` on.
    void ReleaseHeldEvents();
    // The return to a live match: its state from the service, then the events since.
    engine::Routine ReturnToMatch();

    void RunTurnTimer();
    // A local move decided: the position relayed moves are checked against, and the side on
    // move, change at once; the board follows when the slide is over.
    void Decide(const Move& move, int nextSide);
    // Slides run one after another: a relayed move that arrives during a local slide waits.
    engine::WaitUntil SlidesDone();
    void PlayRelayedMove(const Move& move);
    void SetPin(const std::string& pin);
    std::string Pin() const;
    void SetEmojiPicture(GameObject* slot, const std::string& path);

    // Sent with every event; holds the API key and the access token, so it is never logged.
    protocol::Auth auth_str;
    bool matchStarted_ = false;
    // The side QUICK MATCH asked for (the menu's game type), 0 for a private game.
    int wishedSide_ = 0;
    // The position after every move decided so far, and the side that moves next in it.
    MatchRules position_;
    int sideToMove_ = Dormakel::GOAT;
    int slidesRunning_ = 0;
    // What each balloon showed last, as kind "#" content, for the driver.
    std::string lastEmojiMe_, lastEmojiOpp_;
    // The run's outbox count of events sent when this screen started.
    uint64_t sentBefore_ = 0;
    // The number of the last event of the match applied, and those that came early.
    struct HeldEvent {
        protocol::Kind kind;
        protocol::Envelope envelope;
    };
    static constexpr size_t kMaxHeldEvents = 256;
    int64_t lastEventSeq_ = 0;
    std::map<int64_t, HeldEvent> heldEvents_;
    bool catchingUp_ = false;
    // Numbered events wait while the screen waits for the match's state (a return).
    bool awaitingState_ = false;
    bool catchUpAgain_ = false;
    static constexpr int64_t kQuietCatchUpSeconds = 5;
    int64_t lastHeardAt_ = 0;  // 0 while this player is on move
    // None: REMATCH may be pressed; Offered: ours waits for an answer; Received: the opponent's
    // waits for ours; Closed: declined or left, nothing more; Starting: the new match loads.
    enum class Rematch { None, Sending, Offered, Received, Closed, Starting };
    Rematch rematch_ = Rematch::None;
    bool quitting_ = false;
    int rematchRound_ = 0;
    static constexpr float kFirstReconnectDelay = 1.0f;
    static constexpr float kMaxReconnectDelay = 8.0f;
    static constexpr int64_t kReconnectGiveUpSeconds = 30;
    // The window's close has been taken over: the run ends once the last events are out.
    bool closing_ = false;
    bool opponentOnline_ = true;
    int presenceLines_ = 0;
    bool reconnecting_ = false;
    bool sendsUnanswered_ = false;
    bool signedInElsewhere_ = false;
    int64_t reconnectSince_ = 0;
    float reconnectDelay_ = kFirstReconnectDelay;
};

}  // namespace game
