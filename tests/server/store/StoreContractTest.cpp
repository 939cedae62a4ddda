// The store's contract, run unchanged on SQLite and on PostgreSQL.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "StoreTestSupport.h"
#include "server/store/Schema.h"
#include "server/store/Store.h"

// libpqxx 6.4 leaks one libpq result when a statement meets a connection the server has
// closed (LostConnectionFailsOneCallAndTheNextReconnects). The leak's stack ends inside libpq,
// which only libpqxx calls; a leak of ours still shows with our own frames.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its exact name when a build carries it, which is why
    // it has C linkage and sits outside the namespace. Each line of the returned text is one
    // suppression, matched against the frames of a leak's stack. The text is a literal, so it
    // outlives the call.
    return "leak:libpq.so\n";
}

namespace {

using server::EventRecord;
using server::JoinStatus;
using server::MatchOutcome;
using server::OpenStore;
using server::RankRow;
using server::RematchRecord;
using server::ResultRecord;
using server::SessionRecord;
using server::Store;
using server::StoreError;
using server::UserRecord;
using store_test::TestDatabase;

// Leaves the id unset so that the store assigns one; a test that wants a fixed id sets it on the
// result. The e-mail, avatar and password hash keep the defaults of UserRecord. Names need not be
// unique, and several tests create the same name again and again.
UserRecord Guest(const std::string& name, int64_t created_at = 100) {
    UserRecord user;
    user.username = name;
    user.guest = true;
    user.created_at = created_at;
    return user;
}

// Fills nearly every field with a value that differs from what Guest gives, so a column lost or
// swapped on the way to the database shows up when the account is read back. The guest flag is
// left at its default, and GuestUpgrade relies on such an account counting as registered.
UserRecord Member(const std::string& email, const std::string& name) {
    UserRecord user;
    user.email = email;
    user.username = name;
    user.avatar_code = "dk7";
    user.password_hash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA";
    user.status = 1;
    user.created_at = 200;
    return user;
}

// How long an automatic room waits, where a test is not about its expiry.
constexpr int64_t kWait = 600;

// Builds the room a caller proposes; the store may keep it or drop it in favour of one already
// there. The board text is derived from the id, so a test can tell whose proposal was stored.
// Creator, kind, state and code are not set here, because the tests check that the store fills
// them in.
SessionRecord Fresh(const std::string& id, int64_t created_at) {
    SessionRecord session;
    session.id = id;
    session.board = "board of " + id;
    session.created_at = created_at;
    session.last_move_at = created_at;
    return session;
}

// Proposes the listed codes in order, then repeats the last one; counts what it was asked.
struct ScriptedPins {
    // Must hold at least one code: Draw computes size() - 1 in an unsigned type, which wraps round
    // on an empty list.
    std::vector<int> pins;
    int draws = 0;
    // The returned function holds a pointer to this object, so the object must stay where it is
    // for as long as the store may draw. In return, copies of the function share one counter, and
    // the test can read draws afterwards.
    std::function<int()> Draw() {
        return [this] {
            // With {1234, 1234, 5678} the draws 0, 1 and 2 give those codes in turn, and draw 3
            // gives min(3, 2) = 2, so 5678 again. A list of one code therefore proposes that code
            // without end, which is how a test makes every draw collide.
            const size_t at = std::min(static_cast<size_t>(draws), pins.size() - 1);
            ++draws;
            return pins[at];
        };
    }
};

// The parameter is the backend's name and goes unchanged to TestDatabase. GoogleTest builds a new
// fixture object for each test and backend, so a test starts with its own database and may use
// fixed ids such as "match" without meeting another test's rows.
class StoreContract : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, so this has to come before anything is opened.
        // The test body is then not run, but TearDown still is; it meets two null pointers, on
        // which reset() does nothing.
        if (GetParam() == "postgresql" && store_test::PgBaseUrl() == nullptr) {
            GTEST_SKIP() << "PostgreSQL cases need " << store_test::kPgUrlVariable
                         << " (tools/pg.sh start DIR prints one; tools/test.sh sets it)";
        }
        db_ = std::make_unique<TestDatabase>(GetParam());
        // Opening alone makes no tables: InstancesStartingTogetherMigrateOnce shows a lookup
        // throwing StoreError before Migrate. Both steps are therefore needed before a test body
        // may call the store.
        store_ = OpenStore(db_->url());
        store_->Migrate();
    }
    void TearDown() override {
        // The store goes first, so that its connections are closed before the database behind them
        // is given up. The members are declared in the order that gives the same sequence if only
        // the destructors run.
        store_.reset();
        db_.reset();
    }

    // Creates a guest and returns the id the store chose. It throws instead of using ASSERT_TRUE
    // because that macro works only in functions returning void; GoogleTest reports the exception
    // as a failure of the running test.
    std::string NewUser(const std::string& name) {
        auto user = store_->CreateUser(Guest(name));
        if (!user) throw std::runtime_error("could not create " + name);
        return user->id;
    }

    // Writes `points` for `user` at time `at` through a session of its own, the way the relay
    // credits a decided match.
    void Credit(const std::string& user, int64_t points, int64_t at) {
        // The counter keeps the ids apart within one test: the first call uses credit-1, the next
        // credit-2. Reusing an id would collide with the finished session of the earlier call.
        const std::string id = "credit-" + std::to_string(++credits_);
        // Opens a room merely to have a session to update. It needs the list of waiting automatic
        // rooms to be empty, since otherwise the user would be paired and the assertion would
        // fail. An ASSERT in this helper leaves the helper, not the test that called it.
        ASSERT_FALSE(store_->AutoMatch(user, Fresh(id, at), at, kWait, 1).matched);
        ASSERT_TRUE(store_->UpdateSession(id, [&](SessionRecord& s, std::vector<ResultRecord>& c) {
            // Ending the session also takes the room off the waiting list. Left waiting, it would
            // be paired with the next user credited, and that call's ASSERT_FALSE would fail.
            s.state = SessionRecord::State::Over;
            c.push_back({user, points, at});
            return true;
        }));
    }

    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<Store> store_;
    // Number of sessions opened by Credit so far in this test; it is raised before use, so
    // numbering starts at 1.
    int credits_ = 0;
};

// --- Accounts

TEST_P(StoreContract, CreatedUsersReadBackWithDistinctDecimalIds) {
    // Guests and registered accounts alternate, so the check for distinct ids below covers both
    // kinds drawing from the same range and not just one kind on its own.
    const std::vector<UserRecord> users = {Guest("guest one"), Member("ann@example.com", "Ann"),
                                           Guest("guest two"), Member("bob@example.com", "Bob")};
    std::set<std::string> ids;
    for (const UserRecord& user : users) {
        const auto created = store_->CreateUser(user);
        ASSERT_TRUE(created);
        EXPECT_FALSE(created->id.empty());
        EXPECT_TRUE(std::all_of(created->id.begin(), created->id.end(), [](char ch) {
            return ch >= '0' && ch <= '9';
        })) << created->id;
        // insert() reports false when the value was there already, so one call both records the id
        // and checks that it is new.
        EXPECT_TRUE(ids.insert(created->id).second) << "id handed out twice: " << created->id;

        // Reads the account back through a second call instead of trusting the record CreateUser
        // returned, so the comparison below is with what the database holds.
        const auto found = store_->FindUserById(created->id);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->email, user.email);
        EXPECT_EQ(found->username, user.username);
        EXPECT_EQ(found->avatar_code, user.avatar_code);
        EXPECT_EQ(found->password_hash, user.password_hash);
        EXPECT_EQ(found->guest, user.guest);
        EXPECT_EQ(found->status, user.status);
        EXPECT_EQ(found->score, user.score);
        EXPECT_EQ(found->created_at, user.created_at);
    }
    // A lookup has two ways to miss: a well-formed id that nobody has, and text that is no number
    // at all. Both must answer with nothing. CreateUser is stricter and throws
    // std::invalid_argument for an id that is not decimal.
    EXPECT_FALSE(store_->FindUserById("999999"));
    EXPECT_FALSE(store_->FindUserById("not a number"));
}

// The id 2 is low on purpose. If the store numbers accounts from 1, the four users created
// afterwards would run into it unless the numbering steps past ids that were chosen by the caller.
TEST_P(StoreContract, ChosenIdIsKeptAndNeverHandedOutAgain) {
    UserRecord chosen = Guest("chosen");
    chosen.id = "2";
    ASSERT_EQ(store_->CreateUser(chosen)->id, "2");
    // A duplicate id is an ordinary refusal, reported by an empty optional, whereas a malformed
    // one further down is a caller's mistake and throws.
    EXPECT_FALSE(store_->CreateUser(chosen)) << "the same id twice";
    // Starts with the chosen id in the set, so a later account that is given 2 again fails the
    // insert just as two equal new ids would.
    std::set<std::string> ids = {"2"};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(ids.insert(NewUser("u" + std::to_string(i))).second);

    UserRecord bad = Guest("bad");
    bad.id = "12; DROP TABLE users";
    EXPECT_THROW(store_->CreateUser(bad), std::invalid_argument);
}

// Each case creates two accounts and then looks up the second spelling. A refused second account
// and the case-blind lookup belong together: if they disagreed, an address could be taken and yet
// not be found.
TEST_P(StoreContract, EmailIsUniqueWithoutRegardToCase) {
    struct Case {
        const char* first;
        const char* second;
        bool second_created;
    };
    const Case cases[] = {
        {"same@example.com", "same@example.com", false},
        {"Case@Example.com", "case@example.COM", false},
        {"one@example.com", "two@example.com", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        const auto first = store_->CreateUser(Member(c.first, "first"));
        ASSERT_TRUE(first);
        EXPECT_EQ(store_->CreateUser(Member(c.second, "second")).has_value(), c.second_created);
        const auto found = store_->FindUserByEmail(c.second);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->id == first->id, !c.second_created);
    }
    // Guests have no e-mail, and any number of them may exist.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(store_->CreateUser(Guest("g")));
    EXPECT_FALSE(store_->FindUserByEmail(""));
}

