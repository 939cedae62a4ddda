// The two small web pages the service serves itself: the password reset that the mailed link
// leads to, and the privacy policy.
#include <httplib.h>

#include "engine/core/Log.h"
#include "server/Router.h"
#include "server/Service.h"
#include "server/Text.h"

namespace server {
namespace {

// The title is escaped in both places, the body goes in as it is: callers must pass finished HTML,
// with outside text already escaped, as Paragraph and ResetForm do.
std::string Page(std::string_view title, std::string_view body) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
    html += text::EscapeHtml(title);
    html +=
        "</title><style>body{font-family:sans-serif;max-width:32em;margin:2em auto;padding:0 1em}"
        "input{display:block;margin:.5em 0 1em;padding:.4em;width:100%}</style></head><body><h1>";
    html += text::EscapeHtml(title);
    html += "</h1>\n";
    html += body;
    html += "\n</body></html>\n";
    return html;
}

void SendPage(httplib::Response& res, int status, std::string_view title, std::string_view body) {
    res.status = status;
    // The page's address carries the reset token: keep it out of caches and referrers.
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
    // Holds the browser to the declared content type instead of guessing one.
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(Page(title, body), "text/html; charset=utf-8");
}

std::string Paragraph(std::string_view sentence) {
    return "<p>" + text::EscapeHtml(sentence) + "</p>";
}

// An empty `problem` is the first showing; otherwise the sentence stands above the form. The token
// travels on in a hidden field because the form posts to plain /reset, without the link's query.
std::string ResetForm(std::string_view token, std::string_view problem) {
    std::string body;
    if (!problem.empty()) body += Paragraph(problem);
    body +=
        "<form method=\"post\" action=\"/reset\">"
        "<input type=\"hidden\" name=\"t\" value=\"";
    // Escaped because it comes from the request and stands inside a quoted attribute, where a bare
    // quote would end the value.
    body += text::EscapeHtml(token);
    // The length and required attributes act only in the browser. A request sent without them
    // still meets the server's check, whose PasswordTooShort and PasswordsDiffer outcomes bring
    // this form back.
    body +=
        "\"><label>New password (at least 8 characters)"
        "<input type=\"password\" name=\"password\" minlength=\"8\" required "
        "autocomplete=\"new-password\"></label>"
        "<label>The same password again"
        "<input type=\"password\" name=\"password2\" minlength=\"8\" required "
        "autocomplete=\"new-password\"></label>"
        "<button type=\"submit\">Set the new password</button></form>";
    return body;
}

// Already HTML and passed to Page unescaped, so a literal "&" or "<" in the text has to be written
// as an entity.
constexpr std::string_view kPrivacy =
    "<p>Dormakel keeps only what it needs to run your account and your matches: your e-mail "
    "address, your user name and avatar, a hash of your password, your points and the matches "
    "you play. Guests have no e-mail address or password.</p>"
    "<p>This data is not sold or shared. Moves and messages pass through the game's servers only "
    "to reach your opponent.</p>"
    "<p>You can delete your account at any time in the game's profile settings; its data is "
    "removed with it.</p>";

}  // namespace

// The reset handler captures `this` and runs for as long as the router serves, so the Service must
// outlive it.
void Service::InstallPages(Router& router) {
    router.Get("/privacy-policy", "privacy page",
               [](const httplib::Request&, httplib::Response& res) {
                   SendPage(res, 200, "Dormakel privacy policy", kPrivacy);
               });
    router.Get("/reset", "reset page", [](const httplib::Request& req, httplib::Response& res) {
        // A missing parameter reads as an empty string in httplib, so one test covers both
        // "/reset" and "/reset?t=".
        const std::string token = req.get_param_value("t");
        if (token.empty()) {
            LogRefusal("reset page", "link without a token");
            return SendPage(res, 400, "Reset your password",
                            Paragraph("This link is not complete. Ask for a new one in the game."));
        }
        // The token is not looked up here: opening the link changes nothing, and only the POST
        // finds out whether it is valid.
        SendPage(res, 200, "Reset your password", ResetForm(token, ""));
    });
    router.Post(
        "/reset", "reset page", [this](const httplib::Request& req, httplib::Response& res) {
            const auto fields = engine::form::Decode(req.body);
            if (!fields) {
                LogRefusal("reset page", "malformed percent-encoding");
                return SendPage(res, 400, "Reset your password",
                                Paragraph("The form did not arrive whole."));
            }
            // Wrapped in a Request so that fields are read by the same Field lookup as in the
            // other handlers. `token` refers into it, so `form` must live until the page is sent.
            Request form;
            form.form = *fields;
            const std::string& token = form.Field("t");
            using Outcome = Accounts::ResetOutcome;
            // The starting value is the failure: when the store throws, the outcome stays
            // Unavailable and ends in the 503 page.
            Outcome outcome = Outcome::Unavailable;
            try {
                outcome =
                    accounts_.ResetPassword(token, form.Field("password"), form.Field("password2"));
            } catch (const StoreError& e) {
                engine::Log::Error(std::string("reset page: storage failure: ") + e.what());
            }
            const std::string sentence = Accounts::Describe(outcome);
            switch (outcome) {
                case Outcome::Changed:
                    return SendPage(res, 200, "Password changed", Paragraph(sentence));
                case Outcome::PasswordTooShort:
                case Outcome::PasswordsDiffer:
                    // The link is still unused: offer the form again.
                    return SendPage(res, 400, "Reset your password", ResetForm(token, sentence));
                case Outcome::LinkInvalid:
                    return SendPage(res, 400, "Reset your password", Paragraph(sentence));
                case Outcome::Unavailable:
                    break;
            }
            SendPage(res, 503, "Reset your password", Paragraph(sentence));
        });
}

}  // namespace server
