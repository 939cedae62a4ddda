// How the screens look to a player, measured with the renderer's own fonts and pictures:
// captions inside their buttons at every window size, dialog titles inside their header bars,
// texts readable against what is drawn behind them, and pulses that stay on screen.
#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestRuntime.h"
#include "engine/platform/Renderer.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"
#include "game/offline/OfflineGame.h"
#include "game/rules/Dormakel.h"
#include "game/scenes/AdOverlays.h"
#include "game/scenes/Scenes.h"
#include "game/ui/Accessibility.h"
#include "game/ui/GameOverDlg.h"

namespace {

using engine::GameObject;
using engine::Rect;
using engine::Vec2;
using game::Dormakel;
using testing_support::TestRuntime;

constexpr float kCanvasWidth = 1080.0f;
constexpr float kCanvasHeight = 1920.0f;

// The faces the renderer draws with, opened the way it opens them.
class Fonts {
  public:
    Fonts() {
        if (TTF_WasInit() == 0) TTF_Init();
        const char* files[2] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"};
        for (int i = 0; i < 2; ++i) {
            for (const std::string& dir : {std::string(DORMAKEL_TEST_ASSETS) + "/fonts/",
                                           std::string("/usr/share/fonts/truetype/dejavu/")}) {
                if ((faces_[i] = TTF_OpenFont((dir + files[i]).c_str(), 48))) break;
            }
        }
    }
    ~Fonts() {
        for (TTF_Font* face : faces_) {
            if (face) TTF_CloseFont(face);
        }
    }
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    bool ok() const { return faces_[0] && faces_[1]; }
    // Size in pixels of the text set on one line at a pixel size, as the renderer rasterises it.
    Vec2 Line(const std::string& text, bool bold, int pixels) {
        TTF_Font* face = faces_[bold ? 1 : 0];
        TTF_SetFontSize(face, pixels);
        int w = 0, h = 0;
        if (text.empty()) return {0.0f, static_cast<float>(TTF_FontHeight(face))};
        TTF_SizeUTF8(face, text.c_str(), &w, &h);
        return {static_cast<float>(w), static_cast<float>(h)};
    }

  private:
    TTF_Font* faces_[2] = {nullptr, nullptr};
};

Fonts& TheFonts() {
    static Fonts fonts;
    return fonts;
}

void Walk(GameObject& o, std::vector<GameObject*>& out) {
    out.push_back(&o);
    for (const auto& child : o.children())
        Walk(*child, out);
}

// Every object of the open screens, shown or not: what is hidden now is shown in another state.
std::vector<GameObject*> AllObjects(engine::Runtime& rt) {
    std::vector<GameObject*> out;
    for (GameObject* root : rt.Roots())
        Walk(*root, out);
    return out;
}

// The object's rectangle on the canvas, at the scale it rests at.
Rect CanvasRect(const GameObject& o) {
    const Rect r = o.LocalRect();
    const engine::Affine m = o.LocalToCanvas();
    const Vec2 a = m.Apply({r.x, r.y}), b = m.Apply({r.x + r.w, r.y + r.h});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

std::string Path(const GameObject& o) {
    return o.parent() ? Path(*o.parent()) + "/" + o.name() : o.name();
}

bool Overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::string Show(const Rect& r) {
    std::ostringstream s;
    s << "[" << r.x << ", " << r.y << " .. " << r.x + r.w << ", " << r.y + r.h << "]";
    return s.str();
}

// The box the text's line takes at 1:1, placed in its rectangle the way the renderer places it.
Rect InkBox(const engine::Text& text) {
    const Rect r = CanvasRect(text.gameObject());
    const Vec2 size = TheFonts().Line(text.text, text.bold, static_cast<int>(text.fontSize));
    const float x = text.alignment == engine::TextAlign::Left    ? r.x
                    : text.alignment == engine::TextAlign::Right ? r.x + r.w - size.x
                                                                 : r.x + (r.w - size.x) / 2.0f;
    return {x, r.y + (r.h - size.y) / 2.0f, size.x, size.y};
}

// The states a player meets: each screen, signed in and out, and every dialog opened by the
// control that opens it, with the texts it is opened with.
struct ScreenCase {
    const char* name;
    std::function<void(TestRuntime&)> open;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr const char* kSignedIn = R"({"user_id":"7","username":"Ann","avatar_code":"dk3",
    "score":"12","api_access_token":"t"})";

std::function<void(TestRuntime&)> Scene(const char* scene, const char* userData = "",
                                        const char* press = "", int gameType = 0) {
    return [=](TestRuntime& t) {
        Dormakel::gameType = gameType;
        Dormakel::gameMode = Dormakel::OFFLINE;
        if (*userData) t.settings().SetString("userData", userData);
        game::RegisterScenes(t.rt());
        ASSERT_TRUE(t.rt().LoadSceneNow(scene));
        t.Advance(1.0);
        if (*press) {
            ASSERT_TRUE(t.Press(press)) << press;
            t.Advance(0.7);
        }
    };
}

// The result dialog over a match, opened the way the match opens it.
std::function<void(TestRuntime&)> GameOver(int gameType, int winner) {
    return [=](TestRuntime& t) {
        Scene("OfflineGameScene", "", "", gameType)(t);
        auto* match = t.rt().FindComponent<game::OfflineGame>();
        ASSERT_NE(match, nullptr);
        match->win = Dormakel::Win(winner, Dormakel::TRAPPED_TIGERS);
        match->ShowGameOverDialog();
        t.Advance(0.7);
    };
}

const ScreenCase kScreens[] = {
    {"Opening", Scene("OpeningScene")},
    {"HomeSignedOut", Scene("HomeScene")},
    {"HomeSignedIn", Scene("HomeScene", kSignedIn)},
    {"MenuSignedOut", Scene("MenuScene")},
    {"MenuSignedIn", Scene("MenuScene", kSignedIn)},
    {"Info", Scene("InfoScene")},
    {"Online", Scene("OnlineGameScene")},
    {"Leaderboard", Scene("LeaderboardScene")},
    {"MatchTwoPlayers", Scene("OfflineGameScene")},
    {"MatchGoats", Scene("OfflineGameScene", kSignedIn, "", Dormakel::GOATGAME)},
    {"MatchTigers", Scene("OfflineGameScene", "", "", Dormakel::TIGERGAME)},
    {"Difficulty", Scene("MenuScene", "", "BtnGame61")},
    {"LuckyWheel", Scene("MenuScene", "", "BtnDiamonds")},
    {"QuitQuestion", Scene("OfflineGameScene", "", "BtnQuit")},
    {"Sound", Scene("OfflineGameScene", "", "BtnSound")},
    {"Themes", Scene("HomeScene", "", "BtnTheme")},
    {"SignIn", Scene("HomeScene", "", "BtnSignIn")},
    {"Profile", Scene("HomeScene", kSignedIn, "BtnProfile")},
    {"GameOverYouWon", GameOver(Dormakel::GOATGAME, Dormakel::GOAT)},
    {"GameOverGoatsWon", GameOver(Dormakel::TWOPLAYERGAME, Dormakel::GOAT)},
    {"GameOverTigersWon", GameOver(Dormakel::GOATGAME, Dormakel::TIGER)},
};

// The canvas is drawn at this many output pixels per canvas unit in a window of the given size
// (it is fitted whole and kept to its shape): from the smallest window the app allows to a
// doubled high-density one.
struct Window {
    int width, height;
    float Scale() const {
        return std::min(static_cast<float>(width) / kCanvasWidth,
                        static_cast<float>(height) / kCanvasHeight);
    }
};
constexpr Window kWindows[] = {{180, 320},   {240, 427},   {270, 480},  {360, 640},  {400, 711},
                               {540, 960},   {600, 1067},  {720, 1280}, {810, 1440}, {900, 1600},
                               {1080, 1920}, {1440, 2560}, {2160, 3840}};

class ScreenTest : public ::testing::TestWithParam<ScreenCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TheFonts().ok()) << "DejaVu fonts missing (package fonts-dejavu-core)";
        GetParam().open(t);
    }
    void TearDown() override {
        Dormakel::gameType = Dormakel::GOATGAME;
        Dormakel::gameMode = Dormakel::OFFLINE;
    }
    TestRuntime t;
};