// Follows one guest through refused upgrades, the one that succeeds and a further try. The cases
// share the same rows and depend on their order: the refusals come first to show that they leave
// the guest as it was, and the last case works only because the fourth has already turned the
// guest into a member.
TEST_P(StoreContract, GuestUpgrade) {
    const std::string guest = NewUser("guest");
    // Gives the guest points before the upgrade, so that the checks at the end can show that the
    // score and the leaderboard entry stay with the account.
    Credit(guest, 7, 1000);
    const auto member = store_->CreateUser(Member("taken@example.com", "Member"));
    ASSERT_TRUE(member);

    struct Case {
        const char* name;
        std::string id;
        const char* email;
        bool upgraded;
    };
    const Case cases[] = {
        {"address taken in other case", guest, "TAKEN@example.com", false},
        {"unknown account", "987654", "new@example.com", false},
        {"registered account", member->id, "other@example.com", false},
        {"guest", guest, "New@Example.com", true},
        {"guest no longer", guest, "newer@example.com", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is a plain yes or no for all the reasons to refuse: a taken address, an
        // unknown account and an account that is already registered look the same to the caller.
        EXPECT_EQ(store_->UpgradeGuest(c.id, c.email, "Registered", "hash-1"), c.upgraded);
    }
    const auto upgraded = store_->FindUserById(guest);
    ASSERT_TRUE(upgraded);
    EXPECT_FALSE(upgraded->guest);
    EXPECT_EQ(upgraded->email, "New@Example.com");
    EXPECT_EQ(upgraded->username, "Registered");
    EXPECT_EQ(upgraded->password_hash, "hash-1");
    EXPECT_EQ(upgraded->score, 7);
    // The pair is rank and points. The points were credited at 1000 and the ranking is asked since
    // 1000, so the starting time itself counts.
    EXPECT_EQ(store_->RankOf(guest, 1000), std::make_pair(int64_t{1}, int64_t{7}));
    EXPECT_EQ(store_->FindUserByEmail("new@example.com")->id, guest);
    EXPECT_EQ(store_->FindUserById(member->id)->email, "taken@example.com");
}

// Both calls report an unknown account by returning false and do not throw. AddToken differs: the
// next test expects a StoreError from it for the same unknown id.
TEST_P(StoreContract, ProfileAndPasswordChangesNeedAnAccount) {
    const std::string id = NewUser("before");
    EXPECT_TRUE(store_->UpdateProfile(id, "after", "dk30"));
    EXPECT_TRUE(store_->SetPassword(id, "new-hash"));
    const auto user = store_->FindUserById(id);
    EXPECT_EQ(user->username, "after");
    EXPECT_EQ(user->avatar_code, "dk30");
    EXPECT_EQ(user->password_hash, "new-hash");
    EXPECT_FALSE(store_->UpdateProfile("424242", "x", "dk1"));
    EXPECT_FALSE(store_->SetPassword("424242", "x"));
}

// --- Tokens, resets, outbox

TEST_P(StoreContract, TokensLeadToTheirUserUntilDropped) {
    // Two tokens for one account and one for another let the later DropTokens call show both
    // halves of its rule: it ends every token of the named user and leaves the other user's alone.
    const std::string ann = NewUser("ann");
    const std::string bob = NewUser("bob");
    store_->AddToken(ann, "hash-a1", 10);
    store_->AddToken(ann, "hash-a2", 11);
    store_->AddToken(bob, "hash-b1", 12);
    EXPECT_EQ(store_->UserForToken("hash-a1"), ann);
    EXPECT_EQ(store_->UserForToken("hash-a2"), ann);
    EXPECT_EQ(store_->UserForToken("hash-b1"), bob);
    EXPECT_FALSE(store_->UserForToken("hash-unknown"));
    // The hash already belongs to ann. Offering it for bob has to fail instead of moving it, since
    // a token that changed hands would sign its holder in as somebody else.
    EXPECT_THROW(store_->AddToken(bob, "hash-a1", 13), StoreError) << "a hash names one token";
    EXPECT_THROW(store_->AddToken("424242", "hash-x", 13), StoreError) << "no such account";

    store_->DropTokens(ann);
    EXPECT_FALSE(store_->UserForToken("hash-a1"));
    EXPECT_FALSE(store_->UserForToken("hash-a2"));
    EXPECT_EQ(store_->UserForToken("hash-b1"), bob);
}

TEST_P(StoreContract, ASignInEndsTheAccountsOtherSessionsAndTellsThemApart) {
    // How long an ended token is remembered as replaced, in the same unit as the times passed to
    // the calls below.
    constexpr int64_t kKeep = 1000;
    const std::string ann = NewUser("ann");
    const std::string bob = NewUser("bob");
    store_->AddToken(ann, "hash-a1", 10);
    store_->AddToken(ann, "hash-a2", 11);
    store_->AddToken(bob, "hash-b1", 12);
    store_->AddToken(ann, "hash-a3", 20);
    // The new token must already be stored before this call, which ends the account's other live
    // tokens and returns how many there were. Here those are hash-a1 and hash-a2, so 2; hash-a3 is
    // spared because it is named, and bob's token because it is not ann's.
    EXPECT_EQ(store_->ReplaceTokens(ann, "hash-a3", 20, kKeep), 2);
    struct Case {
        const char* hash;
        std::optional<std::string> user;
        bool replaced;
    };
    const Case cases[] = {
        {"hash-a1", std::nullopt, true},
        {"hash-a2", std::nullopt, true},
        {"hash-a3", ann, false},
        {"hash-b1", bob, false},
        {"hash-unknown", std::nullopt, false},
    };
    // Three questions are put to each token. A replaced token leads to no user, just like an
    // unknown one, but WasReplaced tells the two apart, so a caller can say that the account was
    // signed in elsewhere.
    for (const Case& c : cases) {
        EXPECT_EQ(store_->UseToken(c.hash, 30, kKeep), c.user) << c.hash;
        EXPECT_EQ(store_->UserForToken(c.hash), c.user) << c.hash;
        EXPECT_EQ(store_->WasReplaced(c.hash), c.replaced) << c.hash;
    }
    // Only live sessions count; and ended ones are forgotten once `keep` has passed.
    store_->AddToken(ann, "hash-a4", 40);
    // The answer is 1 because hash-a3 was the sole other live token. Tokens ended by the earlier
    // call are still remembered, yet they are not counted a second time.
    EXPECT_EQ(store_->ReplaceTokens(ann, "hash-a4", 40, kKeep), 1);
    EXPECT_TRUE(store_->WasReplaced("hash-a3"));
    // The time is now 1020. Tokens hash-a1 and hash-a2 were ended at 20, so they are 1000 old and
    // are forgotten; hash-a3 was ended at 40, is 980 old and is still known. Nothing live was left
    // to end, hence 0.
    EXPECT_EQ(store_->ReplaceTokens(ann, "hash-a4", 20 + kKeep, kKeep), 0);
    EXPECT_FALSE(store_->WasReplaced("hash-a1"));
    EXPECT_TRUE(store_->WasReplaced("hash-a3"));
    // Forgetting old entries concerns ended tokens alone: the token in use by ann and the one bob
    // has held since time 12 still lead to their users.
    EXPECT_EQ(store_->UseToken("hash-a4", 50, kKeep), ann);
    EXPECT_EQ(store_->UseToken("hash-b1", 50, kKeep), bob);
}

// Expiry is exclusive: a reset that runs out at 1000 still works at 999 and no longer at 1000.
// Using it ends it, so the second try with the same hash at the same time gets no answer.
TEST_P(StoreContract, ResetWorksOnceBeforeItExpires) {
    const std::string id = NewUser("forgetful");
    struct Case {
        const char* name;
        const char* hash;
        int64_t now;
        bool answers;
    };
    // Three resets with the same expiry let each moment be tried on one that has not been used, so
    // that a refusal at 1000 can come from the time and not from an earlier use.
    store_->AddReset("r-fresh", id, 1000);
    store_->AddReset("r-edge", id, 1000);
    store_->AddReset("r-late", id, 1000);
    const Case cases[] = {
        {"before expiry", "r-fresh", 999, true}, {"used already", "r-fresh", 999, false},
        {"at expiry", "r-edge", 1000, false},    {"after expiry", "r-late", 5000, false},
        {"unknown", "r-none", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto user = store_->UseReset(c.hash, c.now);
        EXPECT_EQ(user.has_value(), c.answers);
        if (user) {
            EXPECT_EQ(*user, id);
        }
    }
}

// The order is that of the calls, not of the times: "second" carries time 1 and "first" time 5,
// yet "first" is returned first. Sorting by the time column would turn them round.
TEST_P(StoreContract, OutboxKeepsMailInOrderPerRecipient) {
    store_->AddOutbox("ann@example.com", "first", 5);
    store_->AddOutbox("bob@example.com", "for bob", 6);
    store_->AddOutbox("ann@example.com", "second", 1);
    EXPECT_EQ(store_->Outbox("ann@example.com"), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(store_->Outbox("bob@example.com"), (std::vector<std::string>{"for bob"}));
    EXPECT_TRUE(store_->Outbox("nobody@example.com").empty());
}

// --- Automatic matching

TEST_P(StoreContract, AutoMatchQueuesThenPairsWithTheWaitingPlayer) {
    struct Case {
        int joiner_side;
        bool joiner_is_goat;
    };
    // The last argument of AutoMatch settles the sides when nobody has a wish, and it is counted
    // from the joiner: 1 gives the joining player the goats, 2 the tigers. The round is played
    // once for each value.
    for (const Case c : {Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE("joiner side " + std::to_string(c.joiner_side));
        const std::string ann = NewUser("ann");
        const std::string bob = NewUser("bob");
        // The id of a new account is part of the room's name, so the second round does not collide
        // with the match left over from the first.
        const std::string room = "auto-" + ann;

        const MatchOutcome first =
            store_->AutoMatch(ann, Fresh(room, 100), 100, kWait, c.joiner_side);
        EXPECT_FALSE(first.matched);
        EXPECT_EQ(first.session.id, room);
        EXPECT_EQ(first.session.creator, ann);
        EXPECT_EQ(first.session.kind, SessionRecord::Kind::Auto);
        EXPECT_EQ(first.session.state, SessionRecord::State::Waiting);
        EXPECT_EQ(first.session.board, "board of " + room);

        // The same player asks again one second later with a different proposal. The proposal is
        // thrown away and the existing room is returned, so asking repeatedly neither opens
        // several rooms nor pairs the player with itself.
        const MatchOutcome again =
            store_->AutoMatch(ann, Fresh("auto-again", 101), 101, kWait, c.joiner_side);
        EXPECT_FALSE(again.matched) << "a player is never paired with itself";
        EXPECT_EQ(again.session.id, room) << "a waiting player gets its own room back";
        EXPECT_FALSE(store_->FindSession("auto-again"));

        // The joiner's own proposal is dropped as well, because the pairing uses the room that
        // waits. That is why the id auto-bob is free again in the second round.
        const MatchOutcome paired =
            store_->AutoMatch(bob, Fresh("auto-bob", 150), 150, kWait, c.joiner_side);
        EXPECT_TRUE(paired.matched);
        EXPECT_EQ(paired.session.id, room);
        EXPECT_EQ(paired.session.state, SessionRecord::State::Live);
        EXPECT_EQ(paired.session.goat_user, c.joiner_is_goat ? bob : ann);
        EXPECT_EQ(paired.session.tiger_user, c.joiner_is_goat ? ann : bob);
        // Pairing sets the time of the last move to the moment of the match, 150, and not to the
        // 100 at which the room was opened; time spent waiting does not count as time in play.
        EXPECT_EQ(paired.session.last_move_at, 150);
        EXPECT_FALSE(store_->FindSession("auto-bob"));
        const auto stored = store_->FindSession(room);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->state, SessionRecord::State::Live);
        EXPECT_EQ(stored->goat_user, paired.session.goat_user);

        // The match is no waiting room any more: the next player waits.
        EXPECT_FALSE(
            store_->AutoMatch(NewUser("cy"), Fresh("auto-cy-" + ann, 160), 160, kWait, 1).matched);
        // Closes the third player's room before the next round. If it stayed open, the next ann
        // would be paired with it instead of waiting. The creator is read from the session because
        // the id made for cy was not kept.
        ASSERT_TRUE(
            store_->EndWaiting(store_->FindSession("auto-cy-" + ann)->creator, "auto-cy-" + ann));
    }
    // No room is waiting at this point, so the sides would not be needed yet. The value 3 must
    // still be refused, which means the argument is checked on every path and not just when a pair
    // is made.
    EXPECT_THROW(store_->AutoMatch(NewUser("dee"), Fresh("auto-dee", 1), 1, kWait, 3),
                 std::invalid_argument);
}

TEST_P(StoreContract, WishesForOtherSidesArePairedFirstAndEqualWishesFavourTheWaiting) {
    // Players arrive in order with their wishes (0 none, 1 goats, 2 tigers); each pairing names
    // who played goats and tigers. The coin (joiner_side) is 1 throughout.
    struct Arrival {
        const char* name;
        int wish;
    };
    struct Case {
        const char* what;
        std::vector<Arrival> arrivals;
        // name of goats, name of tigers, per match made, in the order made
        std::vector<std::pair<std::string, std::string>> matches;
    };
    // The coin is 1 and would give the goats to the later arrival, b. Compare two goats wishes,
    // where a keeps the goats because it waited, and a wish for tigers against none, where b gets
    // tigers: in both the wish overrides the coin. With no wishes at all the coin decides, so b
    // has goats.
    const Case cases[] = {
        {"goats meet tigers", {{"a", 1}, {"b", 2}}, {{"a", "b"}}},
        {"tigers meet goats", {{"a", 2}, {"b", 1}}, {{"b", "a"}}},
        {"equal wishes: the waiting player's is granted", {{"a", 2}, {"b", 2}}, {{"b", "a"}}},
        {"equal goats wishes", {{"a", 1}, {"b", 1}}, {{"a", "b"}}},
        {"a wish against none is granted", {{"a", 0}, {"b", 2}}, {{"a", "b"}}},
        {"a waiting wish against none is granted", {{"a", 2}, {"b", 0}}, {{"b", "a"}}},
        {"no wishes: the coin", {{"a", 0}, {"b", 0}}, {{"b", "a"}}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++round;
        // The store answers with ids, so names maps each id back to the letter used in the case
        // table.
        std::map<std::string, std::string> ids, names;
        std::vector<std::pair<std::string, std::string>> made;
        std::vector<std::string> waiting;
        // Rounds lie 1000 apart, which is more than kWait, while the two arrivals within a round
        // are one second apart and so well inside it.
        int64_t at = 1000 * round;
        for (const Arrival& a : c.arrivals) {
            const std::string id = NewUser(a.name);
            ids[a.name] = id;
            names[id] = a.name;
            SessionRecord fresh = Fresh("w" + std::to_string(round) + a.name, at);
            fresh.wish = a.wish;
            const MatchOutcome m = store_->AutoMatch(id, fresh, at, kWait, 1);
            ++at;
            if (!m.matched) {
                // The wish must be in the answer and in the stored row, since the player who joins
                // later may be served from that row alone.
                EXPECT_EQ(m.session.wish, a.wish);
                EXPECT_EQ(store_->FindSession(m.session.id)->wish, a.wish);
                waiting.push_back(m.session.id);
                continue;
            }
            made.emplace_back(names[m.session.goat_user], names[m.session.tiger_user]);
        }
        EXPECT_EQ(made, c.matches);
        // Whoever is still waiting leaves, so the next case starts with an empty room list.
        for (const std::string& room : waiting) {
            const auto s = store_->FindSession(room);
            // A room noted as waiting may have been joined since. EndWaiting answers false for a
            // match that has started, so the state is checked before the call is expected to
            // succeed.
            if (s && s->state == SessionRecord::State::Waiting) {
                EXPECT_TRUE(store_->EndWaiting(s->creator, room));
            }
        }
    }

    // Several rooms waiting at once (only between instances; built by hand here): the other
    // side's wish is taken before an older equal wish or none.
    const auto room = [&](const std::string& id, const std::string& creator, int64_t created,
                          int wish) {
        // Writes the rows directly because AutoMatch on one store would pair the second arrival
        // instead of opening a second room. The zeros for kind and state have to match an
        // automatic room that is waiting, or AutoMatch would not find these rows.
        db_->Exec(
            "INSERT INTO sessions (id, kind, state, pin, creator, goat_user, tiger_user, "
            "board, turn, created_at, last_move_at, winner, reason, goat_reported, "
            "tiger_reported, wish) VALUES ('" +
            id + "', 0, 0, 0, '" + creator + "', '', '', 'b', 1, " + std::to_string(created) +
            ", " + std::to_string(created) + ", 0, -1, 0, 0, " + std::to_string(wish) + ")");
    };
    const std::string g1 = NewUser("g1"), t1 = NewUser("t1"), n1 = NewUser("n1"),
                      g2 = NewUser("g2");
    // The last argument is the wish and the one before it the time of opening, so room-g1 is the
    // oldest and room-g2 the youngest. The wishes are goats, tigers, none, goats.
    room("room-g1", g1, 20000, 1);
    room("room-t1", t1, 20001, 2);
    room("room-n1", n1, 20002, 0);
    room("room-g2", g2, 20003, 1);
    struct Pairing {
        const char* what;
        int wish;
        const char* room;
        bool arrivalGoats;
    };
    // The rows use up the rooms in turn. A goats wish takes t1, the one tigers room. The next
    // finds no tigers, takes the oldest, g1, and must play tigers because the room's wish is
    // granted. A tigers wish then prefers g2 to the older n1. That leaves n1, where nobody has a
    // wish and the coin gives the arrival goats.
    const Pairing pairings[] = {
        {"goats: the tigers' room, not the older goats' one", 1, "room-t1", true},
        {"goats again: no tigers wait, so the oldest room, its wish granted", 1, "room-g1", false},
        {"tigers: the younger goats' room before the older one without a wish", 2, "room-g2",
         false},
        {"no wish: the oldest room left, the coin", 0, "room-n1", true},
    };
    for (const Pairing& p : pairings) {
        SessionRecord fresh = Fresh(std::string("late-") + p.room, 30000);
        fresh.wish = p.wish;
        const std::string id = NewUser("late");
        // The rooms were opened around 20000 and are asked for at 30000, so kWait would have
        // closed them. The long wait keeps age out of this part, where only the choice of room
        // matters.
        const MatchOutcome m = store_->AutoMatch(id, fresh, 30000, 1'000'000, 1);
        ASSERT_TRUE(m.matched) << p.what;
        EXPECT_EQ(m.session.id, p.room) << p.what;
        EXPECT_EQ(m.session.goat_user == id, p.arrivalGoats) << p.what;
    }

    // Asking again while waiting keeps the room and takes the wish asked with now.
    SessionRecord first = Fresh("again-1", 40000);
    first.wish = 1;
    const std::string asker = NewUser("asker");
    ASSERT_FALSE(store_->AutoMatch(asker, first, 40000, kWait, 1).matched);
    // A second request with another wish. Its id and board are dropped in favour of again-1, but
    // its wish replaces the stored one, in the returned record as well as in the database.
    SessionRecord second = Fresh("again-2", 40001);
    second.wish = 2;
    const MatchOutcome again = store_->AutoMatch(asker, second, 40001, kWait, 1);
    EXPECT_EQ(again.session.id, "again-1");
    EXPECT_EQ(again.session.wish, 2);
    EXPECT_EQ(store_->FindSession("again-1")->wish, 2);
    EXPECT_TRUE(store_->EndWaiting(asker, "again-1"));

    SessionRecord bad = Fresh("bad-wish", 1);
    bad.wish = 3;
    // Wishes run from 0 to 2; anything else is refused as a caller's mistake and does not end up
    // in a room that nobody could be matched with by wish.
    EXPECT_THROW(store_->AutoMatch(NewUser("eve"), bad, 1, kWait, 1), std::invalid_argument);
}

// UpdateRematch hands its callback the finished match, the offer kept with it, a list for events
// and a slot for a new match. Returning true commits everything together; returning false or
// throwing leaves nothing. The test takes one offer through made, refused, failed and accepted,
// each stage reading what the one before left.
TEST_P(StoreContract, ARematchOfferIsKeptWithItsMatchAndItsEventsAndStartsANewOne) {
    const std::string ann = NewUser("ann");
    const std::string bob = NewUser("bob");
    const std::string cy = NewUser("cy");
    ASSERT_FALSE(store_->AutoMatch(ann, Fresh("old", 10), 10, kWait, 1).matched);
    ASSERT_TRUE(store_->AutoMatch(bob, Fresh("old-bob", 20), 20, kWait, 1).matched);
    ASSERT_TRUE(store_->UpdateSession("old", [](SessionRecord& s, std::vector<ResultRecord>&) {
        s.state = SessionRecord::State::Over;
        return true;
    }));
    const auto event = [](const std::string& to, const std::string& kind) {
        // Session id and number are left blank because the store fills them in: the stored copy
        // checked below carries "old" and 1. The other fields are the receiver, the kind, the
        // text, the status and the time.
        return EventRecord{"", to, 0, kind, "", 6, 30};
    };
    std::vector<EventRecord> stored;
    // The callback would accept, so the false can only come from the missing session.
    EXPECT_FALSE(store_->UpdateRematch(
        "nope", [](auto&, auto&, auto&, auto&) { return true; }, stored));

    // Offered: the offer and the event are kept together.
    ASSERT_TRUE(store_->UpdateRematch(
        "old",
        [&](const SessionRecord& s, RematchRecord& offer, std::vector<EventRecord>& events,
            std::optional<SessionRecord>&) {
            EXPECT_EQ(s.id, "old");
            EXPECT_TRUE(offer.from_user.empty()) << "none made yet";
            // The offer is changed in place and written back when the callback returns true; it is
            // not returned or passed on separately.
            offer.from_user = bob;
            offer.at = 30;
            events.push_back(event(ann, "rematch_offer"));
            return true;
        },
        stored));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].seq, 1);
    EXPECT_EQ(stored[0].session_id, "old");

    // Refused changes and events for a stranger leave everything as it was.
    EXPECT_FALSE(store_->UpdateRematch(
        "old",
        [&](const SessionRecord&, RematchRecord& offer, std::vector<EventRecord>& events,
            std::optional<SessionRecord>& start) {
            offer.answered = true;
            events.push_back(event(ann, "rematch_answer"));
            start = Fresh("never", 31);
            return false;
        },
        stored));
    // The same vector still held the offer event from the call before, so this also checks that a
    // refused call clears the caller's list instead of leaving old events to be sent again.
    EXPECT_TRUE(stored.empty());
    EXPECT_THROW(store_->UpdateRematch(
                     "old",
                     [&](const SessionRecord&, RematchRecord&, std::vector<EventRecord>& events,
                         std::optional<SessionRecord>& start) {
                         // The player cy takes no part in the match, so an event for that id is
                         // refused with an exception although the callback returns true. The new
                         // match in the same change must vanish with it, which the lookup of
                         // "never" confirms.
                         events.push_back(event(cy, "rematch_answer"));
                         start = Fresh("never", 31);
                         return true;
                     },
                     stored),
                 std::invalid_argument);
    EXPECT_FALSE(store_->FindSession("never"));

    // Accepted: the offer sees what was kept and the new match is there with it.
    ASSERT_TRUE(store_->UpdateRematch(
        "old",
        [&](const SessionRecord&, RematchRecord& offer, std::vector<EventRecord>& events,
            std::optional<SessionRecord>& start) {
            // The offer is as the first callback left it. The answered flag set by the refused
            // callback has not survived, which shows that the rollback covers the offer as well as
            // the events.
            EXPECT_EQ(offer.from_user, bob);
            EXPECT_EQ(offer.at, 30);
            EXPECT_FALSE(offer.answered);
            offer.answered = true;
            // The new id is written in two places: here, so that the old match leads to the new
            // one, and in the record put into start, which creates the match. The two have to name
            // the same session.
            offer.new_session = "new";
            SessionRecord match = Fresh("new", 40);
            match.state = SessionRecord::State::Live;
            match.goat_user = bob;
            match.tiger_user = ann;
            start = match;
            events.push_back(event(bob, "rematch_answer"));
            events.push_back(event(ann, "rematch_answer"));
            return true;
        },
        stored));
    ASSERT_EQ(stored.size(), 2u);
    // Numbers run per player within a match. This is bob's first event, so 1; ann already had the
    // offer as 1, so hers is 2. The event refused earlier for ann used up no number.
    EXPECT_EQ(stored[0].seq, 1) << "bob's first event of the match";
    EXPECT_EQ(stored[1].seq, 2) << "ann's second";
    const auto started = store_->FindSession("new");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->goat_user, bob);
    // The finished match is not listed, so just the new one is left for ann.
    EXPECT_EQ(store_->LiveSessionsOf(ann), std::vector<std::string>{"new"});
    // Reads the offer back through the same call, since the callback is where the test gets to see
    // it. It adds no event and starts no match.
    ASSERT_TRUE(store_->UpdateRematch(
        "old",
        [&](const SessionRecord&, RematchRecord& offer, std::vector<EventRecord>&,
            std::optional<SessionRecord>&) {
            EXPECT_TRUE(offer.answered);
            EXPECT_EQ(offer.new_session, "new");
            return true;
        },
        stored));
}

// Checks that the choice among waiting rooms goes by their time of opening. A player's own room
// comes before that rule: the owner gets it back even when others could be joined.
TEST_P(StoreContract, AutoMatchTakesTheOldestOtherRoom) {
    const std::string old_self = NewUser("self");
    const std::string a = NewUser("a");
    const std::string b = NewUser("b");
    // Several rooms waiting at once only arise between instances; built by hand here, inserted
    // out of age order so that insertion order cannot pass for age.
    const auto room = [&](const std::string& id, const std::string& creator, int64_t at) {
        // The wish column is not named here, so these rooms carry its default and the age alone
        // decides between them.
        db_->Exec(
            "INSERT INTO sessions (id, kind, state, pin, creator, goat_user, tiger_user, "
            "board, turn, created_at, last_move_at, winner, reason, goat_reported, "
            "tiger_reported) VALUES ('" +
            id + "', 0, 0, 0, '" + creator + "', '', '', 'b', 1, " + std::to_string(at) + ", " +
            std::to_string(at) + ", 0, -1, 0, 0)");
    };
    room("room-b", b, 300);
    room("room-a", a, 200);
    room("room-self", old_self, 100);

    // Two other rooms are waiting, yet the asker is not paired with either. An own room that is
    // still open settles the request before any opponent is looked for.
    const MatchOutcome own = store_->AutoMatch(old_self, Fresh("x", 400), 400, kWait, 1);
    EXPECT_FALSE(own.matched);
    EXPECT_EQ(own.session.id, "room-self");

    // Each new player takes the oldest room left, and a paired room stops waiting, so the next
    // pass moves on to the next age: 100, 200, 300. At 500 the oldest is 400 old and still within
    // kWait.
    const std::vector<std::string> expected = {"room-self", "room-a", "room-b"};
    for (const std::string& id : expected) {
        const MatchOutcome m =
            store_->AutoMatch(NewUser("late"), Fresh("late-" + id, 500), 500, kWait, 1);
        EXPECT_TRUE(m.matched);
        EXPECT_EQ(m.session.id, id);
    }
}

// The room's time is exclusive at its end: with a limit of 120 a room aged 119 can be joined and
// one aged 120 cannot. Nothing runs in the background here; the next AutoMatch call is what closes
// the rooms that are too old.
TEST_P(StoreContract, AutoRoomsPastTheirTimeAreClosedAndNeverPaired) {
    constexpr int64_t ttl = 120;
    struct Case {
        const char* name;
        int64_t age;  // of the waiting room when the next player arrives
        bool paired;
    };
    const Case cases[] = {
        {"just opened", 0, true},
        {"a second short", ttl - 1, true},
        {"exactly its time", ttl, false},
        {"long abandoned", 100 * ttl, false},
    };
    int64_t at = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Moves 120000 ahead for each case. The longest age tried is 12000, so the times of one
        // case cannot reach into those of the next.
        at += 1000 * ttl;
        const std::string ann = NewUser("ann");
        const std::string bob = NewUser("bob");
        const std::string room = std::string("ann-") + c.name;
        ASSERT_FALSE(store_->AutoMatch(ann, Fresh(room, at), at, ttl, 1).matched);

        const int64_t now = at + c.age;
        const std::string bob_room = std::string("bob-") + c.name;
        const MatchOutcome m = store_->AutoMatch(bob, Fresh(bob_room, now), now, ttl, 1);
        EXPECT_EQ(m.matched, c.paired);
        if (c.paired) {
            EXPECT_EQ(m.session.id, room);
            // A paired case leaves no room waiting, so nothing is left to check or to clear up.
            continue;
        }
        EXPECT_EQ(m.session.id, bob_room) << "the late player waits in a room of its own";
        EXPECT_FALSE(store_->FindSession(room)) << "the abandoned room is closed";
        // The player who left comes back and is paired with the one now waiting.
        const MatchOutcome back = store_->AutoMatch(ann, Fresh(room + "-back", now), now, ttl, 1);
        EXPECT_TRUE(back.matched);
        EXPECT_EQ(back.session.id, bob_room);
    }

    // Returning after its time, a player gets a new room rather than its closed one.
    const std::string cy = NewUser("cy");
    ASSERT_FALSE(store_->AutoMatch(cy, Fresh("cy-old", 10), 10, ttl, 1).matched);
    // The old room was opened at 10 and is asked for at 130, so its age is exactly 120 and the
    // rule that a player gets the own room back no longer applies.
    const MatchOutcome renewed = store_->AutoMatch(cy, Fresh("cy-new", 10 + ttl), 10 + ttl, ttl, 1);
    EXPECT_FALSE(renewed.matched);
    EXPECT_EQ(renewed.session.id, "cy-new");
    EXPECT_FALSE(store_->FindSession("cy-old"));
    ASSERT_TRUE(store_->EndWaiting(cy, "cy-new"));

    // Only waiting automatic rooms expire here: matches and private rooms stay.
    const std::string dee = NewUser("dee");
    const std::string eve = NewUser("eve");
    ASSERT_FALSE(store_->AutoMatch(dee, Fresh("old-match", 20), 20, ttl, 1).matched);
    ASSERT_TRUE(store_->AutoMatch(eve, Fresh("unused", 21), 21, ttl, 1).matched);
    // The private room gets a limit of its own, 100 times the automatic one. It is opened by a
    // player who also has a running match, which does not stand in the way.
    ASSERT_TRUE(store_->CreatePrivate(
        dee, Fresh("old-private", 20), [] { return 7777; }, 20, 100 * ttl));
    const int64_t late = 20 + 50 * ttl;
    // At 6020 every record from time 20 is far past the automatic limit of 120, and this call
    // triggers the closing. The private room has 12000 to live, so it must still be there for the
    // join below.
    EXPECT_FALSE(store_->AutoMatch(NewUser("fay"), Fresh("fay", late), late, ttl, 1).matched);
    EXPECT_EQ(store_->FindSession("old-match")->state, SessionRecord::State::Live);
    EXPECT_EQ(store_->JoinPrivate(eve, 7777, late, 100 * ttl, 1).status, JoinStatus::Joined);
}

