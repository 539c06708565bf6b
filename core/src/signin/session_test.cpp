/*
 * Runs current_session, complete_sign_in, cached_profile and sign_out against a real session file
 * in a temporary folder, with the clock fixed and the online steps scripted. The usual pattern is
 * to save a session whose realms token has a chosen lifetime, make the call, then compare the
 * returned token, the file read back and the call counters. Stored values end in "-1" and scripted
 * replies in "-2", so a result shows which chain it came from. The last tests mix in sign-outs and
 * parallel renewals.
 */
#include "signin/session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/clock.h"
#include "platform/test_overrides.h"
#include "signin/auth_file.h"
#include "testing/temp_dir.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::ScopedUserFolders;
using testing::TempDir;

// Expiries are written as offsets from this instant, which the fixture's clock also reports, so
// the one-minute limit can be hit exactly.
constexpr int64_t kNow = 1'800'000'000;

// The gamertag is present only when the xuid is, so passing no xuid gives a token without any
// player identity.
XstsToken xsts(std::string token, std::optional<std::string> xuid, int64_t expires_at) {
  return XstsToken{std::move(token), "uhs", xuid ? std::optional<std::string>("Alex") : std::nullopt, xuid,
                   std::nullopt, expires_at};
}

// Scripted online steps that count their calls.
struct FakeServices {
  Result<MicrosoftTokens> refresh = MicrosoftTokens{"ms-access-2", "ms-refresh-2", kNow + 3600};
  Result<XboxSignIn> xbox = XboxSignIn{xsts("realms-2", "2535", kNow + 7200), xsts("identity-2", "2535", kNow + 7200)};
  Result<Profile> profile = Profile{"Alex", std::nullopt, "99"};
  int refreshes = 0, exchanges = 0, fetches = 0;
  std::string refreshed_with, exchanged_with, fetched_with;
  // Runs inside the exchange, after it is counted and before its reply is returned, so a test can
  // act in the middle of a renewal.
  std::function<void()> during_exchange;

  // The three steps capture `this`, so the FakeServices object must outlive the returned value.
  // They read the scripted results at call time, so a result changed later takes effect. The
  // counters are plain ints and rely on the calls not overlapping.
  SessionServices services() {
    return SessionServices{
        [this](const std::string& refresh_token) {
          ++refreshes;
          refreshed_with = refresh_token;
          return refresh;
        },
        [this](const std::string& access_token) {
          ++exchanges;
          exchanged_with = access_token;
          if (during_exchange) during_exchange();
          return xbox;
        },
        [this](const XstsToken& identity) {
          ++fetches;
          fetched_with = identity.token;
          return profile;
        }};
  }
};

// The Microsoft access token ran out 10 s ago and the identity token 100 s ago, so only the realms
// token's expiry and xuid decide whether a renewal is due.
Session stored(int64_t realms_expires_at, std::optional<std::string> xuid = "2535") {
  Session s;
  s.microsoft = MicrosoftTokens{"ms-access-1", "ms-refresh-1", kNow - 10};
  s.realms = xsts("realms-1", xuid, realms_expires_at);
  s.identity = xsts("identity-1", "2535", kNow - 100);
  s.profile = Profile{"Old", std::nullopt, "1"};
  return s;
}

// `folders` is built from the path of `dir`, so `dir` must be declared first; it is then also
// destroyed last.
class SignedInSession : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedUserFolders folders{dir.path()};
  ScopedFixedClock clock{kNow};
  FakeServices fake;
};

TEST_F(SignedInSession, StoredRealmsTokenIsReusedOnlyWithMoreThanAMinuteLeftAndAnXuid) {
  struct Case {
    const char* name;
    int64_t expires_at;
    std::optional<std::string> xuid;
    bool reused;
  };
  // The limit is strict: kNow + 61 leaves 61 s, which is more than 60 and is reused, while kNow +
  // 60 leaves exactly 60 and is renewed. The last case has ten hours left and is renewed for want
  // of an xuid alone.
  const Case cases[] = {
      {"61 s left", kNow + 61, "2535", true},
      {"60 s left", kNow + 60, "2535", false},
      {"expired", kNow - 1, "2535", false},
      {"hours left but no xuid", kNow + 36000, std::nullopt, false},
  };
  for (const Case& c : cases) {
    FakeServices f;
    ASSERT_TRUE(save_session(stored(c.expires_at, c.xuid)).ok());
    auto token = current_session(f.services());
    ASSERT_TRUE(token.ok()) << c.name << ": " << token.error().text();
    EXPECT_EQ(f.refreshes, c.reused ? 0 : 1) << c.name;
    EXPECT_EQ(token->token, c.reused ? "realms-1" : "realms-2") << c.name;
    // Checks both directions: a reused token leaves the stored session equal to what was saved,
    // and a renewal must have changed it.
    EXPECT_EQ(read_session() == stored(c.expires_at, c.xuid), c.reused) << c.name;
  }
}