INSTANTIATE_TEST_SUITE_P(Screens, ScreenTest, ::testing::ValuesIn(kScreens),
                         [](const auto& c) { return std::string(c.param.name); });

// A caption stays on one line, clear of the button's rounded ends (a quarter of the button's
// height at each side) and within its height, at every window size.
TEST_P(ScreenTest, ButtonCaptionsFitTheirButtonsAtEveryWindowSize) {
    int captions = 0;
    for (GameObject* o : AllObjects(t.rt())) {
        if (!o->GetComponent<engine::Button>()) continue;
        std::vector<GameObject*> inside;
        Walk(*o, inside);
        const Vec2 button = o->Size();
        for (GameObject* part : inside) {
            const auto* text = part->GetComponent<engine::Text>();
            if (!text || text->text.empty()) continue;
            ++captions;
            const float room = std::min(part->Size().x, button.x - button.y / 2.0f);
            for (const Window& w : kWindows) {
                const float k = w.Scale();
                const int pixels = static_cast<int>(std::lround(text->fontSize * k));
                const Vec2 line = TheFonts().Line(text->text, text->bold, pixels);
                EXPECT_LE(line.x, std::floor(room * k))
                    << Path(*part) << " \"" << text->text << "\" in a " << w.width << "x"
                    << w.height << " window: " << line.x << " px on " << room * k << " px";
                EXPECT_LE(line.y, button.y * k)
                    << Path(*part) << " \"" << text->text << "\" in a " << w.width << "x"
                    << w.height << " window is taller than its button";
            }
        }
    }
    EXPECT_GT(captions, 0) << "no button with a caption found";
}

// Every active control lies on the canvas once the screen has settled.
TEST_P(ScreenTest, ControlsStayOnTheCanvas) {
    for (GameObject* o : AllObjects(t.rt())) {
        if (!o->activeInHierarchy() || !o->GetComponent<engine::Button>()) continue;
        const Rect r = CanvasRect(*o);
        EXPECT_TRUE(r.x >= 0.0f && r.y >= 0.0f && r.x + r.w <= kCanvasWidth &&
                    r.y + r.h <= kCanvasHeight)
            << Path(*o) << " at " << Show(r);
    }
}

// The wallet and the player's panel share the top bar without covering each other.
TEST_P(ScreenTest, WalletLeavesThePlayerPanelClear) {
    GameObject* wallet = t.rt().Find("BtnDiamonds");
    if (!wallet) return;  // no wallet on this screen
    for (const char* name : {"UserInfoPanel", "LoginPanel", "BtnProfile", "BtnLoginTop"}) {
        if (GameObject* other = t.rt().Find(name)) {
            EXPECT_FALSE(Overlap(CanvasRect(*wallet), CanvasRect(*other)))
                << Show(CanvasRect(*wallet)) << " covers " << name << " "
                << Show(CanvasRect(*other));
        }
    }
}

// Pulses run to their peak and back within this many seconds.
constexpr double kPulseTime = 0.4;

class MatchLookTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TheFonts().ok());
        Scene("OfflineGameScene", "", "", GetParam())(t);
        match = t.rt().FindComponent<game::OfflineGame>();
        ASSERT_NE(match, nullptr);
    }
    void TearDown() override { Dormakel::gameType = Dormakel::GOATGAME; }
    TestRuntime t;
    game::OfflineGame* match = nullptr;
};

INSTANTIATE_TEST_SUITE_P(GameTypes, MatchLookTest,
                         ::testing::Values(Dormakel::TWOPLAYERGAME, Dormakel::GOATGAME,
                                           Dormakel::TIGERGAME));

// The turn labels grow when the turn changes; at their largest they are still on screen.
TEST_P(MatchLookTest, TurnLabelsStayOnScreenWhilePulsing) {
    for (const auto& [name, side] :
         {std::pair{"TxtTurnGoat", Dormakel::GOAT}, std::pair{"TxtTurnTiger", Dormakel::TIGER}}) {
        GameObject* label = t.rt().FindAny(name);
        ASSERT_NE(label, nullptr) << name;
        const auto* text = label->GetComponent<engine::Text>();
        ASSERT_NE(text, nullptr);
        match->ToggleTurnTexts(side);
        float widest = 0.0f;
        for (double s = 0.0; s < kPulseTime; s += TestRuntime::kFrame) {
            t.Frame();
            const float scale = label->WorldScale().x;
            const Vec2 at = label->WorldPosition();
            const float half = InkBox(*text).w * scale / 2.0f;
            widest = std::max(widest, scale);
            EXPECT_GE(at.x - half, 0.0f) << name << " at scale " << scale;
            EXPECT_LE(at.x + half, kCanvasWidth) << name << " at scale " << scale;
        }
        EXPECT_GT(widest, 1.05f) << name << " did not pulse";
    }
}

// --- Dialog headers -------------------------------------------------------------------------

// The dialog picture, 900 x 1100: the header bar runs from the frame's inner edge at 16 down to
// its dark bottom line at 156, with a rivet of radius 14 (and a stroke of 4) at (60, 110) and
// at (840, 110). Bodies stretch the picture, so these scale with them.
constexpr float kArtWidth = 900.0f, kArtHeight = 1100.0f;
constexpr float kHeaderTop = 16.0f, kHeaderBottom = 156.0f;
constexpr float kRivetY = 110.0f, kRivetRadius = 16.0f;
constexpr float kRivetX[2] = {60.0f, 840.0f};

TEST(DialogPicture, HeaderGeometryIsWhatTheHeaderChecksAssume) {
    std::ifstream in(std::string(DORMAKEL_TEST_ASSETS) + "/ui/dialog_bg.svg");
    std::stringstream svg;
    svg << in.rdbuf();
    for (const char* part :
         {R"(viewBox="0 0 900 1100")", "M16,160 V74", R"(y="156" width="868" height="8")",
          R"(<circle cx="60" cy="110" r="14")", R"(<circle cx="840" cy="110" r="14")",
          R"(stroke-width="4")"}) {
        EXPECT_NE(svg.str().find(part), std::string::npos) << part;
    }
}

struct DialogCase {
    const char* name;
    std::function<void(TestRuntime&)> open;
    const char* body;
    const char* title;
    const char* close;  // "" when the dialog has none in its header
};

void PrintTo(const DialogCase& c, std::ostream* os) {
    *os << c.name;
}

const DialogCase kDialogsWithClose[] = {
    {"Sound", Scene("OfflineGameScene", "", "BtnSound"), "PanelSoundCtrl", "TxtSoundTitle",
     "BtnCloseSoundSettings"},
    {"Themes", Scene("HomeScene", "", "BtnTheme"), "PnlThemeSettings", "TxtThemeTitle",
     "BtnCloseThemeSettings"},
    {"LuckyWheel", Scene("MenuScene", "", "BtnDiamonds"), "PnlRechargeDiamond", "TxtRechargeTitle",
     "BtnCloseRecharge"},
    {"SignIn", Scene("HomeScene", "", "BtnSignIn"), "pnlLoaginBox", "TxtTitle", "CloseLoginDlg"},
    {"Profile", Scene("HomeScene", kSignedIn, "BtnProfile"), "PnlProfileSettings",
     "TxtProfileTitle", "BtnClose"},
};