// --- Private games

TEST_P(StoreContract, PrivateCodesAreFourDigitsAndUniqueAmongOpenRooms) {
    const std::string holder = NewUser("holder");
    const std::string owner = NewUser("owner");
    // Holds the code 1234 open through the whole test, as a different player from the one who
    // creates the rooms in the table; a new room of the same player would close it.
    ASSERT_TRUE(store_->CreatePrivate(
        holder, Fresh("first", 1000), [] { return 1234; }, 1000, 600));
    struct Case {
        const char* name;
        std::vector<int> pins;
        int expected;  // 0: no room
    };
    // Valid codes run from 1000 to 9999. The third row tries the nearest values on either side,
    // 999 and 10000, and some further off; they are skipped like a taken code and the next draw is
    // used. In the last row the script repeats 1234 without end, so the store has to give up.
    const Case cases[] = {
        {"free code", {4321}, 4321},
        {"taken code is drawn again", {1234, 1234, 5678}, 5678},
        {"codes that are not four digits are skipped", {0, -1, 42, 999, 10000, 2468}, 2468},
        {"every draw taken", {1234}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPins pins{c.pins};
        const std::string id = "private-" + std::to_string(++n);
        const auto room = store_->CreatePrivate(owner, Fresh(id, 1001), pins.Draw(), 1001, 600);
        if (c.expected == 0) {
            EXPECT_FALSE(room);
            EXPECT_FALSE(store_->FindSession(id));
            // The exact limit on draws is left to the store. More than one shows that it tried
            // again, and fewer than 10000 that it stops.
            EXPECT_GT(pins.draws, 1);
            EXPECT_LT(pins.draws, 10000) << "draws are bounded";
            continue;
        }
        ASSERT_TRUE(room);
        EXPECT_EQ(room->pin, c.expected);
        EXPECT_EQ(room->kind, SessionRecord::Kind::Private);
        EXPECT_EQ(room->state, SessionRecord::State::Waiting);
        EXPECT_EQ(room->creator, owner);
        EXPECT_EQ(store_->FindSession(id)->pin, c.expected);
    }
    // An exception from the draw function must reach the caller with its own type, not wrapped in
    // StoreError, and must leave no room behind.
    EXPECT_THROW(store_->CreatePrivate(
                     owner, Fresh("throws", 1),
                     []() -> int { throw std::runtime_error("no randomness"); }, 1001, 600),
                 std::runtime_error);
    EXPECT_FALSE(store_->FindSession("throws"));
}

// A new private game ends the player's open one, whatever its code; others' rooms and the
// player's started matches stay.
TEST_P(StoreContract, APlayerHoldsOneOpenPrivateRoom) {
    const std::string owner = NewUser("owner");
    const std::string other = NewUser("other");
    const std::string joiner = NewUser("joiner");
    ASSERT_TRUE(store_->CreatePrivate(
        owner, Fresh("played", 1000), [] { return 1111; }, 1000, 600));
    // Joining turns the room into a live match. From then on it no longer counts as the owner's
    // open room and must outlast the twenty rooms created below.
    ASSERT_EQ(store_->JoinPrivate(joiner, 1111, 1001, 600, 1).status, JoinStatus::Joined);
    ASSERT_TRUE(store_->CreatePrivate(
        other, Fresh("others", 1002), [] { return 2222; }, 1002, 600));
    // Raised before each proposal, so the rooms get 3001, 3002 and so on. None of these is taken,
    // and after the loop the variable holds the code of the last room, 3020, which the final join
    // uses.
    int pin = 3000;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(store_->CreatePrivate(
            owner, Fresh("room-" + std::to_string(i), 1003 + i), [&] { return ++pin; }, 1003 + i,
            600));
    }
    for (int i = 0; i < 19; ++i) {
        EXPECT_FALSE(store_->FindSession("room-" + std::to_string(i))) << i;
    }
    ASSERT_TRUE(store_->FindSession("room-19"));
    // The code 3001 belonged to room-0. At 1030 that room would be 27 seconds old, far from its
    // limit of 600, so the code is unknown because the later rooms closed it and not because it
    // ran out.
    EXPECT_EQ(store_->JoinPrivate(joiner, 3001, 1030, 600, 1).status, JoinStatus::UnknownCode);
    EXPECT_EQ(store_->FindSession("played")->state, SessionRecord::State::Live);
    EXPECT_EQ(store_->JoinPrivate(joiner, 2222, 1030, 600, 1).status, JoinStatus::Joined);
    EXPECT_EQ(store_->JoinPrivate(other, pin, 1031, 600, 2).status, JoinStatus::Joined);
}

