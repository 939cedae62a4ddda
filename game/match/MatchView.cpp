/*
 * Turns match state into changes on scene objects: sprites, texts, positions, markers and clock
 * circles. Pieces go by one index into gottiList, tigers first and goats from TIGER_COUNT on, and
 * calls that take an index from outside check it through Piece. Setup has an order: LoadThemes
 * fills the sprites that PlaceTigers and PutGoatsInHand then paint, and ShowSides may exchange the
 * goat areas before PutGoatsInHand reads where RemainingBg stands. During play the view remembers
 * just the row of captured goats, the last move's spots and the last second that ticked.
 */
#include "game/match/MatchView.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "engine/scene/Tween.h"
#include "engine/store/SettingsStore.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/ui/Accessibility.h"
#include "game/ui/AudioManager.h"
#include "game/ui/FittedText.h"

namespace game {

namespace match_view {

void Cue(const char* name) {
    AudioManager::Play(name);
}

void SetText(engine::GameObject* object, const std::string& text) {
    ShowText(object, text);
}

// A null sprite leaves the present picture alone, so callers may pass a theme picture that was
// never loaded.
void SetSprite(engine::GameObject* object, const std::shared_ptr<const engine::Sprite>& sprite) {
    if (!object || !sprite) return;
    if (auto* image = object->GetComponent<engine::Image>()) image->sprite = sprite;
}

void Show(engine::GameObject* object, bool shown) {
    if (object) object->SetActive(shown);
}

void Trigger(engine::Animator* animator, const char* trigger) {
    if (animator) animator->SetTrigger(trigger);
}

}  // namespace match_view

namespace {

using engine::GameObject;
using namespace match_view;

// The fifth capture ends the game, so the captured goats' area holds at most five.
constexpr int kMostCaptured = 5;
// Share of an area that a goat waiting on it may cover.
constexpr float kOffBoardFill = 0.88f;

void SwapAnchoredPositions(GameObject* a, GameObject* b) {
    if (!a || !b) return;
    std::swap(a->rect.anchoredPosition, b->rect.anchoredPosition);
}

// Works on world positions, so the two objects need not share a parent or anchors. Both positions
// are read before either is written; otherwise both objects would end up in the same place.
void SwapCanvasPositions(GameObject* a, GameObject* b) {
    if (!a || !b) return;
    const engine::Vec2 pa = a->WorldPosition(), pb = b->WorldPosition();
    a->SetWorldPosition(pb);
    b->SetWorldPosition(pa);
}

void ShowMarker(GameObject* marker, const GameObject* at) {
    if (!marker || !at) return;
    marker->SetActive(true);
    marker->SetWorldPosition(at->WorldPosition());
    Trigger(marker->GetComponent<engine::Animator>(), "Rotate");
}

void StopMarker(GameObject* marker) {
    if (!marker) return;
    marker->SetActive(false);
    Trigger(marker->GetComponent<engine::Animator>(), "Stop");
}

}  // namespace

// Accepts the prefix followed by a number and nothing else: "spot12" gives 12, while "spot" and
// "spot12a" give nothing. A number too large for int16_t sets ec and is refused as well, before
// IsSpot checks the range.
std::optional<int> MatchView::SpotFromName(const std::string& name) {
    constexpr std::string_view kPrefix = "spot";
    if (name.rfind(kPrefix, 0) != 0) return std::nullopt;
    int16_t number = 0;
    const char* first = name.data() + kPrefix.size();
    const char* last = name.data() + name.size();
    const auto [ptr, ec] = std::from_chars(first, last, number);
    if (ec != std::errc() || ptr != last || first == last) return std::nullopt;
    if (!Dormakel::IsSpot(number)) return std::nullopt;
    return number;
}

// Returns null for an index outside gottiList, which callers take as nothing to do. The pointer
// refers into the view's own array.
Gotti* MatchView::Piece(int piece) {
    if (piece < 0 || piece >= Dormakel::PIECE_COUNT) return nullptr;
    return &gottiList[piece];
}

// Replaces the stored sprites but repaints no piece. Pieces take the new pictures when
// PlaceTigers, PutGoatsInHand or ShowGottiStatus next paints them, whereas the board and the
// markers change here at once.
void MatchView::LoadThemes(const engine::SettingsStore& settings, engine::Resources& resources) {
    SetBoardPicture(resources, settings.GetString("BoardBg", "board_bg_0"));
    const PieceArt art = PieceArt::For(settings);
    if (auto s = resources.LoadSprite(art.tiger)) TigerSprite = s;
    if (auto s = resources.LoadSprite(art.tigerTrapped)) TigerSpriteTrapped = s;
    if (auto s = resources.LoadSprite(art.goat)) GoatSprite = s;
    const std::pair<GameObject*, const std::string*> markers[] = {{SelectionGoat, &art.selection},
                                                                  {SelectionTiger, &art.selection},
                                                                  {LastMoveFrom, &art.lastMoveFrom},
                                                                  {LastMoveTo, &art.lastMoveTo}};
    for (const auto& [marker, picture] : markers) {
        if (auto s = resources.LoadSprite(*picture)) SetSprite(marker, s);
    }
}

void MatchView::SetBoardPicture(engine::Resources& resources, const std::string& boardCode) {
    if (!BoardImg) return;
    if (auto sprite = resources.LoadSprite("themes/" + boardCode)) SetSprite(BoardImg, sprite);
}

void MatchView::SetAvatarPicture(engine::Resources& resources, const std::string& avatarcode,
                                 int meZeroTheyOne) {
    GameObject* image = meZeroTheyOne > 0 ? PlayerImgOpp : PlayerImgMe;
    if (!image) return;
    if (auto sprite = resources.LoadSprite("avatar/" + avatarcode)) SetSprite(image, sprite);
}

void MatchView::PlaceTigers(const std::array<int, Dormakel::SPOT_COUNT>& spotsMap) {
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        const int piece = spotsMap[spot];
        // Goats and empty points are passed over: an index below TIGER_COUNT is a tiger, and
        // gottiList must not be indexed with a negative value.
        if (piece < 0 || piece >= Dormakel::TIGER_COUNT) continue;
        gottiList[piece].MoveToSpot(spots[spot]);
        SetSprite(gottiList[piece].transform, TigerSprite);
    }
}