// The results that show the turning wheel behind the stars: a win, and a two-player game.
const DialogCase kGameOverWithWheel[] = {
    {"GameOverYouWon", GameOver(Dormakel::GOATGAME, Dormakel::GOAT), "PanelGameOver",
     "GameOverTitle", ""},
    {"GameOverGoatsWon", GameOver(Dormakel::TWOPLAYERGAME, Dormakel::GOAT), "PanelGameOver",
     "GameOverTitle", ""},
    {"GameOverTigersWon", GameOver(Dormakel::TWOPLAYERGAME, Dormakel::TIGER), "PanelGameOver",
     "GameOverTitle", ""},
};

const DialogCase kDialogs[] = {
    {"QuitQuestion", Scene("OfflineGameScene", "", "BtnQuit"), "PnlDialog", "DlgTitle", ""},
    kDialogsWithClose[0],
    kDialogsWithClose[1],
    kDialogsWithClose[2],
    kGameOverWithWheel[0],
    kGameOverWithWheel[1],
    kGameOverWithWheel[2],
    {"GameOverTigersBeatYou", GameOver(Dormakel::GOATGAME, Dormakel::TIGER), "PanelGameOver",
     "GameOverTitle", ""},
};

class DialogTest : public ::testing::TestWithParam<DialogCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TheFonts().ok());
        GetParam().open(t);
        body = t.rt().Find(GetParam().body);
        ASSERT_NE(body, nullptr) << GetParam().body;
        ASSERT_EQ(body->WorldScale().x, 1.0f) << "the dialog has not finished opening";
        const Rect b = CanvasRect(*body);
        sx = b.w / kArtWidth;
        sy = b.h / kArtHeight;
        origin = {b.x, b.y};
        auto* title = t.rt().Find(GetParam().title);
        ASSERT_NE(title, nullptr) << GetParam().title;
        titleText = title->GetComponent<engine::Text>();
        ASSERT_NE(titleText, nullptr);
        ASSERT_FALSE(titleText->text.empty());
        ink = InkBox(*titleText);
    }
    void TearDown() override {
        Dormakel::gameType = Dormakel::GOATGAME;
        Dormakel::gameMode = Dormakel::OFFLINE;
    }
    // A box of the picture, on the canvas.
    Rect Art(float x, float y, float w, float h) const {
        return {origin.x + x * sx, origin.y + y * sy, w * sx, h * sy};
    }
    Rect Rivet(int i) const {
        return Art(kRivetX[i] - kRivetRadius, kRivetY - kRivetRadius, 2 * kRivetRadius,
                   2 * kRivetRadius);
    }
    Rect Header() const {
        const float left = kRivetX[0] + kRivetRadius, right = kRivetX[1] - kRivetRadius;
        return Art(left, kHeaderTop, right - left, kHeaderBottom - kHeaderTop);
    }

    TestRuntime t;
    GameObject* body = nullptr;
    engine::Text* titleText = nullptr;
    Rect ink;
    float sx = 1.0f, sy = 1.0f;
    Vec2 origin;
};

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogTest, ::testing::ValuesIn(kDialogs),
                         [](const auto& c) { return std::string(c.param.name); });

class HeaderCloseTest : public DialogTest {};
INSTANTIATE_TEST_SUITE_P(Dialogs, HeaderCloseTest, ::testing::ValuesIn(kDialogsWithClose),
                         [](const auto& c) { return std::string(c.param.name); });

class GameOverWheelTest : public DialogTest {};
INSTANTIATE_TEST_SUITE_P(Dialogs, GameOverWheelTest, ::testing::ValuesIn(kGameOverWithWheel),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_P(DialogTest, TitleSitsInsideTheHeaderBarBetweenTheRivets) {
    const Rect header = Header();
    const Rect r = CanvasRect(titleText->gameObject());
    EXPECT_LE(ink.w, r.w) << "\"" << titleText->text << "\" wraps";
    EXPECT_GE(ink.y, header.y) << Show(ink) << " in header " << Show(header);
    EXPECT_LE(ink.y + ink.h, header.y + header.h) << Show(ink) << " in header " << Show(header);
    EXPECT_GE(ink.x, header.x) << Show(ink) << " in header " << Show(header);
    EXPECT_LE(ink.x + ink.w, header.x + header.w) << Show(ink) << " in header " << Show(header);
}

TEST_P(HeaderCloseTest, CloseButtonLeavesTheRivetsAndTheTitleClear) {
    GameObject* close = t.rt().Find(GetParam().close);
    ASSERT_NE(close, nullptr);
    const Rect c = CanvasRect(*close);
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(Overlap(c, Rivet(i))) << Show(c) << " covers rivet " << Show(Rivet(i));
    EXPECT_FALSE(Overlap(c, ink)) << Show(c) << " covers the title " << Show(ink);
    const Rect b = CanvasRect(*body);
    EXPECT_TRUE(c.x >= b.x && c.y >= b.y && c.x + c.w <= b.x + b.w && c.y + c.h <= b.y + b.h)
        << Show(c) << " leaves the dialog " << Show(b);
}

// The turning wheel behind the stars is a disc; it keeps below the header and off the title.
TEST_P(GameOverWheelTest, WheelKeepsOffTheTitle) {
    GameObject* wheel = t.rt().Find("BgWheel");
    ASSERT_NE(wheel, nullptr) << "the wheel is not shown";
    const Rect w = CanvasRect(*wheel);
    const float radius = std::min(w.w, w.h) / 2.0f;
    const float top = w.y + w.h / 2.0f - radius;
    EXPECT_GE(top, ink.y + ink.h) << "the wheel crosses \"" << titleText->text << "\"";
    EXPECT_GE(top, Header().y + Header().h) << "the wheel crosses the header bar";
}

// --- Long names ------------------------------------------------------------------------------

// The longest legal name of the widest letter, with the most points a record holds.
constexpr const char* kLongName = "WWWWWWWWWWWWW";
constexpr const char* kLongNameUser = R"({"user_id":"7","username":"WWWWWWWWWWWWW",
    "avatar_code":"dk3","score":"999999999","api_access_token":"t"})";
constexpr const char* kLongNameRanking =
    R"({"daily":[{"score":999999999,"username":"WWWWWWWWWWWWW","avatar_code":"dk1"}],)"
    R"("monthly":[],"overall":[]})";

std::function<void(TestRuntime&)> WithLongName(const char* scene, int gameType = 0) {
    return [=](TestRuntime& t) {
        t.settings().SetString("LeaderboardInfo", kLongNameRanking);
        Scene(scene, kLongNameUser, "", gameType)(t);
    };
}

const ScreenCase kLongNameScreens[] = {
    {"Home", WithLongName("HomeScene")},
    {"Menu", WithLongName("MenuScene")},
    {"Leaderboard", WithLongName("LeaderboardScene")},
    {"MatchGoats", WithLongName("OfflineGameScene", Dormakel::GOATGAME)},
    {"MatchTigers", WithLongName("OfflineGameScene", Dormakel::TIGERGAME)},
};

class LongNameTest : public ScreenTest {};

INSTANTIATE_TEST_SUITE_P(Screens, LongNameTest, ::testing::ValuesIn(kLongNameScreens),
                         [](const auto& c) { return std::string(c.param.name); });

