// The account and chat clients' errors as the application receives them, the host's errors as the
// account client sees them, and the linking records and the authority crossing the boundary.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "crypto/error.h"
#include "keys/error.h"
#include "session/chat_to_export.h"
#include "session/to_core.h"

namespace corvane::session {
namespace {

using account::AccountError;
using ffi_types::NativeError;
using Kind = NativeError::Kind;

// Each row is converted by native_error and compared as a whole NativeError, so kind, status and
// text are all checked. Errors from the crypto and keys libraries both arrive as Kind::Crypto: the
// application can tell them apart only by their text.
TEST(NativeError, AccountErrorsReachTheApplicationWithTheirCaseAndText) {
  struct Case {
    AccountError error;
    NativeError expected;
  };
  // The expected values read kind, status, reason. The status is 0 in every row but Http, where
  // 503 must come through unchanged. The two Crypto rows take their text from message() of the
  // same error, so rewording those errors does not break this test.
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
  for (const Case& c : cases) EXPECT_EQ(native_error(c.error), c.expected) << c.error;
}

// The way back is not a mirror of the test above: Kind::Crypto becomes an account state error that
// keeps only the text. A host failure {Crypto, 0, "keychain"} therefore arrives as
// state("keychain"), and sending that on through native_error gives Kind::State, not Crypto.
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

// A chat error that wraps an account error must come out as the account error alone would:
// http(503, "busy") inside chat::Error is still {Http, 503, "busy"}. Crypto and room errors both
// become Kind::Crypto. Their texts are written out here, so a change of wording in either library
// fails this test.
TEST(ChatError, ReachesTheApplicationWithItsCaseAndReason) {
  const struct {
    chat::Error error;
    NativeError native;
  } cases[] = {
      {chat::Error::storage("disk full"), {Kind::Storage, 0, "disk full"}},
      {chat::Error(AccountError::storage("locked")), {Kind::Storage, 0, "locked"}},
      {chat::Error(AccountError::http(503, "busy")), {Kind::Http, 503, "busy"}},
      {chat::state("stored seed"), {Kind::State, 0, "stored seed"}},
      {chat::Error::refused("code:x"), {Kind::Refused, 0, "code:x"}},
      {chat::Error(crypto::Error::decrypt()), {Kind::Crypto, 0, "decryption failed"}},
      {chat::Error(room::Error::text(room::kRoomStateText)), {Kind::Crypto, 0, "room state"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(native_error(cases[i].error), cases[i].native) << "case " << i;
  }
}

// The request has ten values and the prompt nine: the bytes {1, 2, 3} are the one left out, and
// the flag after them must still arrive as true. The request is moved into the conversion and must
// not be read afterwards.
TEST(LinkConversion, ShowsARequestWithEveryFieldButTheLinkKey) {
  account::LinkRequest request{"s1", "d2",     "2026-01-02T03:04:05Z", "Firefox", "Linux", "Lyon",
                               "FR", "123456", crypto::Bytes{1, 2, 3}, true};
  EXPECT_EQ(to_link_prompt(std::move(request)), (ffi_types::LinkPrompt{"s1", "d2", "2026-01-02T03:04:05Z", "Firefox",
                                                                       "Linux", "Lyon", "FR", "123456", true}));
  EXPECT_EQ(to_link_start({"s1", "qr-text"}), (ffi_types::LinkStart{"s1", "qr-text"}));
  EXPECT_EQ(to_link_state(account::LinkState::Linked), ffi_types::LinkState::Linked);
  EXPECT_EQ(to_link_state(account::LinkState::Denied), ffi_types::LinkState::Denied);
  EXPECT_EQ(to_link_state(account::LinkState::Waiting), ffi_types::LinkState::Waiting);
}

TEST(AuthorityConversion, ComesFromTheExportedAuthority) {
  // The parentheses give a key of 32 bytes that are each 7; braces would give the two bytes 32 and
  // 7.
  const ffi_types::Authority authority{"corvane", "org-1", crypto::Bytes(32, 7)};
  EXPECT_EQ(to_core(authority), (groupbase::CertificateAuthority{"corvane", "org-1", crypto::Bytes(32, 7)}));
}

}  // namespace
}  // namespace corvane::session
