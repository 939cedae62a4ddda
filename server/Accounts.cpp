/*
 * Answers the account requests: each handler checks its fields or limits, changes the store and
 * replies with a message, and where the player stays signed in, with the user record and token.
 * Register, Login and GuestLogin all end in SignedIn, which grants the broker login, issues the
 * token and, for a password sign-in, ends the earlier sessions. ForgotPassword and ResetPassword
 * are two halves of one exchange, joined by a token that travels by mail while the store holds its
 * digest. Handlers for signed-in players take the account from request.caller, which they
 * dereference unchecked, so it must be set before they run.
 */
#include "server/Accounts.h"

#include "engine/core/Log.h"
#include "server/Crypto.h"
#include "server/Limits.h"
#include "server/Text.h"

namespace server {
namespace {

constexpr const char* kKey = "message";
// One text for an unknown e-mail and a wrong password, so the answer tells nobody which
// addresses have accounts.
constexpr const char* kLoginRefused = "Wrong e-mail address or password.";
// Sent whether or not an account was found, so the reset form reveals no more about registered
// addresses than the sign-in does.
constexpr const char* kResetAnswer =
    "If an account exists for this e-mail address, a link to reset its password has been sent "
    "there.";
// The mail text in ForgotPassword says "within one hour", so the two have to change together.
constexpr int64_t kResetSeconds = 60 * 60;

// Names of guests: "Guest" and six digits, eleven characters.
std::string GuestName() {
    std::string name = "Guest";
    for (int i = 0; i < 6; ++i)
        name.push_back(static_cast<char>('0' + crypto::Uniform(10)));
    return name;
}

// Accepts 64 lowercase hex digits, the form of 32 random bytes written in hex. ResetPassword uses
// it to keep any other text from a link away from the store; uppercase digits are refused too.
bool IsTokenShape(const std::string& token) {
    if (token.size() != 64) return false;
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

std::string Accounts::IssueToken(const std::string& user_id) {
    std::string token = crypto::RandomHex(32);
    // The store gets just the digest, so the return value is the one chance to pass the token on;
    // it cannot be read back later.
    ctx_.store.AddToken(user_id, crypto::TokenDigest(token), ctx_.now());
    return token;
}

Answer Accounts::SignedIn(const UserRecord& user, const char* message, bool endOthers) {
    // The broker login first: a player signed in without one could not play online.
    if (ctx_.broker_logins != nullptr &&
        !ctx_.broker_logins->Grant(user.id, ctx_.BrokerPassword(user.id))) {
        // Nothing has been issued or ended yet, so a failed grant leaves the earlier sessions as
        // they were. An account that Register has just created stays, and its player can sign in
        // later.
        return Reply(status::kUnavailable, kKey, "Please try again later.");
    }
    const std::string token = IssueToken(user.id);
    // The new token has to exist by now: its digest tells ReplaceTokens which session is the one
    // to keep.
    if (endOthers) {
        // Ended sessions are told apart from unknown tokens for as long as a token may idle.
        const int64_t ended = ctx_.store.ReplaceTokens(user.id, crypto::TokenDigest(token),
                                                       ctx_.now(), kTokenIdleSeconds);
        if (ended > 0) {
            engine::Log::Info("user " + user.id + " signed in again; " + std::to_string(ended) +
                              " earlier session(s) ended");
            // One message per sign-in, however many sessions ended, and none when there were none.
            // A failed publish is just logged and does not fail the sign-in, because the tokens
            // are already replaced.
            if (!PublishTo(ctx_.publisher, user.id, game::protocol::SignedOutMessage{})) {
                engine::Log::Warning("signed_out for user " + user.id +
                                     " not handed to the broker; the ended session learns it "
                                     "from its next request");
            }
        }
    }
    Answer answer = Reply(6, kKey, message);
    answer.body["user_data"] = UserJson(ctx_, user, token);
    return answer;
}

Answer Accounts::Register(const Request& request) {
    const std::string& username = request.Field("username");
    const std::string& email = request.Field("emailAddress");
    const std::string& password = request.Field("password");
    if (!text::IsValidUsername(username)) {
        LogRefusal("register", "user name breaks the name rule");
        return Reply(status::kBadRequest, kKey, text::kUsernameRule);
    }
    if (!text::IsPlausibleEmail(email)) {
        LogRefusal("register", "not an e-mail address");
        return Reply(status::kBadRequest, kKey, "Invalid Email");
    }
    if (!text::IsAcceptablePassword(password)) {
        LogRefusal("register", "password too short");
        return Reply(status::kBadRequest, kKey, "Password should be at least 8 character long.");
    }
    // Hashed ahead of the branch below, since an upgraded guest and a new account both need it. An
    // empty result must stop here, or an account without a usable password would be stored.
    const auto hash = crypto::HashPassword(password);
    if (!hash) {
        engine::Log::Error("register: password hashing failed");
        return Reply(status::kUnavailable, kKey, "Please try again later.");
    }

    // A stored guest becomes this account in place and keeps its points; the guest's own token
    // proves the device holds that guest.
    const std::string& guestToken = request.Field("gak");
    // A guest token that is unknown or expired, or that belongs to a full account, is no error:
    // the request goes on as an ordinary registration below. A valid guest either becomes the
    // account or gets a refusal, and never falls through to a second account.
    if (!guestToken.empty()) {
        const auto guestId =
            ctx_.store.UseToken(crypto::TokenDigest(guestToken), ctx_.now(), kTokenIdleSeconds);
        const auto guest = guestId ? ctx_.store.FindUserById(*guestId) : std::nullopt;
        if (guest && guest->guest) {
            if (guest->username != request.Field("gpn")) {
                LogRefusal("register", "guest name does not match the guest token");
                return Reply(status::kForbidden, kKey, "The guest account could not be confirmed.");
            }
            if (!ctx_.store.UpgradeGuest(guest->id, email, username, *hash)) {
                LogRefusal("register", "e-mail address taken");
                return Reply(status::kConflict, kKey, "This e-mail address is already registered.");
            }
            // Read again because `guest` still holds the record from before the upgrade, with the
            // guest's name, and the answer has to show the new one.
            const auto upgraded = ctx_.store.FindUserById(guest->id);
            if (!upgraded) return Reply(status::kNotFound, kKey, "The account is gone.");
            return SignedIn(*upgraded, "Registered.");
        }
    }

    // Counted after the guest branch, so that turning a guest into an account does not use up the
    // allowance for new ones.
    if (!limits::AllowNewAccount(ctx_, limits::NewAccount::Registration, request.address)) {
        LogRefusal("register", "too many accounts from one address this hour");
        return limits::TooMany(kKey, "Too many new accounts from here. Please try again later.");
    }
    UserRecord user;
    user.email = email;
    user.username = username;
    user.password_hash = *hash;
    user.created_at = ctx_.now();
    // There is no lookup of the address beforehand; the store decides whether it is free, and an
    // empty result is answered as a conflict. The returned record is used from here on, as the
    // local one has no id.
    const auto created = ctx_.store.CreateUser(user);
    if (!created) {
        LogRefusal("register", "e-mail address taken");
        return Reply(status::kConflict, kKey, "This e-mail address is already registered.");
    }
    return SignedIn(*created, "Registered.");
}

Answer Accounts::Login(const Request& request) {
    const std::string& email = request.Field("emailAddress");
    const std::string& password = request.Field("password");
    // Before the password is looked at: a waiting sign-in costs no hashing either.
    if (const int64_t wait = limits::LoginWait(ctx_, email, request.address); wait > 0) {
        LogRefusal("login", "too many wrong passwords; sign-in waits");
        return limits::TooMany(kKey, "Too many failed sign-ins. Please wait " +
                                         std::to_string(wait) + " seconds and try again.");
    }
    // Text that cannot be an e-mail address is not looked up, but goes on as an unknown user, so
    // it gets the same refusal and counts as a failed sign-in too.
    const auto user =
        text::IsPlausibleEmail(email) ? ctx_.store.FindUserByEmail(email) : std::nullopt;
    bool ok = false;
    // Guests have no password, so neither they nor a record with an empty hash can be signed in to
    // here, whatever password is sent.
    if (user && !user->guest && !user->password_hash.empty()) {
        ok = crypto::VerifyPassword(user->password_hash, password);
    } else {
        // The password goes through a check even without a stored hash. Returning at once would
        // answer faster for unknown addresses and so give away what the shared refusal text holds
        // back.
        crypto::VerifyAgainstNothing(password);
    }
    if (!ok) {
        limits::LoginFailed(ctx_, email, request.address);
        LogRefusal("login", "unknown e-mail address or wrong password");
        return Reply(status::kUnauthorized, kKey, kLoginRefused);
    }
    limits::LoginSucceeded(ctx_, email);
    // `ok` can be true only where `user` holds a record, so the dereference is valid. This is the
    // one caller that ends the account's other sessions.
    return SignedIn(*user, "Signed in.", true);
}

Answer Accounts::GuestLogin(const Request& request) {
    // A guest sends nothing that could be checked, so the limit per address is the only hurdle
    // before an account is created.
    if (!limits::AllowNewAccount(ctx_, limits::NewAccount::Guest, request.address)) {
        LogRefusal("guest-login", "too many guests from one address this hour");
        return limits::TooMany(kKey, "Too many new guests from here. Please try again later.");
    }
    UserRecord user;
    user.username = GuestName();
    user.guest = true;
    user.created_at = ctx_.now();
    const auto created = ctx_.store.CreateUser(user);
    if (!created) {
        engine::Log::Error("guest-login: no guest account could be created");
        return Reply(status::kUnavailable, kKey, "Please try again later.");
    }
    return SignedIn(*created, "Playing as a guest.");
}

Answer Accounts::ForgotPassword(const Request& request) {
    // The name of the form field comes from the configuration, unlike the fixed names in the other
    // handlers.
    const std::string& email = request.Field(ctx_.config.reset_field);
    if (!text::IsPlausibleEmail(email)) {
        LogRefusal("password reset", "not an e-mail address");
        return Reply(status::kBadRequest, kKey, "Invalid Email");
    }
    const auto user = ctx_.store.FindUserByEmail(email);
    // For an unknown address or a guest the block is skipped silently, and the answer below is the
    // same.
    if (user && !user->guest) {
        const std::string token = crypto::RandomHex(32);
        const int64_t now = ctx_.now();
        // Stored as an expiry time: a request at second 10000 gives a link that runs out at 13600.
        // The plain token appears in the mail alone.
        ctx_.store.AddReset(crypto::TokenDigest(token), user->id, now + kResetSeconds);
        // The mail is queued in the store's outbox and not sent here, so the reply does not wait
        // for delivery.
        ctx_.store.AddOutbox(email,
                             "Dormakel: reset your password\n\n"
                             "Open this link within one hour to choose a new password:\n" +
                                 ctx_.public_url + "/reset?t=" + token +
                                 "\n\nIf you did not ask for this, ignore this mail.\n",
                             now);
    }
    return Reply(6, kKey, kResetAnswer);
}

Answer Accounts::UserInfo(const Request& request) {
    Answer answer = Reply(6, kKey, "OK");
    answer.body["user_data"] = UserJson(ctx_, request.caller->user, request.caller->token);
    return answer;
}

Answer Accounts::UpdateProfile(const Request& request) {
    const Caller& caller = *request.caller;
    const std::string& avatar = request.Field("avatar_id");
    const std::string& username = request.Field("username");
    if (!text::IsAvatarCode(avatar)) {
        LogRefusal("update-profile", "not an avatar code");
        return Reply(status::kBadRequest, kKey, "Please choose one of the avatars.");
    }
    if (!text::IsValidUsername(username)) {
        LogRefusal("update-profile", "user name breaks the name rule");
        return Reply(status::kBadRequest, kKey, text::kUsernameRule);
    }
    if (!ctx_.store.UpdateProfile(caller.user.id, username, avatar)) {
        LogRefusal("update-profile", "account gone");
        return Reply(status::kNotFound, kKey, "The account is gone.");
    }
    // caller.user was read before the update and still has the old name and avatar, so the answer
    // is built from a fresh record. The account can also be deleted between the two calls, which
    // gives the same "gone" answer.
    const auto user = ctx_.store.FindUserById(caller.user.id);
    if (!user) return Reply(status::kNotFound, kKey, "The account is gone.");
    Answer answer = Reply(6, kKey, "Profile saved.");
    answer.body["user_data"] = UserJson(ctx_, *user, caller.token);
    return answer;
}

Answer Accounts::DeleteAccount(const Request& request) {
    if (!ctx_.store.DeleteUser(request.caller->user.id)) {
        LogRefusal("delete-account", "account gone");
        return Reply(status::kNotFound, kKey, "The account is gone.");
    }
    engine::Log::Info("account " + request.caller->user.id + " deleted");
    // After the deletion, so no sign-in can give the login back; a failure is logged by the
    // broker side and leaves a login that can read only a topic nobody writes to any more.
    if (ctx_.broker_logins != nullptr) ctx_.broker_logins->Revoke(request.caller->user.id);
    return Reply(6, kKey, "Your account has been deleted.");
}

// The switch has no default, so a compiler that warns about unhandled enumerators points out a new
// outcome. Unavailable leaves the switch for the general sentence at the end.
const char* Accounts::Describe(ResetOutcome outcome) {
    switch (outcome) {
        case ResetOutcome::Changed:
            return "Your password has been changed. Sign in with it in the game.";
        case ResetOutcome::PasswordTooShort:
            return "The password must be at least 8 characters long.";
        case ResetOutcome::PasswordsDiffer:
            return "The two passwords differ.";
        case ResetOutcome::LinkInvalid:
            return "This link is not valid any more. Ask for a new one in the game.";
        case ResetOutcome::Unavailable:
            break;
    }
    return "Please try again later.";
}

Accounts::ResetOutcome Accounts::ResetPassword(const std::string& token,
                                               const std::string& password,
                                               const std::string& repeated) {
    if (!text::IsAcceptablePassword(password)) {
        LogRefusal("reset page", "password too short");
        return ResetOutcome::PasswordTooShort;
    }
    if (password != repeated) {
        LogRefusal("reset page", "passwords differ");
        return ResetOutcome::PasswordsDiffer;
    }
    // Hashed before UseReset, so a hashing failure leaves the link unspent and the player can try
    // it again.
    const auto hash = crypto::HashPassword(password);
    if (!hash) {
        engine::Log::Error("reset page: password hashing failed");
        return ResetOutcome::Unavailable;
    }
    const auto userId = IsTokenShape(token)
                            ? ctx_.store.UseReset(crypto::TokenDigest(token), ctx_.now())
                            : std::nullopt;
    // SetPassword runs only when the link gave an account. An account deleted since the mail was
    // sent ends in the same answer as a bad link.
    if (!userId || !ctx_.store.SetPassword(*userId, *hash)) {
        LogRefusal("reset page", "link unknown, used or expired");
        return ResetOutcome::LinkInvalid;
    }
    // Dropped only after the new password is stored, so a refused reset signs nobody out. No new
    // token is issued: the player signs in again in the game.
    ctx_.store.DropTokens(*userId);
    engine::Log::Info("password of account " + *userId + " reset");
    return ResetOutcome::Changed;
}

}  // namespace server
