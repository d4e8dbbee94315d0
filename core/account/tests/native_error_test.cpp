/*
 * Checks the conversions between AccountError and the NativeError exchanged with the application,
 * with one table for each direction. Only the Http kind carries a status; the others hold 0 there.
 * The two directions are not exact inverses, since a Crypto error comes back as a state error.
 */
#include "account/native_error.h"

#include <gtest/gtest.h>

#include <vector>

#include "crypto/error.h"
#include "keys/error.h"

namespace corvane::account {
namespace {

using ffi_types::NativeError;
using Kind = NativeError::Kind;

// Errors from the crypto and keys libraries both become Kind::Crypto. Their expected texts are
// taken from the errors themselves, so a change of wording there doesn't break these rows.
TEST(NativeError, AccountErrorsReachTheApplicationWithTheirCaseAndText) {
  struct Case {
    AccountError error;
    NativeError expected;
  };
  const std::vector<Case> cases = {
      {AccountError::http(503, "Service unavailable"), {Kind::Http, 503, "Service unavailable"}},
      {AccountError::refused("This device is not linked."), {Kind::Refused, 0, "This device is not linked."}},
      {AccountError::state("unexpected answer: x"), {Kind::State, 0, "unexpected answer: x"}},
      // The application shows its own storage wording, so the prefix stays behind.
      {AccountError::storage("disk full"), {Kind::Storage, 0, "disk full"}},
      {AccountError(crypto::Error::decrypt()), {Kind::Crypto, 0, crypto::Error::decrypt().message()}},
      {AccountError(keys::Error::malformed("personal key")),
       {Kind::Crypto, 0, keys::Error::malformed("personal key").message()}},
  };
  for (const Case& c : cases) EXPECT_EQ(to_native(c.error), c.expected) << c.error;
}

// Kind::Crypto keeps its reason but turns into a state error, so code that receives it can't tell
// it from an "offline" one by kind.
TEST(NativeError, HostErrorsReachTheAccountClient) {
  struct Case {
    NativeError error;
    AccountError expected;
  };
  const std::vector<Case> cases = {
      {{Kind::Http, 404, "Not found"}, AccountError::http(404, "Not found")},
      {{Kind::Refused, 0, "no"}, AccountError::refused("no")},
      {{Kind::Storage, 0, "locked"}, AccountError::storage("locked")},
      {{Kind::State, 0, "offline"}, AccountError::state("offline")},
      {{Kind::Crypto, 0, "keychain"}, AccountError::state("keychain")},
  };
  for (const Case& c : cases) EXPECT_EQ(from_native(c.error), c.expected) << c.error.reason;
}

}  // namespace
}  // namespace corvane::account
