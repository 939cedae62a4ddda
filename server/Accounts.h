#pragma once

#include "server/Api.h"

namespace server {

// Sign-in, registration, guests, password resets and the player's own record.
class Accounts {
  public:
    explicit Accounts(Context& context) : ctx_(context) {}

    Answer Register(const Request& request);
    Answer Login(const Request& request);
    Answer GuestLogin(const Request& request);
    Answer ForgotPassword(const Request& request);
    Answer UserInfo(const Request& request);
    Answer UpdateProfile(const Request& request);
    Answer DeleteAccount(const Request& request);

    enum class ResetOutcome {
        Changed,
        PasswordTooShort,
        PasswordsDiffer,
        LinkInvalid,
        Unavailable
    };
    // The reset page's form: sets the password of the link's account, once, and signs the
    // account out everywhere. The password is checked first, so a typo does not spend the link.
    ResetOutcome ResetPassword(const std::string& token, const std::string& password,
                               const std::string& repeated);
    // The sentence the page shows for an outcome.
    static const char* Describe(ResetOutcome outcome);

    // A new token for the account, stored as its digest; the token itself goes to the player.
    std::string IssueToken(const std::string& user_id);

  private:
    // `endOthers`: a sign-in by password ends the account's sessions on other devices, which
    // are told on the broker.
    Answer SignedIn(const UserRecord& user, const char* message, bool endOthers = false);

    Context& ctx_;
};

}  // namespace server
