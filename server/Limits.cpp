/*
 * Slows down password guessing and caps how often accounts, codes and analyses are tried, using
 * counters in the store. Each counter is named by a prefix plus an account, address or user id,
 * and read with a time span of a day, an hour or a minute. Sign-ins are given a wait in seconds;
 * the other checks answer yes or no.
 */
#include "server/Limits.h"

#include <algorithm>
#include <cctype>

namespace server::limits {
namespace {

constexpr int64_t kDay = 24 * 60 * 60;
constexpr int64_t kHour = 60 * 60;
constexpr int64_t kMinute = 60;
// The longest wait a sign-in is given, however many wrong passwords came before.
constexpr int64_t kMaxLoginWait = 15 * 60;

std::string AccountKey(const std::string& email) {
    std::string key = "login-account:";
    // Lower-cased, so changing the case of an address does not open a fresh counter.
    for (char c : email)
        key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return key;
}

std::string AddressKey(const std::string& address) {
    return "login-address:" + address;
}

// 1 s after the first failure beyond the free ones, doubling with each further one.
int64_t WaitAfter(const EventCount& failures, int free, int64_t now) {
    if (failures.count < free) return 0;
    // With 5 free failures, the 5th gives 1 s, the 8th 8 s, and the 15th 1024 s, cut to 900.
    // Capping the steps at 20 keeps the shift within range.
    const int64_t steps = std::min<int64_t>(failures.count - free, 20);
    const int64_t wait = std::min<int64_t>(int64_t{1} << steps, kMaxLoginWait);
    return std::max<int64_t>(0, failures.last_at + wait - now);
}

}  // namespace

int64_t LoginWait(Context& ctx, const std::string& email, const std::string& address) {
    const int64_t now = ctx.now();
    const Limits& l = ctx.config.limits;
    const int64_t account =
        WaitAfter(ctx.store.ReadCounter(AccountKey(email), now, kDay), l.free_login_failures, now);
    const int64_t from = WaitAfter(ctx.store.ReadCounter(AddressKey(address), now, kDay),
                                   l.free_address_failures, now);
    // The longer wait wins, so neither changing address nor changing account gets round the other
    // counter.
    return std::max(account, from);
}

void LoginFailed(Context& ctx, const std::string& email, const std::string& address) {
    const int64_t now = ctx.now();
    ctx.store.CountEvent(AccountKey(email), now, kDay);
    ctx.store.CountEvent(AddressKey(address), now, kDay);
}

void LoginSucceeded(Context& ctx, const std::string& email) {
    // The address counter stays, so one good sign-in does not wipe out failures against other
    // accounts.
    ctx.store.ResetCounter(AccountKey(email));
}

bool AllowNewAccount(Context& ctx, NewAccount kind, const std::string& address) {
    const std::string key = (kind == NewAccount::Guest ? "guests:" : "registrations:") + address;
    // Counted before it is compared, so refused attempts count as well.
    const EventCount made = ctx.store.CountEvent(key, ctx.now(), kHour);
    return made.count <= ctx.config.limits.accounts_per_address_hour;
}

bool CodesBlocked(Context& ctx, const std::string& user_id) {
    // Only reads, hence >= here: WrongCode does the counting, and correct codes use up nothing.
    return ctx.store.ReadCounter("codes:" + user_id, ctx.now(), kMinute).count >=
           ctx.config.limits.wrong_codes_per_minute;
}

void WrongCode(Context& ctx, const std::string& user_id) {
    ctx.store.CountEvent("codes:" + user_id, ctx.now(), kMinute);
}

bool AllowAnalysis(Context& ctx, const std::string& user_id) {
    const EventCount made = ctx.store.CountEvent("analyses:" + user_id, ctx.now(), kMinute);
    return made.count <= ctx.config.limits.analyses_per_minute;
}

Answer TooMany(const char* key, std::string text) {
    return Reply(status::kTooMany, key, std::move(text));
}

}  // namespace server::limits
