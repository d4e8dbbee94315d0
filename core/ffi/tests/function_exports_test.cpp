// The stateless function exports, called through the C header as a host would: arguments lowered
// into buffers, results and errors lifted from what the core hands back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/ed25519.h"
#include "ffi/corvane_chat_ffi.h"
#include "ffi/function_records.h"
#include "ffi/records.h"
#include "ffi/testing/export_calls.h"
#include "ffi/testing/test_host.h"
#include "keys/base64.h"
#include "room/key_material.h"
#include "room/record.h"
#include "session/testing/native_fakes.h"

namespace corvane::ffi {
namespace {

using crypto::Bytes;
using ffi_types::CoreError;
using testing::core_buffer;
using testing::read_bytes;
using testing::Status;
using testing::take_bytes;
using testing::take_text;

// The bare characters with no count in front, for expected values and for contents that `bytes`
// wraps later.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Lowers a record into a buffer made by the core. The test never frees the result: it is built as
// an argument, and the call it is passed to takes it over, so every call needs a buffer of its
// own.
template <class T>
CoreBuffer record(const T& value) {
  Writer out;
  write(out, value);
  return core_buffer(std::vector<std::uint8_t>(out.view().begin(), out.view().end()));
}
// A byte string argument: its count, then the bytes.
CoreBuffer bytes(crypto::ByteView value) {
  Writer out;
  out.bytes(value);
  return core_buffer(std::vector<std::uint8_t>(out.view().begin(), out.view().end()));
}
// Keeps literals such as bytes("aad") readable while still giving them the count that a byte
// string argument carries.
CoreBuffer bytes(std::string_view text) { return bytes(crypto::as_bytes(text)); }
// A text argument is the bare characters without a count, unlike `bytes`; its length is the length
// of the buffer.
CoreBuffer text(const std::string& value) { return core_buffer(value); }

// Lifts a whole result buffer (freed) with `read`; the call must have succeeded.
template <class Read>
auto lifted(CoreBuffer result, Status& status, Read read) {
  // The failure and its reason are recorded before the lift, so a failed call shows its own text
  // even if the empty result then does not lift.
  EXPECT_EQ(status.code, 0) << status.reason();
  return lift_all(take_bytes(result), read);
}

// The status is local, so a failure while making a key is reported here and does not touch the
// status of the calling test.
ffi_types::PersonalKey new_personal_key(std::uint64_t version) {
  Status status;
  return lifted(corvane_chat_ffi_fn_func_new_personal_key(version, &status), status, read_personal_key);
}
ffi_types::MembershipSecret new_membership_key(std::uint64_t version) {
  Status status;
  return lifted(corvane_chat_ffi_fn_func_new_membership_key(version, &status), status, read_membership_secret);
}
ffi_types::KeyPair new_key_pair() {
  Status status;
  return lifted(corvane_chat_ffi_fn_func_new_key_pair(&status), status, read_key_pair);
}

// Shared by both directions of a round trip: the same context goes into locking and into opening.
const ffi_types::MembershipContext kWhose{"corvane", "org-1", "alice"};
const ffi_types::GrantContext kGrant{"corvane", "org-1", 3, "admin"};

// Feeds what one export makes into its counterpart and compares the whole value. One status serves
// all the calls, and `lifted` checks it after each. The versions 2 and 5 chosen at the top come
// back as arguments when the locked values are opened, so they have to be changed together.
TEST(FunctionExports, PairsRoundTripThroughTheBoundary) {
  const ffi_types::PersonalKey personal = new_personal_key(2);
  EXPECT_EQ(personal.version, 2u);
  const ffi_types::MembershipSecret membership = new_membership_key(5);
  EXPECT_EQ(membership.version, 5u);
  EXPECT_EQ(membership.sign_seed.size(), 32u);
  const ffi_types::KeyPair org = new_key_pair();

  Status s;
  // encode / decode
  const Bytes stored_key = lifted(corvane_chat_ffi_fn_func_encode_personal_key(record(personal), &s), s, read_bytes);
  EXPECT_EQ(lifted(corvane_chat_ffi_fn_func_decode_personal_key(bytes(stored_key), &s), s, read_personal_key),
            personal);
  const Bytes stored_m = lifted(corvane_chat_ffi_fn_func_encode_membership(record(membership), &s), s, read_bytes);
  EXPECT_EQ(lifted(corvane_chat_ffi_fn_func_decode_membership(bytes(stored_m), &s), s, read_membership_secret),
            membership);

  // lock / open to the personal key, and to the organisation's key
  const Bytes locked = lifted(
      corvane_chat_ffi_fn_func_lock_membership(bytes(personal.public_key), record(kWhose), record(membership), &s), s,
      read_bytes);
  EXPECT_EQ(lifted(corvane_chat_ffi_fn_func_open_membership(record(personal), record(kWhose), 5, bytes(locked), &s), s,
                   read_membership_secret),
            membership);
  // The same secret, this time locked to the organisation's key pair. Opening repeats the 3 and
  // the context given here, and adds the membership's version 5.
  const Bytes to_org = lifted(
      corvane_chat_ffi_fn_func_lock_membership_to_org(bytes(org.public_key), 3, record(kWhose), record(membership), &s),
      s, read_bytes);
  EXPECT_EQ(lifted(corvane_chat_ffi_fn_func_open_membership_with_org(
                       bytes(org.private_key.view()), bytes(org.public_key), 3, record(kWhose), 5, bytes(to_org), &s),
                   s, read_membership_secret),
            membership);

  // grant / open the organisation recovery key
  const Bytes grant = lifted(corvane_chat_ffi_fn_func_grant_org_recovery(bytes(membership.public_key), record(kGrant),
                                                                         bytes(org.private_key.view()), &s),
                             s, read_bytes);
  const auto opened =
      lifted(corvane_chat_ffi_fn_func_open_org_recovery_grant(record(membership), record(kGrant), bytes(grant), &s), s,
             [](Reader& in) { return in.secret_bytes(); });
  EXPECT_EQ(opened, org.private_key);

  // the recovery key: new / parse, lock / open with it
  const auto recovery = lifted(corvane_chat_ffi_fn_func_new_recovery_key(&s), s, read_new_recovery_key);
  EXPECT_EQ(recovery.bytes.size(), 16u);
  // The code is rebuilt as a string from its pointer and size because `text` takes a std::string.
  // The answer is an optional, so its tag is read before the secret bytes.
  const auto parsed = lifted(
      corvane_chat_ffi_fn_func_parse_recovery_key(text(std::string(recovery.code.data(), recovery.code.size())), &s), s,
      [](Reader& in) { return in.option_tag() ? std::optional(in.secret_bytes()) : std::nullopt; });
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, recovery.bytes);
  // The name "alice" and the version 2 of the personal key are repeated on opening; the recovery
  // bytes serve as the key in both directions.
  const Bytes with_recovery = lifted(
      corvane_chat_ffi_fn_func_lock_with_recovery(bytes(recovery.bytes.view()), text("alice"), record(personal), &s), s,
      read_bytes);
  EXPECT_EQ(lifted(corvane_chat_ffi_fn_func_open_with_recovery(bytes(recovery.bytes.view()), text("alice"), 2,
                                                               bytes(with_recovery), &s),
                   s, read_personal_key),
            personal);