// --- Second looks

TEST_P(StoreContract, DueLooksAreTakenOnceUntilTheirLeaseEnds) {
    using server::DueLook;
    // The values are the match, the player, whether it was won, the reason, the number of looks so
    // far and the time the look is due. Match and player together identify an entry.
    store_->AddDueLook({"s1", "7", true, 0, 1, 100});
    // Replaces the entry above, so three entries are counted below and not four. The due time
    // moves from 100 to 150, which is why nothing is due at 110.
    store_->AddDueLook({"s1", "7", true, 0, 2, 150});  // the same player's look, replaced
    store_->AddDueLook({"s1", "8", false, 4, 1, 120});
    store_->AddDueLook({"s2", "7", true, 0, 1, 500});
    EXPECT_EQ(store_->CountDueLooks(), 3);
    EXPECT_TRUE(store_->TakeDueLooks(110, 30, 10).empty()) << "nothing due yet";

    // Asks at 200 for at most 10 looks and holds them for 30. Those due at 120 and 150 are taken,
    // the one due at 500 is not. Until 230 they are hidden from other takers, so the call at 210
    // gets nothing.
    const auto due = store_->TakeDueLooks(200, 30, 10);
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].user_id, "8") << "earliest first";
    EXPECT_FALSE(due[0].won);
    EXPECT_EQ(due[0].reason, 4);
    EXPECT_EQ(due[1].looks, 2);
    EXPECT_TRUE(store_->TakeDueLooks(210, 30, 10).empty()) << "held for the taker";

    store_->DropDueLook(due[0]);
    // The player's look is scheduled anew while the old one is still held, with looks now 3.
    // Dropping due[1], which says looks 2, must therefore compare more than match and player, or
    // it would delete the newer entry. What remains is this one and the one of s2.
    store_->AddDueLook({"s1", "7", true, 0, 3, 260});  // looked at again later
    store_->DropDueLook(due[1]);                       // leaves the newer look
    EXPECT_EQ(store_->CountDueLooks(), 2);
    // A taker that stopped: its look is due again once the lease is over.
    const auto again = store_->TakeDueLooks(600, 30, 1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].looks, 3);
}

// --- Event counters

TEST_P(StoreContract, CountersCountWithinTheirWindowAndStartAgainAfter) {
    // One call and the counter expected from it. The rows run in order on the same database, so
    // each expectation depends on the rows before it.
    struct Step {
        const char* what;
        enum { Count, Read, Reset } op;
        const char* key;
        int64_t now;
        int64_t count, first_at, last_at;
    };
    constexpr int64_t kWindow = 60;
    // The window hangs on the first event: with a width of 60 and a start at 1000 it covers 1000
    // to 1059. The event at 1059 is still counted as the third and does not extend it. At 1060
    // reading gives zeros, and counting starts again at 1 with a new first time.
    const Step steps[] = {
        {"nothing yet", Step::Read, "a", 1000, 0, 0, 0},
        {"first event", Step::Count, "a", 1000, 1, 1000, 1000},
        {"second", Step::Count, "a", 1010, 2, 1000, 1010},
        {"reading changes nothing", Step::Read, "a", 1020, 2, 1000, 1010},
        {"keys are apart", Step::Count, "b", 1020, 1, 1020, 1020},
        {"last second of the window", Step::Count, "a", 1059, 3, 1000, 1059},
        {"the window is over for reading", Step::Read, "a", 1060, 0, 0, 0},
        {"and a new one begins", Step::Count, "a", 1060, 1, 1060, 1060},
        {"reset", Step::Reset, "a", 1061, 0, 0, 0},
        {"gone", Step::Read, "a", 1061, 0, 0, 0},
        {"the other stays", Step::Read, "b", 1061, 1, 1020, 1020},
        {"texts are kept verbatim", Step::Count, "a'; DROP TABLE event_counts; --", 1062, 1, 1062,
         1062},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        server::EventCount got;
        switch (s.op) {
            case Step::Count:
                got = store_->CountEvent(s.key, s.now, kWindow);
                break;
            case Step::Read:
                got = store_->ReadCounter(s.key, s.now, kWindow);
                break;
            case Step::Reset:
                store_->ResetCounter(s.key);
                // Goes on to the next step of the loop, not merely out of the switch: a reset
                // returns no counter to compare. Its effect is checked by the row after it.
                continue;
        }
        EXPECT_EQ(got.count, s.count);
        EXPECT_EQ(got.first_at, s.first_at);
        EXPECT_EQ(got.last_at, s.last_at);
    }
}

// Each count handed out must be unique, since a caller that compares it with a limit would
// otherwise let two events pass as the same one.
TEST_P(StoreContract, CountersCountedTogetherLoseNoEvent) {
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread appends to its own inner list, so no lock is
    // needed and no list is moved while in use.
    std::vector<std::vector<int64_t>> seen(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread opens a store of its own, so the counting has to be made atomic by the
            // database; a lock inside one store object would not be enough. The time stays at 5000
            // throughout, so no new window can begin.
            auto store = OpenStore(db_->url());
            for (int i = 0; i < kEach; ++i)
                seen[t].push_back(store->CountEvent("shared", 5000, 3600).count);
        });
    }
    for (auto& th : threads)
        th.join();
    // Four threads with 25 events each must see 100 different counts. Two threads reading the same
    // old value would both report the same new one, and the set would come out smaller.
    std::set<int64_t> all;
    for (const auto& counts : seen)
        all.insert(counts.begin(), counts.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach)) << "every count given once";
    EXPECT_EQ(store_->ReadCounter("shared", 5000, 3600).count, kThreads * kEach);
}

// The holder's room is opened at 1000 with a limit of 600. At 1599 it is 599 old and keeps its
// code, so 1234 is passed over and 2222 taken. At 1600 it is exactly 600 old, the code is free
// again and the old room is gone.
TEST_P(StoreContract, ExpiredPrivateRoomsFreeTheirCode) {
    const std::string holder = NewUser("holder");
    const std::string owner = NewUser("owner");
    ASSERT_TRUE(store_->CreatePrivate(
        holder, Fresh("old", 1000), [] { return 1234; }, 1000, 600));
    ScriptedPins still_open{{1234, 2222}};
    const auto second =
        store_->CreatePrivate(owner, Fresh("second", 1599), still_open.Draw(), 1599, 600);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pin, 2222) << "a room is open for ttl seconds";

    const auto reused = store_->CreatePrivate(
        owner, Fresh("reused", 1600), [] { return 1234; }, 1600, 600);
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->pin, 1234);
    EXPECT_FALSE(store_->FindSession("old")) << "an expired room is closed";
}

