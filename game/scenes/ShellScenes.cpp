// The screens around the matches: opening, home, main menu and information.
#include "game/scenes/ShellScenes.h"

#include <string>

#include "engine/scene/Animator.h"
#include "engine/ui/Widgets.h"
#include "game/match/ReviewLog.h"
#include "game/menus/HomeSceneController.h"
#include "game/menus/MenuSceneController.h"
#include "game/rules/Dormakel.h"
#include "game/scenes/AdPlacements.h"
#include "game/scenes/DiamondArea.h"
#include "game/scenes/ReviewScene.h"
#include "game/scenes/SceneStyle.h"
#include "game/ui/Accessibility.h"
#include "game/ui/InfoSceneController.h"
#include "game/ui/NavigationHelper.h"

namespace game {

namespace {
using namespace engine;
using namespace engine::widgets;
using style::IconButton;
using style::TextButton;

// Fills the canvas and takes no pointer hits, so a press on empty background is not caught by the
// picture. Call it before adding other children: later siblings are drawn over earlier ones.
GameObject& Backdrop(GameObject& canvas, const char* picture) {
    GameObject& bg = Picture(canvas, "Background", Fill(), picture);
    bg.GetComponent<Image>()->raycastTarget = false;
    return bg;
}

// The centre is measured from the parent's top left corner, so on a plate it is given in the
// plate's coordinates, not the canvas's. The box is 1.6 times the font size high: a size of 80
// gets 128. The text is not fitted, so a longer title needs a smaller size or a wider box.
GameObject& Title(GameObject& parent, const std::string& name, Vec2 center, const std::string& text,
                  float size, float width = 1000.0f) {
    GameObject& o =
        Label(parent, name, At({0, 0}, center, {width, size * 1.6f}), text, size, style::kCream);
    o.GetComponent<Text>()->bold = true;
    return o;
}

// The information and review screens: the title on a plate of its own (light text on the light
// sky would not read) above the screen's body panel, which is answered.
GameObject& TitledBody(GameObject& canvas, const std::string& title, const std::string& body) {
    // The plate spans y 115 to 285 and the body 350 to 1450, which leaves 65 between them. What a
    // screen puts below the body has to start after 1450.
    GameObject& plate = Box(canvas, "PnlTitle", At({0, 0}, {540, 200}, {960, 170}), style::kBar);
    Title(plate, "TxtTitle", {480, 85}, title, 80.0f, 900.0f);
    return Box(canvas, body, At({0, 0}, {540, 900}, {960, 1100}), style::kPanel);
}

// Avatar, name and points of the signed-in player, or the invitation to sign in: its sign-in
// button is `signInName`, and the only one the area has.
template <typename Screen>
GameObject& ProfileArea(GameObject& parent, Screen& screen, Vec2 center, const char* signInName) {
    // Works for a screen type that has the members assigned here as well as ShowLoginPopup and
    // ShowProfileSettingsDlg. This panel and LoginPanel share one centre and size, so they are
    // alternatives for the same spot. Neither is hidden here; both are handed to the screen
    // through its pointers.
    GameObject& info = Box(parent, "UserInfoPanel", At({0, 0}, center, {600, 170}), style::kPanel);
    GameObject& avatar =
        Picture(info, "ImageAvatar", At({0, 0.5f}, {90, 0}, {140, 140}), "avatar/dk0");
    screen.ImageAvatar = avatar.GetComponent<Image>();
    // The name is unknown at build time, so the label starts empty. Fitted records 52 as the
    // preferred size and lets names of different lengths be shown on one line.
    screen.LabelUserName =
        style::Fitted(Label(info, "LabelUserName", At({0, 0.5f}, {390, -30}, {420, 70}), "", 52.0f,
                            style::kInk))
            .GetComponent<Text>();
    screen.labelPoints =
        Label(info, "labelPoints", At({0, 0.5f}, {390, 35}, {420, 60}), "", 40.0f, style::kInkSoft)
            .GetComponent<Text>();
    screen.UserInfoPanel = &info;
    GameObject& login = Box(parent, "LoginPanel", At({0, 0}, center, {600, 170}), style::kPanel);
    Label(login, "TxtSignedOut", At({0.5f, 0}, {0, 45}, {600, 60}), "Not signed in", 44.0f,
          style::kInkSoft);
    // The handlers made here keep a reference to the screen, not a copy. That holds because the
    // screen is a component of the canvas the buttons hang under, so it must not be removed while
    // they can still be pressed.
    GameObject& signIn =
        TextButton(login, signInName, At({0.5f, 1}, {0, -45}, {300, 80}), "SIGN IN", "ui/btn_green",
                   [&screen] { screen.ShowLoginPopup(); });
    screen.LoginPanel = &login;
    // Stands left of the panels, outside both, so it does not depend on which one is showing. The
    // panels reach 300 left of the centre and this button covers 320 to 440, a gap of 20.
    IconButton(parent, "BtnProfile", At({0, 0}, {center.x - 380, center.y}, {120, 120}),
               "ui/icon_profile", [&screen] { screen.ShowProfileSettingsDlg(); });
    return signIn;
}

// A control that means something only while someone is signed in goes under the signed-in
// panel, which shows and hides it; `canvasCenter` is where it sits on the canvas.
RectTransform SignedInOnly(const GameObject& infoPanel, Vec2 canvasCenter, Vec2 size) {
    // Turns a canvas position into one measured from the panel's top left corner. A panel centred
    // at (500, 150) with size 600 x 170 has its corner at (200, 65), so canvas point (540, 1250)
    // becomes (340, 1185). This holds only while the panel is anchored at {0, 0} directly under
    // the canvas; moving the panel later moves these controls with it.
    const Vec2 corner = infoPanel.rect.anchoredPosition - infoPanel.rect.sizeDelta * 0.5f;
    return At({0, 0}, canvasCenter - corner, size);
}

// Builds the screen named by kFirstScene. The NavigationHelper is added to the canvas before the
// button because the START handler refers to it.
void BuildOpeningScene(Runtime& runtime) {
    GameObject& canvas = Screen(runtime, "Canvas");
    Backdrop(canvas, "ui/opening_bg");
    auto& nav = canvas.AddComponent<NavigationHelper>();
    Picture(canvas, "ImgLogo", At({0, 0}, {540, 520}, {520, 520}), "ui/logo");
    // On a plate of their own: light text on the light sky would not read.
    GameObject& plate = Box(canvas, "PnlTitle", At({0, 0}, {540, 960}, {960, 330}), style::kBar);
    Title(plate, "TxtTitle", {480, 120}, "Dormakel", 140.0f, 900.0f);
    Label(plate, "TxtSubtitle", At({0, 0}, {480, 260}, {900, 80}), "Tigers and goats", 56.0f,
          style::kCream);
    TextButton(canvas, "BtnStart", At({0, 0}, {540, 1450}, {560, 160}), "START", "ui/btn_orange",
               [&nav] { nav.LoadScene("HomeScene"); });
}

void BuildHomeScene(Runtime& runtime) {
    GameObject& canvas = Screen(runtime, "HomeCanvas");
    Backdrop(canvas, "ui/menu_bg");
    auto& home = canvas.AddComponent<HomeSceneController>();
    home.HomeCamvas = &canvas;
    ProfileArea(canvas, home, {500, 150}, "BtnSignIn");
    // Set by ProfileArea just above, so this line must stay after that call; before it the pointer
    // does not yet lead to the panel.
    GameObject& signedIn = *home.UserInfoPanel;
    Picture(canvas, "ImgLogo", At({0, 0}, {540, 560}, {360, 360}), "ui/logo");
    GameObject& plate = Box(canvas, "PnlTitle", At({0, 0}, {540, 820}, {760, 200}), style::kBar);
    Title(plate, "TxtTitle", {380, 100}, "Dormakel", 110.0f, 700.0f);
    TextButton(canvas, "BtnPlay", At({0, 0}, {540, 1060}, {600, 160}), "PLAY", "ui/btn_orange",
               [&home] { home.GoToScene("MenuScene"); });
    // Over the logo while the service says a match of the player's is still being played.
    home.BtnReturnToMatch =
        &TextButton(canvas, "BtnReturnToMatch", At({0, 0}, {540, 560}, {640, 150}),
                    "RETURN TO MATCH", "ui/btn_green", [&home] { home.ReturnToMatch(); });
    // Starts hidden, so the logo at the same centre is seen until the controller activates the
    // button.
    home.BtnReturnToMatch->SetActive(false);
    // Child of the signed-in panel although it sits far below it on the canvas, so hiding the
    // panel for a signed-out player hides this button too.
    TextButton(signedIn, "BtnLeaderboard", SignedInOnly(signedIn, {540, 1250}, {600, 140}),
               "LEADERBOARDS", "ui/btn_blue", [&home] { home.GoToScene("LeaderboardScene"); });
    TextButton(canvas, "BtnReviewLast", At({0, 0}, {540, 1400}, {600, 120}), "LAST MATCHES",
               "ui/btn_blue", [&home] {
                   // A static value shared between screens, so it keeps whatever was last written.
                   // It is reset before the scene change so that the review screen does not start
                   // from an earlier request.
                   ReviewLog::requested = 0;
                   home.GoToScene("ReviewScene");
               });
    const std::pair<const char*, const char*> icons[] = {{"BtnSound", "ui/icon_sound"},
                                                         {"BtnTheme", "ui/icon_theme"},
                                                         {"BtnInfo", "ui/icon_info"},
                                                         {"BtnLogout", "ui/icon_logout"}};
    // Centres run 240, 440, 640 and 840; with buttons 150 wide that leaves 50 between neighbours.
    float x = 240;
    for (const auto& [name, icon] : icons) {
        // Compares as std::string because comparing the two char pointers would test addresses,
        // not the text. Only the log-out icon needs a signed-in player, so only that one goes
        // under the panel; its canvas x of 840 is converted by SignedInOnly to keep the row even.
        const bool signOut = std::string(name) == "BtnLogout";
        GameObject& button =
            signOut ? IconButton(signedIn, name, SignedInOnly(signedIn, {x, 1560}, {150, 150}),
                                 icon, nullptr)
                    : IconButton(canvas, name, At({0, 0}, {x, 1560}, {150, 150}), icon, nullptr);
        auto* b = button.GetComponent<Button>();
        // A named copy for the handler: a structured binding cannot be captured by a lambda before
        // C++20, and the loop variable is gone by the time of the click.
        const std::string which = name;
        b->onClick.AddListener([&home, which] {
            if (which == "BtnSound") {
                home.ShowSoundSettingDialog();
            } else if (which == "BtnTheme") {
                home.ShowThemeSettingDialog();
            } else if (which == "BtnInfo") {
                home.GoToScene("InfoScene");
            } else {
                // The last branch takes any name not tested above, so a new icon in the table
                // needs its own branch or pressing it asks to log out.
                home.AskLogout();
            }
        });
        x += 200;
    }
    BuildDiamondArea(canvas, home, {940, 150});
}

// The position is called a start because both callers put the panel outside the 1080 wide screen
// at first. Its resting place is a separate empty node of the same size.
GameObject& Panel(GameObject& canvas, const std::string& name, Vec2 start, Vec2 size) {
    return Box(canvas, name, At({0, 0}, start, size), style::kBar);
}

void BuildMenuScene(Runtime& runtime) {
    GameObject& canvas = Screen(runtime, "MenuCanvas");
    Backdrop(canvas, "ui/menu_bg");
    auto& menu = canvas.AddComponent<MenuSceneController>();
    menu.MenuCanvas = &canvas;

    // Top: who plays, the wallet, the way home.
    menu.PnlTopDest = &Node(canvas, "PnlTopDest", At({0, 0}, {540, 150}, {1080, 260}));
    // Starts above the screen: centred at y -200 and 260 high, its lower edge is at -70.
    // PnlTopDest holds the place on the screen, centred at y 150, and the controller receives
    // both.
    GameObject& top = Node(canvas, "PnlTop", At({0, 0}, {540, -200}, {1080, 260}));
    menu.PnlTop = &top;
    // The wallet sits right of the player's panel, the sign-in button under the wallet.
    menu.BtnLoginTop = &ProfileArea(top, menu, {490, 130}, "BtnLoginTop");
    // Above the banner strip at the bottom of the screen.
    IconButton(canvas, "BtnHome", At({0, 0}, {90, 1718}, {110, 110}), "ui/icon_home",
               [&menu] { menu.GoToScene("HomeScene"); });
    // Between the top panel and the games, while a match of the player's is being played.
    menu.BtnReturnToMatch =
        &TextButton(canvas, "BtnReturnToMatch", At({0, 0}, {540, 335}, {640, 100}),
                    "RETURN TO MATCH", "ui/btn_green", [&menu] { menu.ReturnToMatch(); });
    menu.BtnReturnToMatch->SetActive(false);

    // Left: games on this device.
    menu.PnlLeftDest = &Node(canvas, "PnlLeftDest", At({0, 0}, {540, 700}, {900, 620}));
    // Centred at x -600 and 900 wide, the panel ends at -150, left of the screen. Its buttons are
    // its children, so they travel with it; keep its size equal to PnlLeftDest.
    GameObject& left = Panel(canvas, "PnlLeft", {-600, 700}, {900, 620});
    menu.PnlLeft = &left;
    Title(left, "TxtOffline", {450, 70}, "ON THIS DEVICE", 52.0f);
    // The codes are the two digits described at ApplyGameCode, mode then type. They also go into
    // the button names, such as BtnGame61.
    const std::pair<const char*, const char*> offline[] = {
        {"60", "TWO PLAYERS"}, {"61", "PLAY GOATS"}, {"62", "PLAY TIGERS"}};
    // The games land at 180, 306 and 432, and y is left at 558 for the continue button below. That
    // button ends at 614 in a panel 620 high, so a fourth game would push it past the edge unless
    // the panel grows.
    float y = 180;
    for (const auto& [code, caption] : offline) {
        const std::string game = code;
        TextButton(left, std::string("BtnGame") + code, At({0, 0}, {450, y}, {640, 112}), caption,
                   "ui/btn_orange", [&menu, game] { menu.LoadGame(game); });
        y += 126;
    }
    // The match a kill or a closed window interrupted; the menu shows it only while one is kept.
    menu.BtnContinue = &TextButton(left, "BtnContinue", At({0, 0}, {450, y}, {640, 112}),
                                   "CONTINUE", "ui/btn_green", [&menu] { menu.ContinueGame(); });
    menu.BtnContinue->SetActive(false);

    // Right: online play for signed-in players, or the way to sign in.
    menu.PnlRightDest = &Node(canvas, "PnlRightDest", At({0, 0}, {540, 1340}, {900, 640}));
    // Mirrors the left panel: centred at x 1680, it begins at 1230, right of the screen.
    GameObject& right = Panel(canvas, "PnlRight", {1680, 1340}, {900, 640});
    menu.PnlRight = &right;
    Title(right, "TxtOnline", {450, 70}, "ONLINE", 52.0f);
    // An empty node that gathers the online games, so the menu can switch them with one pointer.
    // It has the same centre as BtnLogin, which takes their place for a signed-out player. The two
    // icons below are children of the panel instead and have pointers of their own.
    GameObject& online = Node(right, "BtnOnline", At({0, 0}, {450, 330}, {900, 440}));
    menu.BtnOnline = &online;
    const std::pair<const char*, const char*> games[] = {
        {"71", "PRIVATE GAME"}, {"81", "QUICK MATCH: GOATS"}, {"82", "QUICK MATCH: TIGERS"}};
    // Starts again because these positions count from the top of the online node, which is at 110
    // in the panel. The buttons at 70, 210 and 350 therefore sit at 180, 320 and 460 in the panel,
    // clear of the icons that begin at 525.
    y = 70;
    for (const auto& [code, caption] : games) {
        const std::string game = code;
        TextButton(online, std::string("BtnGame") + code, At({0, 0}, {450, y}, {640, 120}), caption,
                   "ui/btn_blue", [&menu, game] { menu.LoadGame(game); });
        y += 140;
    }
    // This icon and BtnFriends stand 120 to either side of the panel's middle at 450.
    menu.BtnLeaderboard =
        &IconButton(right, "BtnLeaderboard", At({0, 0}, {330, 580}, {110, 110}),
                    "ui/icon_leaderboard", [&menu] { menu.GoToScene("LeaderboardScene"); });
    menu.BtnFriends = &IconButton(right, "BtnFriends", At({0, 0}, {570, 580}, {110, 110}),
                                  "ui/icon_share", [&menu] { menu.PlayClickSound(); });
    menu.BtnLogin =
        &TextButton(right, "BtnLogin", At({0, 0}, {450, 330}, {700, 140}), "SIGN IN TO PLAY ONLINE",
                    "ui/btn_green", [&menu] { menu.ShowLoginPopup(); });

    // Must come before the dimmer and the chooser, which have to be drawn over it. The home screen
    // drops the result of BuildDiamondArea; here it is passed on to AddBanner.
    AddBanner(BuildDiamondArea(canvas, menu, {940, 85}));

    // The difficulty chooser over everything else.
    GameObject& dim = Box(canvas, "DifficultyDim", Fill(), Color::Rgb(0x000000, 0.6f));
    // The animator sits on the dimmer itself, and the controller gets the animator rather than the
    // object. The dimmer fills the canvas in black at 0.6 and starts inactive, so it neither
    // darkens nor covers the menu until the chooser is opened.
    menu.DifficultyDimAnimator = &dim.AddComponent<Animator>();
    dim.SetActive(false);
    GameObject& chooser =
        Box(canvas, "PnlDifficulty", At({0, 0}, {540, 960}, {800, 760}), style::kPanel);
    menu.PnlDifficulty = &chooser;
    // Centred between the close button and its mirror image.
    const Vec2 titleRoom{560, 90};
    // The close button covers x 690 to 780 of the 800 wide panel and its mirror image 20 to 110,
    // which leaves 580 in the middle. A room of 560 keeps 10 free on each side. The caption never
    // changes, so its size is worked out once here.
    Label(chooser, "TxtDifficulty", At({0.5f, 0}, {0, 90}, titleRoom), "CHOOSE DIFFICULTY",
          style::FitFontSize("CHOOSE DIFFICULTY", 56.0f, titleRoom), style::kInk);
    const std::pair<const char*, int> levels[] = {{"EASY", Dormakel::EASY},
                                                  {"MEDIUM", Dormakel::MEDIUM},
                                                  {"HARD", Dormakel::HARD},
                                                  {"PERFECT", Dormakel::PERFECT}};
    y = 205;
    for (const auto& [caption, level] : levels) {
        const int difficulty = level;
        // Keeps the first letter and lowers the rest, so EASY gives BtnEasy. The shift is right
        // only for the letters A to Z: a space in a caption would turn into '@' in the name.
        std::string name = std::string("Btn") + caption[0];
        for (const char* c = caption + 1; *c; ++c)
            name += static_cast<char>(*c - 'A' + 'a');
        TextButton(chooser, name, At({0.5f, 0}, {0, y}, {560, 110}), caption, "ui/btn_orange",
                   [&menu, difficulty] { menu.OnDifficultySelected(difficulty); });
        y += 135;
    }
    // A white cross alone would vanish on the light panel.
    chooser.AddComponent<Modal>().cancelButton =
        style::CloseButton(chooser, "BtnCloseDifficulty", At({1, 0}, {-65, 65}, {90, 90}), [&menu] {
            // The same button also serves as the Modal's cancel button, so cancelling and pressing
            // the cross share this one handler.
            menu.CloseDifficultyDlg();
        }).GetComponent<Button>();
    // Invisible as well as inactive, so whoever opens the chooser must both activate it and raise
    // its alpha; activating alone would show nothing.
    chooser.alpha = 0.0f;
    chooser.SetActive(false);
}

void BuildInfoScene(Runtime& runtime) {
    GameObject& canvas = Screen(runtime, "InfoCanvas");
    Backdrop(canvas, "ui/menu_bg");
    auto& info = canvas.AddComponent<InfoSceneController>();
    GameObject& body = TitledBody(canvas, "About Dormakel", "PnlInfo");
    // Plain text with no link to the rules code: a change to the number of pieces, the captures
    // needed or the turn time has to be made here by hand as well.
    Label(body, "TxtRules", At({0.5f, 0}, {0, 360}, {880, 640}),
          "Four tigers start on the corners. Twenty goats are placed one by one, then moved "
          "along the lines. A tiger steps to a free point, or jumps a goat to the free point "
          "beyond and captures it. Tigers win with five captures; goats win when no tiger can "
          "move. Every turn has 60 seconds.",
          42.0f, style::kInk);
    Label(body, "TxtCredits", At({0.5f, 1}, {0, -160}, {880, 200}),
          "Made by the Dormakel team. Art and sounds are our own.", 38.0f, style::kInkSoft);
    TextButton(canvas, "BtnPrivacy", At({0, 0}, {540, 1560}, {600, 130}), "PRIVACY POLICY",
               "ui/btn_blue", [&info] { info.OpenPrivacyPolicy(); });
    IconButton(canvas, "BtnHome", At({0, 0}, {540, 1780}, {130, 130}), "ui/icon_home",
               [&info] { info.GoHome(); });
}

// The review of a finished match: the board with the game's pieces after each move, the move
// judged below it and the moves around it.
void BuildReviewScene(Runtime& runtime) {
    // The board's side in canvas units; five columns give a step of 160. The marks (150) and
    // pieces (120) are sized to stay within one step, so changing the side means changing them
    // too.
    constexpr float kBoard = 800.0f;
    constexpr float kStep = kBoard / 5.0f;
    GameObject& canvas = Screen(runtime, "ReviewCanvas");
    Backdrop(canvas, "ui/menu_bg");
    auto& review = canvas.AddComponent<ReviewController>();
    GameObject& plate = Box(canvas, "PnlTitle", At({0, 0}, {540, 85}, {960, 130}), style::kBar);
    Title(plate, "TxtTitle", {480, 65}, "REVIEW", 72.0f, 900.0f);
    GameObject& body =
        Box(canvas, "PnlReview", At({0, 0}, {540, 905}, {1000, 1390}), style::kPanel);
    review.TxtStatus = style::Fitted(Label(body, "TxtStatus", At({0.5f, 0}, {0, 45}, {940, 60}), "",
                                           38.0f, style::kInkSoft))
                           .GetComponent<Text>();

    // The board in the chosen theme, with the pieces and markers of the chosen sets (the
    // colour-blind set when it is on).
    const SettingsStore& settings = runtime.settings();
    // Read once while the screen is built, so a theme chosen later shows when the scene is next
    // built. With nothing stored the picture is themes/board_bg_0.
    const std::string board = "themes/" + settings.GetString("BoardBg", "board_bg_0");
    // Has to live to the end of this function: the two references below and the c_str() pointers
    // in the marks table point into its strings.
    const PieceArt art = PieceArt::For(settings);
    const std::string& tiger = art.tiger;
    const std::string& goat = art.goat;
    // Lies between y 110 and 910 of the panel, below the status line that ends at 75 and above the
    // counts that begin at 920.
    GameObject& boardImg =
        Picture(body, "BoardImg", At({0.5f, 0}, {0, 110 + kBoard / 2}, {kBoard, kBoard}), board);
    for (int spot = 0; spot < Dormakel::SPOT_COUNT; ++spot) {
        // Spots run row by row, five to a row, each at the middle of its cell. Spot 7 is column 2,
        // row 1, which gives (80 + 320, 80 + 160) = (400, 240) on the board. The nodes have no
        // size; they only hold positions for the controller.
        const Vec2 at{kStep / 2 + kStep * static_cast<float>(spot % 5),
                      kStep / 2 + kStep * static_cast<float>(spot / 5)};
        review.points[spot] =
            &Node(boardImg, "Point" + std::to_string(spot), At({0, 0}, at, {0, 0}));
    }
    // Under the pieces: the shown move's start and end, and the move that would have kept the
    // value where it was thrown away.
    const std::tuple<GameObject**, const char*, const char*, Color> marks[] = {
        {&review.MoveFrom, "MoveFrom", art.lastMoveFrom.c_str(), Color::Rgb(0xFFFFFF)},
        {&review.MoveTo, "MoveTo", art.lastMoveTo.c_str(), Color::Rgb(0xFFFFFF)},
        {&review.BestFrom, "BestFrom", art.selection.c_str(), Color::Rgb(0x3BFF7A)},
        {&review.BestTo, "BestTo", art.selection.c_str(), Color::Rgb(0x3BFF7A)},
    };
    // The first entry of each row is the address of a controller pointer, so the loop can store
    // the mark it makes there. The marks wait hidden at the board's corner until they are placed.
    // This loop must run before the pieces are made, or the marks would cover them.
    for (const auto& [field, name, picture, tint] : marks) {
        GameObject& mark = Picture(boardImg, name, At({0, 0}, {0, 0}, {150, 150}), picture);
        mark.GetComponent<Image>()->color = tint;
        mark.SetActive(false);
        *field = &mark;
    }
    // Tigers take the first indices and goats the rest, and the numbering runs on: with four
    // tigers the first goat is Goat4. The index in review.pieces is the same number, so the
    // controller can tell the kind of a piece from its index.
    for (int i = 0; i < Dormakel::PIECE_COUNT; ++i) {
        const bool isTiger = i < Dormakel::TIGER_COUNT;
        GameObject& piece = Picture(boardImg, (isTiger ? "Tiger" : "Goat") + std::to_string(i),
                                    At({0, 0}, {0, 0}, {120, 120}), isTiger ? tiger : goat);
        piece.SetActive(false);
        review.pieces[i] = &piece;
    }

    review.TxtCounts =
        Label(body, "TxtCounts", At({0.5f, 0}, {0, 950}, {940, 60}), "", 36.0f, style::kInkSoft)
            .GetComponent<Text>();
    review.TxtMove = style::Fitted(Label(body, "TxtMove", At({0.5f, 0}, {0, 1025}, {940, 70}), "",
                                         42.0f, style::kInk))
                         .GetComponent<Text>();
    // The rows below are built in kInk, the same colour as listInk, so they look right before the
    // controller colours any of them.
    review.listInk = style::kInk;
    review.listShown = style::kReviewShown;
    // Rows are 54 high and 54 apart, so they touch without overlapping. Five of them end at 1353
    // in the 1390 high panel; a sixth would end at 1407, outside it.
    for (int row = 0; row < ReviewController::kListRows; ++row) {
        GameObject& line = style::Fitted(Label(body, "TxtMoveList" + std::to_string(row),
                                               At({0.5f, 0}, {0, 1110 + 54.0f * row}, {900, 54}),
                                               "", 38.0f, style::kInk));
        review.TxtMoveList[row] = line.GetComponent<Text>();
    }
    // These four buttons hang under the canvas, not the panel, whose lower edge is at 1600; the
    // first row starts at 1630. BACK and NEXT call the same method with opposite signs.
    TextButton(canvas, "BtnPrevMove", At({0, 0}, {290, 1690}, {400, 120}), "BACK", "ui/btn_blue",
               [&review] { review.Step(-1); });
    TextButton(canvas, "BtnNextMove", At({0, 0}, {790, 1690}, {400, 120}), "NEXT", "ui/btn_blue",
               [&review] { review.Step(1); });
    TextButton(canvas, "BtnReviewHome", At({0, 0}, {290, 1840}, {400, 120}), "MENU",
               "ui/btn_orange", [&review] { review.GoHome(); });
    TextButton(canvas, "BtnOlderMatch", At({0, 0}, {790, 1840}, {400, 120}), "OLDER",
               "ui/btn_orange", [&review] { review.OlderMatch(); });
}

}  // namespace

// Only names and functions are handed over here. The names are plain strings repeated in the
// LoadScene and GoToScene calls of the buttons above, so the compiler will not notice if one side
// is renamed.
void RegisterShellScenes(Runtime& runtime) {
    runtime.RegisterScene("ReviewScene", BuildReviewScene);
    runtime.RegisterScene("OpeningScene", BuildOpeningScene);
    runtime.RegisterScene("HomeScene", BuildHomeScene);
    runtime.RegisterScene("MenuScene", BuildMenuScene);
    runtime.RegisterScene("InfoScene", BuildInfoScene);
}

}  // namespace game