// Wherever the name shows, it stays on one line inside its box (scaled down or cut), and so do
// the turn texts beside it.
TEST_P(LongNameTest, NamesAndTurnTextsStayInsideTheirBoxes) {
    int names = 0;
    for (GameObject* o : AllObjects(t.rt())) {
        const auto* text = o->GetComponent<engine::Text>();
        if (!o->activeInHierarchy() || !text) continue;
        const bool name = text->text.find("WWW") != std::string::npos;
        if (!name && text->text.find("TURN") == std::string::npos) continue;
        names += name ? 1 : 0;
        const Rect box = CanvasRect(*o);
        const Rect ink = InkBox(*text);
        EXPECT_LE(ink.w, box.w) << Path(*o) << " \"" << text->text << "\" wraps";
        EXPECT_LE(ink.h, box.h) << Path(*o) << " \"" << text->text << "\" is taller than its box";
    }
    EXPECT_GT(names, 0) << "the name " << kLongName << " shows nowhere";
}

// --- Message lines ---------------------------------------------------------------------------

// The card drawn inside "ui/dialog_bg" (900 x 1100): from (50, 200) to (850, 1040).
Rect CardOf(const GameObject& body) {
    const Rect b = CanvasRect(body);
    const float sx = b.w / 900.0f, sy = b.h / 1100.0f;
    return {b.x + 50.0f * sx, b.y + 200.0f * sy, 800.0f * sx, 840.0f * sy};
}

bool Inside(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

struct MessageCase {
    const char* name;
    std::function<void(TestRuntime&)> open;
    const char* body;
};

void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.name;
}

const MessageCase kMessages[] = {
    {"SignIn", Scene("HomeScene", "", "BtnSignIn"), "pnlLoaginBox"},
    {"Register", Scene("HomeScene", "", "BtnSignIn"), "pnlLoaginBox"},
    {"Profile", Scene("HomeScene", kSignedIn, "BtnProfile"), "PnlProfileSettings"},
};

class MessageLineTest : public ::testing::TestWithParam<MessageCase> {
  protected:
    void SetUp() override { GetParam().open(t); }
    TestRuntime t;
};

INSTANTIATE_TEST_SUITE_P(Dialogs, MessageLineTest, ::testing::ValuesIn(kMessages),
                         [](const auto& c) { return std::string(c.param.name); });

// The message line lies inside the dialog's card, clear of every field and button.
TEST_P(MessageLineTest, SitsInsideTheCardClearOfTheControls) {
    if (std::string(GetParam().name) == "Register") {
        ASSERT_TRUE(t.Press("linkRegister"));
        t.Advance(0.1);
    }
    GameObject* body = t.rt().Find(GetParam().body);
    GameObject* message = t.rt().Find("LabelErrorMessage");
    ASSERT_NE(body, nullptr);
    ASSERT_NE(message, nullptr);
    const Rect line = CanvasRect(*message);
    EXPECT_TRUE(Inside(line, CardOf(*body)))
        << Show(line) << " is not inside the card " << Show(CardOf(*body));
    std::vector<GameObject*> parts;
    Walk(*body, parts);
    for (GameObject* o : parts) {
        if (!o->activeInHierarchy()) continue;
        if (!o->GetComponent<engine::InputField>() && !o->GetComponent<engine::Button>()) continue;
        EXPECT_FALSE(Overlap(line, CanvasRect(*o)))
            << Show(line) << " covers " << Path(*o) << " " << Show(CanvasRect(*o));
    }
}

// --- Contrast ---------------------------------------------------------------------------------

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double Channel(double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double Luminance(double r, double g, double b) {
    return 0.2126 * Channel(r) + 0.7152 * Channel(g) + 0.0722 * Channel(b);
}
double Contrast(double l1, double l2) {
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

// The canvas drawn by the software renderer into pixels the test reads: at 1:1, or fitted into
// a window of another size the way the window draws it.
class Picture {
  public:
    explicit Picture(int width = static_cast<int>(kCanvasWidth),
                     int height = static_cast<int>(kCanvasHeight))
        : surface_(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888)),
          sdl_(surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr) {}
    ~Picture() {
        if (sdl_) SDL_DestroyRenderer(sdl_);
        if (surface_) SDL_FreeSurface(surface_);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    bool ok() const { return sdl_ != nullptr; }
    void Draw(engine::Runtime& rt) {
        engine::Renderer renderer(sdl_);
        renderer.Draw(rt);
        SDL_RenderFlush(sdl_);
        pixels_.assign(static_cast<const Uint32*>(surface_->pixels),
                       static_cast<const Uint32*>(surface_->pixels) + surface_->w * surface_->h);
    }
    SDL_Color At(int x, int y) const {
        SDL_Color c;
        SDL_GetRGBA(pixels_[static_cast<size_t>(y * surface_->w + x)], surface_->format, &c.r, &c.g,
                    &c.b, &c.a);
        return c;
    }

  private:
    SDL_Surface* surface_;
    SDL_Renderer* sdl_;
    std::vector<Uint32> pixels_;
};

double LuminanceOf(SDL_Color c) {
    return Luminance(c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

// The object drawn and not drawn: where the pictures differ is where it shows, and the second
// picture is what lies behind it there. Answers the contrast at those points, lowest first.
std::vector<double> ContrastWithWhatIsBehind(engine::Runtime& rt, GameObject& object,
                                             const std::function<double(SDL_Color)>& ink) {
    Picture with, without;
    EXPECT_TRUE(with.ok() && without.ok());
    if (!with.ok() || !without.ok()) return {};
    with.Draw(rt);
    object.SetActive(false);
    without.Draw(rt);
    object.SetActive(true);
    const Rect r = CanvasRect(object);
    std::vector<double> ratios;
    const int x0 = std::max(0, static_cast<int>(r.x)), y0 = std::max(0, static_cast<int>(r.y));
    const int x1 = std::min(static_cast<int>(kCanvasWidth), static_cast<int>(r.x + r.w));
    const int y1 = std::min(static_cast<int>(kCanvasHeight), static_cast<int>(r.y + r.h));
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const SDL_Color a = with.At(x, y), b = without.At(x, y);
            const int change = std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            // Only where the object shows fully, not its soft edges.
            if (change < 96) continue;
            ratios.push_back(Contrast(ink(a), LuminanceOf(b)));
        }
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios;
}

struct ReadableCase {
    const char* name;
    std::function<void(TestRuntime&)> open;
    const char* object;
};

void PrintTo(const ReadableCase& c, std::ostream* os) {
    *os << c.name;
}

const ReadableCase kReadable[] = {
    {"InfoTitle", Scene("InfoScene"), "TxtTitle"},
    {"InfoRules", Scene("InfoScene"), "TxtRules"},
    {"InfoCredits", Scene("InfoScene"), "TxtCredits"},
    {"OnlineTitle", Scene("OnlineGameScene"), "TxtTitle"},
    {"OnlineNote", Scene("OnlineGameScene"), "TxtNote"},
    {"LeaderboardTitle", Scene("LeaderboardScene"), "TxtTitle"},
    {"OpeningTitle", Scene("OpeningScene"), "TxtTitle"},
    {"OpeningSubtitle", Scene("OpeningScene"), "TxtSubtitle"},
    {"OpeningStart", Scene("OpeningScene"), "BtnStart/Text"},
    {"HomeTitle", Scene("HomeScene"), "TxtTitle"},
    {"HomePlay", Scene("HomeScene"), "BtnPlay/Text"},
    {"MenuGame", Scene("MenuScene"), "BtnGame61/Text"},
    {"MenuTitle", Scene("MenuScene"), "TxtOffline"},
    {"LeaderboardTabShown", Scene("LeaderboardScene"), "BtnTabToday/Text"},
};

class ReadableTest : public ::testing::TestWithParam<ReadableCase> {
  protected:
    void SetUp() override { GetParam().open(t); }
    TestRuntime t;
};

INSTANTIATE_TEST_SUITE_P(Texts, ReadableTest, ::testing::ValuesIn(kReadable),
                         [](const auto& c) { return std::string(c.param.name); });

// Text against every point drawn behind its letters: at least 4.5 : 1.
TEST_P(ReadableTest, TextStandsOutFromWhatIsBehindIt) {
    // "Parent/Child" names a child of a named object, such as a button's caption.
    const std::string name = GetParam().object;
    const size_t slash = name.find('/');
    GameObject* object = t.rt().Find(name.substr(0, slash));
    if (object && slash != std::string::npos) object = object->FindChild(name.substr(slash + 1));
    ASSERT_NE(object, nullptr);
    const auto* text = object->GetComponent<engine::Text>();
    ASSERT_NE(text, nullptr);
    const double ink = Luminance(text->color.r, text->color.g, text->color.b);
    const std::vector<double> ratios =
        ContrastWithWhatIsBehind(t.rt(), *object, [ink](SDL_Color) { return ink; });
    ASSERT_GT(ratios.size(), 100u) << "the text was not drawn";
    EXPECT_GE(ratios.front(), 4.5) << "\"" << text->text << "\"";
}

// The difficulty chooser of the menu, open.
class DifficultyChooserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TheFonts().ok());
        Scene("MenuScene", "", "BtnGame61")(t);
        close = t.rt().Find("BtnCloseDifficulty");
        ASSERT_NE(close, nullptr) << "the chooser is not open";
    }
    void TearDown() override { Dormakel::gameType = Dormakel::GOATGAME; }
    TestRuntime t;
    GameObject* close = nullptr;
};