  // linking: seal to a link key and open it; the QR text and its hash
  const ffi_types::KeyPair link = new_key_pair();
  // Sealing uses the public half alone, as the sending side would; opening needs both halves and
  // the same session name.
  const Bytes sealed = lifted(
      corvane_chat_ffi_fn_func_seal_for_link(bytes(link.public_key), text("link-session-1"), record(personal), &s), s,
      read_bytes);
  EXPECT_EQ(lifted(corvane_chat_ffi_fn_func_open_link(bytes(link.private_key.view()), bytes(link.public_key),
                                                      text("link-session-1"), bytes(sealed), &s),
                   s, read_personal_key),
            personal);
  const std::string qr =
      take_text(corvane_chat_ffi_fn_func_link_qr(text("link-session-1"), bytes(link.public_key), &s));
  EXPECT_EQ(qr.rfind("ckl2:link-session-1:", 0), 0u) << qr;
  const Bytes hash = lifted(corvane_chat_ffi_fn_func_link_key_hash(bytes(link.public_key), &s), s, read_bytes);
  EXPECT_EQ(hash.size(), 32u);
  // The QR text gives back the session and a hash of the public key, not the key itself. Comparing
  // it with `link_key_hash` shows that both exports hash in the same way.
  const auto link_qr = lifted(corvane_chat_ffi_fn_func_parse_link_qr(text(qr), &s), s, [](Reader& in) {
    return in.option_tag() ? std::optional(read_link_qr(in)) : std::nullopt;
  });
  EXPECT_EQ(link_qr, (ffi_types::LinkQr{"link-session-1", hash}));