// The goat branch exchanges positions relative to where things stand now, so call it once per
// scene: a second call for the goats would put everything back. The tiger branch moves nothing, as
// the scene is laid out for that side.
void MatchView::ShowSides(int localSide) {
    if (localSide == Dormakel::TIGER) {
        SetText(PlayerTypeMe, "Playing Tigers");
        SetText(PlayerTypeOpp, "Playing Goats");
        SetSprite(PieceBack, TigerBackImg);
        SetSprite(PieceBackOpp, GoatBackImg);
        return;
    }
    SetText(PlayerTypeMe, "Playing Goats");
    SetText(PlayerTypeOpp, "Playing Tigers");
    SetSprite(PieceBack, GoatBackImg);
    SetSprite(PieceBackOpp, TigerBackImg);
    SwapAnchoredPositions(TxtGoatsKilled, TxtGoatsInHand);
    SwapAnchoredPositions(GoatsRemainingLabel, GoatsKilledLabel);
    SwapAnchoredPositions(TxtTurnGoat, TxtTurnTiger);
    // The areas themselves trade places while the pointers keep their meaning, so RemainingBg is
    // still the goats in hand for PutGoatsInHand and SlideToHand.
    SwapCanvasPositions(KIlledBg, RemainingBg);
}

void MatchView::NameTurnsForOnePlayer(int localSide) {
    const bool goats = localSide == Dormakel::GOAT;
    // Text goes by side and not by place on the screen: ShowSides moves these two objects but
    // leaves their wording alone.
    SetText(goats ? TxtTurnGoat : TxtTurnTiger, "YOUR TURN");
    SetText(goats ? TxtTurnTiger : TxtTurnGoat, "OPPONENT'S TURN");
}

// Sets position and scale directly, without a slide, and puts the goats all on the same point, one
// over another. SlideToHand brings a single goat back to that point at the same scale.
void MatchView::PutGoatsInHand() {
    if (!RemainingBg) return;
    const float scale = OffBoardScale(RemainingBg);
    for (int i = Dormakel::TIGER_COUNT; i < Dormakel::PIECE_COUNT; ++i) {
        GameObject* view = gottiList[i].transform;
        if (!view) continue;
        view->SetWorldPosition(RemainingBg->WorldPosition());
        view->rect.localScale = {scale, scale};
        SetSprite(view, GoatSprite);
    }
}