// A control's look against the panel it sits on: at least 3 : 1 over most of it.
TEST_F(DifficultyChooserTest, CloseButtonStandsOutFromItsPanel) {
    const std::vector<double> ratios =
        ContrastWithWhatIsBehind(t.rt(), *close, [](SDL_Color c) { return LuminanceOf(c); });
    ASSERT_GT(ratios.size(), 100u) << "the close button is not drawn";
    EXPECT_GE(ratios[ratios.size() / 2], 3.0) << "median over " << ratios.size() << " points";
}

TEST_F(DifficultyChooserTest, CloseButtonLeavesTheTitleClear) {
    GameObject* title = t.rt().Find("TxtDifficulty");
    ASSERT_NE(title, nullptr);
    const Rect ink = InkBox(*title->GetComponent<engine::Text>());
    EXPECT_LE(ink.w, CanvasRect(*title).w) << "the title wraps";
    EXPECT_FALSE(Overlap(CanvasRect(*close), ink))
        << Show(CanvasRect(*close)) << " covers the title " << Show(ink);
}

// --- Every text on every screen, at every window size ----------------------------------------

// Windows the game is drawn in: the smallest the window allows, phone screens held upright, the
// default desktop window, and landscape desktop screens (the canvas between bars).
struct Output {
    int width, height;
};
constexpr Output kOutputs[] = {{180, 320},   {360, 640},  {540, 960},  {1080, 1920},
                               {1440, 2560}, {1280, 720}, {1920, 1080}};

// One text as a player sees it: a label, or what a text field shows.
struct ShownText {
    GameObject* object;
    engine::Component* drawer;  // switched off to see what lies behind
    engine::Text* label;        // nullptr for a field
    std::string text;
    engine::Color ink;  // the colour it is drawn in, opacity included
    engine::Color own;  // the label's colour as set
};

void InDrawOrder(GameObject& o, std::vector<GameObject*>& out) {
    if (!o.activeSelf()) return;
    out.push_back(&o);
    for (const auto& child : o.children())
        InDrawOrder(*child, out);
}

bool IsUnder(const GameObject* o, const GameObject* ancestor) {
    for (; o; o = o->parent()) {
        if (o == ancestor) return true;
    }
    return false;
}

// Behind a dialog's backdrop, or on a control that cannot be used now: not a text the player
// reads at the moment. A text counts as covered when something drawn after it, not part of it,
// takes the clicks at each of three points along it.
bool Inactive(engine::Runtime& rt, GameObject& o, const std::vector<GameObject*>& order) {
    for (const GameObject* a = &o; a; a = a->parent()) {
        const auto* control = a->GetComponent<engine::Selectable>();
        if (control && a != &o && !control->interactable) return true;
    }
    const auto index = [&](const GameObject* x) {
        return std::find(order.begin(), order.end(), x) - order.begin();
    };
    const Rect r = CanvasRect(o);
    for (const float share : {0.25f, 0.5f, 0.75f}) {
        const GameObject* hit = engine::HitTest(rt, {r.x + r.w * share, r.y + r.h / 2.0f});
        if (!hit || index(hit) <= index(&o) || IsUnder(hit, &o)) return false;
    }
    return true;
}

// Outside the canvas, or scrolled out of its list: not drawn.
bool ClippedAway(GameObject& o) {
    const Rect r = CanvasRect(o);
    if (!Overlap(r, {0, 0, kCanvasWidth, kCanvasHeight})) return true;
    for (const GameObject* a = o.parent(); a; a = a->parent()) {
        if (a->GetComponent<engine::ScrollView>() && !Overlap(r, CanvasRect(*a))) return true;
    }
    return false;
}

std::vector<ShownText> TextsShown(engine::Runtime& rt) {
    std::vector<GameObject*> order;
    for (GameObject* root : engine::RootsInDrawOrder(rt))
        InDrawOrder(*root, order);
    std::vector<ShownText> out;
    for (GameObject* o : order) {
        if (!o->activeInHierarchy() || ClippedAway(*o)) continue;
        ShownText shown{o, nullptr, nullptr, "", {}, {}};
        if (auto* label = o->GetComponent<engine::Text>(); label && label->enabled()) {
            shown = {o, label, label, label->text, label->color, label->color};
        } else if (auto* field = o->GetComponent<engine::InputField>(); field && field->enabled()) {
            const bool empty = field->text().empty();
            shown = {o,
                     field,
                     nullptr,
                     empty ? field->placeholder : field->DisplayText(),
                     empty ? engine::InputField::kPlaceholderColor : engine::InputField::kTextColor,
                     {}};
        }
        if (!shown.drawer || shown.text.empty()) continue;
        shown.ink.a *= o->WorldAlpha();
        if (shown.ink.a < 0.05f || Inactive(rt, *o, order)) continue;
        out.push_back(shown);
    }
    return out;
}

// The lowest contrast, over the points where the text's letters lie, between the text and what
// is drawn there without it, in a window of this size. The letters are found by drawing them in
// a colour no screen uses; the text's own colour is laid over the background at its opacity.
struct Measured {
    double ratio = 0.0;  // what nearly all of the letters reach: the lowest but one hundredth
    double lowest = 0.0;
    size_t points = 0;
};

