/*
 * Checks how a token set is written to and read from JSON, how principal and session are derived
 * from its tokens, when it counts as fresh, and how the keychain and in-memory stores keep it.
 * Sample sets come from fullSet(), and jwt() wraps chosen claims in a token, so no sign-in service
 * is involved. Each keychain test builds its own InMemoryKeychain, and failWith() makes it fail
 * the calls that follow.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "app/kit/http/Base64URL.h"
#include "app/kit/secrets/Keychain.h"
#include "app/kit/secrets/TokenSet.h"
#include "app/kit/secrets/TokenStore.h"

namespace corvane::app::kit {
namespace {

// An unsigned JWT whose payload is the given JSON text.
std::string jwt(std::string_view payload) {
  // Only the payload varies. The last part is plain text rather than a signature, so these tests
  // rely on claims being read without verifying one.
  return "eyJhbGciOiJub25lIn0." + Base64URL::encode(Bytes(payload.begin(), payload.end())) + ".sig";
}

Date at(double unixSeconds) { return Date(std::chrono::duration<double>(unixSeconds)); }

// 2024-01-01T00:00:00Z.
constexpr double newYear2024 = 1704067200.0;

TokenSet fullSet() {
  // The half second in the expiry shows whether fractions survive storage.
  return TokenSet{jwt(R"({"sub":"u1","org_id":"o1"})"), "refresh", "id", "DPoP", at(newYear2024 + 0.5), 7};
}

TEST(TokenSetJSON, WritesTheStoredFormCompactlyFromTheReferenceDate) {
  TokenSet set = fullSet();
  // A short token keeps the expected text readable in place of the long JWT.
  set.accessToken = "a";
  // Expiry is stored as seconds since 2001-01-01 UTC, which is Unix time 978307200: 1704067200.5 -
  // 978307200 = 725760000.5. Key order and the lack of spaces are compared exactly too.
  EXPECT_EQ(set.toJSON(), R"({"accessToken":"a","refreshToken":"refresh","idToken":"id","tokenType":"DPoP",)"
                          R"("expiresAt":725760000.5,"generation":7})");
  EXPECT_EQ(TokenSet::fromJSON(set.toJSON()), set);
}

TEST(TokenSetJSON, LeavesOutAbsentOptionalTokens) {
  TokenSet set = fullSet();
  set.refreshToken.reset();
  set.idToken.reset();
  const std::string text = set.toJSON();
  // An absent token must leave no key at all, not a null or an empty string.
  EXPECT_EQ(text.find("refreshToken"), std::string::npos);
  EXPECT_EQ(text.find("idToken"), std::string::npos);
  const TokenSet read = TokenSet::fromJSON(text);
  EXPECT_FALSE(read.refreshToken.has_value());
  EXPECT_FALSE(read.idToken.has_value());
  EXPECT_EQ(read, set);
}

TEST(TokenSetJSON, ReadsAnyOrderAndIgnoresUnknownKeys) {
  const TokenSet read =
      TokenSet::fromJSON(R"({"generation":-3,"extra":[1],"tokenType":"Bearer","expiresAt":0,"accessToken":"x"})");
  EXPECT_EQ(read.accessToken, "x");
  EXPECT_EQ(read.generation, -3);
  // A stored 0 is the reference date itself, so it reads back as Unix time 978307200 and not as
  // 1970.
  EXPECT_EQ(read.expiresAt, at(978307200.0));
}

TEST(TokenSetJSON, RejectsMissingKeysWrongTypesAndNonObjects) {
  // Each text must end in TokenDecodingError, whatever the parser met first. An optional token of
  // the wrong type is an error, not an absent one. The generation must be a whole number, and
  // 18446744073709551615 (2^64 - 1) is too large for a signed 64-bit integer. The last text nests
  // 10,000 arrays under an unknown key, so even ignored values must not exhaust the stack.
  const std::string texts[] = {
      R"({"accessToken":"a","tokenType":"t","expiresAt":1})",               // no generation
      R"({"tokenType":"t","expiresAt":1,"generation":1})",                  // no access token
      R"({"accessToken":"a","tokenType":"t","generation":1})",              // no expiry
      R"({"accessToken":1,"tokenType":"t","expiresAt":1,"generation":1})",  // wrong type
      R"({"accessToken":"a","tokenType":"t","expiresAt":"1","generation":1})",
      R"({"accessToken":"a","tokenType":"t","expiresAt":1,"generation":1.5})",
      R"({"accessToken":"a","tokenType":"t","expiresAt":1,"generation":18446744073709551615})",
      R"({"accessToken":"a","tokenType":"t","expiresAt":1,"generation":1,"idToken":5})",
      R"(["accessToken"])",
      R"("text")",
      "",
      "{",
      std::string(R"({"accessToken":"a","tokenType":"t","expiresAt":1,"generation":1,"x":)") + std::string(10000, '[') +
          std::string(10000, ']') + "}",
  };
  for (const std::string& text : texts) {
    EXPECT_THROW((void)TokenSet::fromJSON(text), TokenDecodingError) << text;
  }
}

TEST(TokenSetClaims, DerivesThePrincipal) {
  struct Case {
    const char* name;
    std::string accessToken;
    std::optional<std::string> idToken;
    std::optional<Principal> principal;
    std::optional<std::string> sessionId;
    std::optional<std::string> key;
  };
  // The key is organisation, colon, subject, with "-" for an absent organisation. An org_id that
  // is not a string counts as absent ("-:u"), while an empty one is kept (":u"). Without a subject
  // there is no principal. The access token's sid wins over the id token's, so the first case
  // gives "s" and not "t"; the id token is used when the access token yields none.
  const Case cases[] = {
      {"organisation and session", jwt(R"({"sub":"u","org_id":"o","sid":"s"})"), jwt(R"({"sid":"t"})"),
       Principal{"u", "o"}, "s", "o:u"},
      {"not a JWT, session from the id token", "opaque", jwt(R"({"sid":"t"})"), std::nullopt, "t", std::nullopt},
      {"org_id a number", jwt(R"({"sub":"u","org_id":5})"), std::nullopt, Principal{"u", std::nullopt}, std::nullopt,
       "-:u"},
      {"org_id empty", jwt(R"({"sub":"u","org_id":""})"), std::nullopt, Principal{"u", ""}, std::nullopt, ":u"},
      {"no subject", jwt(R"({"org_id":"o"})"), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"sid not a string", jwt(R"({"sub":"u","sid":1})"), jwt(R"({"sid":2})"), Principal{"u", std::nullopt},
       std::nullopt, "-:u"},
  };
  for (const auto& c : cases) {
    const TokenSet set{c.accessToken, std::nullopt, c.idToken, "Bearer", at(0), 0};
    EXPECT_EQ(set.principal(), c.principal) << c.name;
    EXPECT_EQ(set.sessionId(), c.sessionId) << c.name;
    // key() exists only on a principal, so a set without one is compared as an absent key.
    EXPECT_EQ(set.principal() ? std::optional(set.principal()->key()) : std::nullopt, c.key) << c.name;
  }
  const TokenSet opaque{"opaque", std::nullopt, std::nullopt, "Bearer", at(0), 0};
  EXPECT_FALSE(opaque.accessClaims().has_value());
  EXPECT_FALSE(opaque.subject().has_value());
  EXPECT_FALSE(opaque.organizationId().has_value());
}

TEST(Principal, AbsentOrganisationDiffersFromEmpty) {
  EXPECT_NE((Principal{"u", std::nullopt}), (Principal{"u", ""}));
  EXPECT_EQ((Principal{"u", "o"}), (Principal{"u", "o"}));
}

TEST(TokenSetFreshness, NeedsMoreThanTheMinimumLifetime) {
  const TokenSet set{"a", std::nullopt, std::nullopt, "Bearer", at(newYear2024), 0};
  // Exactly 60 seconds remain, which is not more than the 60 asked for; one second earlier, 61
  // remain and the set is fresh.
  EXPECT_FALSE(set.isFresh(at(newYear2024 - 60), 60));
  EXPECT_TRUE(set.isFresh(at(newYear2024 - 61), 60));
  // One second past expiry is not fresh even when no minimum lifetime is asked for.
  EXPECT_FALSE(set.isFresh(at(newYear2024 + 1), 0));
}

TEST(KeychainTokenStore, SavesLoadsReplacesAndClears) {
  auto keychain = std::make_shared<InMemoryKeychain>();
  auto store = KeychainTokenStore::forAudience(keychain, "staff");
  EXPECT_EQ(store.service(), "com.corvane.kit.auth");
  EXPECT_EQ(store.account(), "com.corvane.chat.staff");
  EXPECT_FALSE(store.load().has_value());
  store.clear();  // clearing an empty store succeeds
  TokenSet set = fullSet();
  store.save(set);
  EXPECT_EQ(store.load(), set);
  set.generation = 8;
  store.save(set);
  EXPECT_EQ(store.load(), set);
  // Two saves leave one item, so the second replaced the first under the same service and account.
  EXPECT_EQ(keychain->itemCount(), 1u);
  // Audiences keep their own items.
  auto customer = KeychainTokenStore::forAudience(keychain, "customer");
  EXPECT_FALSE(customer.load().has_value());
  store.clear();
  EXPECT_FALSE(store.load().has_value());
}

TEST(KeychainTokenStore, AStoredItemThatIsNotATokenSetIsAnErrorAndStays) {
  auto keychain = std::make_shared<InMemoryKeychain>();
  // Valid JSON, but without the required generation.
  const std::string junk = R"({"accessToken":"a","tokenType":"t","expiresAt":1})";
  keychain->write("com.corvane.kit.auth", "com.corvane.chat.customer",
                  std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()));
  auto store = KeychainTokenStore::forAudience(keychain, "customer");
  EXPECT_THROW((void)store.load(), TokenDecodingError);
  // A failed load must not delete what it could not read.
  EXPECT_TRUE(keychain->read("com.corvane.kit.auth", "com.corvane.chat.customer").has_value());
}

TEST(KeychainTokenStore, OnlyANotFoundMeansNoTokens) {
  const KeychainFailure failures[] = {KeychainFailure::locked, KeychainFailure::dismissed, KeychainFailure::noService,
                                      KeychainFailure::other};
  for (const auto failure : failures) {
    auto keychain = std::make_shared<InMemoryKeychain>();
    auto store = KeychainTokenStore::forAudience(keychain, "customer");
    store.save(fullSet());
    // Set after the save, because from here on save and clear fail as well as load.
    keychain->failWith(failure);
    try {
      (void)store.load();
      // Reached only if load returns. It records the failure without throwing, so the catch below
      // does not hide it.
      ADD_FAILURE() << "load gave an answer";
    } catch (const KeychainError& error) {
      EXPECT_EQ(error.status, keychainStatus(failure));
    }
    EXPECT_THROW(store.save(fullSet()), KeychainError);
    EXPECT_THROW(store.clear(), KeychainError);
  }
  auto keychain = std::make_shared<InMemoryKeychain>();
  // The one failure that load turns into an empty result instead of an error.
  keychain->failWith(KeychainFailure::notFound);
  EXPECT_FALSE(KeychainTokenStore::forAudience(keychain, "customer").load().has_value());
}

TEST(InMemoryTokenStore, HoldsOneSetAcrossThreads) {
  InMemoryTokenStore store(fullSet());
  EXPECT_EQ(store.load(), fullSet());
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // The store is shared by reference, so the threads must be joined before it goes; i is copied
    // because the loop keeps changing it.
    threads.emplace_back([&store, i] {
      for (int n = 0; n < 200; ++n) {
        TokenSet set = fullSet();
        // Every save carries a different number: thread 0 writes 0 to 199, thread 3 writes 3000 to
        // 3199.
        set.generation = i * 1000 + n;
        store.save(set);
        // Another thread may have saved in between, so only the presence of a set can be checked,
        // not which one.
        EXPECT_TRUE(store.load().has_value());
      }
    });
  }
  // Joined before clear(), or a late save could fill the store again.
  for (auto& thread : threads) thread.join();
  store.clear();
  EXPECT_FALSE(store.load().has_value());
}

}  // namespace
}  // namespace corvane::app::kit