void MatchView::SlideInPanels() {
    const std::pair<GameObject*, GameObject*> slides[] = {
        {PnlTop, PnlTopDesc}, {PnlMe, PnlMeDesc}, {PnlOpponent, PnlOpponentDesc}};
    for (const auto& [panel, target] : slides) {
        if (panel && target) {
            engine::Tween::Move(*panel, target->WorldPosition(), 0.5)
                .SetEase(engine::Ease::OutSine);
        }
    }
}

void MatchView::ShowGottiStatus(int piece, int status) {
    Gotti* g = Piece(piece);
    if (!g) return;
    // A goat has no trapped look, so TRAPPED changes nothing for it. For a tiger, ACTIVE is also
    // what takes the trapped picture away again.
    if (g->type == Dormakel::GOAT) {
        if (status == Gotti::PICKED) {
            ShowMarker(SelectionGoat, g->transform);
        } else if (status == Gotti::ACTIVE) {
            SetSprite(g->transform, GoatSprite);
        }
        return;
    }
    if (status == Gotti::TRAPPED) {
        SetSprite(g->transform, TigerSpriteTrapped);
    } else if (status == Gotti::PICKED) {
        ShowMarker(SelectionTiger, g->transform);
    } else if (status == Gotti::ACTIVE) {
        SetSprite(g->transform, TigerSprite);
    }
}

void MatchView::StopGoatSelection() {
    StopMarker(SelectionGoat);
}

void MatchView::StopTigerSelection() {
    StopMarker(SelectionTiger);
}

// Any value other than the two sides leaves the texts as they are.
void MatchView::ToggleTurnTexts(int side) {
    if (side == Dormakel::GOAT) {
        Show(TxtTurnTiger, false);
        Show(TxtTurnGoat, true);
        Trigger(GoatTurnAnimator, "Change");
    } else if (side == Dormakel::TIGER) {
        Show(TxtTurnTiger, true);
        Show(TxtTurnGoat, false);
        Trigger(TigerTurnAnimator, "Change");
    }
}

void MatchView::DisplayGoatsInHand(int n) {
    SetText(TxtGoatsInHand, std::to_string(n));
}

void MatchView::DisplayGoatsKilled(int n) {
    SetText(TxtGoatsKilled, std::to_string(n));
}

// May be called many times within a second. The warning colour follows the remaining time on
// either clock, but the sound and pulse need a clock that belongs to someone at this device.
void MatchView::ShowClock(bool mine, float remaining, float maxTime) {
    GameObject* circle = mine ? ImgTimerCircleMe : ImgTimerCircleOpp;
    GameObject* text = mine ? TxtTimerMe : TxtTimerOpponent;
    // Zero is not low, so a clock that has run out returns to the normal colour and stops ticking.
    const bool low = remaining > 0.0f && remaining <= kLowTime;
    if (circle) {
        if (auto* image = circle->GetComponent<engine::Image>()) {
            image->SetFillAmount(maxTime > 0 ? remaining / maxTime : 0.0f);
            image->color = low ? clockWarning : clockNormal;
        }
    }
    const int second = static_cast<int>(remaining);
    const bool ticks = low && (mine || bothClocksLocal);
    // Ticks once per whole second: 9.7 gives second 9 and sounds, 9.4 is still 9 and stays silent,
    // 8.9 gives 8 and sounds again.
    if (ticks && second != lastWarnedSecond_) {
        Cue("LowTime");
        if (text) Trigger(text->GetComponent<engine::Animator>(), "Warn");
    }
    // Outside the warning time this goes back to -1, which no low clock can match, so the next low
    // stretch ticks from its first second.
    lastWarnedSecond_ = ticks ? second : -1;
    SetText(text, std::to_string(static_cast<int>(remaining)));
    Show(circle, true);
    Show(text, true);
    Show(mine ? ImgTimerCircleOpp : ImgTimerCircleMe, false);
    Show(mine ? TxtTimerOpponent : TxtTimerMe, false);
}

void MatchView::HideClocks() {
    Show(ImgTimerCircleMe, false);
    Show(ImgTimerCircleOpp, false);
    Show(TxtTimerMe, false);
    Show(TxtTimerOpponent, false);
}

