// Records: layout, associated data, both signature forms, the AEAD binding of the context, and
// the labelled signatures and commit hash they rest on.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/ed25519.h"
#include "keys/aead_seal.h"
#include "keys/frame.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/suite.h"
#include "room/record.h"
#include "testing/hex.h"

namespace corvane::room {
namespace {

using crypto::Bytes;
using crypto::SecretBytes;

// The seed and the public key derived from it are one Ed25519 pair: records are signed with the
// first and checked with the second. kPublicKey has to stay below kSeed, because namespace-scope
// variables in one file are initialised in the order they are declared.
const Bytes kSeed(32, 0x5e);
const Bytes kPublicKey = *crypto::ed25519_public_key(kSeed);
const Bytes kPayload = {'{', '"', 't', '"', ':', '1', '}'};

// The fields stand here as room, sender, msg_id, epoch, while the encoded forms below put the
// epoch second, right after the room.
RecordContext context() { return {"room-1", "device-1", "msg-1", 7}; }

// A record signed in the old form: plain Ed25519 over the v1 content, which leaves the sender out.
Bytes v1_record(const Bytes& key, const RecordContext& ctx, const Bytes& payload) {
  // Both the label and the field list differ from the v2 content, so neither signature can pass
  // for the other.
  const Bytes content = keys::frame({"corvane-chat record v1", ctx.room, ctx.epoch, ctx.msg_id, payload});
  Bytes plaintext = payload;
  const Bytes signature = *crypto::ed25519_sign(kSeed, content);
  // The signature joins the payload before sealing, so it is encrypted too. It has a fixed 64
  // bytes and sits at the end, so a reader can split it off without a length field.
  plaintext.insert(plaintext.end(), signature.begin(), signature.end());
  return *keys::aead_seal(key, record_associated_data(ctx), plaintext);
}

TEST(Record, AssociatedDataBytes) {
  // Each field follows its own four-byte big-endian length: 0x16 is 22, the length of the label,
  // and the epoch is framed as eight big-endian bytes. The lengths keep neighbouring fields apart,
  // so "ab" with "c" cannot encode like "a" with "bc".
  const Bytes expected = corvane::testing::from_hex(
      "00000016"
      "636f7276616e652d63686174207265636f7264207631"  // "corvane-chat record v1"
      "00000001"
      "72"  // room "r"
      "00000008"
      "0102030405060708"  // epoch
      "00000001"
      "73"  // sender "s"
      "00000001"
      "6d");  // msg_id "m"
  EXPECT_EQ(record_associated_data({"r", "s", "m", 0x0102030405060708}), expected);
}

TEST(Record, LayoutIsNonceCiphertextOfPayloadAndSignatureTag) {
  // These are the two key lengths export_epoch_key gives, 16 bytes for Classic and 32 for
  // PostQuantum.
  for (const size_t key_size : {16u, 32u}) {
    const Bytes key(key_size, 0x4b);
    const auto record = encrypt_record(key, kSeed, context(), kPayload);
    ASSERT_TRUE(record.has_value());
    // With the 7-byte payload this is 12 + 7 + 64 + 16 = 99 bytes, whichever key length is used.
    EXPECT_EQ(record->size(), 12 + kPayload.size() + 64 + 16);

    // Opened by hand: the payload, then a v2 signature that the MLS layer's own SignWithLabel checks.
    const auto plaintext = keys::aead_open(key, record_associated_data(context()), *record);
    ASSERT_TRUE(plaintext.has_value());
    const Bytes opened = plaintext->expose();
    EXPECT_EQ(Bytes(opened.begin(), opened.end() - 64), kPayload);
    const Bytes signature(opened.end() - 64, opened.end());
    const RecordContext c = context();
    // The v2 content names the sender and holds no label of its own, since the label goes to
    // verify_with_label separately. The associated data that opened the record keeps its v1 label
    // even so.
    const Bytes content = keys::frame({c.room, c.epoch, c.sender, c.msg_id, kPayload});
    const auto suite = mls::SuiteProvider::of(mls::CipherSuite{0x0001});
    EXPECT_TRUE(suite->verify_with_label(kPublicKey, "corvane-chat record v2", content, signature));
  }
}

TEST(Record, SignatureFormsAgainstAllowV1) {
  const Bytes key(32, 0x4b);
  const Bytes v2 = *encrypt_record(key, kSeed, context(), kPayload);
  const Bytes v1 = v1_record(key, context(), kPayload);
  // Both records are sealed under the same key and context, so all four cases get through
  // decryption and differ only in the signature check. allow_v1 adds the old form and does not
  // shut out the new one.
  const struct {
    const Bytes* record;
    bool allow_v1;
    bool accepted;
  } cases[] = {{&v2, false, true}, {&v2, true, true}, {&v1, false, false}, {&v1, true, true}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto payload = decrypt_record(key, kPublicKey, context(), *cases[i].record, cases[i].allow_v1);
    if (cases[i].accepted) {
      ASSERT_TRUE(payload.has_value()) << i;
      EXPECT_EQ(payload->expose(), kPayload) << i;
    } else {
      ASSERT_FALSE(payload.has_value()) << i;
      EXPECT_EQ(payload.error(), Error::bad_signature()) << i;
    }
  }
}

TEST(Record, ContextChangesFailInTheAeadStep) {
  const Bytes key(16, 0x4b);
  const Bytes record = *encrypt_record(key, kSeed, context(), kPayload);
  // Each copy differs from the sealed context in exactly one field, so no field can go unbound
  // without a case failing.
  std::vector<RecordContext> changed(4, context());
  changed[0].room = "room-2";
  changed[1].epoch = 8;
  changed[2].sender = "device-2";
  changed[3].msg_id = "msg-2";
  for (size_t i = 0; i < changed.size(); ++i) {
    for (const bool allow_v1 : {false, true}) {
      const auto payload = decrypt_record(key, kPublicKey, changed[i], record, allow_v1);
      ASSERT_FALSE(payload.has_value()) << i;
      // The error kind shows which step refused the record: a signature failure would be
      // bad_signature, whatever allow_v1 says.
      EXPECT_EQ(payload.error().kind(), Error::Kind::Keys) << i;
      EXPECT_EQ(payload.error().message(), "decryption failed") << i;
    }
  }
  // In the old form the sender is bound by the associated data alone, and still fails there.
  const Bytes v1 = v1_record(key, context(), kPayload);
  EXPECT_EQ(decrypt_record(key, kPublicKey, changed[2], v1, true).error().message(), "decryption failed");
}

TEST(Record, OpeningFailuresAreTheSealingErrors) {
  const Bytes key16(16, 0x4b);
  const Bytes record = *encrypt_record(key16, kSeed, context(), kPayload);
  // The first case holds 27 bytes, one less than the 12-byte nonce and 16-byte tag need together.
  // A key of 16 or 32 bytes is accepted as a key and fails only at decryption, while 24 bytes is
  // refused as a key.
  const struct {
    Bytes key;
    Bytes record;
    const char* text;
  } cases[] = {
      {key16, Bytes(record.begin(), record.begin() + 27), "ciphertext too short"},
      {Bytes(32, 0x4b), record, "decryption failed"},  // a PostQuantum-length key on a Classic record
      {Bytes(16, 0x4c), record, "decryption failed"},
      {Bytes(24, 0x4b), record, "bad key"},
  };
  for (const auto& c : cases) {
    const auto payload = decrypt_record(c.key, kPublicKey, context(), c.record, true);
    ASSERT_FALSE(payload.has_value()) << c.text;
    EXPECT_EQ(payload.error().message(), c.text);
    EXPECT_EQ(payload.error().kind(), Error::Kind::Keys) << c.text;
  }
}

TEST(Record, BadSignatureOnlyFromTheRecordCheck) {
  const Bytes key(16, 0x4b);
  const Bytes record = *encrypt_record(key, kSeed, context(), kPayload);
  const Bytes other_key = *crypto::ed25519_public_key(Bytes(32, 0x01));
  // A valid key of someone else, a key one byte short and an empty key all give the same error, so
  // a malformed sender key is not reported as a key fault.
  for (const Bytes& sender_key : {other_key, Bytes(31, 0), Bytes{}}) {
    EXPECT_EQ(decrypt_record(key, sender_key, context(), record, true).error(), Error::bad_signature());
  }
  // A plaintext shorter than a signature.
  const Bytes short_plaintext = *keys::aead_seal(key, record_associated_data(context()), Bytes(63, 1));
  EXPECT_EQ(decrypt_record(key, kPublicKey, context(), short_plaintext, true).error(), Error::bad_signature());
  // Encrypting with a seed of the wrong length is a key fault, not a signature fault.
  const auto bad_seed = encrypt_record(key, Bytes(31, 1), context(), kPayload);
  ASSERT_FALSE(bad_seed.has_value());
  EXPECT_EQ(bad_seed.error().message(), "bad key");
}

TEST(Record, SixtyFourBytePlaintextIsAnEmptyPayload) {
  const Bytes key(32, 0x4b);
  const Bytes record = *encrypt_record(key, kSeed, context(), {});
  // An empty payload gives 92 bytes. Its plaintext is exactly the signature, the shortest one that
  // decrypt_record accepts.
  EXPECT_EQ(record.size(), 12u + 64 + 16);
  const auto payload = decrypt_record(key, kPublicKey, context(), record, false);
  ASSERT_TRUE(payload.has_value());
  EXPECT_TRUE(payload->empty());
}

TEST(Record, NoncesAreFresh) {
  const Bytes key(16, 0x4b);
  const Bytes a = *encrypt_record(key, kSeed, context(), kPayload);
  const Bytes b = *encrypt_record(key, kSeed, context(), kPayload);
  // Ed25519 is deterministic, so both calls seal the same plaintext under the same key, and only
  // the nonce can make the records differ.
  EXPECT_NE(Bytes(a.begin(), a.begin() + 12), Bytes(b.begin(), b.begin() + 12));
  EXPECT_NE(a, b);
}

TEST(LabelledSignature, MatchesTheMlsLayerAtEveryLengthPrefixSize) {
  const auto suite = mls::SuiteProvider::of(mls::CipherSuite{0x004E});
  // MLS writes a vector's length in one byte up to 63, in two up to 16383 and in four beyond that.
  // The sizes sit on both sides of each step, and 70000 also exceeds 16 bits.
  for (const size_t size : {0u, 63u, 64u, 16383u, 16384u, 70000u}) {
    const Bytes content(size, 0x63);
    const auto signature = sign_with_label(kSeed, "corvane-chat key material v2", content);
    ASSERT_TRUE(signature.has_value()) << size;
    // Comparing whole signatures works because Ed25519 gives one signature for a given seed and
    // message, so equal bytes mean both layers signed the same encoding.
    EXPECT_EQ(*signature, *suite->sign_with_label(kSeed, "corvane-chat key material v2", content)) << size;
    EXPECT_TRUE(verify_with_label(kPublicKey, "corvane-chat key material v2", content, *signature)) << size;
    EXPECT_FALSE(verify_with_label(kPublicKey, "corvane-chat record v2", content, *signature)) << size;
  }
  const Bytes signature = *sign_with_label(kSeed, "l", kPayload);
  // Malformed input to verification gives a plain false, whereas signing with a seed of the wrong
  // length returns an error.
  EXPECT_FALSE(verify_with_label(Bytes(31, 1), "l", kPayload, signature));
  EXPECT_FALSE(verify_with_label(kPublicKey, "l", kPayload, Bytes(signature.begin(), signature.end() - 1)));
  EXPECT_EQ(sign_with_label(Bytes(33, 1), "l", kPayload).error().message(), "bad key");
}

TEST(CommitHash, IsSha256OfTheCommitBytes) {
  // This is the well-known SHA-256 test vector for "abc", which shows that the bytes are hashed
  // with no label or length added.
  EXPECT_EQ(commit_hash(Bytes{'a', 'b', 'c'}),
            corvane::testing::from_hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(RandomKey, FreshBytesOfTheLengthAsked) {
  EXPECT_EQ(random_key(16).size(), 16u);
  EXPECT_EQ(random_key(32).size(), 32u);
  EXPECT_NE(random_key(32), random_key(32));
}

// Stands in for a group or a staged commit: the MLS exporter over a known exporter secret.
struct FixedExporter {
  mls::SuiteKdf kdf;
  SecretBytes exporter_secret;
  // The calls are logged from a const method, hence mutable.
  mutable std::vector<std::string> calls;

  mls::Result<SecretBytes> export_secret(std::string_view label, crypto::ByteView ctx, size_t length) const {
    calls.push_back(std::string(label) + "|" + std::string(ctx.begin(), ctx.end()) + "|" + std::to_string(length));
    return mls::mls_exporter(kdf, exporter_secret.view(), label, ctx, length);
  }
};

struct FailingExporter {
  mls::Result<SecretBytes> export_secret(std::string_view, crypto::ByteView, size_t) const {
    return mls::fail(mls::ErrorCode::MemberRemoved, "this member was removed");
  }
};

TEST(EpochKey, ExporterLabelRoomContextAndSuiteLength) {
  for (const groupbase::Suite suite : {groupbase::Suite::Classic, groupbase::Suite::PostQuantum}) {
    const bool post_quantum = suite.post_quantum();
    const auto provider = mls::SuiteProvider::of(suite.cipher_suite());
    const FixedExporter exporter{provider->kdf(), SecretBytes(Bytes(post_quantum ? 48 : 32, 0xee)), {}};
    const auto key = export_epoch_key(exporter, "room-1", suite);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->size(), post_quantum ? 32u : 16u);
    // The count is checked before the export for room-2 below adds a second call.
    ASSERT_EQ(exporter.calls.size(), 1u);
    EXPECT_EQ(exporter.calls[0], std::string("corvane-chat content v1|room-1|") + (post_quantum ? "32" : "16"));
    // Another room of the same epoch gets another key.
    EXPECT_NE(*key, *export_epoch_key(exporter, "room-2", suite));
  }
  const auto failed = export_epoch_key(FailingExporter{}, "room-1", groupbase::Suite::PostQuantum);
  ASSERT_FALSE(failed.has_value());
  // The MLS error text comes through behind an "MLS: " prefix.
  EXPECT_EQ(failed.error().message(), "MLS: this member was removed");
}

}  // namespace
}  // namespace corvane::room