  // AES-GCM
  const Bytes key(32, 9);
  const Bytes box =
      lifted(corvane_chat_ffi_fn_func_aead_seal(bytes(key), bytes("aad"), bytes("plain"), &s), s, read_bytes);
  // AES-GCM adds a 12-byte nonce and a 16-byte tag to the 5 bytes of "plain", 33 bytes in all.
  EXPECT_EQ(box.size(), 12u + 5u + 16u);
  EXPECT_EQ(lifted(corvane_chat_ffi_fn_func_aead_open(bytes(key), bytes("aad"), bytes(box), &s), s, read_bytes),
            bytes_of("plain"));
}

// Each case passes arguments that lift but that the key code refuses, so the answer has to be a
// call error with a reason and an empty result. Arguments that do not lift get another code, which
// a later test covers.
TEST(FunctionExports, FailuresOfTheKeyCodeAreCoreErrors) {
  const Bytes key(32, 9);
  Status sealed_status;
  // A valid box made with "aad", so the first case below can fail only because it opens the box
  // with other associated data.
  const Bytes box = lifted(corvane_chat_ffi_fn_func_aead_seal(bytes(key), bytes("aad"), bytes("plain"), &sealed_status),
                           sealed_status, read_bytes);

  const ffi_types::PersonalKey personal = new_personal_key(1);
  // The lambdas build their arguments when they are called, since a call uses up the buffers it is
  // given. The limit for HKDF is 255 blocks of 32 bytes, which is 8,160, so 8,161 is the first
  // length refused.
  const struct {
    const char* what;
    std::function<CoreBuffer(CallStatus*)> call;
  } cases[] = {
      {"other aad",
       [&](CallStatus* s) { return corvane_chat_ffi_fn_func_aead_open(bytes(key), bytes("x"), bytes(box), s); }},
      {"27 bytes sealed",
       [&](CallStatus* s) {
         // A nonce of 12 bytes and a tag of 16 need 28 bytes even for an empty text, so 27 can't
         // be a sealed box.
         return corvane_chat_ffi_fn_func_aead_open(bytes(key), bytes(""), bytes(Bytes(27, 0)), s);
       }},
      {"seal with a 7-byte key",
       [&](CallStatus* s) { return corvane_chat_ffi_fn_func_aead_seal(bytes(Bytes(7, 0)), bytes(""), bytes(""), s); }},
      {"HKDF past 8,160 bytes",
       [&](CallStatus* s) { return corvane_chat_ffi_fn_func_derive_key(text("l"), bytes("ikm"), bytes(""), 8161, s); }},
      {"a stored key that does not read",
       [&](CallStatus* s) { return corvane_chat_ffi_fn_func_decode_personal_key(bytes("nonsense"), s); }},
      {"a stored membership that does not read",
       [&](CallStatus* s) { return corvane_chat_ffi_fn_func_decode_membership(bytes("nonsense"), s); }},
      {"opened with the wrong person",
       [&](CallStatus* s) {
         return corvane_chat_ffi_fn_func_open_with_recovery(bytes(Bytes(16, 1)), text("bob"), 1, bytes("x"), s);
       }},
      {"sealed to a key that is no key",
       [&](CallStatus* s) {
         // Five bytes lift well as a byte string and are refused only when they are used as a
         // public key.
         return corvane_chat_ffi_fn_func_seal_for_link(bytes("short"), text("ls"), record(personal), s);
       }},
  };
  for (const auto& c : cases) {
    Status status;
    const CoreBuffer result = c.call(&status);
    // An expectation lets the loop go on, so one run shows every case that differs.
    EXPECT_EQ(status.code, CORVANE_CALL_ERROR) << c.what;
    EXPECT_FALSE(status.reason().empty()) << c.what;
    // The empty value goes with a failure.
    EXPECT_EQ(result.data, nullptr) << c.what;
    // The length is checked as well as the pointer, since a host would take a length above 0 as
    // something to read.
    EXPECT_EQ(result.len, 0u) << c.what;
  }
}

TEST(FunctionExports, AMembershipSeedThatIsNot32BytesStopsTheFiveFunctionsThatUseIt) {
  ffi_types::MembershipSecret m = new_membership_key(1);
  // One byte short of 32. The seed crosses with its own count, so the record still lifts and the
  // refusal comes from the function as a call error, not from the lifting as code 2.
  m.sign_seed = crypto::SecretBytes(31);
  const ffi_types::PersonalKey personal = new_personal_key(1);
  // Each case is otherwise given arguments of the right shape, so the shared message has to come
  // from the seed.
  const struct {
    const char* what;
    std::function<CoreBuffer(CallStatus*)> call;
  } cases[] = {
      {"encode_membership", [&](CallStatus* s) { return corvane_chat_ffi_fn_func_encode_membership(record(m), s); }},
      {"membership_signing_key",
       [&](CallStatus* s) { return corvane_chat_ffi_fn_func_membership_signing_key(record(m), s); }},
      {"lock_membership",
       [&](CallStatus* s) {
         return corvane_chat_ffi_fn_func_lock_membership(bytes(personal.public_key), record(kWhose), record(m), s);
       }},
      {"lock_membership_to_org",
       [&](CallStatus* s) {
         return corvane_chat_ffi_fn_func_lock_membership_to_org(bytes(personal.public_key), 1, record(kWhose),
                                                                record(m), s);
       }},
      {"open_org_recovery_grant",
       [&](CallStatus* s) {
         // The grant "x" could not be opened either, yet the seed's message is expected: the seed
         // is checked before the grant.
         return corvane_chat_ffi_fn_func_open_org_recovery_grant(record(m), record(kGrant), bytes("x"), s);
       }},
  };
  for (const auto& c : cases) {
    Status status;
    // The result is taken only to release it; the status is what counts in this test.
    take_bytes(c.call(&status));
    // Asserted, so the text is compared only when the code is right.
    ASSERT_EQ(status.code, CORVANE_CALL_ERROR) << c.what;
    EXPECT_EQ(status.reason(), "a membership signing seed is 32 bytes") << c.what;
  }
}

// Covers failures that happen before the function's own work: an argument that can't be lifted
// gives the unexpected-error code and a text made of the argument's name and the reader's message.
// The names are part of the expected text, so renaming a parameter in the exports changes these
// answers.
TEST(FunctionExports, AnArgumentThatDoesNotLiftIsCode2NamingIt) {
  const ffi_types::PersonalKey personal = new_personal_key(1);
  // A complete personal key followed by one extra byte: each field reads well, and only the check
  // for leftovers can refuse it.
  Writer trailing;
  write(trailing, personal);
  trailing.u8(0);
  Writer truncated;
  // This writer holds a whole secret; the cut is made below in `short_m`.
  write(truncated, new_membership_key(1));
  const std::vector<std::uint8_t> whole(truncated.view().begin(), truncated.view().end());
  // Dropping the last byte leaves the final field's count at 32 with only 31 bytes behind it,
  // which gives the "31 < 32" in the expected text.
  const std::vector<std::uint8_t> short_m(whole.begin(), whole.end() - 1);

  const struct {
    const char* what;
    std::function<CoreBuffer(CallStatus*)> call;
    std::string text;
  } cases[] = {
      {"allow_v1 2",
       [](CallStatus* s) {
         // The last argument before the status is the flag. It crosses as a byte, and 2 is neither
         // of its two values. The keys and the record are never used, so filler is enough for
         // them.
         return corvane_chat_ffi_fn_func_decrypt_record(bytes(Bytes(32, 1)), bytes(Bytes(32, 2)), text("r"), 1,
                                                        text("d"), text("m"), bytes("rec"), 2, s);
       },
       "Failed to convert arg 'allow_v1': unexpected byte for Boolean"},
      {"a record with a byte left over",
       [&](CallStatus* s) {
         return corvane_chat_ffi_fn_func_encode_personal_key(
             core_buffer(std::vector<std::uint8_t>(trailing.view().begin(), trailing.view().end())), s);
       },
       "Failed to convert arg 'key': junk data left in buffer after lifting (count: 1)"},
      {"a membership secret one byte short",
       [&](CallStatus* s) {
         // The first two arguments are valid, so the message names the third, `m`.
         return corvane_chat_ffi_fn_func_lock_membership(bytes(personal.public_key), record(kWhose),
                                                         core_buffer(short_m), s);
       },
       "Failed to convert arg 'm': not enough bytes remaining in buffer (31 < 32)"},
      {"a byte string without its count",
       [](CallStatus* s) {
         // `core_buffer` is used directly to leave out the count that `bytes` would add. The
         // reader wants four bytes for the count and finds two.
         return corvane_chat_ffi_fn_func_link_key_hash(core_buffer(std::vector<std::uint8_t>{1, 2}), s);
       },
       "Failed to convert arg 'link_public_key': not enough bytes remaining in buffer (2 < 4)"},
      {"a context with a byte left over (the later arguments are released too)",
       [&](CallStatus* s) {
         Writer context;
         write(context, kGrant);
         context.u8(7);
         // The faulty argument stands between two good ones. All three buffers exist before the
         // call begins, so the third has to be released even though lifting stops at the second.
         return corvane_chat_ffi_fn_func_grant_org_recovery(
             bytes(Bytes(32, 1)), core_buffer(std::vector<std::uint8_t>(context.view().begin(), context.view().end())),
             bytes(Bytes(32, 2)), s);
       },
       "Failed to convert arg 'context': junk data left in buffer after lifting (count: 1)"},
      {"two arguments that do not lift: the first is named",
       [&](CallStatus* s) {
         // The second argument is only two bytes and would fail with "not enough bytes". That the
         // text speaks of `key` shows that the arguments are lifted in parameter order and that
         // the first failure is kept.
         return corvane_chat_ffi_fn_func_open_membership(
             core_buffer(std::vector<std::uint8_t>(trailing.view().begin(), trailing.view().end())),
             core_buffer(std::vector<std::uint8_t>{1, 2}), 1, bytes(Bytes(8, 3)), s);
       },
       "Failed to convert arg 'key': junk data left in buffer after lifting (count: 1)"},
  };
  for (const auto& c : cases) {
    Status status;
    const CoreBuffer result = c.call(&status);
    EXPECT_EQ(result.data, nullptr) << c.what;
    // This code sets a broken argument apart from the call error that the key code's own failures
    // give.
    ASSERT_EQ(status.code, CORVANE_CALL_UNEXPECTED_ERROR) << c.what;
    EXPECT_EQ(status.reason(), c.text) << c.what;
  }
}

// These exports have no error of their own: input they can't use gives 0 or an absent value, and
// the status stays at 0.
TEST(FunctionExports, FunctionsWithoutAnErrorAnswerEmptyFalseOrAbsent) {
  Status s;
  // The sizes next to 32 on both sides are included, so a test for "at least" or "at most" 32
  // bytes would not pass. The contents are filler.
  const struct {
    std::size_t size;
    bool classic;
  } keys[] = {{32, true}, {31, false}, {33, false}, {1216, false}, {0, false}};
  for (const auto& k : keys) {
    EXPECT_EQ(corvane_chat_ffi_fn_func_is_classic_key(bytes(Bytes(k.size, 4)), &s), k.classic ? 1 : 0) << k.size;
  }
  // The answer is a number, 1 or 0, not a bool. A freshly made pair does not count as classic.
  EXPECT_EQ(corvane_chat_ffi_fn_func_is_classic_key(bytes(new_key_pair().public_key), &s), 0);

  // random_bytes: a byte string with its count, 0 giving just the count.
  EXPECT_EQ(take_bytes(corvane_chat_ffi_fn_func_random_bytes(0, &s)), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  // The count is taken off by `read_bytes`, so 300 is the number of random bytes alone, while the
  // buffer itself holds 304.
  EXPECT_EQ(lifted(corvane_chat_ffi_fn_func_random_bytes(300, &s), s, read_bytes).size(), 300u);

  // Absent answers are one 0 byte.
  const std::vector<std::uint8_t> absent{0};
  // The raw buffer is compared here and not a lifted value, which also shows that nothing follows
  // the tag.
  EXPECT_EQ(take_bytes(corvane_chat_ffi_fn_func_parse_link_qr(text("not a qr"), &s)), absent);
  EXPECT_EQ(take_bytes(corvane_chat_ffi_fn_func_parse_recovery_key(text("not a recovery key at all"), &s)), absent);
  EXPECT_EQ(take_bytes(corvane_chat_ffi_fn_func_decode_key_material(bytes("not material"), &s)), absent);
  // Material that does not decode is answered with 0, just like a signature that does not match.
  EXPECT_EQ(corvane_chat_ffi_fn_func_verify_key_material(bytes(Bytes(32, 1)), text("r1"), bytes("c"),
                                                         bytes("not material"), &s),
            0);

  // The fingerprint is bare text: 8 groups of 4 hex digits.
  const std::string fingerprint = take_text(corvane_chat_ffi_fn_func_key_fingerprint(bytes(Bytes(32, 1)), &s));
  // 8 groups of 4 digits with 7 spaces between them make 39 characters, and the first space is at
  // index 4.
  EXPECT_EQ(fingerprint.size(), 39u);
  EXPECT_EQ(fingerprint[4], ' ');
  // The calls above that go through `take_bytes` do not look at the status, so it is checked here.
  EXPECT_EQ(s.code, 0);
}

// Checks how the result depends on its inputs: the same ones give the same key again, and a change
// in the label alone gives another. No fixed output is compared.
TEST(FunctionExports, DeriveKeyIsHkdfOverTheLabelsHash) {
  Status s;
  const Bytes first =
      lifted(corvane_chat_ffi_fn_func_derive_key(text("label"), bytes("ikm"), bytes("info"), 32, &s), s, read_bytes);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(
      lifted(corvane_chat_ffi_fn_func_derive_key(text("label"), bytes("ikm"), bytes("info"), 32, &s), s, read_bytes),
      first);
  EXPECT_NE(
      lifted(corvane_chat_ffi_fn_func_derive_key(text("label2"), bytes("ikm"), bytes("info"), 32, &s), s, read_bytes),
      first);
}

// Key material signed over one commit by one device, and a record that device sent.
class RecordExports : public ::testing::Test {
 protected:
  // Fixed bytes instead of random ones keep the signer the same in every test. The seed signs both
  // the key material and the records, and `epoch_key` encrypts the records.
  const Bytes seed = Bytes(32, 0x21);
  const Bytes commit = bytes_of("the commit");
  const Bytes epoch_key = Bytes(32, 0x11);

  // The public half of `seed`, which the exports receive to check signatures. The result is
  // dereferenced directly, so the seed has to stay a valid one of 32 bytes.
  Bytes signer() const { return *crypto::ed25519_public_key(seed); }
  // Builds material for room "r1" with the numbers 4 and 9, then signs it over the hash of
  // `commit` in the name of "dev-a". The material is moved into the signing step, which returns
  // the signed form that is encoded.
  Bytes material_v2() const {
    auto material = room::epoch_key_material("r1", 4, 9, Bytes(16, 1), Bytes(16, 2));
    return room::encode_key_material(
        *room::sign_key_material(seed, "r1", room::commit_hash(commit), "dev-a", std::move(*material)));
  }
  // Room, sender and message id are fixed; only the payload and the epoch vary. Whoever decrypts
  // must pass "r1", "dev-a", "m1" and the same epoch.
  Bytes record_of(std::string_view payload, std::uint64_t epoch) const {
    return *room::encrypt_record(epoch_key, seed, room::RecordContext{"r1", "dev-a", "m1", epoch},
                                 crypto::as_bytes(payload));
  }
};

// Decoding needs neither key nor commit and just reports what the material says. Verifying ties it
// to the signer, the room and the commit.
TEST_F(RecordExports, KeyMaterialIsDecodedAndVerifiedAgainstItsCommit) {
  Status s;
  const auto decoded =
      lifted(corvane_chat_ffi_fn_func_decode_key_material(bytes(material_v2()), &s), s,
             [](Reader& in) { return in.option_tag() ? std::optional(read_key_material(in)) : std::nullopt; });
  // The 4, the 9 and "dev-a" are the values that `material_v2` put in, so they show which field
  // each one lands in.
  EXPECT_EQ(decoded, (ffi_types::KeyMaterial{"epoch", 4, 9, std::string("dev-a")}));
  EXPECT_EQ(corvane_chat_ffi_fn_func_verify_key_material(bytes(signer()), text("r1"), bytes(commit),
                                                         bytes(material_v2()), &s),
            1);
  // Only the commit differs from the call above, so the 0 comes from the commit's hash. The status
  // staying at 0 shows that a mismatch is an answer and not an error.
  EXPECT_EQ(corvane_chat_ffi_fn_func_verify_key_material(bytes(signer()), text("r1"), bytes("another commit"),
                                                         bytes(material_v2()), &s),
            0);
  EXPECT_EQ(s.code, 0);
}

TEST_F(RecordExports, DecryptRecordChecksRoomEpochSenderAndMessage) {
  // Encrypted for epoch 7, which the first call repeats and the second replaces with 8.
  const Bytes rec = record_of(R"({"kind":"message","text":"hi"})", 7);
  Status s;
  EXPECT_EQ(lifted(corvane_chat_ffi_fn_func_decrypt_record(bytes(epoch_key), bytes(signer()), text("r1"), 7,
                                                           text("dev-a"), text("m1"), bytes(rec), 0, &s),
                   s, read_bytes),
            bytes_of(R"({"kind":"message","text":"hi"})"));

  Status wrong_epoch;
  // Key, signer, sender, message and record are the same as in the call that worked, so the epoch
  // alone makes it fail. The record is bound to its epoch even when the key is right.
  take_bytes(corvane_chat_ffi_fn_func_decrypt_record(bytes(epoch_key), bytes(signer()), text("r1"), 8, text("dev-a"),
                                                     text("m1"), bytes(rec), 0, &wrong_epoch));
  EXPECT_EQ(wrong_epoch.code, CORVANE_CALL_ERROR);
  EXPECT_FALSE(wrong_epoch.reason().empty());
}

// A store holding alice's device and the epoch-3 key and signers of room "r1", where dev-a sends.
TEST_F(RecordExports, NotificationPreviewReadsTheStoreAndHandsItsHandleBack) {
  // The test keeps its own reference, so the store outlives each handle and can be registered
  // again.
  auto store = std::make_shared<session::testing::HostStore>();
  const auto put = [&](const std::string& key, crypto::ByteView value) {
    // An assertion inside a lambda leaves only the lambda; the test itself goes on with the next
    // entry.
    ASSERT_TRUE(store->put(key, crypto::SecretBytes(value)).has_value());
  };
  put("device", crypto::as_bytes(R"({"id":"dev-z","user":"alice","seed":"x","certificate":{}})"));
  put("room:r1:epoch:3", epoch_key);
  // A JSON object from device id to public key in base64url. The entry for "dev-a" must be the key
  // that belongs to the seed `record_of` signs with.
  put("room:r1:signers", crypto::as_bytes(R"({"dev-a":")" + keys::to_b64url(signer()) + "\"}"));
  // Taken after the entries above are in place, so any difference later comes from the preview
  // calls.
  const std::size_t writes = store->writes();
  // The room, sender, message id and epoch in the push have to match those the record was
  // encrypted with: "r1", "dev-a", "m1" and 3.
  const std::string push = R"({"user":"alice","room":"r1","sender":"dev-a","msgId":"m1","epoch":3,"rec":")" +
                           keys::to_b64url(record_of(R"({"kind":"message","text":"hi"})", 3)) + "\"}";