// Builds rooms of different ages and states, then asks for all of them at time 1100 with a limit
// of 600. NotJoinable means that the code is known but not open to this player; UnknownCode also
// covers rooms that have run out.
TEST_P(StoreContract, JoinPrivateStatuses) {
    const std::string owner = NewUser("owner");
    const std::string friend_id = NewUser("friend");
    const std::string third = NewUser("third");
    const std::string keeper = NewUser("keeper");
    const int64_t ttl = 600;
    // Each player holds one open room, so the rooms that stay open are the last of each.
    const auto create = [&](const std::string& creator, const std::string& id, int pin,
                            int64_t at) {
        // The draw function proposes the same code each time, so a code that is still taken makes
        // the creation fail here instead of quietly giving the room another one.
        ASSERT_TRUE(store_->CreatePrivate(
            creator, Fresh(id, at), [pin] { return pin; }, at, ttl));
    };
    create(keeper, "expired", 1111, 100);
    create(owner, "started-long-ago", 2222, 200);
    // Joined at once, since the owner's next room would close this one if it were still waiting.
    // As a started match it stays beside the rooms created later.
    ASSERT_EQ(store_->JoinPrivate(friend_id, 2222, 210, ttl, 1).status, JoinStatus::Joined);
    create(owner, "started", 4444, 1000);
    ASSERT_EQ(store_->JoinPrivate(friend_id, 4444, 1001, ttl, 1).status, JoinStatus::Joined);
    create(owner, "open", 3333, 1000);

    struct Case {
        const char* name;
        std::string user;
        int pin;
        JoinStatus status;
    };
    // Both 2222 and 4444 have started. The first was opened at 200 and is 900 old, so its code is
    // no longer known; the second was opened at 1000, is 100 old and is still recognised, though
    // not joinable. The row that joins 3333 must come before the last one, which finds that room
    // full.
    const Case cases[] = {
        {"unknown code", friend_id, 9876, JoinStatus::UnknownCode},
        {"expired room", friend_id, 1111, JoinStatus::UnknownCode},
        {"room started and past its time", third, 2222, JoinStatus::UnknownCode},
        {"own room", owner, 3333, JoinStatus::NotJoinable},
        {"started room", third, 4444, JoinStatus::NotJoinable},
        {"open room", friend_id, 3333, JoinStatus::Joined},
        {"the same room again", third, 3333, JoinStatus::NotJoinable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store_->JoinPrivate(c.user, c.pin, 1100, ttl, 2).status, c.status);
    }
    const auto joined = store_->FindSession("open");
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->state, SessionRecord::State::Live);
    EXPECT_EQ(joined->goat_user, owner) << "the joiner took side 2";
    EXPECT_EQ(joined->tiger_user, friend_id);
    EXPECT_EQ(joined->last_move_at, 1100);
    // The side must be 1 or 2. The value 0 throws even though this room could not be joined any
    // more, so the argument is not covered up by the state of the room.
    EXPECT_THROW(store_->JoinPrivate(third, 3333, 1100, ttl, 0), std::invalid_argument);
}

// Closing needs a room that is waiting and the player who opened it. Everything else gives false
// without a change, which the checks after the loop confirm through the lookups, a new pairing and
// a join.
TEST_P(StoreContract, EndWaitingClosesOnlyTheOwnersWaitingRoom) {
    const std::string ann = NewUser("ann");
    const std::string bob = NewUser("bob");
    ASSERT_FALSE(store_->AutoMatch(ann, Fresh("ann-room", 10), 10, kWait, 1).matched);
    ASSERT_TRUE(store_->CreatePrivate(
        bob, Fresh("bob-live", 10), [] { return 6666; }, 10, 600));
    // Joining a private game does not close ann's automatic room: the case table below still finds
    // it open and closes it as her own.
    ASSERT_EQ(store_->JoinPrivate(ann, 6666, 11, 600, 1).status, JoinStatus::Joined);
    ASSERT_TRUE(store_->CreatePrivate(
        bob, Fresh("bob-room", 11), [] { return 5555; }, 11, 600));

    struct Case {
        const char* name;
        std::string user;
        const char* session;
        bool closed;
    };
    // The first and fourth rows name the same room, so a refusal for the wrong player must not
    // have closed it. The last row names it once more: a second close answers false, so the result
    // tells whether this very call closed it.
    const Case cases[] = {
        {"someone else's room", bob, "ann-room", false},
        {"unknown room", ann, "no-such-room", false},
        {"started match", bob, "bob-live", false},
        {"own automatic room", ann, "ann-room", true},
        {"own private room", bob, "bob-room", true},
        {"closed already", ann, "ann-room", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store_->EndWaiting(c.user, c.session), c.closed);
    }
    EXPECT_FALSE(store_->FindSession("ann-room"));
    EXPECT_EQ(store_->FindSession("bob-live")->state, SessionRecord::State::Live);
    EXPECT_FALSE(store_->AutoMatch(bob, Fresh("bob-auto", 20), 20, kWait, 1).matched)
        << "a closed room is never paired";
    EXPECT_EQ(store_->JoinPrivate(ann, 5555, 20, 600, 1).status, JoinStatus::UnknownCode);
}

// SetPresence returns whether the player's state changed, and a going counts only when it comes
// from the connection noted last. That matters because the notice of a lost connection may arrive
// after the player is back on a new one; taken at face value it would mark a present player as
// gone.
TEST_P(StoreContract, PresenceChangesOnlyWithTheLatestConnectionsGoingAndComing) {
    const std::string ann = NewUser("ann");
    struct Step {
        const char* name;
        const char* link;
        bool online;
        bool changed;
    };
    // One player's history in order. After a2 has come, the late going of a1 changes nothing, and
    // a second coming of a2 is no change either. A later going of a2 itself does count, because a2
    // is still the latest.
    const Step steps[] = {
        {"first connection: counted as there already", "a1", true, false},
        {"it drops", "a1", false, true},
        {"its will again", "a1", false, false},
        {"back on a new connection", "a2", true, true},
        {"the old connection's will, late", "a1", false, false},
        {"a second note of the same connection", "a2", true, false},
        {"the new connection drops", "a2", false, true},
        {"a third connection", "a3", true, true},
    };
    int64_t at = 100;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(store_->SetPresence(ann, step.link, step.online, at++), step.changed);
    }
    const std::string bob = NewUser("bob");
    // Compare the first row above: a player with no record is taken to be present, so a first
    // coming is no change while a first going is one.
    EXPECT_TRUE(store_->SetPresence(bob, "b1", false, 200))
        << "a player never noted counts as there until the going";
    EXPECT_TRUE(store_->SetPresence(bob, "b2", true, 201));
}

// A room whose creator is away is passed over but not closed. It keeps its age, so on the
// creator's return it is the oldest again and comes before rooms opened in the meantime.
TEST_P(StoreContract, AWaitingPlayerWhoseConnectionWentIsNeverPaired) {
    const std::string ann = NewUser("ann");
    const std::string bob = NewUser("bob");
    const std::string cy = NewUser("cy");
    ASSERT_FALSE(store_->AutoMatch(ann, Fresh("ann-room", 10), 10, kWait, 1).matched);
    ASSERT_TRUE(store_->SetPresence(ann, "a1", false, 11));
    const MatchOutcome bobs = store_->AutoMatch(bob, Fresh("bob-room", 12), 12, kWait, 1);
    EXPECT_FALSE(bobs.matched) << "ann's room is no opponent while her connection is gone";
    EXPECT_EQ(bobs.session.id, "bob-room");

    // Back on a new connection, her room is paired again, before bob's younger one.
    ASSERT_TRUE(store_->SetPresence(ann, "a2", true, 13));
    // Two rooms are waiting, ann's from 10 and bob's from 12. Had ann's absence cost her the place
    // in the queue, cy would have got bob's room.
    const MatchOutcome cys = store_->AutoMatch(cy, Fresh("cy-room", 14), 14, kWait, 1);
    ASSERT_TRUE(cys.matched);
    EXPECT_EQ(cys.session.id, "ann-room");
    EXPECT_EQ(store_->LiveSessionsOf(ann), std::vector<std::string>{"ann-room"});
    EXPECT_EQ(store_->LiveSessionsOf(cy), std::vector<std::string>{"ann-room"});
    EXPECT_TRUE(store_->LiveSessionsOf(bob).empty()) << "a waiting room is no live match";

    // A private room likewise, with its own answer.
    const std::string dee = NewUser("dee");
    ASSERT_TRUE(store_->CreatePrivate(
        dee, Fresh("dee-room", 20), [] { return 4321; }, 20, 600));
    ASSERT_TRUE(store_->SetPresence(dee, "d1", false, 21));
    // The code is right and the room open, so the answer differs from an unknown code. It leaves
    // the room as it is: the same code works two calls later, once dee is back.
    EXPECT_EQ(store_->JoinPrivate(bob, 4321, 22, 600, 1).status, JoinStatus::CreatorAway);
    ASSERT_TRUE(store_->SetPresence(dee, "d2", true, 23));
    EXPECT_EQ(store_->JoinPrivate(bob, 4321, 24, 600, 1).status, JoinStatus::Joined);
    // The automatic room bob opened earlier is still waiting and is not listed, since only matches
    // that have begun count as live.
    EXPECT_EQ(store_->LiveSessionsOf(bob), std::vector<std::string>{"dee-room"});

    EXPECT_TRUE(store_->DeleteUser(dee));
    // With the record gone, dee counts as never noted, and a first going is a change. Had the old
    // record stayed, with d2 as the latest connection, the going of d3 would have been ignored and
    // the answer would be false.
    EXPECT_TRUE(store_->SetPresence(dee, "d3", false, 30)) << "no presence outlives its account";
}

// --- Session updates

TEST_P(StoreContract, UpdateSessionWritesRecordResultsAndScoresTogether) {
    const std::string ann = NewUser("ann");
    const std::string bob = NewUser("bob");
    ASSERT_FALSE(store_->AutoMatch(ann, Fresh("match", 100), 100, kWait, 1).matched);
    ASSERT_TRUE(store_->AutoMatch(bob, Fresh("unused", 110), 110, kWait, 1).matched);

    // A move: only the play fields change.
    ASSERT_TRUE(store_->UpdateSession("match", [](SessionRecord& s, std::vector<ResultRecord>&) {
        s.board = "after one move";
        s.turn = 2;
        s.last_move_at = 120;
        return true;
    }));
    // The end: the room fields change too, and both players are credited.
    SessionRecord seen;
    ASSERT_TRUE(store_->UpdateSession("match", [&](SessionRecord& s, std::vector<ResultRecord>& c) {
        // Copies the record as the store hands it over, before this change touches it, so the
        // checks below can show that the first change had been written by then.
        seen = s;
        s.state = SessionRecord::State::Over;
        s.winner = 2;
        s.reason = 3;
        s.goat_reported = true;
        // Each entry is a player, the points and the time. It feeds two places, the total in the
        // user's record and the leaderboard, and both are checked further down.
        c.push_back({ann, 10, 130});
        c.push_back({bob, 3, 130});
        return true;
    }));
    EXPECT_EQ(seen.board, "after one move") << "the change sees the committed record";
    EXPECT_EQ(seen.turn, 2);

    const auto s = store_->FindSession("match");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->state, SessionRecord::State::Over);
    EXPECT_EQ(s->board, "after one move");
    EXPECT_EQ(s->turn, 2);
    // Still the time of the move. The second change did not touch it, and the store does not set
    // it on its own when a match ends.
    EXPECT_EQ(s->last_move_at, 120);
    EXPECT_EQ(s->winner, 2);
    EXPECT_EQ(s->reason, 3);
    EXPECT_TRUE(s->goat_reported);
    EXPECT_FALSE(s->tiger_reported);
    // The joiner took side 1, so bob has the goats and ann, who waited, the tigers; neither change
    // alters that.
    EXPECT_EQ(s->goat_user, bob);
    EXPECT_EQ(s->tiger_user, ann);
    EXPECT_EQ(store_->FindUserById(ann)->score, 10);
    EXPECT_EQ(store_->FindUserById(bob)->score, 3);
    EXPECT_EQ(store_->RankOf(ann, 130), std::make_pair(int64_t{1}, int64_t{10}));
    EXPECT_EQ(store_->RankOf(bob, 130), std::make_pair(int64_t{2}, int64_t{3}));
}

TEST_P(StoreContract, UpdateSessionLeavesNothingWhenTheChangeDeclinesOrThrows) {
    // A type of its own lets EXPECT_THROW show that the callback's exception comes through
    // unchanged and is not turned into a StoreError.
    struct Declined : std::runtime_error {
        Declined() : std::runtime_error("declined") {}
    };
    const std::string ann = NewUser("ann");
    ASSERT_FALSE(store_->AutoMatch(ann, Fresh("room", 100), 100, kWait, 1).matched);
    // Touches the play fields, the state and the credit list, so that the checks cover all that a
    // change can write. An update that kept even one of them would show.
    const auto meddle = [&](SessionRecord& s, std::vector<ResultRecord>& c) {
        s.board = "meddled";
        s.state = SessionRecord::State::Over;
        c.push_back({ann, 50, 200});
    };
    struct Case {
        const char* name;
        bool throws;
    };
    for (const Case c : {Case{"returns false", false}, Case{"throws", true}}) {
        SCOPED_TRACE(c.name);
        // Does its edits before it declines or throws. Refusing first would prove little, as there
        // would be nothing to undo.
        const auto change = [&](SessionRecord& s, std::vector<ResultRecord>& credit) {
            meddle(s, credit);
            if (c.throws) throw Declined();
            return false;
        };
        if (c.throws) {
            EXPECT_THROW(store_->UpdateSession("room", change), Declined);
        } else {
            EXPECT_FALSE(store_->UpdateSession("room", change));
        }
        const auto s = store_->FindSession("room");
        EXPECT_EQ(s->board, "board of room");
        EXPECT_EQ(s->state, SessionRecord::State::Waiting);
        EXPECT_EQ(store_->FindUserById(ann)->score, 0);
        EXPECT_EQ(store_->RankOf(ann, 1).second, 0);
    }
    bool called = false;
    // The callback would accept, so both the false and the untouched flag show that it is not run
    // when there is no record to give it.
    EXPECT_FALSE(store_->UpdateSession("no-such-session", [&](auto&, auto&) {
        called = true;
        return true;
    }));
    EXPECT_FALSE(called);
}