// Does not touch the captured row. A goat coming back from capture also needs ReleaseKilled, or
// the next LayOutKilled would pull it back into the row; the same holds for SlideToHand.
void MatchView::SlideToSpot(int piece, int spot) {
    Gotti* g = Piece(piece);
    if (!g || !Dormakel::IsSpot(spot)) return;
    g->MoveToSpot(spots[spot]);
}

void MatchView::Shake(int piece) {
    if (Gotti* g = Piece(piece)) g->AnimateShake();
}

void MatchView::RefuseTouch() {
    Cue("Refused");
    if (BoardImg) Trigger(BoardImg->GetComponent<engine::Animator>(), "Refused");
}

void MatchView::MarkLastMove(int from, int to) {
    // Without a valid end there is no move to show, so a valid start alone is dropped too. From -1
    // to 7 shows just the end mark; -1 and -1 hides both.
    lastMoveFrom_ = Dormakel::IsSpot(to) && Dormakel::IsSpot(from) ? from : -1;
    lastMoveTo_ = Dormakel::IsSpot(to) ? to : -1;
    const std::pair<GameObject*, int> marks[] = {{LastMoveFrom, lastMoveFrom_},
                                                 {LastMoveTo, lastMoveTo_}};
    for (const auto& [mark, spot] : marks) {
        if (!mark) continue;
        mark->SetActive(spot != -1);
        if (spot != -1 && spots[spot]) mark->SetWorldPosition(spots[spot]->WorldPosition());
    }
}

// The largest scale, never above 1, at which a goat covers at most kOffBoardFill of the area in
// both directions. The first goat stands for them all. A 100 by 100 goat on a 300 by 80 area gives
// the least of 1, 2.64 and 0.704, so 0.704. Without a usable size the scale stays 1, which also
// avoids dividing by zero.
float MatchView::OffBoardScale(const GameObject* area) const {
    const GameObject* goat = gottiList[Dormakel::TIGER_COUNT].transform;
    if (!area || !goat) return 1.0f;
    const engine::Vec2 a = area->Size(), g = goat->Size();
    if (g.x <= 0.0f || g.y <= 0.0f) return 1.0f;
    return std::min({1.0f, kOffBoardFill * a.x / g.x, kOffBoardFill * a.y / g.y});
}

void MatchView::SlideToHand(int piece) {
    Gotti* g = Piece(piece);
    if (!RemainingBg || !g) return;
    g->MoveTo(RemainingBg->WorldPosition(), OffBoardScale(RemainingBg));
}

void MatchView::SlideToKilled(int piece) {
    Gotti* g = Piece(piece);
    if (!g) return;
    // Only an index that Piece accepted enters the list, so LayOutKilled can index gottiList with
    // it unchecked.
    killedGoats_.push_back(piece);
    // The newest lies on top.
    if (GameObject* view = g->transform) view->SetAsLastSibling();
    LayOutKilled();
}

void MatchView::ReleaseKilled(int piece) {
    std::erase(killedGoats_, piece);
    LayOutKilled();
}

// Sends every captured goat to its place again, since the row is centred and each arrival or
// departure shifts the others.
void MatchView::LayOutKilled() {
    const GameObject* goat = gottiList[Dormakel::TIGER_COUNT].transform;
    if (!KIlledBg || !goat) return;
    const float scale = OffBoardScale(KIlledBg);
    const float width = goat->Size().x * scale;
    // As far apart as the area allows for the most it can hold, with the same margin at the ends
    // as above and below, and never further apart than side by side.
    const engine::Vec2 area = KIlledBg->Size();
    // With a 500 by 120 area and 100 by 100 goats at scale 1, the margins take 20, leaving room
    // 480 and a step of (480 - 100) / 4 = 95. Three goats then lie at -95, 0 and 95 from the
    // centre; five reach from -190 to 190, whose outer edges leave 10 at each end, as above and
    // below. In a narrow area the step shrinks and the goats overlap.
    const float room = area.x - std::max(0.0f, area.y - goat->Size().y * scale);
    const float step = std::clamp((room - width) / (kMostCaptured - 1), 0.0f, width);
    const float first = -step * static_cast<float>(killedGoats_.size() - 1) / 2.0f;
    for (size_t i = 0; i < killedGoats_.size(); ++i) {
        const float x = first + step * static_cast<float>(i);
        gottiList[killedGoats_[i]].MoveTo(KIlledBg->WorldPosition() + engine::Vec2{x, 0.0f}, scale);
    }
}

}  // namespace game