std::vector<Measured> MeasureTexts(engine::Runtime& rt, const std::vector<ShownText>& texts,
                                   Output size) {
    constexpr engine::Color kMarker{1.0f, 0.0f, 1.0f, 1.0f};
    Picture marked(size.width, size.height), behind(size.width, size.height);
    std::vector<Measured> out(texts.size());
    if (!marked.ok() || !behind.ok()) return out;
    for (const ShownText& t : texts) {
        if (t.label) t.label->color = kMarker;
    }
    marked.Draw(rt);
    for (const ShownText& t : texts) {
        if (t.label) t.label->color = t.own;
        t.drawer->SetEnabled(false);
    }
    behind.Draw(rt);
    for (const ShownText& t : texts)
        t.drawer->SetEnabled(true);
    const engine::CanvasFit fit =
        engine::CanvasFit::For(static_cast<float>(size.width), static_cast<float>(size.height));
    for (size_t i = 0; i < texts.size(); ++i) {
        const ShownText& t = texts[i];
        // Fields are drawn in their own colours; the others in the marker.
        const engine::Color mark = t.label ? kMarker : t.ink;
        const Rect r = CanvasRect(*t.object);
        const int x0 = std::max(0, static_cast<int>(fit.x + r.x * fit.scale));
        const int y0 = std::max(0, static_cast<int>(fit.y + r.y * fit.scale));
        const int x1 = std::min(size.width, static_cast<int>(fit.x + (r.x + r.w) * fit.scale));
        const int y1 = std::min(size.height, static_cast<int>(fit.y + (r.y + r.h) * fit.scale));
        std::vector<double> ratios;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const SDL_Color a = marked.At(x, y), b = behind.At(x, y);
                const double full = std::abs(mark.r * 255.0 - b.r) +
                                    std::abs(mark.g * 255.0 - b.g) + std::abs(mark.b * 255.0 - b.b);
                const double change =
                    std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
                // Where the letter covers the point at least half.
                if (full < 60.0 || change < full * 0.5 * (t.label ? 1.0 : t.ink.a)) continue;
                const auto over = [&](float ink, Uint8 back) {
                    return (ink * 255.0 * t.ink.a + back * (1.0 - t.ink.a)) / 255.0;
                };
                const double l =
                    Luminance(over(t.ink.r, b.r), over(t.ink.g, b.g), over(t.ink.b, b.b));
                ratios.push_back(Contrast(l, LuminanceOf(b)));
            }
        }
        std::sort(ratios.begin(), ratios.end());
        if (!ratios.empty()) out[i] = {ratios[ratios.size() / 100], ratios.front(), ratios.size()};
    }
    return out;
}

// Screen states beyond those above: lists with rows, messages shown, questions asked.
constexpr const char* kRanking = R"({"daily":[{"score":120,"username":"Bea","avatar_code":"dk1"},)"
                                 R"({"score":12,"username":"Ann","avatar_code":"dk3"},)"
                                 R"({"score":3,"username":"Cy","avatar_code":"dk2"}],)"
                                 R"("monthly":[],"overall":[]})";

std::function<void(TestRuntime&)> Then(std::function<void(TestRuntime&)> open,
                                       std::vector<const char*> presses) {
    return [=](TestRuntime& t) {
        open(t);
        for (const char* name : presses) {
            ASSERT_TRUE(t.Press(name)) << name;
            t.Advance(0.7);
        }
    };
}

std::function<void(TestRuntime&)> WithRanking(const char* scene) {
    return [=](TestRuntime& t) {
        t.settings().SetString("LeaderboardInfo", kRanking);
        Scene(scene, kSignedIn)(t);
    };
}

// The online screen in a game mode, its panels reached by their buttons.
std::function<void(TestRuntime&)> Online(int mode, std::vector<const char*> presses = {}) {
    return [=](TestRuntime& t) {
        t.settings().SetString("userData", kSignedIn);
        game::RegisterScenes(t.rt());
        Dormakel::gameMode = mode;
        ASSERT_TRUE(t.rt().LoadSceneNow("OnlineGameScene"));
        t.Advance(1.0);
        for (const char* name : presses) {
            ASSERT_TRUE(t.Press(name)) << name;
            t.Advance(0.7);
        }
    };
}

// The consent form and a full-screen ad, over the home screen, as the ads service shows them.
std::function<void(TestRuntime&)> AdOverlay(bool consent) {
    return [=](TestRuntime& t) {
        Scene("HomeScene")(t);
        static std::unique_ptr<game::SceneAdSurface> surface;
        surface = std::make_unique<game::SceneAdSurface>(t.rt());
        if (consent) {
            surface->ShowConsentForm([](bool) {});
        } else {
            surface->ShowInterstitial(game::HouseAds().front(), 5.0, {});
        }
        t.Advance(0.7);
    };
}

// The same state with larger text chosen.
ScreenCase WithLargeText(const ScreenCase& c) {
    static std::vector<std::string> names;  // the cases keep pointers to their names
    names.reserve(256);
    names.push_back(std::string(c.name) + "LargeText");
    const auto open = c.open;
    return {names.back().c_str(), [open](TestRuntime& t) {
                t.settings().SetInt(game::Accessibility::kLargeTextKey, 1);
                open(t);
            }};
}

bool TextsShownInclude(engine::Runtime& rt, const std::string& text) {
    for (const ShownText& shown : TextsShown(rt))
        if (shown.text == text) return true;
    return false;
}

// A state with parts shown that appear only in a live online session (a match still being
// played, an opponent gone, a rematch offered), shown here without one.
std::function<void(TestRuntime&)> Showing(std::function<void(TestRuntime&)> open,
                                          std::vector<std::pair<const char*, const char*>> parts) {
    return [=](TestRuntime& t) {
        open(t);
        for (const auto& [name, text] : parts) {
            GameObject* o = t.rt().FindAny(name);
            ASSERT_NE(o, nullptr) << name;
            o->SetActive(true);
            if (auto* label = o->GetComponent<engine::Text>(); label && *text) label->text = text;
        }
        t.Frame();
        // What was shown is read now, not covered by anything.
        for (const auto& part : parts) {
            const auto* label = t.rt().FindAny(part.first)->GetComponentInChildren<engine::Text>();
            if (label && !label->text.empty()) {
                EXPECT_TRUE(TextsShownInclude(t.rt(), label->text)) << part.first;
            }
        }
    };
}

// The online screen with the opponent's panel where it rests in a match, its presence line and
// the reconnecting notice up.
void OnlineNotices(TestRuntime& t) {
    Online(Dormakel::ONLINE_AUTOMATCH)(t);
    // In a match the panels before it are gone.
    for (const char* before :
         {"PanelAutomatch", "PanelPrivateGame", "PanelNoConnection", "PnlLoading"}) {
        if (GameObject* o = t.rt().FindAny(before)) o->SetActive(false);
    }
    GameObject* panel = t.rt().FindAny("PnlOpponent");
    GameObject* rest = t.rt().FindAny("PnlOpponentDesc");
    ASSERT_TRUE(panel && rest);
    panel->SetWorldPosition(rest->WorldPosition());
    Showing([](TestRuntime&) {}, {{"PnlOpponentPresence", ""}, {"PnlReconnecting", ""}})(t);
}

std::vector<ScreenCase> ContrastCases() {
    std::vector<ScreenCase> cases(std::begin(kScreens), std::end(kScreens));
    const ScreenCase more[] = {
        {"LeaderboardRows", WithRanking("LeaderboardScene")},
        {"SignInMessage", Then(Scene("HomeScene", "", "BtnSignIn"), {"loginButton"})},
        {"ForgotPassword", Then(Scene("HomeScene", "", "BtnSignIn"), {"linkForgot"})},
        {"Register", Then(Scene("HomeScene", "", "BtnSignIn"), {"linkRegister"})},
        {"ProfileDelete",
         Then(Scene("HomeScene", kSignedIn, "BtnProfile"), {"BtnDeleteProfilePnl"})},
        {"ProfileMessage",
         [](TestRuntime& t) {
             Scene("HomeScene", kSignedIn, "BtnProfile")(t);
             auto* name = t.rt().Find("InpputUsername");
             ASSERT_NE(name, nullptr);
             name->GetComponent<engine::InputField>()->SetText("Ann");
             ASSERT_TRUE(t.Press("BtnSaveProfile"));
             t.Advance(0.7);
         }},
        {"SignOutQuestion", Scene("HomeScene", kSignedIn, "BtnLogout")},
        {"OnlinePrivate", Online(Dormakel::ONLINE_PRIVATE)},
        {"OnlineEnterCode", Online(Dormakel::ONLINE_PRIVATE, {"BtnJoinGame"})},
        {"OnlineCreateGame", Online(Dormakel::ONLINE_PRIVATE, {"BtnCreateGame"})},
        {"OnlineAutomatch", Online(Dormakel::ONLINE_AUTOMATCH)},
        {"Review", Scene("ReviewScene")},
        {"MatchLowTime",
         [](TestRuntime& t) {
             Scene("OfflineGameScene", "", "", Dormakel::GOATGAME)(t);
             t.Advance(52.0);
         }},
    };
    cases.insert(cases.end(), std::begin(more), std::end(more));
    cases.push_back(
        {"HomeReturnToMatch", Showing(Scene("HomeScene", kSignedIn), {{"BtnReturnToMatch", ""}})});
    cases.push_back(
        {"MenuReturnToMatch", Showing(Scene("MenuScene", kSignedIn), {{"BtnReturnToMatch", ""}})});
    cases.push_back({"OnlineNotices", OnlineNotices});
    cases.push_back(
        {"GameOverRematch",
         Showing(GameOver(Dormakel::GOATGAME, Dormakel::GOAT),
                 {{"BtnRematch", ""}, {"TxtRematch", "Your opponent wants a rematch"}})});
    cases.push_back({"Consent", AdOverlay(true)});
    cases.push_back({"Interstitial", AdOverlay(false)});
    const size_t plain = cases.size();
    for (size_t i = 0; i < plain; ++i)
        cases.push_back(WithLargeText(cases[i]));
    return cases;
}