// Events are numbered from 1 for each player within a match, and they are written in the same step
// as the change that causes them. The test checks the numbers, the reading from a given point and
// what a refused change leaves behind.
TEST_P(StoreContract, EventsAreNumberedPerPlayerAndStoredWithTheChange) {
    const std::string ann = NewUser("ann");
    const std::string bob = NewUser("bob");
    ASSERT_FALSE(store_->AutoMatch(ann, Fresh("match", 100), 100, kWait, 1).matched);
    ASSERT_TRUE(store_->AutoMatch(bob, Fresh("unused", 110), 110, kWait, 1).matched);
    // Posts events together with a small change to the board. The plus sign added on each call
    // counts the changes that were kept, so the board and the events can be checked against each
    // other.
    const auto post = [&](std::vector<EventRecord> add, bool accept) {
        std::vector<EventRecord> stored;
        const bool written = store_->UpdateSessionWithEvents(
            "match",
            [&](SessionRecord& s, std::vector<ResultRecord>&, std::vector<EventRecord>& events) {
                s.board += "+";
                events = add;
                return accept;
            },
            stored);
        EXPECT_EQ(written, accept);
        return stored;
    };
    const auto numbers = [](const std::vector<EventRecord>& events) {
        std::vector<std::pair<std::string, int64_t>> n;
        for (const EventRecord& e : events)
            n.emplace_back(e.user_id, e.seq);
        return n;
    };
    using N = std::vector<std::pair<std::string, int64_t>>;
    // The numbers follow the order of the list but run separately: bob gets 1, ann gets 1, then
    // bob gets 2.
    EXPECT_EQ(numbers(post({{"", bob, 0, "chal", "ZHZ", 9, 120},
                            {"", ann, 0, "emoji", "1#Hi", 9, 120},
                            {"", bob, 0, "emoji", "1#Yo", 9, 121}},
                           true)),
              (N{{bob, 1}, {ann, 1}, {bob, 2}}));
    EXPECT_TRUE(post({{"", bob, 0, "chal", "ABZ", 9, 122}}, false).empty()) << "declined";
    // The declined event before this one used no number, so bob goes from 2 to 3 without a gap.
    // The board shows two plus signs for three calls.
    EXPECT_EQ(numbers(post({{"", bob, 0, "surrender", "-", 10, 130}}, true)), (N{{bob, 3}}));
    EXPECT_EQ(store_->FindSession("match")->board, "board of match++");

    const std::vector<EventRecord> all = store_->EventsSince("match", bob, 0, 100);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].session_id, "match");
    EXPECT_EQ(all[0].kind, "chal");
    EXPECT_EQ(all[0].msg, "ZHZ");
    EXPECT_EQ(all[0].status, 9);
    EXPECT_EQ(all[0].at, 120);
    EXPECT_EQ(all[1].msg, "1#Yo");
    EXPECT_EQ(all[2].kind, "surrender");
    EXPECT_EQ(all[2].seq, 3);
    // Asks for events after number 1, one at most, and so gets number 2 alone. The starting number
    // is not included, which lets a client pass the last one it has seen; with 3 nothing is left.
    EXPECT_EQ(numbers(store_->EventsSince("match", bob, 1, 1)), (N{{bob, 2}}));
    EXPECT_TRUE(store_->EventsSince("match", bob, 3, 100).empty());
    EXPECT_EQ(numbers(store_->EventsSince("match", ann, 0, 100)), (N{{ann, 1}}));
    EXPECT_TRUE(store_->EventsSince("other", ann, 0, 100).empty());

    // An event for someone outside the match is refused and takes the change with it.
    std::vector<EventRecord> stored;
    // The receiver 999 plays no part in this match. The callback has already changed the board and
    // returns true, so the board must be undone along with the event, as the checks after this
    // confirm.
    EXPECT_THROW(
        store_->UpdateSessionWithEvents(
            "match",
            [&](SessionRecord& s, std::vector<ResultRecord>&, std::vector<EventRecord>& events) {
                s.board = "meddled";
                events.push_back({"", "999", 0, "chal", "ZHZ", 9, 140});
                return true;
            },
            stored),
        std::invalid_argument);
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(store_->FindSession("match")->board, "board of match++");
    EXPECT_EQ(store_->EventsSince("match", bob, 0, 100).size(), 3u);
}

// Six threads on two stores post 25 events each for the same player. Reading the highest number
// and writing the next has to be one step for the whole database, or two threads would take the
// same number.
TEST_P(StoreContract, EventsPostedTogetherGetEveryNumberOnce) {
    constexpr int kThreads = 6;
    constexpr int kEventsEach = 25;
    const std::string ann = NewUser("ann");
    const std::string bob = NewUser("bob");
    ASSERT_FALSE(store_->AutoMatch(ann, Fresh("match", 100), 100, kWait, 1).matched);
    ASSERT_TRUE(store_->AutoMatch(bob, Fresh("unused", 110), 110, kWait, 1).matched);
    auto second = OpenStore(db_->url());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Even threads use the fixture's store and odd ones the second, so callers compete within
        // one store as well as between two. Capturing this reference by reference is fine after
        // the loop pass ends, because it refers to the store itself.
        Store& store = t % 2 == 0 ? *store_ : *second;
        threads.emplace_back([&store, &failures, &bob] {
            for (int i = 0; i < kEventsEach; ++i) {
                // An exception that leaves a thread's function ends the whole program, so it is
                // caught and counted here, and the count is checked after the threads have been
                // joined.
                try {
                    std::vector<EventRecord> stored;
                    store.UpdateSessionWithEvents(
                        "match",
                        [&](SessionRecord&, std::vector<ResultRecord>&,
                            std::vector<EventRecord>& events) {
                            events.push_back({"", bob, 0, "emoji", "1#Hi", 9, 120});
                            return true;
                        },
                        stored);
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    const std::vector<EventRecord> all = store_->EventsSince("match", bob, 0, 1000);
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kEventsEach));
    // The list comes back in order of number, so comparing position and number shows in one pass
    // that 1 to 150 are there without a gap or a repeat.
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].seq, static_cast<int64_t>(i + 1));
}

// A request carries a key, and the store keeps that key together with the change. A client that
// did not get its reply can send the same request again: the change is not run twice, and the
// answer kept from the first time can be given out once more.
TEST_P(StoreContract, ARequestKeyRunsItsChangeOnceAndKeepsTheFirstAnswer) {
    const std::string ann = NewUser("ann");
    const std::string bob = NewUser("bob");
    ASSERT_FALSE(store_->AutoMatch(ann, Fresh("match", 100), 100, kWait, 1).matched);
    ASSERT_TRUE(store_->AutoMatch(bob, Fresh("unused", 110), 110, kWait, 1).matched);
    // What a single call reported: whether it wrote, whether the key was known already, and how
    // many events were stored.
    struct Sent {
        bool written = false;
        bool repeated = false;
        size_t stored = 0;
    };
    int asked = 0;  // how often the answer to keep was asked for
    const auto send = [&](const std::string& who, const std::string& key, int64_t at, bool accept,
                          const std::string& answer = "", const std::string& session = "match") {
        Sent sent;
        std::vector<EventRecord> stored;
        // Takes the session, the key with its player and time, the change, a function that
        // supplies the answer to keep, and two outputs. The answer is asked for separately because
        // it is needed only if the change is written.
        sent.written = store_->UpdateSessionOnce(
            session, {who, key, at},
            [&](SessionRecord& s, std::vector<ResultRecord>&, std::vector<EventRecord>& events) {
                s.board += "+";
                // Addressed to the other player, so events for bob come from ann's requests; the
                // count of bob's events below relies on that.
                events.push_back({"", who == ann ? bob : ann, 0, "emoji", "1#Hi", 9, at});
                return accept;
            },
            [&] {
                ++asked;
                return answer;
            },
            stored, sent.repeated);
        sent.stored = stored.size();
        return sent;
    };
    struct Case {
        const char* what;
        std::string who;
        const char* key;
        bool accept;
        bool written;
        bool repeated;
        std::optional<std::string> kept;  // KeptAnswer after the call
    };
    // Three of the five rows write: the first, the third and the last. Keys belong to a player, so
    // bob may use k1 after ann has. A declined change keeps no key, shown by std::nullopt, because
    // keeping it would block the honest next try in the last row.
    const Case cases[] = {
        {"a first request", ann, "k1", true, true, false, ""},
        {"the same key again", ann, "k1", true, false, true, ""},
        {"the key of another player", bob, "k1", true, true, false, ""},
        {"a declined change keeps no key", ann, "k2", false, false, false, std::nullopt},
        {"so the next try runs", ann, "k2", true, true, false, ""},
    };
    for (const Case& c : cases) {
        const Sent sent = send(c.who, c.key, 120, c.accept);
        EXPECT_EQ(sent.written, c.written) << c.what;
        EXPECT_EQ(sent.repeated, c.repeated) << c.what;
        EXPECT_EQ(sent.stored, c.written ? 1u : 0u) << c.what;
        EXPECT_EQ(store_->KeptAnswer(c.who, c.key), c.kept) << c.what;
    }
    EXPECT_EQ(asked, 3) << "asked only for changes that are written";
    EXPECT_EQ(store_->FindSession("match")->board, "board of match+++");
    // The two requests by ann that were written, k1 and the second try of k2, each sent bob one
    // event. The repeat of k1 added nothing.
    EXPECT_EQ(store_->EventsSince("match", bob, 0, 10).size(), 2u);

    // An answer known with the change is kept with it; its repeat runs nothing, and neither
    // does one for a session that is gone since.
    EXPECT_TRUE(send(ann, "k3", 121, true, "with the change").written);
    EXPECT_EQ(store_->KeptAnswer(ann, "k3"), "with the change");
    EXPECT_TRUE(send(ann, "k3", 122, true, "again").repeated);
    // The key is looked up before the session: k3 is known, so the call counts as a repeat
    // although the named match does not exist. With the unused key k4 the same missing match
    // simply means that nothing is written.
    EXPECT_TRUE(send(ann, "k3", 122, true, "", "no such match").repeated);
    EXPECT_FALSE(send(ann, "k4", 122, true, "", "no such match").written);
    EXPECT_EQ(store_->KeptAnswer(ann, "k3"), "with the change");
    EXPECT_EQ(store_->FindSession("match")->board, "board of match++++");

    // The first answer stays; a key seen only now (a refusal, nothing changed) is kept too.
    store_->KeepAnswer({ann, "k1", 130}, "first", 3600);
    store_->KeepAnswer({ann, "k1", 131}, "second", 3600);
    store_->KeepAnswer({ann, "k9", 132}, "refused", 3600);
    EXPECT_EQ(store_->KeptAnswer(ann, "k1"), "first");
    EXPECT_EQ(store_->KeptAnswer(ann, "k9"), "refused");
    EXPECT_EQ(store_->KeptAnswer(bob, "k9"), std::nullopt);
    // An entry made by KeepAnswer alone blocks the change just as one made by a written request
    // does, so a refusal that was answered once stays the answer.
    EXPECT_TRUE(send(ann, "k9", 133, true).repeated);
    // Keys are forgotten once their time is up, so the table stays bounded.
    store_->KeepAnswer({bob, "late", 120 + 3600}, "x", 3600);
    EXPECT_EQ(store_->KeptAnswer(ann, "k1"), std::nullopt);
    EXPECT_EQ(store_->KeptAnswer(ann, "k9"), "refused");
    EXPECT_EQ(store_->KeptAnswer(bob, "late"), "x");
    // A key kept with its change forgets the old ones too (now and then; this is the first).
    std::vector<EventRecord> stored;
    bool again = false;
    // Here the fourth value in the key is the time entries are kept. The call is made at 3732, so
    // k9 from 132 is exactly 3600 old and goes, while the new key k6 is stored.
    EXPECT_TRUE(store_->UpdateSessionOnce(
        "match", {bob, "k6", 132 + 3600, 3600},
        [](SessionRecord&, std::vector<ResultRecord>&, std::vector<EventRecord>&) { return true; },
        [] { return std::string("six"); }, stored, again));
    EXPECT_EQ(store_->KeptAnswer(ann, "k9"), std::nullopt);
    EXPECT_EQ(store_->KeptAnswer(bob, "k6"), "six");
    store_->KeepAnswer({ann, "k7", 132 + 3600}, "seven", 3600);
    EXPECT_TRUE(store_->DeleteUser(ann));
    EXPECT_EQ(store_->KeptAnswer(ann, "k7"), std::nullopt);
}

