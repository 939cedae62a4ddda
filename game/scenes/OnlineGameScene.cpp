// The online match screen: the match view, the emoji panel and balloons, and over the board
// until the match starts the automatic-match or private-game panel, or the no-connection panel.
#include "game/scenes/OnlineGameScene.h"

#include <string>

#include "engine/scene/Animator.h"
#include "engine/scene/Tween.h"
#include "engine/ui/Widgets.h"
#include "game/online/EmojiCatalogue.h"
#include "game/online/MatchMessages.h"
#include "game/online/OnlineGame.h"
#include "game/scenes/MatchViewScene.h"
#include "game/scenes/SceneStyle.h"

namespace game {

namespace {
using namespace engine;
using namespace engine::widgets;
using style::IconButton;
using style::TextButton;

// How long a balloon stays, and the announcement of the side.
constexpr double kBalloonSeconds = 2.5;
constexpr double kPopupSeconds = 2.0;
// The panels over the board hide it: the board of a match not yet started means nothing.
constexpr Color kOverlay = Color::Rgb(0x3B2A1A);

// Centres are measured from the parent's top-left corner with y growing downwards, here and in the
// other helpers of this scene.
GameObject& Heading(GameObject& parent, const std::string& name, Vec2 center,
                    const std::string& text, float width) {
    GameObject& o =
        Label(parent, name, At({0, 0}, center, {width, 110}), text, 72.0f, style::kCream);
    o.GetComponent<Text>()->bold = true;
    // The size is fitted to the same box the label was given, so a change to the 110 height has to
    // be made in both places.
    o.GetComponent<Text>()->fontSize = style::FitFontSize(text, 72.0f, {width, 110});
    return o;
}

// In a box of 440 by 90 a centre of {220, 45} puts the text right in the middle, which is how the
// notices below place theirs.
GameObject& Line(GameObject& parent, const std::string& name, Vec2 center, Vec2 size,
                 const std::string& text, float fontSize = 46.0f, Color color = style::kCream) {
    return Label(parent, name, At({0, 0}, center, size), text, fontSize, color);
}

// This only registers the effect. Nothing pulses until "Change" is triggered on the returned
// animator, which the callers keep in the game component.
Animator& Pulsing(GameObject& object) {
    auto& animator = object.AddComponent<Animator>();
    animator.OnTrigger("Change", Effects::Pulse(1.15f, 0.3));
    return animator;
}

// Pops in, stays, then fades away.
Animator::Effect PopAndFade(double seconds) {
    // The duration is captured by value, because the effect runs long after this function has
    // returned.
    return [seconds](Animator& a) {
        GameObject& o = a.gameObject();
        // A second pop may come while the first is still waiting to fade. Without the cancel, that
        // older fade would take the new message away too early.
        Tween::Cancel(o);
        o.alpha = 1.0f;
        o.rect.localScale = {0.6f, 0.6f};
        Tween::Scale(o, {1.0f, 1.0f}, 0.25).SetEase(Ease::OutSine);
        // The fade ends exactly at `seconds`: for 2.5 it starts at 2.15 and lasts 0.35. A duration
        // below 0.35 would give a negative delay.
        Tween::Fade(o, 0.0f, 0.35).SetDelay(seconds - 0.35);
    };
}

// A panel over the board while the match is being arranged.
GameObject& Overlay(GameObject& canvas, const std::string& name) {
    // The panel spans 40 to 1040 across and 160 to 1760 down the canvas. Its children use its own
    // 1000 by 1600 space, so x = 500 is their middle.
    return Box(canvas, name, At({0, 0}, {540, 960}, {1000, 1600}), kOverlay);
}

// A speech balloon beside a player's picture: a picture, a sticker or a short text.
Animator& Balloon(GameObject& canvas, const std::string& side, Vec2 center, GameObject*& picture,
                  GameObject*& sticker, GameObject*& text) {
    // The last three parameters are references to the game's own pointers, filled in here so that
    // the game can switch the contents later. The returned animator is what makes the balloon
    // appear.
    GameObject& balloon =
        Picture(canvas, "Baloon" + side, At({0, 0}, center, {420, 260}), "ui/panel");
    balloon.GetComponent<Image>()->raycastTarget = false;
    // Hidden by alpha and not by SetActive, because PopAndFade brings back only the alpha. An
    // inactive balloon would stay unseen when "Pop" is triggered.
    balloon.alpha = 0.0f;
    // Picture, sticker and text all sit on the balloon's centre and would cover one another. The
    // picture starts as the active one and the other two are switched off below.
    picture = &Picture(balloon, "ImgEmoji" + side, At({0.5f, 0.5f}, {0, 0}, {200, 200}),
                       std::string(emoji_catalogue::kDefaultPicture));
    sticker = &Picture(balloon, "ImgEmoji" + side + "Two", At({0.5f, 0.5f}, {0, 0}, {360, 240}),
                       "good_game");
    text = &Label(balloon, "TextEmoji" + side, At({0.5f, 0.5f}, {0, 0}, {380, 220}), "", 52.0f,
                  style::kInk);
    text->GetComponent<Text>()->bold = true;
    for (GameObject* part : {picture, sticker})
        part->GetComponent<Image>()->raycastTarget = false;
    sticker->SetActive(false);
    text->SetActive(false);
    auto& animator = balloon.AddComponent<Animator>();
    animator.OnTrigger("Pop", PopAndFade(kBalloonSeconds));
    return animator;
}

// Builds one button for each catalogue entry. The first character of an entry chooses its kind:
// '0' is a picture, '2' a sticker, anything else a short text.
void BuildEmojiPanel(GameObject& canvas, OnlineGame& game) {
    GameObject& panel =
        Box(canvas, "PanelEmoji", At({0, 0}, {540, 1180}, {1040, 820}), style::kPanel);
    game.PanelEmoji = &panel;
    auto& animator = panel.AddComponent<Animator>();
    animator.OnTrigger("Show", Effects::PopIn(0.25));
    game.PanelEmojiAnimator = &animator;
    // Each kind has its own counter, so the three groups fill without gaps whatever the order of
    // the catalogue.
    int pictures = 0, stickers = 0, texts = 0;
    for (const emoji_catalogue::Entry& entry : emoji_catalogue::kEntries) {
        const std::string emoji(entry.emoji);
        // The part after '#' is what the button shows. With no '#', find gives npos, and npos + 1
        // wraps to 0, so the whole string is kept.
        const std::string content = emoji.substr(emoji.find('#') + 1);
        // Captures a copy of the full string, prefix included, since `emoji` ends with this pass
        // of the loop while the button lives on.
        auto send = [&game, emoji] { game.SendEmoji(emoji); };
        const std::string name(entry.button);
        if (emoji[0] == '0') {
            // Six to a row: the eighth picture has index 7, so column 1 and row 1, at {271, 255}.
            // A third row would be at y = 415, on top of the stickers, so twelve pictures is the
            // limit.
            const float x = 105.0f + 166.0f * static_cast<float>(pictures % 6);
            const float y = 95.0f + 160.0f * static_cast<float>(pictures / 6);
            IconButton(panel, name, At({0, 0}, {x, y}, {140, 140}), content, send);
            ++pictures;
        } else if (emoji[0] == '2') {
            // Three to a row: index 4 is column 1 and row 1, at {520, 570}. A third row would land
            // on the texts at y = 740, so there is room for six.
            const float x = 180.0f + 340.0f * static_cast<float>(stickers % 3);
            const float y = 400.0f + 170.0f * static_cast<float>(stickers / 3);
            IconButton(panel, name, At({0, 0}, {x, y}, {300, 160}),
                       match_messages::StickerPictureName(content), send);
            ++stickers;
        } else {
            // The texts have a single row that does not wrap. Four fit, at x = 140, 393, 646 and
            // 899; a fifth at 1152 would lie outside the panel, which is 1040 wide.
            const float x = 140.0f + 253.0f * static_cast<float>(texts);
            TextButton(panel, name, At({0, 0}, {x, 740}, {235, 100}), content, "ui/btn_blue", send);
            ++texts;
        }
    }
    // The close button is a child of the canvas and not of the panel, so hiding the panel does not
    // hide it. The two have to be switched on and off together, as they are here.
    game.BtnExitEmoji =
        &style::CloseButton(canvas, "BtnExitEmoji", At({0, 0}, {1000, 800}, {100, 100}),
                            [&game] { game.HideEmojiPanel(); });
    panel.SetActive(false);
    game.BtnExitEmoji->SetActive(false);
}

// The panel is left active when built, unlike the end panels, and its waiting part is visible from
// the start.
void BuildAutomatchPanel(GameObject& canvas, OnlineGame& game) {
    GameObject& panel = Overlay(canvas, "PanelAutomatch");
    game.PanelAutomatch = &panel;
    Heading(panel, "TxtAutomatchTitle", {500, 160}, "Online match", 900);
    // The ring and its caption are grouped under one node so that they can be hidden in one step.
    // The error line is centred on the same spot, {500, 700}, and would otherwise overlap them.
    GameObject& matching = Node(panel, "PnlMatching", At({0, 0}, {500, 700}, {1000, 700}));
    game.PnlMatching = &matching;
    GameObject& ring =
        Picture(matching, "ImgSearching", At({0, 0}, {500, 250}, {260, 260}), "ui/selection_ring");
    ring.GetComponent<Image>()->raycastTarget = false;
    ring.AddComponent<Animator>().StartSpin(120.0f);
    Line(matching, "TxtMatching", {500, 520}, {900, 160}, "Looking for an opponent...", 54.0f);
    GameObject& error =
        Line(panel, "TxtErrorMatching", {500, 700}, {900, 300}, "", 52.0f, style::kGold);
    error.SetActive(false);
    game.TxtErrorMatching = &error;
    game.MatchingErrorAnimator = &Pulsing(error);
    TextButton(panel, "BtnExitWaiting", At({0, 0}, {500, 1440}, {560, 140}), "BACK TO MENU",
               "ui/btn_red", [&game] { game.ExitFromWatingForMatch(); });
}

// The created game's box takes 420 to 700 down the panel and the join form 730 to 1330, so the two
// do not overlap. Both start hidden, and the game gets a pointer to each.
void BuildPrivateGamePanel(GameObject& canvas, OnlineGame& game) {
    GameObject& panel = Overlay(canvas, "PanelPrivateGame");
    game.PanelPrivateGame = &panel;
    Heading(panel, "TxtPrivateTitle", {500, 90}, "Private game", 900);
    TextButton(panel, "BtnCreateGame", At({0, 0}, {265, 240}, {430, 130}), "CREATE GAME",
               "ui/btn_green", [&game] { game.CreatePrivateGame(); });
    TextButton(panel, "BtnJoinGame", At({0, 0}, {735, 240}, {430, 130}), "JOIN GAME",
               "ui/btn_orange", [&game] { game.ShowJoinInputForm(); });
    GameObject& error = Line(panel, "LblErrorMsg", {500, 370}, {940, 100}, "", 44.0f, style::kGold);
    game.LblErrorMsg = &error;
    game.PlayerMatchErrorAnim = &Pulsing(error);

    // The created game: its code, the way to pass it on, and the wait.
    GameObject& created =
        Box(panel, "PnlCreateAndWait", At({0, 0}, {500, 560}, {940, 280}), style::kPanel);
    Line(created, "TxtCodeCaption", {250, 60}, {460, 70}, "Your game code", 44.0f, style::kInk);
    GameObject& pin =
        Line(created, "TxtSessionPin", {250, 165}, {460, 120}, "", 96.0f, style::kInk);
    pin.GetComponent<Text>()->bold = true;
    game.TxtSessionPin = &pin;
    TextButton(created, "BtnShareCode", At({0, 0}, {715, 90}, {400, 110}), "SHARE CODE",
               "ui/btn_blue", [&game] { game.ShareGameCode(); });
    Line(created, "TxtWaitingFriend", {715, 210}, {420, 80}, "Waiting for your friend...", 36.0f,
         style::kInkSoft);
    created.SetActive(false);
    game.PnlCreateAndWait = &created;

    // The join form: the code and a keypad. Keys are named "Key" and their digit.
    GameObject& form = Node(panel, "PnlEnterPin", At({0, 0}, {500, 1030}, {940, 600}));
    GameObject& field = MakeInput(form, "InputJoinPin", At({0, 0}, {470, 60}, {520, 110}),
                                  "Game code", ContentType::IntegerNumber);
    // A code is four digits: typed, pasted or keyed in, the field holds no more.
    auto& pin_field = *field.GetComponent<InputField>();
    pin_field.characterLimit = 4;
    game.InputJoinPin = &field;
    // The order of this string is the order on the keypad, four to a row. '0' has index 9, so
    // column 1 and row 2, at {355, 480}; DEL and JOIN fill the two places left in that row.
    const char* keys = "1234567890";
    for (int i = 0; i < 10; ++i) {
        const float x = 125.0f + 230.0f * static_cast<float>(i % 4);
        const float y = 200.0f + 140.0f * static_cast<float>(i / 4);
        // The handler is given no argument, so all ten keys make the same call. The digit is found
        // only in the button's name and caption, and the name must keep its form.
        TextButton(form, std::string("Key") + keys[i], At({0, 0}, {x, y}, {200, 120}),
                   std::string(1, keys[i]), "ui/btn_orange",
                   [&game] { game.OnPinInputBtnsClicked(); });
    }
    TextButton(form, "BtnBackspace", At({0, 0}, {585, 480}, {200, 120}), "DEL", "ui/btn_red",
               [&game] { game.BackspacePin(); });
    GameObject& join = TextButton(form, "BtnJoinConfirm", At({0, 0}, {815, 480}, {200, 120}),
                                  "JOIN", "ui/btn_green", [&game] { game.JoinPrivateGame(); });
    // Ties the code field to the JOIN button, which therefore has to exist by now.
    SubmitBy(pin_field, *join.GetComponent<Button>());
    form.SetActive(false);
    game.PnlEnterPin = &form;

    TextButton(panel, "BtnExitPrivate", At({0, 0}, {500, 1470}, {560, 130}), "BACK TO MENU",
               "ui/btn_red", [&game] { game.ExitFromWatingForMatch(); });

    // Fills the whole panel and is added after its other children, so that it covers the buttons
    // while it is shown.
    GameObject& loading = Box(panel, "PnlLoading", Fill(), style::kBar);
    Line(loading, "TxtLoading", {500, 800}, {900, 100}, "Please wait...", 56.0f);
    loading.SetActive(false);
    game.PnlLoading = &loading;
}

// A panel over the whole screen that ends play here, with the way back to the menu.
GameObject& EndPanel(GameObject& canvas, OnlineGame& game, const std::string& name,
                     const std::string& title, const std::string& note, const std::string& button) {
    // Shared by the two panels that end play. The panel is returned hidden, and the caller stores
    // the pointer that can show it.
    GameObject& panel = Overlay(canvas, name);
    Heading(panel, "TxtTitle", {500, 500}, title, 900);
    Line(panel, "TxtNote", {500, 760}, {880, 300}, note, 48.0f);
    // `button` is the object's name and not its caption, which is MENU on both panels. The callers
    // pass different names, so each button can be told apart.
    TextButton(panel, button, At({0, 0}, {500, 1200}, {500, 140}), "MENU", "ui/btn_blue",
               [&game] { game.GoToMenuScene(); });
    panel.SetActive(false);
    return panel;
}

// The two panels cover the same area and differ only in their words and button names. They are
// kept apart so that the game can show the one that fits the reason.
void BuildNoConnectionPanel(GameObject& canvas, OnlineGame& game) {
    game.PanelNoConnection =
        &EndPanel(canvas, game, "PanelNoConnection", "No connection",
                  "Online games need a signed-in player and the game server. Please sign in or try "
                  "again later.",
                  "BtnNoConnectionMenu");
    game.PanelSignedInElsewhere =
        &EndPanel(canvas, game, "PanelSignedInElsewhere", "Signed in on another device",
                  "This account is now playing on another device. Sign in again here to play "
                  "on this one.",
                  "BtnSignedInElsewhereMenu");
}

// A small line in the top bar while the broker is away; the board stays in play and in view.
void BuildReconnectingNotice(GameObject& canvas, OnlineGame& game) {
    // A child of the canvas and not of the top bar, although it is drawn there, so it does not
    // depend on the bar being active.
    GameObject& notice =
        Box(canvas, "PnlReconnecting", At({0, 0}, {540, 75}, {440, 90}), style::kWarning);
    notice.GetComponent<Image>()->raycastTarget = false;
    Line(notice, "TxtReconnecting", {220, 45}, {420, 80}, "Reconnecting\u2026", 40.0f);
    notice.SetActive(false);
    game.PnlReconnecting = &notice;
}

// A small line on the lower edge of the opponent's panel when the opponent's connection goes, and
// for a moment when it comes back.
void BuildOpponentPresenceLine(OnlineGame& game) {
    // Anchored to the middle of the panel's lower edge with no offset, so half of its 46 units
    // hang below the panel. PnlOpponent is dereferenced, so the player panels must have been built
    // before.
    GameObject& line = Box(*game.PnlOpponent, "PnlOpponentPresence",
                           At({0.5f, 1.0f}, {0, 0}, {380, 46}), style::kWarning);
    line.GetComponent<Image>()->raycastTarget = false;
    game.TxtOpponentPresence =
        &Line(line, "TxtOpponentPresence", {190, 23}, {370, 44}, "Opponent offline", 32.0f);
    line.SetActive(false);
    game.PnlOpponentPresence = &line;
}

// Builds the screen and fills the pointers of the OnlineGame component as it goes. The component
// sits on the canvas, and the button handlers hold a reference to it, so it has to be added before
// them.
void BuildOnlineGameScene(Runtime& runtime) {
    GameObject& canvas = match_scene::MatchCanvas(runtime);
    auto& game = canvas.AddComponent<OnlineGame>();

    // Top bar: surrender, sound and emoji.
    GameObject& top = match_scene::TopBar(
        canvas, game, [&game] { game.ShowConfirmSurrender(); },
        [&game] { game.ShowSoundSettingDialog(); });
    IconButton(top, "BtnEmoji", At({1, 0.5f}, {-90, 0}, {120, 120}), "ui/icon_emoji",
               [&game] { game.ShowPanelEMoji(); });
    // Its controls belong to the match: the bar comes in when the match starts.
    top.SetActive(false);

    // Comes before the balloons, popup and panels, which are laid over the board, and before
    // BuildOpponentPresenceLine, which needs the opponent's panel.
    match_scene::PanelsAndBoard(runtime, canvas, game, [&game] { game.HandleTouchSpot(); });

    // Balloons beside the opponent's picture (top) and the local player's (bottom).
    game.panelEmojiBaloonOpp = &Balloon(canvas, "Opp", {330, 470}, game.ImgEmojiOpp,
                                        game.ImgEmojiOppTwo, game.TextEmojiOpp);
    game.panelEmojiBaloonMe =
        &Balloon(canvas, "Me", {330, 1450}, game.ImgEmojiMe, game.ImgEmojiMeTwo, game.TextEmojiMe);

    // The side this player has, announced as the match starts.
    GameObject& popup = Box(canvas, "PopupPanel", At({0, 0}, {540, 960}, {760, 220}), style::kBar);
    // The popup stays active between announcements, only transparent, and lies over the middle of
    // the board. As a touch target it would catch presses meant for the spots below.
    popup.GetComponent<Image>()->raycastTarget = false;
    popup.alpha = 0.0f;
    GameObject& side = Line(popup, "TextTurnOnPopup", {380, 95}, {700, 140}, "", 72.0f);
    side.GetComponent<Text>()->bold = true;
    game.TextTurnOnPopup = &side;
    // Under it, when the side wished for went to the opponent.
    GameObject& notWished = Line(popup, "TxtSideNotWished", {380, 180}, {720, 56}, "", 38.0f);
    // This line has its own switch inside a popup that is hidden by alpha. Activating it shows
    // nothing until "ShowPopup" is triggered.
    notWished.SetActive(false);
    game.TxtSideNotWished = &notWished;
    auto& popupAnimator = popup.AddComponent<Animator>();
    popupAnimator.OnTrigger("ShowPopup", PopAndFade(kPopupSeconds));
    game.PopupPanelAnimator = &popupAnimator;

    BuildEmojiPanel(canvas, game);
    BuildAutomatchPanel(canvas, game);
    BuildPrivateGamePanel(canvas, game);
    BuildReconnectingNotice(canvas, game);
    BuildOpponentPresenceLine(game);
    // Built after the other panels, so that an end panel lies over whichever of them is still
    // open.
    BuildNoConnectionPanel(canvas, game);

    // Sharing on the desktop copies the code: say so.
    GameObject& notice =
        Box(canvas, "ShareNotice", At({0, 0}, {540, 1840}, {900, 120}), style::kWarning);
    Line(notice, "Text", {450, 60}, {860, 110}, "Copied: paste it to your friend", 48.0f);
    notice.alpha = 0.0f;
    notice.GetComponent<Image>()->raycastTarget = false;
    auto& noticeAnimator = notice.AddComponent<Animator>();
    noticeAnimator.OnTrigger("Show", style::FlashNotice());
    game.ShareNoticeAnimator = &noticeAnimator;

    // The way out is always the menu; there is no branch for playing again as on the offline
    // screen.
    game.OnGameOverFinished.AddListener([&game] { game.GoToMenuScene(); });
}

}  // namespace

// Scenes are loaded by this string, so a change here must be matched wherever the scene is asked
// for.
void RegisterOnlineGameScene(Runtime& runtime) {
    runtime.RegisterScene("OnlineGameScene", BuildOnlineGameScene);
}

}  // namespace game