TEST_F(SignedInSession, RenewalReplacesTheChainAndTheProfile) {
  ASSERT_TRUE(save_session(stored(kNow + 5)).ok());
  auto token = current_session(fake.services());
  ASSERT_TRUE(token.ok()) << token.error().text();
  // Each step has to receive what the step before it produced: the stored refresh token, then the
  // new access token, then the new identity token.
  EXPECT_EQ(fake.refreshed_with, "ms-refresh-1");
  EXPECT_EQ(fake.exchanged_with, "ms-access-2");
  EXPECT_EQ(fake.fetched_with, "identity-2");
  Session expected;
  expected.microsoft = *fake.refresh;
  expected.realms = fake.xbox->realms;
  expected.identity = fake.xbox->identity;
  expected.profile = *fake.profile;
  EXPECT_EQ(read_session(), expected);
  EXPECT_EQ(*token, fake.xbox->realms);

  // The renewed token is now reused.
  ASSERT_TRUE(current_session(fake.services()).ok());
  // The stored realms-2 token has 7200 s left and an xuid, so the second call makes no request and
  // the count stays at 1.
  EXPECT_EQ(fake.refreshes, 1);
}

TEST_F(SignedInSession, RenewalWithoutIdentityOrProfileStoresNull) {
  ASSERT_TRUE(save_session(stored(kNow)).ok());
  fake.xbox = XboxSignIn{xsts("realms-2", std::nullopt, kNow + 7200), std::nullopt};
  ASSERT_TRUE(current_session(fake.services()).ok());
  Session s = read_session();
  EXPECT_FALSE(s.identity);
  EXPECT_FALSE(s.profile) << "the old profile never survives a renewal";
  // The profile is fetched with the identity token, so without one the step is not called at all.
  EXPECT_EQ(fake.fetches, 0);
  // Without an xuid the next call renews again.
  ASSERT_TRUE(current_session(fake.services()).ok());
  EXPECT_EQ(fake.refreshes, 2);

  fake.xbox = XboxSignIn{xsts("realms-3", "2535", kNow + 7200), xsts("identity-3", "2535", kNow + 7200)};
  // A failed profile fetch does not fail the renewal: the new identity is kept and the profile is
  // left empty.
  fake.profile = Error("profile service down");
  ASSERT_TRUE(current_session(fake.services()).ok());
  EXPECT_TRUE(read_session().identity);
  EXPECT_FALSE(read_session().profile);
}

TEST_F(SignedInSession, FailedRenewalLeavesTheFileAsItWas) {
  ASSERT_TRUE(save_session(stored(kNow)).ok());
  // The raw bytes are kept instead of a parsed session, so a rewrite that reads back as the same
  // session would show as well if its bytes differed.
  const std::string before = testing::read_file(session_path().value());

  fake.refresh = Error("service returned HTTP 400: bad").context("refreshing the Microsoft sign-in");
  EXPECT_EQ(current_session(fake.services()).error().text(), "refreshing the Microsoft sign-in: service returned HTTP 400: bad");
  // A failed refresh ends the renewal before the exchange, which would need the new access token.
  EXPECT_EQ(fake.exchanges, 0);
  fake.refresh = MicrosoftTokens{"ms-access-2", "ms-refresh-2", kNow + 3600};
  fake.xbox = Error("Xbox Live refused the sign-in");
  EXPECT_EQ(current_session(fake.services()).error().text(), "Xbox Live refused the sign-in");
  EXPECT_EQ(testing::read_file(session_path().value()), before);
}

TEST_F(SignedInSession, ASaveThatFailsFailsTheRenewal) {
  // A plain file is read without a key; the key's folder is a file, so nothing can be sealed.
  testing::write_file(session_path().value(), session_to_json(stored(kNow)));
  testing::write_file(folders.local(), "");
  auto token = current_session(fake.services());
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error().message(), "protecting the session");
  // The refresh happens before the save, so by the time sealing fails the stored refresh token has
  // been used once.
  EXPECT_EQ(fake.refreshes, 1);
}

TEST_F(SignedInSession, NotSignedInWithoutMicrosoftTokens) {
  EXPECT_EQ(current_session(fake.services()).error().text(), "not signed in");
  // The realms token has an hour left and would be reusable, yet the missing Microsoft tokens
  // alone make the call answer "not signed in".
  Session s = stored(kNow + 3600);
  s.microsoft.reset();
  ASSERT_TRUE(save_session(s).ok());
  EXPECT_EQ(current_session(fake.services()).error().text(), "not signed in");
  EXPECT_EQ(fake.refreshes, 0);
}