class ContrastTest : public ScreenTest {};

INSTANTIATE_TEST_SUITE_P(Screens, ContrastTest, ::testing::ValuesIn(ContrastCases()),
                         [](const auto& c) { return std::string(c.param.name); });

// Every text that can be read on the screen, in every window size: at least 4.5 : 1 against
// what is drawn behind its letters.
TEST_P(ContrastTest, EveryTextStandsOutAtEveryWindowSize) {
    const std::vector<ShownText> texts = TextsShown(t.rt());
    ASSERT_FALSE(texts.empty()) << "no text shows";
    for (const Output& size : kOutputs) {
        const std::vector<Measured> measured = MeasureTexts(t.rt(), texts, size);
        for (size_t i = 0; i < texts.size(); ++i) {
            const Measured& m = measured[i];
            if (m.points == 0) {
                // Too small to find at this size, or not drawn at all: it must show at 1:1.
                if (size.width == 1080 && size.height == 1920)
                    ADD_FAILURE() << Path(*texts[i].object) << " \"" << texts[i].text
                                  << "\" is not drawn";
                continue;
            }
            EXPECT_GE(m.ratio, 4.5)
                << GetParam().name << " " << size.width << "x" << size.height << ": "
                << Path(*texts[i].object) << " \"" << texts[i].text << "\" " << m.ratio
                << ":1 (lowest " << m.lowest << ":1 over " << m.points << " points)";
        }
    }
}

// --- Every text inside its box ----------------------------------------------------------------

// The rectangle the object covers on the canvas, turned or not.
Rect Bounds(const GameObject& o) {
    const Rect r = o.LocalRect();
    const engine::Affine m = o.LocalToCanvas();
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const Vec2 corner :
         {Vec2{r.x, r.y}, Vec2{r.x + r.w, r.y}, Vec2{r.x, r.y + r.h}, Vec2{r.x + r.w, r.y + r.h}}) {
        const Vec2 p = m.Apply(corner);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// Colours to tell texts apart by: each channel one of four levels, the brightest at full, no
// grey. Over black, a letter's soft edge keeps its colour's proportions.
std::vector<SDL_Color> TellingColours() {
    std::vector<SDL_Color> out;
    const Uint8 levels[] = {0, 85, 170, 255};
    for (Uint8 r : levels)
        for (Uint8 g : levels)
            for (Uint8 b : levels)
                if (std::max({r, g, b}) == 255 && !(r == g && g == b))
                    out.push_back({r, g, b, 255});
    return out;
}

// Which of the colours the pixel shows, scaled to its brightest channel; -1 for none (too dark
// to tell, or a mixture where two letters meet).
int ColourIndex(SDL_Color c, const std::vector<SDL_Color>& colours) {
    const int top = std::max({c.r, c.g, c.b});
    if (top < 160) return -1;
    for (size_t i = 0; i < colours.size(); ++i) {
        const SDL_Color k = colours[i];
        const auto near = [top](Uint8 v, Uint8 want) {
            return std::abs(v * 255.0 / top - want) < 30.0;
        };
        if (near(c.r, k.r) && near(c.g, k.g) && near(c.b, k.b)) return static_cast<int>(i);
    }
    return -1;
}

class TextFitTest : public ContrastTest {};

INSTANTIATE_TEST_SUITE_P(Screens, TextFitTest, ::testing::ValuesIn(ContrastCases()),
                         [](const auto& c) { return std::string(c.param.name); });

// Every text shown stays on the canvas inside its box at every window size: nothing runs past
// its box, and no line wraps out of it, at either text size. Drawn with nothing else, each text
// in a colour of its own, so that every lit point belongs to one text.
TEST_P(TextFitTest, EveryTextStaysInsideItsBoxAtEveryWindowSize) {
    std::vector<ShownText> texts;
    for (const ShownText& shown : TextsShown(t.rt()))
        if (shown.label) texts.push_back(shown);
    ASSERT_FALSE(texts.empty()) << "no text shows";
    std::vector<engine::Component*> off;
    for (GameObject* o : AllObjects(t.rt())) {
        for (const auto& c : o->components()) {
            if (!c->enabled() || dynamic_cast<engine::Text*>(c.get()) ||
                dynamic_cast<engine::ScrollView*>(c.get()))
                continue;
            c->SetEnabled(false);
            off.push_back(c.get());
        }
    }
    const std::vector<SDL_Color> colours = TellingColours();
    for (size_t first = 0; first < texts.size(); first += colours.size()) {
        const size_t last = std::min(texts.size(), first + colours.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            texts[i].label->SetEnabled(i >= first && i < last);
            const SDL_Color k = colours[(i - first) % colours.size()];
            texts[i].label->color = {k.r / 255.0f, k.g / 255.0f, k.b / 255.0f, 1.0f};
        }
        for (const Output& size : kOutputs) {
            Picture picture(size.width, size.height);
            ASSERT_TRUE(picture.ok());
            picture.Draw(t.rt());
            const engine::CanvasFit fit = engine::CanvasFit::For(static_cast<float>(size.width),
                                                                 static_cast<float>(size.height));
            std::vector<int> outside(last - first, 0);
            for (int y = 0; y < size.height; ++y) {
                for (int x = 0; x < size.width; ++x) {
                    const int k = ColourIndex(picture.At(x, y), colours);
                    if (k < 0 || static_cast<size_t>(k) >= last - first) continue;
                    const Rect box = Bounds(*texts[first + static_cast<size_t>(k)].object);
                    const Vec2 p = fit.ToCanvas({x + 0.5f, y + 0.5f});
                    // A point's width of slack: the letters are set on whole pixels.
                    const float slack = 1.0f / fit.scale;
                    if (p.x < box.x - slack || p.x > box.x + box.w + slack || p.y < box.y - slack ||
                        p.y > box.y + box.h + slack || !fit.InCanvas({x + 0.5f, y + 0.5f}))
                        ++outside[static_cast<size_t>(k)];
                }
            }
            for (size_t k = 0; k < outside.size(); ++k) {
                EXPECT_EQ(outside[k], 0)
                    << GetParam().name << " " << size.width << "x" << size.height << ": "
                    << Path(*texts[first + k].object) << " \"" << texts[first + k].text
                    << "\" leaves its box " << Show(Bounds(*texts[first + k].object)) << " at "
                    << outside[k] << " points";
            }
        }
    }
    for (const ShownText& shown : texts) {
        shown.label->SetEnabled(true);
        shown.label->color = shown.own;
    }
    for (engine::Component* c : off)
        c->SetEnabled(true);
}

// --- The colour-blind set ---------------------------------------------------------------------

// Colour-vision deficiencies at full strength (Machado, Oliveira and Fernandes, 2009), on linear
// light.
struct Deficiency {
    const char* name;
    double m[3][3];
};
constexpr Deficiency kDeficiencies[] = {
    {"normal", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {"protanopia",
     {{0.152286, 1.052583, -0.204868},
      {0.114503, 0.786281, 0.099216},
      {-0.003882, -0.048116, 1.051998}}},
    {"deuteranopia",
     {{0.367322, 0.860646, -0.227968},
      {0.280085, 0.672501, 0.047413},
      {-0.011820, 0.042940, 0.968881}}},
    {"tritanopia",
     {{1.255528, -0.076749, -0.178779},
      {-0.078411, 0.930809, 0.147602},
      {0.004733, 0.691367, 0.303900}}},
};

double SeenLuminance(SDL_Color c, const Deficiency& d) {
    const double rgb[3] = {Channel(c.r / 255.0), Channel(c.g / 255.0), Channel(c.b / 255.0)};
    double seen[3];
    for (int i = 0; i < 3; ++i)
        seen[i] =
            std::clamp(d.m[i][0] * rgb[0] + d.m[i][1] * rgb[1] + d.m[i][2] * rgb[2], 0.0, 1.0);
    return 0.2126 * seen[0] + 0.7152 * seen[1] + 0.0722 * seen[2];
}

// One picture drawn alone on a middle grey, 600 x 600: where it covers, and its colours there.
struct Drawn {
    std::vector<bool> covers;
    std::vector<SDL_Color> colours;
};

Drawn DrawAlone(const std::string& sprite) {
    TestRuntime t;
    GameObject& screen = engine::widgets::Screen(t.rt(), "Canvas");
    engine::widgets::Box(screen, "Back", engine::widgets::Fill(), engine::Color::Rgb(0x808080));
    engine::widgets::Picture(screen, "Piece", engine::widgets::At({0, 0}, {300, 300}, {600, 600}),
                             sprite);
    t.Frame();
    Picture picture;
    picture.Draw(t.rt());
    Drawn out;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 600; ++x) {
            const SDL_Color c = picture.At(x, y);
            const bool covered =
                std::abs(c.r - 128) + std::abs(c.g - 128) + std::abs(c.b - 128) > 6;
            out.covers.push_back(covered);
            if (covered) out.colours.push_back(c);
        }
    }
    return out;
}

