#!/usr/bin/env bash
# A player's account through the real game against the real local service: register, see the
# profile on both screens, sign out and in, a wrong password, a guest who registers and keeps
# its points, a profile change that survives a restart, and the deletion of the account.
source "$(dirname "$0")/accounts_lib.sh" "$@"
start_services
data=$work/player

# Register through the menu's sign-in dialog.
out=$(play "$data" <<'SCRIPT'
settings set MusicOn int 1
scene MenuScene
press BtnLoginTop
frames 2
press linkRegister
type inputPlayerName tiger01
type inputEmail tiger01@example.com
type inputPassword Secret&123+
toggle ToggleAgreement on
press registerButton
until MenuSceneController signedIn true 20
inspect LabelUserName
inspect labelPoints
advance 0.5
scene HomeScene
until HomeSceneController refreshing false 20
inspect LabelUserName
inspect labelPoints

SCRIPT
)
expect "$out" '{"FittedText":{"full":"tiger01"},"Text":{"text":"tiger01"}}' '{"Text":{"text":"0"}}'

# Sign out (asked first), a wrong password keeps the dialog open with the service's message, then sign in.
out=$(play "$data" <<'SCRIPT'
scene HomeScene
until HomeSceneController refreshing false 20
press BtnLogout
frames 2
press BtnOk
advance 0.6
settings get userData
inspect HomeSceneController
press BtnSignIn
frames 1
type inputEmail tiger01@example.com
type inputPassword Wrong&123+
toggle ToggleAgreement on
press loginButton
until LoginDialog loading false 20
advance 1
inspect LoginDialog
settings get userData
type inputPassword Secret&123+
press loginButton
until HomeSceneController signedIn true 20
advance 0.5
until HomeSceneController refreshing false 20
inspect LabelUserName
SCRIPT
)
expect "$out" '{"key":"userData","value":null}' \
    '{"closing":false,"currentUsername":"","hasGuestAccessKey":false,"loading":false,"message":"Wrong e-mail address or password.","mode":"login"}' \
    '{"FittedText":{"full":"tiger01"},"Text":{"text":"tiger01"}}'
jq -se '[.[] | select(.DiamondCount?)][0].signedIn == false' <<<"$out" >/dev/null ||
    fail "still signed in after signing out: $out"

# A new avatar and name, seen again after a restart.
out=$(play "$data" <<'SCRIPT'
scene HomeScene
until HomeSceneController refreshing false 20
press BtnProfile
frames 2
press BtnNext
press BtnNext
press BtnNext
type InpputUsername tigress7
press BtnSaveProfile
until ProfileSettingsDlg closing true 20
advance 0.5
SCRIPT
)
out=$(play "$data" <<'SCRIPT'
scene HomeScene
inspect LabelUserName
inspect ImageAvatar
until HomeSceneController refreshing false 20
inspect LabelUserName
SCRIPT
)
expect "$out" '{"FittedText":{"full":"tigress7"},"Text":{"text":"tigress7"}}'
jq -se '[.[] | select(.Image?)][0].Image.sprite == "avatar/dk3"' <<<"$out" >/dev/null ||
    fail "the avatar did not survive the restart: $out"
[[ $(grep -c '"tigress7"' <<<"$out") == 2 ]] || fail "the service does not have the new name: $out"

# Deletion: the store is cleared and the account can no longer sign in.
out=$(play "$data" <<'SCRIPT'
scene HomeScene
until HomeSceneController refreshing false 20
press BtnProfile
frames 2
press BtnDeleteProfilePnl
press BtnDeleteProfileOK
until HomeSceneController signedIn false 20
advance 0.5
settings get userData
settings get MusicOn
settings get DiamondCount
press BtnSignIn
frames 1
type inputEmail tiger01@example.com
type inputPassword Secret&123+
toggle ToggleAgreement on
press loginButton
until LoginDialog loading false 20
inspect LoginDialog
settings get userData
SCRIPT
)
expect "$out" '{"key":"userData","value":null}' '{"key":"MusicOn","value":null}' \
    '{"closing":false,"currentUsername":"","hasGuestAccessKey":false,"loading":false,"message":"Wrong e-mail address or password.","mode":"login"}'

# A guest that has won a match registers and keeps its points.
guest_data=$work/guest
out=$(play "$guest_data" <<'SCRIPT'
scene HomeScene
press BtnSignIn
frames 1
toggle ToggleAgreement on
press BtnPlayAsGuest
until HomeSceneController signedIn true 20
advance 0.5
settings get userData
SCRIPT
)
setting "$out" userData | jq -r . |
    jq -e '.api_access_token == "<hidden>" and .broker_password == "<hidden>"' >/dev/null ||
    fail "the driver showed the stored access token or broker password: $out"
# The match below needs the guest's own credentials: read them where the game keeps them.
guest=$(sqlite3 "$guest_data/settings.db" "SELECT value FROM settings WHERE key = 'userData'")
jq -e '.guest == true' <<<"$guest" >/dev/null || fail "no guest record: $out"
rival=$(register rival01)
match_won_by "$rival" "$guest"
out=$(play "$guest_data" <<'SCRIPT'
scene MenuScene
press BtnProfile
frames 2
press linkRegister
type inputPlayerName goatkeeper
type inputEmail goat@example.com
type inputPassword Secret&123+
toggle ToggleAgreement on
press registerButton
until MenuSceneController isGuestUser false 20
advance 0.5
inspect LabelUserName
inspect labelPoints
settings get userData
SCRIPT
)
expect "$out" '{"FittedText":{"full":"goatkeeper"},"Text":{"text":"goatkeeper"}}' '{"Text":{"text":"10"}}'
[[ $(setting "$out" userData | jq -r . | jq -r .user_id) == $(jq -r .user_id <<<"$guest") ]] ||
    fail "the guest's account was not kept: $out"

# No password or token reached a log line or an answer.
no_secret_in 'Secret&123+' "$work/game.log"
no_secret_in "$(jq -r .api_key "$config")" "$work/game.log"
no_secret_in "$(jq -r .api_access_token <<<"$guest")" "$work/game.log"
echo "accounts flow passed"