TEST_F(SignedInSession, CompleteSignInReplacesWhateverWasStored) {
  ASSERT_TRUE(save_session(stored(kNow + 3600)).ok());
  fake.profile = Error("no profile");
  const MicrosoftTokens tokens{"ms-access-new", "ms-refresh-new", kNow + 3600};
  auto token = complete_sign_in(tokens, fake.services());
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(*token, fake.xbox->realms);
  // The access token handed in goes straight to the exchange, even though the stored realms token
  // still had an hour left.
  EXPECT_EQ(fake.exchanged_with, "ms-access-new");
  Session s = read_session();
  EXPECT_EQ(s.microsoft, tokens);
  EXPECT_EQ(s.identity, fake.xbox->identity);
  EXPECT_FALSE(s.profile) << "the earlier profile is gone even though the new one failed";

  fake.xbox = Error("signing in to Xbox Live: service returned HTTP 401: ");
  EXPECT_FALSE(complete_sign_in(MicrosoftTokens{"x", "y", 0}, fake.services()).ok());
  EXPECT_EQ(read_session().microsoft, tokens) << "a failed exchange writes nothing";

  fake.xbox = XboxSignIn{xsts("realms-n", "1", kNow + 7200), std::nullopt};
  // The first sign-in already counted a fetch, so the counter is cleared to show that a sign-in
  // without identity adds none.
  fake.fetches = 0;
  ASSERT_TRUE(complete_sign_in(tokens, fake.services()).ok());
  EXPECT_EQ(fake.fetches, 0);
  EXPECT_FALSE(read_session().identity);
}

TEST_F(SignedInSession, CachedProfile) {
  // Nothing stored: nothing, and no request.
  EXPECT_EQ(cached_profile(fake.services()), std::nullopt);
  EXPECT_EQ(fake.fetches, 0);

  // A stored profile is handed out even without Microsoft tokens.
  Session s = stored(kNow);
  s.microsoft.reset();
  ASSERT_TRUE(save_session(s).ok());
  EXPECT_EQ(cached_profile(fake.services()), s.profile);
  EXPECT_EQ(fake.fetches, 0);

  // No profile: fetched with the stored identity token, whatever its expiry, and stored.
  s = stored(kNow);
  s.profile.reset();
  ASSERT_TRUE(save_session(s).ok());
  EXPECT_EQ(cached_profile(fake.services()), *fake.profile);
  // identity-1 expired 100 s before kNow, so this shows that the expiry is not consulted.
  EXPECT_EQ(fake.fetched_with, "identity-1");
  Session after = s;
  after.profile = *fake.profile;
  EXPECT_EQ(read_session(), after) << "only the profile changes";

  // A failed fetch gives nothing; no identity gives nothing without asking.
  s.identity.reset();
  ASSERT_TRUE(save_session(s).ok());
  fake.fetches = 0;
  EXPECT_EQ(cached_profile(fake.services()), std::nullopt);
  EXPECT_EQ(fake.fetches, 0);
  s = stored(kNow);
  s.profile.reset();
  ASSERT_TRUE(save_session(s).ok());
  fake.profile = Error("down");
  EXPECT_EQ(cached_profile(fake.services()), std::nullopt);
  EXPECT_EQ(read_session(), s);
}

TEST_F(SignedInSession, AFetchedProfileIsNotWrittenIntoAnotherSession) {
  Session s = stored(kNow);
  s.profile.reset();
  ASSERT_TRUE(save_session(s).ok());
  FakeServices f;
  SessionServices services = f.services();
  // The sign-out runs on the same thread, inside the fetch. cached_profile therefore must not hold
  // a non-recursive lock that sign_out needs while it waits for the profile, or this test would
  // hang.
  services.fetch_xbox_profile = [&](const XstsToken&) -> Result<Profile> {
    EXPECT_TRUE(sign_out().ok());  // the player signs out while the profile is on its way
    return Profile{"Alex", std::nullopt, "5"};
  };
  // The caller still gets the fetched profile; only writing it back is dropped, since that would
  // bring the deleted file back.
  EXPECT_TRUE(cached_profile(services).has_value());
  EXPECT_FALSE(fs::exists(session_path().value()));
}

TEST_F(SignedInSession, SignOutDuringARenewalIsNotUndone) {
  ASSERT_TRUE(save_session(stored(kNow)).ok());
  std::thread signing_out;
  fake.during_exchange = [&] {
    signing_out = std::thread([] { EXPECT_TRUE(sign_out().ok()); });
    // The yields give the other thread a chance to reach sign_out while the renewal is still
    // running, but do not force that order.
    for (int i = 0; i < 2000; ++i) std::this_thread::yield();
  };
  ASSERT_TRUE(current_session(fake.services()).ok());
  // sign_out may finish after current_session has returned, so the thread is joined before the
  // file is looked for.
  signing_out.join();
  EXPECT_FALSE(fs::exists(session_path().value()));
  EXPECT_EQ(current_session(fake.services()).error().text(), "not signed in");
  EXPECT_EQ(fake.refreshes, 1);
}

TEST_F(SignedInSession, ConcurrentRenewalsSpendTheRefreshTokenOnce) {
  ASSERT_TRUE(save_session(stored(kNow)).ok());
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] { EXPECT_TRUE(current_session(fake.services()).ok()); });
  }
  for (auto& t : threads) t.join();
  // All four threads start from a token with no time left. One renews it, and the others must then
  // find realms-2 with 7200 s left instead of sending the same refresh token again.
  EXPECT_EQ(fake.refreshes, 1);
}

}  // namespace
}  // namespace corvanel
