// The content both match screens share: board in the middle, the opponent's panel above it and
// the local player's below, goats in hand and captured goats in the strips between.
#include "game/scenes/MatchViewScene.h"

#include <string>

#include "engine/scene/Animator.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/Widgets.h"
#include "game/match/MatchView.h"
#include "game/scenes/SceneStyle.h"
#include "game/ui/Accessibility.h"

namespace game::match_scene {

namespace {
using namespace engine;
using namespace engine::widgets;

// The board, centred at 960, covers 460 to 1460 of the canvas height. The bands behind the strips
// are 124 high and cover 333 to 457 and 1463 to 1587, so only 3 units separate them from the
// board; the opponent's panel ends at 330 and the local player's starts at 1600. There is little
// room to enlarge one without moving the others.
constexpr float kBoardSize = 1000.0f;
constexpr float kBoardY = 960.0f;
constexpr float kTopStripY = 395.0f;
constexpr float kBottomStripY = 1525.0f;
// The turn texts are 320 wide and pulse to 1.25 times that, so around 880 they reach 1080 at their
// widest, just the edge of the 1080 wide canvas.
constexpr float kTurnX = 880.0f;
constexpr Vec2 kGoatArea{200.0f, 110.0f};

// Position of board point `spot` inside the board picture.
Vec2 SpotPosition(int spot) {
    // Points are numbered row by row, five to a row, 200 apart, with 100 left at the edges. Spot 7
    // is column 2, row 1 and gives (500, 300); spot 24 gives (900, 900). The numbers assume that
    // kBoardSize is 1000.
    return {100.0f + 200.0f * static_cast<float>(spot % 5),
            100.0f + 200.0f * static_cast<float>(spot / 5)};
}

GameObject& Centered(GameObject& parent, const std::string& name, Vec2 center, Vec2 size) {
    return Node(parent, name, At({0, 0}, center, size));
}

Animator& Pulsing(GameObject& object, const char* trigger = "Change") {
    auto& animator = object.AddComponent<Animator>();
    animator.OnTrigger(trigger, Effects::Pulse(1.25f, 0.3));
    return animator;
}

GameObject& Counter(GameObject& parent, const std::string& name, Vec2 center,
                    const std::string& text) {
    GameObject& o = Label(parent, name, At({0, 0}, center, {200, 90}), text, 64.0f, style::kCream);
    o.GetComponent<Text>()->bold = true;
    return o;
}

GameObject& SelectionMarker(GameObject& parent, const std::string& name) {
    // Starts hidden at the board's corner (0, 0), so it has to be moved to a spot before it is
    // shown. It is 210 wide against 150 for a piece, so the ring stands out around the piece drawn
    // above it.
    GameObject& marker = Picture(parent, name, At({0, 0}, {0, 0}, {210, 210}), "ui/selection_ring");
    marker.GetComponent<Image>()->raycastTarget = false;
    auto& animator = marker.AddComponent<Animator>();
    animator.OnTrigger("Rotate", Effects::Spin(120.0f));
    animator.OnTrigger("Stop", Effects::StopSpin());
    marker.SetActive(false);
    return marker;
}

GameObject& ClockCircle(GameObject& parent, const std::string& name, Vec2 center) {
    GameObject& circle = Picture(parent, name, At({0, 0}, center, {140, 140}), "ui/clock_ring");
    auto* image = circle.GetComponent<Image>();
    // A radial fill lets the ring be drawn as an arc, so that it can show the time left.
    image->fillMethod = FillMethod::Radial360;
    image->color = style::kClock;
    image->raycastTarget = false;
    return circle;
}

}  // namespace

GameObject& MatchCanvas(Runtime& runtime) {
    GameObject& canvas = Screen(runtime, "GameCanvas");
    Picture(canvas, "Background", Fill(), "ui/menu_bg").GetComponent<Image>()->color = style::kDim;
    return canvas;
}

GameObject& TopBar(GameObject& canvas, MatchView& view, const std::function<void()>& onQuit,
                   const std::function<void()>& onSound) {
    view.GameCanvas = &canvas;
    GameObject& topTarget = Centered(canvas, "PnlTopDesc", {540, 75}, {1080, 150});
    // Starts above the screen: centred at -120 and 150 high, it ends at -45. The empty node
    // PnlTopDesc holds the place on screen, 0 to 150, and the view gets both, so it can move the
    // bar from one to the other.
    GameObject& top = Box(canvas, "PnlTop", At({0, 0}, {540, -120}, {1080, 150}), style::kBar);
    view.PnlTopDesc = &topTarget;
    view.PnlTop = &top;
    style::IconButton(top, "BtnQuit", At({0, 0.5f}, {90, 0}, {120, 120}), "ui/icon_quit", onQuit);
    style::IconButton(top, "BtnSound", At({0, 0.5f}, {230, 0}, {120, 120}), "ui/icon_sound",
                      onSound);
    return top;
}

void PanelsAndBoard(Runtime& runtime, GameObject& canvas, MatchView& view,
                    const std::function<void()>& onTouchSpot) {
    // The opponent's panel, sliding in from the right.
    GameObject& oppTarget = Centered(canvas, "PnlOpponentDesc", {540, 245}, {1040, 170});
    // Centred at 1620 and 1040 wide, it starts at 1100, past the right edge of the 1080 wide
    // canvas. The target node has the same y and size and covers 20 to 1060, so only x changes on
    // the way. The local player's panel mirrors this from -540.
    GameObject& opp =
        Box(canvas, "PnlOpponent", At({0, 0}, {1620, 245}, {1040, 170}), style::kPanel);
    view.PnlOpponentDesc = &oppTarget;
    view.PnlOpponent = &opp;
    view.PlayerImgOpp =
        &Picture(opp, "PlayerImgOpp", At({0, 0.5f}, {95, 0}, {140, 140}), "avatar/dk1");
    view.PlayerNameOpp =
        &style::Fitted(Label(opp, "PlayerNameOpp", At({0, 0.5f}, {390, -30}, {420, 70}), "Computer",
                             56.0f, style::kInk));
    view.PlayerTypeOpp = &Label(opp, "PlayerTypeOpp", At({0, 0.5f}, {390, 35}, {420, 60}),
                                "Playing Tigers", 40.0f, style::kInkSoft);
    view.PieceBackOpp = &Node(opp, "PieceBackOpp", At({0, 0.5f}, {660, 0}, {110, 110}));
    view.PieceBackOpp->AddComponent<Image>().raycastTarget = false;
    view.ImgTimerCircleOpp = &ClockCircle(opp, "ImgTimerCircleOpp", {940, 85});
    // Built after the ring with the same centre, so the number is drawn inside it.
    view.TxtTimerOpponent =
        &Label(opp, "TxtTimerOpponent", At({0, 0}, {940, 85}, {140, 80}), "60", 52.0f, style::kInk);
    Pulsing(*view.TxtTimerOpponent, "Warn");

    // The local player's panel, sliding in from the left.
    GameObject& meTarget = Centered(canvas, "PnlMeDesc", {540, 1685}, {1040, 170});
    GameObject& me = Box(canvas, "PnlMe", At({0, 0}, {-540, 1685}, {1040, 170}), style::kPanel);
    view.PnlMeDesc = &meTarget;
    view.PnlMe = &me;
    view.PlayerImgMe =
        &Picture(me, "PlayerImgMe", At({0, 0.5f}, {95, 0}, {140, 140}), "avatar/dk0");
    view.PlayerNameMe = &style::Fitted(
        Label(me, "PlayerNameMe", At({0, 0.5f}, {390, -30}, {420, 70}), "Me", 56.0f, style::kInk));
    view.PlayerTypeMe = &Label(me, "PlayerTypeMe", At({0, 0.5f}, {390, 35}, {420, 60}),
                               "Playing Goats", 40.0f, style::kInkSoft);
    view.PieceBack = &Node(me, "PieceBack", At({0, 0.5f}, {660, 0}, {110, 110}));
    view.PieceBack->AddComponent<Image>().raycastTarget = false;
    view.TxtPoints =
        &Label(me, "TxtPoints", At({0, 0.5f}, {790, 0}, {140, 70}), "0", 44.0f, style::kInkSoft);
    view.ImgTimerCircleMe = &ClockCircle(me, "ImgTimerCircleMe", {940, 85});
    view.TxtTimerMe =
        &Label(me, "TxtTimerMe", At({0, 0}, {940, 85}, {140, 80}), "60", 52.0f, style::kInk);
    Pulsing(*view.TxtTimerMe, "Warn");
    view.clockNormal = style::kClock;
    view.clockWarning = style::kClockLow;
    // The side icons show the pieces of the chosen set.
    const PieceArt art = PieceArt::For(runtime.settings());
    // When a sprite cannot be loaded, the view keeps the image it already had instead of getting
    // an empty one.
    if (auto back = runtime.resources().LoadSprite(art.goat)) view.GoatBackImg = back;
    if (auto back = runtime.resources().LoadSprite(art.tiger)) view.TigerBackImg = back;

    // Strips: goats in hand above the board, captured goats below (exchanged at set-up when the
    // local player has the goats).
    // Dark bands across the screen behind the strips: their captions, counters and turn texts
    // read on it whatever the background is.
    for (const auto& [band, y] :
         {std::pair{"StripBandTop", kTopStripY}, std::pair{"StripBandBottom", kBottomStripY}}) {
        // Built before the strips, captions and counters so that it lies behind them. At 124 high
        // it leaves 7 above and below the strips, which are 110 high.
        Box(canvas, band, At({0, 0}, {540, y}, {1080, 124}), style::kBar)
            .GetComponent<Image>()
            ->raycastTarget = false;
    }
    // Wide enough for the five captured goats to fan out, shrunk to the strip's height.
    view.RemainingBg =
        &Box(canvas, "RemainingBg", At({0, 0}, {150, kTopStripY}, kGoatArea), style::kStrip);
    view.KIlledBg =
        &Box(canvas, "KIlledBg", At({0, 0}, {150, kBottomStripY}, kGoatArea), style::kStrip);
    view.GoatsRemainingLabel =
        &Label(canvas, "GoatsRemainingLabel", At({0, 0}, {420, kTopStripY}, {340, 80}),
               "GOATS IN HAND", 40.0f, style::kCream);
    view.GoatsKilledLabel =
        &Label(canvas, "GoatsKilledLabel", At({0, 0}, {420, kBottomStripY}, {340, 80}),
               "GOATS KILLED", 40.0f, style::kCream);
    view.TxtGoatsInHand = &Counter(canvas, "TxtGoatsInHand", {650, kTopStripY}, "20");
    view.TxtGoatsKilled = &Counter(canvas, "TxtGoatsKilled", {650, kBottomStripY}, "0");
    view.GoatsInHandAnimator = &Pulsing(*view.TxtGoatsInHand);
    view.GoatsKilledAnimator = &Pulsing(*view.TxtGoatsKilled);
    // Far enough from the edge that their pulse stays on screen.
    view.TxtTurnGoat = &Label(canvas, "TxtTurnGoat", At({0, 0}, {kTurnX, kTopStripY}, {320, 80}),
                              "GOATS' TURN", 40.0f, style::kGold);
    view.TxtTurnTiger =
        &Label(canvas, "TxtTurnTiger", At({0, 0}, {kTurnX, kBottomStripY}, {320, 80}),
               "TIGERS' TURN", 40.0f, style::kGold);
    style::Fitted(*view.TxtTurnGoat);
    style::Fitted(*view.TxtTurnTiger);
    view.GoatTurnAnimator = &Pulsing(*view.TxtTurnGoat);
    view.TigerTurnAnimator = &Pulsing(*view.TxtTurnTiger);

    // The board, its 25 touch points and the pieces over them.
    GameObject& boardImg =
        Picture(canvas, "BoardImg", At({0, 0}, {540, kBoardY}, {kBoardSize, kBoardSize}),
                "themes/board_bg_0");
    boardImg.GetComponent<Image>()->raycastTarget = false;
    boardImg.AddComponent<Animator>().OnTrigger("Refused", Effects::Shake(2.5f, 0.25));
    view.BoardImg = &boardImg;
    // The points are 180 wide at a spacing of 200, so neighbours never overlap and a touch belongs
    // to one spot at most. The pieces, marks and rings above them have raycastTarget off;
    // otherwise an occupied point could not be touched.
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        GameObject& point = Node(boardImg, "spot" + std::to_string(spot),
                                 At({0, 0}, SpotPosition(spot), {180, 180}));
        point.AddComponent<Image>().color = {1, 1, 1, 0};  // invisible, but takes touches
        // Each button keeps its own copy of the callback, so the caller's function object need not
        // outlive this call. The same callback serves all points and is not told the spot, so it
        // has to find out by itself which one was touched.
        point.AddComponent<Button>().onClick.AddListener([onTouchSpot] { onTouchSpot(); });
        view.spots[spot] = &point;
    }
    // Fills the board, so SpotPosition gives the right place for its children as well. Within it
    // the order of building is the drawing order: last-move marks, selection rings, then pieces.
    GameObject& pieces = Node(boardImg, "Pieces", Fill());
    // Under the pieces: where the last move started and where it ended.
    const std::pair<GameObject**, const char*> marks[] = {{&view.LastMoveFrom, "LastMoveFrom"},
                                                          {&view.LastMoveTo, "LastMoveTo"}};
    // The table holds the addresses of the view's fields, so one loop can both build the picture
    // and store it, and comparing the address tells the two pictures apart.
    for (const auto& [field, name] : marks) {
        GameObject& mark =
            Picture(pieces, name, At({0, 0}, {0, 0}, {190, 190}),
                    field == &view.LastMoveTo ? "ui/last_move_to" : "ui/last_move_from");
        mark.GetComponent<Image>()->raycastTarget = false;
        mark.SetActive(false);
        *field = &mark;
    }
    view.SelectionGoat = &SelectionMarker(pieces, "SelectionGoat");
    view.SelectionTiger = &SelectionMarker(pieces, "SelectionTiger");
    // The four corners: spots 0, 4, 20 and 24 lie at (100, 100), (900, 100), (100, 900) and (900,
    // 900).
    const int tigerSpots[Dormakel::TIGER_COUNT] = {0, 4, 20, 24};
    // One index runs through names, pictures and gottiList: the tigers come first and the goats
    // follow, so with four tigers the first goat is Goat4. Goats have no spot of their own at the
    // start and are stacked on 12, the centre at (500, 500).
    for (int i = 0; i < Dormakel::PIECE_COUNT; ++i) {
        const bool tiger = i < Dormakel::TIGER_COUNT;
        GameObject& piece =
            Picture(pieces, (tiger ? "Tiger" : "Goat") + std::to_string(i),
                    At({0, 0}, SpotPosition(tiger ? tigerSpots[i] : 12), {150, 150}),
                    tiger ? "themes/tiger_img_0" : "themes/goat_img_0");
        piece.GetComponent<Image>()->raycastTarget = false;
        piece.AddComponent<Animator>().OnTrigger("Moved", Effects::Shake(12.0f, 0.3));
        view.gottiList[i].transform = &piece;
        view.gottiList[i].type = tiger ? Dormakel::TIGER : Dormakel::GOAT;
    }
}

}  // namespace game::match_scene