  testing::TestHost& host = testing::TestHost::get();
  const auto preview = [&](const std::string& json) {
    // Each call needs a new handle, as the core gives the handle back when the call ends.
    const std::uint64_t handle = host.add_store(store);
    Status s;
    const std::vector<std::uint8_t> answer =
        take_bytes(corvane_chat_ffi_fn_func_notification_preview(handle, text(json), &s));
    EXPECT_EQ(s.code, 0);
    EXPECT_FALSE(host.holds("store", handle)) << "the store's handle is handed back when the call ends";
    // The buffer was already taken into `answer`, so a failed check above does not leave it
    // unreleased. An absent preview becomes nullopt.
    return lift_all(answer, [](Reader& in) {
      return in.option_tag() ? std::optional(read_notification_preview(in)) : std::nullopt;
    });
  };
  EXPECT_EQ(preview(push), (ffi_types::NotificationPreview{"Corvane Chat", "hi"}));
  EXPECT_EQ(preview("not a push"), std::nullopt);
  // The push is well formed, but the store has no key or signers for room "r9", so there is no
  // preview to give, and the status still has to be 0.
  EXPECT_EQ(preview(R"({"user":"alice","room":"r9","sender":"dev-a","msgId":"m1","epoch":3,"rec":"AA"})"),
            std::nullopt);
  EXPECT_EQ(store->writes(), writes) << "the store is only read";

  // A push argument that breaks the buffer rules fails the call, and the handle still goes back.
  const std::uint64_t handle = host.add_store(store);
  Status broken;
  // A length of 8 with no data breaks the buffer rules. The handle comes first among the arguments
  // and was valid, so it must be released although the function never gets to use the store.
  take_bytes(corvane_chat_ffi_fn_func_notification_preview(handle, CoreBuffer{8, 8, nullptr}, &broken));
  EXPECT_EQ(broken.code, CORVANE_CALL_UNEXPECTED_ERROR);
  // Only the name of the argument is looked for, so the rest of the wording may change.
  EXPECT_NE(broken.reason().find("push_json"), std::string::npos);
  EXPECT_FALSE(host.holds("store", handle));
}

}  // namespace
}  // namespace corvane::ffi
