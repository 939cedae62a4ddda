/*
 * Lets a signed-in player change name and avatar or delete the account. Awake fills the dialog
 * from the stored record, the arrow buttons move CurrentAvatar, and saving sends that number as a
 * code together with the typed name. Deletion takes two steps, a confirmation panel and then the
 * request. After a successful answer the host's callback runs before the dialog closes; after a
 * failed one the dialog stays open.
 */
#include "game/backend/ProfileSettingsDlg.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <utility>

#include "engine/runtime/Runtime.h"
#include "engine/scene/Animator.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "game/backend/BackendRequest.h"
#include "game/backend/DormakelAPI.h"
#include "game/backend/LoginDialog.h"
#include "game/backend/Responses.h"
#include "game/ui/AudioManager.h"

namespace game {

namespace {
constexpr const char* kHttpError = "Failed to connect to server.";
// No text is given for an empty answer to a save; the sign-in dialog's is the closest.
constexpr const char* kNoAnswer = "Failed to connect!";
constexpr const char* kUsernameLength = "Username should be between 6 and 13 character long.";
constexpr size_t kMinName = 6, kMaxName = 13;

// The reverse of AvatarNumber: 7 gives "dk7", which is both what the server is sent and the
// sprite's file name.
std::string AvatarCode(int number) {
    return "dk" + std::to_string(number);
}
}  // namespace

int ProfileSettingsDlg::AvatarNumber(const std::string& avatar_code) {
    // The first two characters are skipped without being compared, so a code needs at least one
    // more to hold a number.
    if (avatar_code.size() <= 2) return 0;
    const char* first = avatar_code.data() + 2;
    const char* last = avatar_code.data() + avatar_code.size();
    int number = 0;
    // from_chars stops at the first character that is not part of the number, so comparing end
    // with last refuses "dk5a". "dk12" gives 12, while "dk-1" and "dk31" parse but fall outside
    // the range and give 0.
    const auto [end, error] = std::from_chars(first, last, number);
    // A stored code is outside input: anything but one of the 31 numbers starts at the first.
    if (error != std::errc() || end != last || number < 0 || number >= kAvatarCount) return 0;
    return number;
}

void ProfileSettingsDlg::Init(engine::GameObject* canvas, std::function<void()> AfterProfileUpdated,
                              std::function<void()> OnProfileDeleted_) {
    // Unlike the sign-in dialog's, this close button runs no host callback: ClosePopup passes none
    // to Close.
    Attach(canvas);
    OnProfileDeleted = std::move(OnProfileDeleted_);
    afterProfileUpdated = std::move(AfterProfileUpdated);
    if (BtnClose) {
        BtnClose->onClick.AddListener([this] {
            AudioManager::Play("Click");
            ClosePopup();
        });
    }
    if (BtnPrevious) BtnPrevious->onClick.AddListener([this] { showPreviousAvatar(); });
    if (BtnNext) BtnNext->onClick.AddListener([this] { ShowNextAvatar(); });
    if (BtnDeleteProfilePnl) {
        // Only opens the confirmation; the request is sent by the OK button there.
        BtnDeleteProfilePnl->onClick.AddListener([this] {
            if (PnlConfirmDeleteProfile) PnlConfirmDeleteProfile->SetActive(true);
        });
    }
    if (BtnDeleteProfileCancel) {
        BtnDeleteProfileCancel->onClick.AddListener([this] {
            if (PnlConfirmDeleteProfile) PnlConfirmDeleteProfile->SetActive(false);
        });
    }
    if (BtnDeleteProfileOK) {
        BtnDeleteProfileOK->onClick.AddListener([this] { StartRoutine(DeleteProfileRequest()); });
    }
    if (BtnSaveProfile) BtnSaveProfile->onClick.AddListener([this] { OnSaveProfile(); });
}

void ProfileSettingsDlg::Awake() {
    if (PnlProfileSettings) PnlProfileSettings->rect.localScale = {0.0f, 0.0f};
    // This copy supplies the user headers when the profile is saved. Without a record the name and
    // picture are left as they are, and SaveProfileChanges sends nothing.
    userData = UserData::Load(runtime().settings());
    if (userData) {
        // Set without notifying, since filling in the stored name is not an edit by the player.
        if (InpputUsername) InpputUsername->SetTextWithoutNotify(userData->username);
        CurrentAvatar = AvatarNumber(userData->avatar_code);
        SetAvatar(AvatarCode(CurrentAvatar));
    }
    if (PnlConfirmDeleteProfile) PnlConfirmDeleteProfile->SetActive(false);
    // A message about the name goes as soon as the player changes it.
    if (InpputUsername) {
        InpputUsername->onValueChanged.AddListener([this](const std::string&) {
            if (LabelErrorMessage) LabelErrorMessage->text.clear();
        });
    }
}

void ProfileSettingsDlg::SetAvatar(const std::string& avatarcode) {
    if (!ImgProfile) return;
    // A sprite that cannot be loaded leaves the previous picture showing, although CurrentAvatar
    // has already moved on.
    if (auto sprite = runtime().resources().LoadSprite("avatar/" + avatarcode)) {
        ImgProfile->sprite = std::move(sprite);
    }
}

void ProfileSettingsDlg::ShowNextAvatar() {
    // Wraps at the end: with 31 avatars, 30 is followed by 0. This keeps CurrentAvatar within the
    // range that AvatarNumber accepts.
    CurrentAvatar = CurrentAvatar == kAvatarCount - 1 ? 0 : CurrentAvatar + 1;
    SetAvatar(AvatarCode(CurrentAvatar));
}

void ProfileSettingsDlg::showPreviousAvatar() {
    // Zero is handled first because subtracting from it would give -1; it steps back to the last
    // avatar instead.
    CurrentAvatar = CurrentAvatar == 0 ? kAvatarCount - 1 : CurrentAvatar - 1;
    SetAvatar(AvatarCode(CurrentAvatar));
}

void ProfileSettingsDlg::ShowMainError(const std::string& message) {
    if (LabelErrorMessage) LabelErrorMessage->text = message;
    if (ErroMsgAnim) ErroMsgAnim->SetTrigger("Change");
}

void ProfileSettingsDlg::OnSaveProfile() {
    AudioManager::Play("Click");
    // Counted with the same function as at registration, so a name accepted there fits here too. A
    // missing input field counts as length 0 and gets the error.
    const size_t name = Utf16Length(InpputUsername ? InpputUsername->text() : std::string());
    if (name >= kMinName && name <= kMaxName) {
        StartRoutine(SaveProfileChanges(afterProfileUpdated));
    } else {
        ShowMainError(kUsernameLength);
    }
}

void ProfileSettingsDlg::ClosePopup() {
    Close();
}

// The callback is taken by value so that the routine holds its own copy across the wait; a
// reference could outlive what it refers to.
engine::Routine ProfileSettingsDlg::SaveProfileChanges(std::function<void()> AfterProfileUpdated) {
    if (!userData || !InpputUsername) co_return;
    // Name and avatar are both sent, whether or not they were changed. The user record adds the
    // headers that tell the server whose profile it is.
    BackendRequest request = BackendRequest::Post(
        DormakelAPI::Current().UPDATE_PROFILE,
        {{"avatar_id", AvatarCode(CurrentAvatar)}, {"username", InpputUsername->text()}}, userData);
    co_await request.Send();
    std::optional<AuthorizeResponse> answer;
    switch (request.Classify(answer)) {
        case BackendOutcome::HttpError:
            ShowMainError(kHttpError);
            break;
        case BackendOutcome::NoAnswer:
            ShowMainError(kNoAnswer);
            break;
        case BackendOutcome::Success:
            // A success without a record still counts here, unlike at sign-in: the stored record
            // then stays as it was. Saving comes before the callback, so a host that reloads the
            // record sees the new name and avatar.
            if (answer->user_data) answer->user_data->Save(runtime().settings());
            if (AfterProfileUpdated) AfterProfileUpdated();
            ClosePopup();
            break;
        case BackendOutcome::Refused:
            ShowMainError(answer->message);
            break;
    }
}

engine::Routine ProfileSettingsDlg::DeleteProfileRequest() {
    // Loads the record afresh when the deletion is confirmed, instead of using the copy made in
    // Awake.
    BackendRequest request = BackendRequest::Get(DormakelAPI::Current().DELETE_ACCOUNT,
                                                 UserData::Load(runtime().settings()));
    co_await request.Send();
    std::optional<AuthorizeResponse> answer;
    switch (request.Classify(answer)) {
        case BackendOutcome::HttpError:
            if (ErroMsgDeleteAcc) {
                ErroMsgDeleteAcc->text = kHttpError;
                // This label's animator is looked up on the label itself; ErroMsgAnim belongs to
                // the main message.
                if (auto* animator = ErroMsgDeleteAcc->GetComponent<engine::Animator>()) {
                    animator->SetTrigger("Change");
                }
            }
            break;
        case BackendOutcome::Success:
            // The stored record is not touched here; the host's callback is told of the deletion
            // before the dialog starts to close.
            if (OnProfileDeleted) OnProfileDeleted();
            ClosePopup();
            break;
        case BackendOutcome::NoAnswer:
        case BackendOutcome::Refused:
            break;
    }
}

// Missing controls are reported as empty text or false, so a partly built dialog can be inspected
// too.
nlohmann::json ProfileSettingsDlg::Inspect() const {
    return {{"CurrentAvatar", CurrentAvatar},
            {"avatar", AvatarCode(CurrentAvatar)},
            {"username", InpputUsername ? InpputUsername->text() : std::string()},
            {"message", LabelErrorMessage ? LabelErrorMessage->text : std::string()},
            {"confirmShown", PnlConfirmDeleteProfile && PnlConfirmDeleteProfile->activeSelf()},
            {"closing", isClosing()}};
}

}  // namespace game
