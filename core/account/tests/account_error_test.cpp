// The account client's error: its six cases, their display texts and what the application gets.
#include "account/account_error.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "crypto/error.h"
#include "keys/error.h"

namespace corvane::account {
namespace {

// Puts the account error through its public face: a table takes errors of all six kinds past kind,
// message, reason and status, then separate tests look inside wrapped errors and compare errors
// whose texts agree. Errors of the key and crypto libraries convert to an account error by
// themselves, so rows and initialisers can name them directly. The tests share no state and need
// no order.
TEST(AccountError, EachCaseHasItsTextAndTheReasonTheApplicationGets) {
  using Kind = AccountError::Kind;
  // Only the Http rows have a status other than 0, and only storage errors have a reason that
  // differs from the message: storage("T") displays "storage: T" but gives the application "T".
  const struct {
    AccountError error;
    Kind kind;
    std::string message;
    std::string reason;
    std::uint16_t status;
  } cases[] = {
      {keys::Error::malformed("malformed seal"), Kind::Keys, "malformed seal", "malformed seal", 0},
      {keys::Error(crypto::Error::decrypt()), Kind::Keys, "decryption failed", "decryption failed", 0},
      {crypto::Error::bad_key(), Kind::Crypto, "bad key", "bad key", 0},
      {crypto::Error::provider("x"), Kind::Crypto, "crypto provider error: x", "crypto provider error: x", 0},
      {AccountError::state("unexpected answer: x"), Kind::State, "unexpected answer: x", "unexpected answer: x", 0},
      {AccountError::storage("T"), Kind::Storage, "storage: T", "T", 0},
      {AccountError::storage(""), Kind::Storage, "storage: ", "", 0},
      {refused("This device is not linked."), Kind::Refused, "This device is not linked.", "This device is not linked.",
       0},
      {AccountError::http(500, "R"), Kind::Http, "R", "R", 500},
      {AccountError::http(403, ""), Kind::Http, "", "", 403},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind) << c.message;
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.reason(), c.reason) << c.message;
    EXPECT_EQ(c.error.status(), c.status) << c.message;
  }
}

TEST(AccountError, WrappedErrorsStayReachableUnchanged) {
  const AccountError keys_failure = keys::Error::mismatch("personal key version mismatch");
  // Testing the pointer first turns a missing inner error into a failed test instead of a null
  // dereference.
  if (const keys::Error* wrapped = keys_failure.keys_error()) {
    EXPECT_EQ(*wrapped, keys::Error::mismatch("personal key version mismatch"));
  } else {
    ADD_FAILURE() << "no key-library error inside";
  }
  EXPECT_EQ(keys_failure.crypto_error(), nullptr);

  const AccountError crypto_failure = crypto::Error::malformed();
  if (const crypto::Error* wrapped = crypto_failure.crypto_error()) {
    EXPECT_EQ(*wrapped, crypto::Error::malformed());
  } else {
    ADD_FAILURE() << "no primitives error inside";
  }
  EXPECT_EQ(crypto_failure.keys_error(), nullptr);

  EXPECT_EQ(AccountError::state("x").keys_error(), nullptr);
  EXPECT_EQ(AccountError::state("x").crypto_error(), nullptr);
}

TEST(AccountError, CasesWithTheSameTextStayApart) {
  EXPECT_NE(AccountError::state("T"), AccountError::refused("T"));
  EXPECT_NE(AccountError::state("T"), AccountError::storage("T"));
  // The status takes part in equality: 500 and 502 differ though kind and text agree.
  EXPECT_NE(AccountError::http(500, "T"), AccountError::http(502, "T"));
  // One decryption failure, held directly (Crypto) and through the key library (Keys).
  EXPECT_NE(AccountError(crypto::Error::decrypt()), AccountError(keys::Error(crypto::Error::decrypt())));
  EXPECT_EQ(refused("T"), AccountError::refused("T"));
}

}  // namespace
}  // namespace corvane::account