// Six threads send the same key at the same moment through two stores. One must write, and the
// other five must learn that it was a repeat; an error for the losers would not do, which is why
// failures has to be zero.
TEST_P(StoreContract, ARequestKeySentTwiceAtOnceRunsOnce) {
    constexpr int kThreads = 6;
    const std::string ann = NewUser("ann");
    const std::string bob = NewUser("bob");
    ASSERT_FALSE(store_->AutoMatch(ann, Fresh("match", 100), 100, kWait, 1).matched);
    ASSERT_TRUE(store_->AutoMatch(bob, Fresh("unused", 110), 110, kWait, 1).matched);
    auto second = OpenStore(db_->url());
    std::atomic<int> ran{0}, repeated{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        Store& store = t % 2 == 0 ? *store_ : *second;
        threads.emplace_back([&] {
            try {
                std::vector<EventRecord> stored;
                bool again = false;
                const bool written = store.UpdateSessionOnce(
                    "match", {ann, "once", 120},
                    [&](SessionRecord&, std::vector<ResultRecord>&,
                        std::vector<EventRecord>& events) {
                        events.push_back({"", bob, 0, "emoji", "1#Hi", 9, 120});
                        return true;
                    },
                    [] { return std::string("first"); }, stored, again);
                // The two outcomes are counted apart. Together they must come to six, one written
                // and five repeated, so a call that reported neither would be noticed.
                if (written) ++ran;
                if (again) ++repeated;
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(repeated.load(), kThreads - 1);
    EXPECT_EQ(store_->EventsSince("match", bob, 0, 100).size(), 1u);
    EXPECT_EQ(store_->KeptAnswer(ann, "once"), "first");
}

// A player may delete the account while a match is still running. The match has to end properly
// for the other one, so points for a missing account are left out instead of failing the whole
// change.
TEST_P(StoreContract, CreditForAGoneAccountIsSkippedAndTheRestCommits) {
    const std::string ann = NewUser("ann");
    const std::string gone = NewUser("gone");
    ASSERT_FALSE(store_->AutoMatch(ann, Fresh("match", 100), 100, kWait, 1).matched);
    ASSERT_TRUE(store_->AutoMatch(gone, Fresh("x", 101), 101, kWait, 1).matched);
    ASSERT_TRUE(store_->DeleteUser(gone));
    ASSERT_TRUE(store_->UpdateSession("match", [&](SessionRecord& s, std::vector<ResultRecord>& c) {
        s.state = SessionRecord::State::Over;
        // The missing account is credited first on purpose: if its entry broke off the work, ann's
        // points after it would be lost too, and the checks below would show it.
        c.push_back({gone, 10, 150});
        c.push_back({ann, 4, 150});
        return true;
    }));
    EXPECT_EQ(store_->FindSession("match")->state, SessionRecord::State::Over);
    EXPECT_EQ(store_->FindUserById(ann)->score, 4);
    const auto board = store_->Leaderboard(1, 10);
    ASSERT_EQ(board.size(), 1u);
    EXPECT_EQ(board[0].user_id, ann);
}

// --- Leaderboards

TEST_P(StoreContract, LeaderboardsRankByPointsThenTheEarlierAccount) {
    const int64_t month = 1000;
    const int64_t day = 2000;
    const std::string a = NewUser("a");
    const std::string b = NewUser("b");
    const std::string c = NewUser("c");
    const std::string d = NewUser("d");
    const std::string e = NewUser("e");
    // Totals by period: a has 5 from before the month and 1 within it; d has 2 in the month before
    // the day and 3 within the day; b and c have 4 each, all within the day. So a leads for all
    // time with 6 but is last for the month with 1.
    Credit(a, 5, 500);
    Credit(a, 1, 1500);
    Credit(c, 4, 2200);  // c's points arrive first, yet b is the earlier account
    Credit(b, 4, 2100);
    Credit(d, 2, 1200);
    Credit(d, 3, 2050);
    // Zero points are written like any other result, yet e is on none of the boards expected below
    // and has rank 0: a board shows players with points, not everyone who has played.
    Credit(e, 0, 2300);

    using Board = std::vector<std::pair<std::string, int64_t>>;
    struct Case {
        const char* name;
        int64_t since;
        int limit;
        Board expected;
    };
    // The month adds 2 and 3 for d, which makes 5 and the first place. Players b and c tie at 4,
    // and b comes first as the earlier account; all five were made with the same created_at, so
    // that time alone cannot separate them.
    const Case cases[] = {
        {"today", day, 10, {{b, 4}, {c, 4}, {d, 3}}},
        {"this month", month, 10, {{d, 5}, {b, 4}, {c, 4}, {a, 1}}},
        {"all time", 0, 10, {{a, 6}, {d, 5}, {b, 4}, {c, 4}}},
        {"all time, first two", 0, 2, {{a, 6}, {d, 5}}},
        {"no rows asked", day, 0, {}},
        {"the future", 9999, 10, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Board got;
        for (const RankRow& row : store_->Leaderboard(k.since, k.limit)) {
            got.emplace_back(row.user_id, row.points);
            EXPECT_EQ(row.username, store_->FindUserById(row.user_id)->username);
            // The code that an account reads back with when, as in Guest, no avatar was chosen.
            EXPECT_EQ(row.avatar_code, "dk0");
        }
        EXPECT_EQ(got, k.expected);
        // A shortened board does not show where the remaining players stand, so ranks are compared
        // only for the cases that ask for ten rows, more than there are players.
        if (k.limit < 10) continue;
        // A player's rank is the row the board shows it on.
        for (const std::string& user : {a, b, c, d, e}) {
            // Rank 0 with 0 points stands for a player who is not on the board for that period;
            // the loop below overwrites it if the player is found, with places counted from 1.
            std::pair<int64_t, int64_t> rank{0, 0};
            for (size_t i = 0; i < k.expected.size(); ++i) {
                if (k.expected[i].first == user) rank = {int64_t(i + 1), k.expected[i].second};
            }
            EXPECT_EQ(store_->RankOf(user, k.since), rank) << "user " << user;
        }
    }
    EXPECT_EQ(store_->RankOf("424242", 0), std::make_pair(int64_t{0}, int64_t{0}));
}

// --- Deleting an account

TEST_P(StoreContract, DeleteUserRemovesEverythingOfThatUser) {
    // What one person leaves in the database, kept so that each place can be looked up after the
    // deletion, when the account can no longer be asked.
    struct Footprint {
        std::string id;
        std::string email;
        std::string token;
        std::string reset;
        int pin;
    };
    std::vector<Footprint> people;
    // Both people get the same set of records and one is then deleted. The second is there to
    // catch a deletion that takes away more than the one account's rows.
    for (const char* name : {"leaving", "staying"}) {
        const std::string n = name;
        const auto user = store_->CreateUser(Member(n + "@example.com", n));
        ASSERT_TRUE(user);
        Footprint f{user->id, user->email, "token-" + n, "reset-" + n,
                    n == "leaving" ? 1357 : 2468};
        store_->AddToken(f.id, f.token, 1);
        store_->AddReset(f.reset, f.id, 99999);
        store_->AddOutbox(f.email, "mail for " + n, 1);
        Credit(f.id, 5, 1000);
        const int pin = f.pin;
        ASSERT_TRUE(store_->CreatePrivate(
            f.id, Fresh("room-" + n, 1000), [pin] { return pin; }, 1000, 600));
        people.push_back(f);
    }
    // Opened after the loop and not inside it: Credit for the second person would otherwise be
    // paired with this waiting room and fail its own assertion.
    ASSERT_FALSE(
        store_->AutoMatch(people[0].id, Fresh("auto-leaving", 1000), 1000, kWait, 1).matched);

    EXPECT_TRUE(store_->DeleteUser(people[0].id));
    // A second deletion finds no account and says so, as UpdateProfile does for an unknown id.
    EXPECT_FALSE(store_->DeleteUser(people[0].id));

    for (const Footprint& f : people) {
        // Tells the deleted person by position: the first in the list, since the loop above
        // created "leaving" first.
        const bool gone = &f == &people[0];
        SCOPED_TRACE(f.email);
        EXPECT_EQ(store_->FindUserById(f.id).has_value(), !gone);
        EXPECT_EQ(store_->FindUserByEmail(f.email).has_value(), !gone);
        EXPECT_EQ(store_->UserForToken(f.token).has_value(), !gone);
        EXPECT_EQ(store_->Outbox(f.email).empty(), gone);
        EXPECT_EQ(store_->FindSession("room-" + f.email.substr(0, f.email.find('@'))).has_value(),
                  !gone);
        // Asked since 0 and since 1. The points date from 1000, so both periods contain them, and
        // the deleted player must be missing from both.
        EXPECT_EQ(store_->RankOf(f.id, 0).first != 0, !gone);
        EXPECT_EQ(store_->RankOf(f.id, 1).first != 0, !gone);
        EXPECT_EQ(store_->UseReset(f.reset, 2).has_value(), !gone);
    }
    EXPECT_FALSE(store_->FindSession("auto-leaving"));
    // At 1001 the room would be one second old with a limit of 600, so its code is unknown because
    // the room went with its owner and not because of its age.
    EXPECT_EQ(store_->JoinPrivate(people[1].id, 1357, 1001, 600, 1).status,
              JoinStatus::UnknownCode);
    const auto board = store_->Leaderboard(0, 10);
    ASSERT_EQ(board.size(), 1u);
    EXPECT_EQ(board[0].user_id, people[1].id);
    EXPECT_TRUE(store_->CreateUser(Member(people[0].email, "again"))) << "the address is free";
}

// --- Text is data

TEST_P(StoreContract, TextWithSqlMetacharactersIsStoredVerbatim) {
    // Quotes, comment marks, placeholder signs of several drivers, wildcard characters,
    // backslashes, control characters and text beyond ASCII. Each is sent through every text field
    // below and must come back byte for byte.
    const std::vector<std::string> texts = {
        "'",
        "''",
        "it's",
        "\"quoted\"",
        "x'); DROP TABLE users; --",
        "1 OR 1=1",
        "%_[]^",
        "back\\slash\\",
        "? ?? $1 $2 :name @p",
        "/* comment */ -- tail",
        "line\nbreak\ttab\r",
        "Bāgh-Chāl 🐯 虎",
        std::string(2000, 'x') + "'",  // long, yet within what an index entry holds
    };
    int n = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        // Several fields must be unique across the loop, such as address, token and session id.
        // The number appended to each keeps two entries of the list from clashing over anything
        // but their content.
        const std::string tag = std::to_string(++n);
        UserRecord in = Member(text + "@" + tag, text);
        in.avatar_code = text;
        in.password_hash = text;
        const auto user = store_->CreateUser(in);
        ASSERT_TRUE(user);
        const auto out = store_->FindUserByEmail(text + "@" + tag);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->email, text + "@" + tag);
        EXPECT_EQ(out->username, text);
        EXPECT_EQ(out->avatar_code, text);
        EXPECT_EQ(out->password_hash, text);

        store_->AddToken(user->id, text + tag, 1);
        EXPECT_EQ(store_->UserForToken(text + tag), user->id);
        store_->AddReset(text + tag, user->id, 100);
        EXPECT_EQ(store_->UseReset(text + tag, 1), user->id);
        store_->AddOutbox(text + tag, text, 1);
        EXPECT_EQ(store_->Outbox(text + tag), std::vector<std::string>{text});
        EXPECT_TRUE(store_->UpdateProfile(user->id, text + "!", text + "?"));
        EXPECT_EQ(store_->FindUserById(user->id)->username, text + "!");

        SessionRecord fresh = Fresh(text + tag, 10);
        fresh.board = text;
        const MatchOutcome room = store_->AutoMatch(user->id, fresh, fresh.created_at, kWait, 1);
        ASSERT_FALSE(room.matched);
        const auto session = store_->FindSession(text + tag);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->board, text);
        // Closing the room is needed for the loop as well: the next text's user would be paired
        // with a room left open, and the assertion that nobody was matched would fail.
        EXPECT_TRUE(store_->EndWaiting(user->id, text + tag));
    }
    // Nobody has earned points, so an empty board is right. The call itself would fail if one of
    // the texts had been run as a command and removed a table it reads.
    EXPECT_EQ(store_->Leaderboard(0, 100).size(), 0u) << "the tables are all still there";
    // If the text were pasted into the query, the condition would hold for every row and some
    // account would be returned. As a value it matches no id.
    EXPECT_FALSE(store_->FindUserById("1 OR 1=1"));
    EXPECT_FALSE(store_->UserForToken("' OR '1'='1"));
}

// A NUL byte is kept whole (SQLite) or refused with an error (PostgreSQL text cannot hold it);
// it is never cut short silently.
TEST_P(StoreContract, TextWithNulIsKeptWholeOrRefused) {
    const std::string id = NewUser("nul");
    // The length is given because the constructor from a plain literal stops at the first NUL and
    // would make just "before". Six letters, the NUL and five letters make 12.
    const std::string text("before\0after", 12);
    // Accepts either outcome without asking which backend is running. What it rules out is a
    // shortened name: after success the whole text must be there, and after a refusal the old
    // name.
    try {
        ASSERT_TRUE(store_->UpdateProfile(id, text, "dk1"));
        EXPECT_EQ(store_->FindUserById(id)->username, text);
    } catch (const StoreError&) {
        EXPECT_EQ(store_->FindUserById(id)->username, "nul");
    }
}

// --- Schema

TEST_P(StoreContract, MigratingAgainChangesNothing) {
    const std::string id = NewUser("kept");
    const std::string version = db_->QueryText("SELECT MAX(version) FROM schema_version");
    const std::string steps = db_->QueryText("SELECT COUNT(*) FROM schema_version");
    ASSERT_FALSE(version.empty());
    // Versions count up from 1, so the highest number equals the number of rows when no step is
    // missing. A step that was skipped or left unrecorded would make them differ.
    EXPECT_EQ(steps, version) << "every step recorded once";
    store_->Migrate();
    // A second store stands for a program started again on a database that is already up to date;
    // the store above covers a repeated call within one program.
    OpenStore(db_->url())->Migrate();
    EXPECT_EQ(db_->QueryText("SELECT MAX(version) FROM schema_version"), version);
    EXPECT_EQ(db_->QueryText("SELECT COUNT(*) FROM schema_version"), steps);
    EXPECT_EQ(store_->FindUserById(id)->username, "kept");
}

// A database made by an older program keeps its rows through every later step.
TEST_P(StoreContract, RowsOfAnOlderSchemaSurviveTheLaterSteps) {
    constexpr int kOlder = 10;  // before the relay's tables were laid out anew
    const auto steps = server::Migrations();
    ASSERT_GT(steps.size(), static_cast<size_t>(kOlder));
    // Needs a database of its own, since SetUp has already brought the fixture's one up to the
    // latest version.
    TestDatabase older(GetParam());
    auto store = OpenStore(older.url());  // makes the file; nothing migrated yet
    older.Exec(
        "CREATE TABLE schema_version (version INTEGER PRIMARY KEY, "
        "applied_at BIGINT NOT NULL)");
    // Replays the first ten steps by hand, as a program that knew no more of them would have done.
    // A step without a text for PostgreSQL uses the SQLite one on both backends.
    for (int i = 0; i < kOlder; ++i) {
        const auto& step = steps[static_cast<size_t>(i)];
        older.Exec(older.postgres() && step.postgres != nullptr ? step.postgres : step.sqlite);
        // Each step has to be recorded, because Migrate goes by this table to decide where to go
        // on. Without the rows it would start again from the first step and meet tables that
        // exist.
        older.Exec("INSERT INTO schema_version VALUES (" + std::to_string(step.version) + ", 1)");
    }
    older.Exec(
        "INSERT INTO match_events VALUES ('s1', '7', 1, 'chal', 'm1', 6, 100);"
        "INSERT INTO match_events VALUES ('s1', '7', 2, 'emoji', 'm2', 6, 101);"
        "INSERT INTO kept_answers VALUES ('7', 'k', 'first', 100);");
    store->Migrate();
    // Matches the number of steps, which holds because they are numbered from 1 without gaps. A
    // new step has to take the next number for this to stay true.
    EXPECT_EQ(older.QueryText("SELECT MAX(version) FROM schema_version"),
              std::to_string(steps.size()));
    const auto events = store->EventsSince("s1", "7", 0, 10);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].seq, 2);
    EXPECT_EQ(events[1].msg, "m2");
    EXPECT_EQ(store->KeptAnswer("7", "k"), "first");
    // At 7300 with entries kept for 3600, what dates from 3700 or before goes. The row written at
    // 100 by the old layout must be found and removed as well, so its time has to have come
    // through the later steps.
    store->KeepAnswer({"7", "later", 100 + 7200}, "x", 3600);
    EXPECT_EQ(store->KeptAnswer("7", "k"), std::nullopt) << "the age index still serves";
}

