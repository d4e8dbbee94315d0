// The room library's error: each kind's display text, and the key library's and primitives' errors
// passing through it unchanged.
#include <string>

#include <gtest/gtest.h>

#include "crypto/error.h"
#include "groupbase/error.h"
#include "keys/error.h"
#include "mls/error.h"

namespace corvane::groupbase {
namespace {

TEST(RoomError, DisplayTexts) {
  // The rows that start from an mls, keys or crypto error rely on its implicit conversion to
  // Error. An MLS failure gains the prefix "MLS: ", while key library and crypto texts stay as
  // they are. "decryption failed" appears twice: wrapped in a keys::Error it is of kind Keys, and
  // given directly it is of kind Crypto.
  const struct {
    Error error;
    Error::Kind kind;
    const char* text;
  } cases[] = {
      {Error::text("saved state"), Error::Kind::Text, "saved state"},
      {Error::bad_signature(), Error::Kind::BadSignature, "bad record signature"},
      {Error::composed("unsupported ciphersuite 0x0002"), Error::Kind::Message, "unsupported ciphersuite 0x0002"},
      {Error::mls(mls::ErrorKind::Misuse, "no pending commit"), Error::Kind::Mls, "MLS: no pending commit"},
      {mls::Error(mls::ErrorKind::Misuse, "no pending commit"), Error::Kind::Mls, "MLS: no pending commit"},
      {keys::Error::malformed("ciphertext too short"), Error::Kind::Keys, "ciphertext too short"},
      {keys::Error::mismatch("personal key version mismatch"), Error::Kind::Keys, "personal key version mismatch"},
      {keys::Error(crypto::Error::decrypt()), Error::Kind::Keys, "decryption failed"},
      {crypto::Error::decrypt(), Error::Kind::Crypto, "decryption failed"},
      {crypto::Error::bad_key(), Error::Kind::Crypto, "bad key"},
      {crypto::Error::malformed(), Error::Kind::Crypto, "malformed input"},
      {crypto::Error::provider("invalid key length"), Error::Kind::Crypto, "crypto provider error: invalid key length"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text) << c.text;
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
  }
}

TEST(RoomError, KeyLibraryErrorTexts) {
  // One level down the same wrapping looks different: a keys::Error made from a crypto error
  // reports kind Crypto here, while the room's Error made from such a keys::Error reports Keys.
  const struct {
    keys::Error error;
    keys::Error::Kind kind;
    const char* text;
  } cases[] = {
      {keys::Error::malformed("malformed seal"), keys::Error::Kind::Malformed, "malformed seal"},
      {keys::Error::malformed("a recovery key is 16 bytes"), keys::Error::Kind::Malformed,
       "a recovery key is 16 bytes"},
      {keys::Error::mismatch("membership key version mismatch"), keys::Error::Kind::Mismatch,
       "membership key version mismatch"},
      {keys::Error(crypto::Error::provider("x")), keys::Error::Kind::Crypto, "crypto provider error: x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
  }
}

TEST(RoomError, EqualOnlyWithTheSameKindAndText) {
  EXPECT_EQ(Error::text("state"), Error::text("state"));
  EXPECT_NE(Error::text("state"), Error::composed("state"));  // the same text from another kind
  // Both display "decryption failed"; the kinds are Crypto and Keys, so the route a failure took
  // is part of its identity.
  EXPECT_NE(Error(crypto::Error::decrypt()), Error(keys::Error(crypto::Error::decrypt())));
  // Both display "MLS: x", so comparing the displayed texts alone would call them equal.
  EXPECT_NE(Error::mls(mls::ErrorKind::Invalid, "x"), Error::text("MLS: x"));
}

// Callers branch on what the MLS layer found, not on its text.
TEST(RoomError, MlsFailureKeepsItsKindAndCode) {
  // Made from a code alone. The kind follows from the code, here Misuse for MemberRemoved.
  const Error removed(mls::Error(mls::ErrorCode::MemberRemoved, "this member was removed"));
  // Stops the test before the pointer is dereferenced; an error that did not come from the MLS
  // layer gives null, as the last check of this group shows.
  ASSERT_NE(removed.mls_error(), nullptr);
  EXPECT_EQ(removed.mls_error()->code(), mls::ErrorCode::MemberRemoved);
  EXPECT_EQ(removed.mls_error()->kind(), mls::ErrorKind::Misuse);
  EXPECT_EQ(removed.message(), "MLS: this member was removed");
  EXPECT_EQ(Error::text("state").mls_error(), nullptr);

  // Context put in front of a failure keeps what a caller branches on.
  const mls::Error stale(mls::ErrorCode::WrongEpoch, "message is for epoch 3, not the current epoch 4");
  // Takes a copy of the error, because the result of `fail_within` is a temporary that ends with
  // this statement. Only the text gains the prefix; code and kind carry over.
  const mls::Error told = mls::fail_within("commit: ", stale).error();
  EXPECT_EQ(told.code(), mls::ErrorCode::WrongEpoch);
  EXPECT_EQ(told.kind(), mls::ErrorKind::WrongEpoch);
  EXPECT_EQ(told.message(), "commit: message is for epoch 3, not the current epoch 4");
  // The same text of another kind is another failure.
  EXPECT_NE(Error(mls::Error(mls::ErrorKind::Malformed, "x")), Error(mls::Error(mls::ErrorKind::Invalid, "x")));
}

}  // namespace
}  // namespace corvane::groupbase