// How light most of the picture looks: the median over the points it covers.
double SeenLightness(const Drawn& d, const Deficiency& k) {
    std::vector<double> seen;
    for (SDL_Color c : d.colours)
        seen.push_back(SeenLuminance(c, k));
    if (seen.empty()) return 0.0;
    std::nth_element(seen.begin(), seen.begin() + static_cast<long>(seen.size() / 2), seen.end());
    return seen[seen.size() / 2];
}

// The share of the box where one picture covers and the other does not.
double ShapeDifference(const Drawn& a, const Drawn& b) {
    size_t differ = 0;
    for (size_t i = 0; i < a.covers.size(); ++i)
        differ += a.covers[i] != b.covers[i] ? 1 : 0;
    return static_cast<double>(differ) / static_cast<double>(a.covers.size());
}

// Most of a tiger of the colour-blind set is dark and most of a goat light, as every common
// deficiency sees them, and their outlines differ; the three markers differ in outline.
TEST(ColorBlindSet, PiecesDifferInLightnessAndShapeForEveryDeficiency) {
    const Drawn tiger = DrawAlone("themes/cb_tiger");
    const Drawn trapped = DrawAlone("themes/cb_tiger_trapped");
    const Drawn goat = DrawAlone("themes/cb_goat");
    ASSERT_GT(tiger.colours.size(), 10000u) << "themes/cb_tiger is not drawn";
    ASSERT_GT(goat.colours.size(), 10000u) << "themes/cb_goat is not drawn";
    for (const Deficiency& d : kDeficiencies) {
        const double goatLight = SeenLightness(goat, d);
        EXPECT_GE(Contrast(SeenLightness(tiger, d), goatLight), 3.0) << d.name;
        EXPECT_GE(Contrast(SeenLightness(trapped, d), goatLight), 3.0) << d.name;
    }
    EXPECT_GE(ShapeDifference(tiger, goat), 0.05) << "tigers and goats have the same outline";
    // A trapped tiger shows its cross however its colours are seen.
    size_t changed = 0;
    for (size_t i = 0; i < std::min(tiger.colours.size(), trapped.colours.size()); ++i) {
        const double a = SeenLuminance(tiger.colours[i], kDeficiencies[0]);
        const double b = SeenLuminance(trapped.colours[i], kDeficiencies[0]);
        changed += Contrast(a, b) >= 3.0 ? 1 : 0;
    }
    EXPECT_GE(changed, tiger.colours.size() / 20) << "the trapped tiger looks like a free one";
}

TEST(ColorBlindSet, MarkersDifferInShape) {
    const char* names[] = {"ui/cb_selection", "ui/cb_last_move_from", "ui/cb_last_move_to"};
    std::vector<Drawn> markers;
    for (const char* name : names) {
        markers.push_back(DrawAlone(name));
        ASSERT_GT(markers.back().colours.size(), 5000u) << name << " is not drawn";
    }
    for (size_t i = 0; i < markers.size(); ++i)
        for (size_t j = i + 1; j < markers.size(); ++j)
            EXPECT_GE(ShapeDifference(markers[i], markers[j]), 0.05)
                << names[i] << ", " << names[j];
}

// With the set chosen, a match shows it for pieces, side icons and markers.
TEST(ColorBlindSet, AMatchShowsTheSetInPlaceOfTheThemes) {
    TestRuntime t;
    t.settings().SetInt(game::Accessibility::kColorBlindKey, 1);
    t.settings().SetString("TigerBg", "tiger_img_1");
    Scene("OfflineGameScene", "", "", Dormakel::GOATGAME)(t);
    const std::pair<const char*, const char*> expected[] = {
        {"Tiger0", "themes/cb_tiger"},
        {"Goat4", "themes/cb_goat"},
        {"PieceBack", "themes/cb_goat"},
        {"PieceBackOpp", "themes/cb_tiger"},
        {"SelectionGoat", "ui/cb_selection"},
        {"SelectionTiger", "ui/cb_selection"},
        {"LastMoveFrom", "ui/cb_last_move_from"},
        {"LastMoveTo", "ui/cb_last_move_to"}};
    for (const auto& [name, sprite] : expected) {
        GameObject* o = t.rt().FindAny(name);
        ASSERT_NE(o, nullptr) << name;
        EXPECT_EQ(o->GetComponent<engine::Image>()->spritePath(), sprite) << name;
    }
    Dormakel::gameType = Dormakel::GOATGAME;
}

TEST(ColorBlindSet, TheReviewBoardShowsTheSet) {
    TestRuntime t;
    t.settings().SetInt(game::Accessibility::kColorBlindKey, 1);
    Scene("ReviewScene")(t);
    const std::pair<const char*, const char*> expected[] = {{"Tiger0", "themes/cb_tiger"},
                                                            {"Goat4", "themes/cb_goat"},
                                                            {"MoveTo", "ui/cb_last_move_to"},
                                                            {"BestTo", "ui/cb_selection"}};
    for (const auto& [name, sprite] : expected) {
        GameObject* o = t.rt().FindAny(name);
        ASSERT_NE(o, nullptr) << name;
        EXPECT_EQ(o->GetComponent<engine::Image>()->spritePath(), sprite) << name;
    }
}

}  // namespace