// Several programs may start at the same moment on an empty database. All of their Migrate calls
// must succeed, with one doing the work and the rest finding it done, rather than two creating the
// same table.
TEST_P(StoreContract, InstancesStartingTogetherMigrateOnce) {
    auto fresh = std::make_unique<TestDatabase>(GetParam());
    constexpr int kInstances = 4;
    std::vector<std::unique_ptr<Store>> stores;
    // All stores are opened before the first thread starts, so that the threads have nothing left
    // to do but migrate and are likely to meet.
    for (int i = 0; i < kInstances; ++i)
        stores.push_back(OpenStore(fresh->url()));
    EXPECT_THROW(stores[0]->FindUserById("1"), StoreError) << "no tables before migrating";
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (auto& store : stores) {
        // The reference names an element of the vector, which is not changed again until the
        // threads are joined, so it stays valid.
        threads.emplace_back([&store, &failures] {
            try {
                store->Migrate();
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(fresh->QueryText("SELECT COUNT(*) FROM schema_version"),
              fresh->QueryText("SELECT MAX(version) FROM schema_version"));
    EXPECT_TRUE(stores[1]->CreateUser(Guest("works")));
}

// --- Concurrency

// Players arriving at once from many request threads, served by one store or by two
// (stand-ins for two service instances on one database).
TEST_P(StoreContract, PlayersArrivingTogetherArePairedOnceEach) {
    constexpr int kPlayers = 32;
    for (const int instances : {1, 2}) {
        SCOPED_TRACE(std::to_string(instances) + " instance(s)");
        // Owns the second store, while the list of plain pointers next to it includes the
        // fixture's store, which is owned elsewhere. It must outlive the threads that use those
        // pointers.
        std::vector<std::unique_ptr<Store>> others;
        std::vector<Store*> stores = {store_.get()};
        if (instances == 2) {
            others.push_back(OpenStore(db_->url()));
            stores.push_back(others.back().get());
        }
        // New accounts for each round. The first round has to end with nobody waiting, or its last
        // player would be paired with the first arrival of the second.
        std::vector<std::string> players;
        for (int i = 0; i < kPlayers; ++i)
            players.push_back(NewUser("p" + std::to_string(i)));
        std::vector<MatchOutcome> outcomes(kPlayers);
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kPlayers; ++i) {
            threads.emplace_back([&, i] {
                try {
                    Store& store = *stores[static_cast<size_t>(i % instances)];
                    const std::string room = "room-" + players[static_cast<size_t>(i)];
                    // Each thread writes to the slot of its own player in a vector that was sized
                    // beforehand, so the results need no lock. Times run from 100 to 131, so no
                    // room can run out during the round.
                    outcomes[static_cast<size_t>(i)] = store.AutoMatch(
                        players[static_cast<size_t>(i)], Fresh(room, 100 + i), 100 + i, kWait, 1);
                } catch (const std::exception&) {
                    ++failures;
                }
            });
        }
        for (auto& t : threads)
            t.join();
        ASSERT_EQ(failures.load(), 0);

        std::map<std::string, std::string> partner;
        int matched = 0;
        for (int i = 0; i < kPlayers; ++i) {
            const MatchOutcome& m = outcomes[static_cast<size_t>(i)];
            // Of each pair just the joiner is told of the match; the one who came first got a
            // waiting room back. So 32 players give 16 matched answers, and the other player is
            // read from the room's creator.
            if (!m.matched) continue;
            ++matched;
            const std::string& me = players[static_cast<size_t>(i)];
            const std::string& other = m.session.creator;
            EXPECT_NE(other, me) << "paired with itself";
            EXPECT_EQ(m.session.goat_user, me);
            EXPECT_EQ(m.session.tiger_user, other);
            // Entered in both directions, so a player who turns up in a second pair is caught
            // whichever part was played: emplace reports false for a key already there. In the end
            // all 32 players must be in the map.
            EXPECT_TRUE(partner.emplace(me, other).second) << me << " paired twice";
            EXPECT_TRUE(partner.emplace(other, me).second) << other << " paired twice";
        }
        // Room changes are serialised, so every second arrival completes a pair.
        EXPECT_EQ(matched, kPlayers / 2);
        EXPECT_EQ(partner.size(), static_cast<size_t>(kPlayers));
        for (const std::string& p : players) {
            const auto room = store_->FindSession("room-" + p);
            // No room is an acceptable answer: whoever joined another player's room never had the
            // own proposal stored. A room that does exist must have been joined.
            if (room) {
                EXPECT_EQ(room->state, SessionRecord::State::Live) << "nobody left waiting";
            }
        }
    }
}

// Eight threads on two stores each raise a number kept in the board text 40 times. The callback
// reads the old value and writes a new one, so two updates that started from the same record would
// lose one step.
TEST_P(StoreContract, ConcurrentSessionUpdatesLoseNothing) {
    constexpr int kThreads = 8;
    constexpr int kUpdatesEach = 40;
    const std::string ann = NewUser("ann");
    ASSERT_FALSE(store_->AutoMatch(ann, Fresh("counter", 1), 1, kWait, 1).matched);
    // Gives the board a number to start from, since the callback below parses it and std::stoi
    // throws on the text that Fresh puts there.
    ASSERT_TRUE(store_->UpdateSession("counter", [](SessionRecord& s, auto&) {
        s.board = "0";
        return true;
    }));
    auto second = OpenStore(db_->url());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        Store& store = t % 2 == 0 ? *store_ : *second;
        threads.emplace_back([&store, &failures, &ann] {
            for (int i = 0; i < kUpdatesEach; ++i) {
                try {
                    store.UpdateSession("counter", [&](SessionRecord& s, auto& credit) {
                        s.board = std::to_string(std::stoi(s.board) + 1);
                        credit.push_back({ann, 1, 10});
                        return true;
                    });
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    const int total = kThreads * kUpdatesEach;
    // The total is 8 times 40, that is 320, and it must appear in three places: the session, the
    // score in the account and the sum behind the ranking. Agreement among them shows that each
    // credit was written with its change.
    EXPECT_EQ(store_->FindSession("counter")->board, std::to_string(total));
    EXPECT_EQ(store_->FindUserById(ann)->score, total);
    EXPECT_EQ(store_->RankOf(ann, 10).second, total);
}

TEST_P(StoreContract, RoomsCreatedTogetherGetDistinctCodes) {
    constexpr int kCreators = 16;
    // The 16 rooms take codes from 1000 to 1031. With at most 15 of 32 codes taken, a draw misses
    // less than half the time, so collisions are common but a free code is soon found.
    constexpr int kCodes = 32;  // few codes, so that draws collide often
    auto second = OpenStore(db_->url());
    std::vector<std::string> creators;
    for (int i = 0; i < kCreators; ++i)
        creators.push_back(NewUser("c" + std::to_string(i)));
    std::vector<int> pins(kCreators, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCreators; ++i) {
        Store& store = i % 2 == 0 ? *store_ : *second;
        threads.emplace_back([&, i] {
            // A generator for each thread avoids sharing one between them, and a seed taken from
            // the index makes each thread's draws the same from run to run. Only the order in
            // which the threads meet varies.
            std::minstd_rand random(static_cast<unsigned>(i + 1));
            const auto draw = [&] { return 1000 + static_cast<int>(random() % kCodes); };
            try {
                const auto room =
                    store.CreatePrivate(creators[static_cast<size_t>(i)],
                                        Fresh("p" + std::to_string(i), 10), draw, 10, 600);
                // The slot keeps its 0 if no room was given or an exception was thrown. The empty
                // handler below therefore hides nothing: the check for 0 after the join reports
                // either case.
                if (room) pins[static_cast<size_t>(i)] = room->pin;
            } catch (const std::exception&) {
            }
        });
    }
    for (auto& t : threads)
        t.join();
    std::set<int> distinct;
    for (int pin : pins) {
        EXPECT_NE(pin, 0);
        distinct.insert(pin);
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kCreators));
}

// A server connection that goes away (restart, fail-over, idle cut) costs the call that meets
// it a StoreError; the pool then opens a new one, and nothing half-done remains.
TEST_P(StoreContract, LostConnectionFailsOneCallAndTheNextReconnects) {
    if (!db_->postgres()) GTEST_SKIP() << "an embedded database has no connection to lose";
    // The process number is part of the name because the connections are picked by it on a server
    // that other test runs may be using at the same time.
    const std::string name = "dk_lost_" + std::to_string(::getpid());
    // A separate store carries the name, so the fixture's own connections stay up. The name is
    // added with an ampersand, which needs the address to have a query part already.
    auto store = OpenStore(db_->url() + "&application_name=" + name);
    const auto user = store->CreateUser(Guest("before"));
    ASSERT_TRUE(user);
    db_->Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" +
              name + "'");
    int failures = 0;
    std::optional<UserRecord> found;
    // At most one call may fail, namely the one that meets the closed connection; the next must
    // succeed on a new one. No failure at all is accepted too. The limit of three tries keeps a
    // store that does not recover from looping for ever.
    for (int attempt = 0; attempt < 3 && !found; ++attempt) {
        try {
            found = store->FindUserById(user->id);
        } catch (const StoreError&) {
            ++failures;
        }
    }
    ASSERT_TRUE(found) << "the store did not reconnect";
    EXPECT_LE(failures, 1);
    EXPECT_EQ(found->username, "before");
}

// --- Opening

TEST(OpenStoreTest, RefusesWhatItCannotOpenWithoutEchoingSecrets) {
    // A plain TEST without the fixture: it runs once and not per backend, and it needs no server,
    // because each address in the table is meant to fail.
    store_test::TempDir dir;
    const std::string secret = "s3cret-pass";
    struct Case {
        const char* name;
        std::string url;
    };
    // Covers a path whose folder is missing with and without the prefix, an empty path, a database
    // in memory, a port where nothing should answer and an address that cannot be parsed. The time
    // limit in the fifth keeps the test short if the connection is not refused at once.
    const Case cases[] = {
        {"missing folder", "sqlite:" + (dir.path() / "no" / "such" / "dir.db").string()},
        {"bare missing folder", (dir.path() / "none" / "x.db").string()},
        {"empty path", "sqlite:"},
        {"in-memory database", "sqlite::memory:"},
        {"closed port", "postgresql://dk:" + secret + "@127.0.0.1:1/dormakel?connect_timeout=5"},
        {"bad URL", "postgresql://dk:" + secret + "@127.0.0.1:notaport/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            OpenStore(c.url);
            // Records the failure without leaving the test, so the remaining addresses are still
            // tried.
            ADD_FAILURE() << "opened";
        } catch (const StoreError& e) {
            // Such messages tend to end up in logs, so the password from the address must not be
            // part of them. An exception of another type is not caught here and fails the test,
            // which fixes StoreError as the type to expect.
            EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << e.what();
        }
    }
}

// The two values are the strings that SetUp compares and TestDatabase receives. The last argument
// uses them as the ending of the test names, so a run can be filtered by backend; GoogleTest
// allows only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Backends, StoreContract, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
