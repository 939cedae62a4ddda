// Emoji reactions: the panel, sending, and the balloons beside the two players' pictures.
#include <charconv>

#include "engine/core/Log.h"
#include "engine/runtime/Runtime.h"
#include "game/online/EmojiCatalogue.h"
#include "game/online/MatchMessages.h"
#include "game/online/OnlineGame.h"

namespace game {

namespace {
using namespace match_view;
namespace msg = match_messages;
}  // namespace

// Does nothing once the match is decided. It does not check that a match has started, so the panel
// can open earlier and SendEmoji makes that check itself.
void OnlineGame::ShowPanelEMoji() {
    if (isGameOver) return;
    Cue("Click");
    Show(PanelEmoji, true);
    Show(BtnExitEmoji, true);
    Trigger(PanelEmojiAnimator, "Show");
}

void OnlineGame::HideEmojiPanel() {
    Show(PanelEmoji, false);
    Show(BtnExitEmoji, false);
}

void OnlineGame::SendEmoji(const std::string& emojiClicked) {
    // The panel may have been opened before the match ended or started, so a tap here only closes
    // it and sends nothing.
    if (isGameOver || !matchStarted_) {
        HideEmojiPanel();
        return;
    }
    Cue("EmojiSound");
    SendEvent(protocol::EmojiEvent{auth_str, emojiClicked, opponentId, game_session});
    // The event is already queued by now: text that does not parse still goes out, but pops no
    // balloon on this side.
    if (const auto parsed = protocol::ParseEmoji(emojiClicked)) {
        PopupEmoji(parsed->kind, 0, parsed->content);
    }
    HideEmojiPanel();
}

void OnlineGame::SetEmojiPicture(GameObject* slot, const std::string& path) {
    // When no sprite loads, the slot keeps the picture it had.
    if (auto sprite = runtime().resources().LoadSprite(path)) SetSprite(slot, sprite);
}

// Player 0 is this side and any other value the opponent. The content is recorded as received, so
// kind 2 with "abc" is kept as "2#abc" even when the default picture is shown.
void OnlineGame::PopupEmoji(int emojiType, int player, const std::string& emoji) {
    const bool mine = player == 0;
    (mine ? lastEmojiMe_ : lastEmojiOpp_) = std::to_string(emojiType) + "#" + emoji;
    if (mine) {
        Trigger(panelEmojiBaloonMe, "Pop");
    } else {
        // Only the opponent's balloon sounds here, as SendEmoji has already played the cue for our
        // own.
        Cue("IncomingMsg");
        Trigger(panelEmojiBaloonOpp, "Pop");
    }
    GameObject* first = mine ? ImgEmojiMe : ImgEmojiOpp;
    GameObject* second = mine ? ImgEmojiMeTwo : ImgEmojiOppTwo;
    GameObject* text = mine ? TextEmojiMe : TextEmojiOpp;
    // Picture names from the network load only when the game ships the picture.
    if (emojiType == 2) {
        const std::string name = msg::StickerPictureName(emoji);
        const bool known = emoji_catalogue::IsSticker(name);
        if (!known) engine::Log::Warning("no sticker '" + name + "'; the default is shown");
        // A known sticker uses the second slot and the default picture the first, so exactly one
        // of them is visible.
        Show(first, !known);
        Show(text, false);
        Show(second, known);
        SetEmojiPicture(known ? second : first,
                        known ? name : std::string(emoji_catalogue::kDefaultPicture));
    } else if (emojiType == 0) {
        const bool known = emoji_catalogue::IsPicture(emoji);
        if (!known) engine::Log::Warning("no emoji '" + emoji + "'; the default is shown");
        Show(first, true);
        Show(text, false);
        Show(second, false);
        SetEmojiPicture(first, known ? emoji : std::string(emoji_catalogue::kDefaultPicture));
    } else {
        // Kinds other than 0 and 2 are shown as plain text. Both pictures are hidden because an
        // earlier emoji may have left one visible.
        Show(first, false);
        Show(second, false);
        Show(text, true);
        SetText(text, emoji);
    }
}

}  // namespace game
