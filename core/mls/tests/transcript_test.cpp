// Transcript hashes and confirmation tags against the interop transcript-hashes vectors (suite 1,
// and suite 7's SHA-384 cases through the KDF-only parameters), and what they refuse.
#include <gtest/gtest.h>

#include <utility>

#include "mls/codec/fields.h"
#include "mls/messages/framing.h"
#include "mls/protection/transcript.h"
#include "mls/tests/schedule_vectors.h"

namespace corvane::mls {
namespace {

using test::expect_field;
using test::field;
using test::json;

TEST(TranscriptVectors, EveryCaseOfSupportedSuites) {
  test::CaseCount count;
  for (const auto& file : test::mls_vector_files("transcript-hashes", true)) {
    const json cases = testing::read_json(file);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(test::where(file, i));
      const json& entry = cases[i];
      const auto kdf = test::case_kdf(entry);
      // A case whose suite gives no KDF parameters is counted as skipped rather than passed over
      // silently, so the tally tells it apart from a case that was checked.
      if (!kdf) {
        count.skipped();
        continue;
      }
      const Bytes encoded = field(entry, "authenticated_content");
      auto commit = decode_bytes<AuthenticatedContent>(encoded);
      ASSERT_TRUE(commit) << commit.error().message();
      // The hashes below are defined for commits only, and the tag is dereferenced further down,
      // so both are settled first.
      ASSERT_EQ(commit->content.content_type(), ContentType::Commit);
      ASSERT_TRUE(commit->auth.confirmation_tag.has_value());
      const Bytes confirmation_key = field(entry, "confirmation_key");
      const Bytes confirmed_after = field(entry, "confirmed_transcript_hash_after");

      // Verifies against the confirmed hash from the vector, not one computed here, so a tag
      // failure and a transcript hash failure can be told apart.
      EXPECT_TRUE(verify_confirmation_tag(*kdf, confirmation_key, confirmed_after, *commit->auth.confirmation_tag))
          << "field authenticated_content.auth.confirmation_tag";
      // Recomputing the tag as well shows that the bytes produced are the vector's own, which a
      // verifier agreeing only with itself would not.
      auto tag = confirmation_tag(*kdf, confirmation_key, confirmed_after);
      ASSERT_TRUE(tag) << tag.error().message();
      EXPECT_EQ(*tag, *commit->auth.confirmation_tag);

      // Chains the two hashes: the interim hash before the commit and the commit give the
      // confirmed hash, and that together with the confirmation tag gives the next interim hash.
      auto hashes = next_transcript_hashes(*kdf, field(entry, "interim_transcript_hash_before"), *commit);
      ASSERT_TRUE(hashes) << hashes.error().message();
      expect_field(hashes->confirmed, entry, "confirmed_transcript_hash_after");
      expect_field(hashes->interim, entry, "interim_transcript_hash_after");
      count.checked();
    }
  }
}

class TranscriptRules : public ::testing::Test {
 protected:
  // The same hash, key and nonce sizes as suite 1, given directly because these tests need no HPKE
  // or signatures. SHA-256 is also why the interim hash and the tag below have 32 bytes.
  const SuiteKdf kdf_{crypto::Hash::Sha256, 16, 12};
  const Bytes interim_{Bytes(32, 0x44)};

  // A commit with just enough filled in to be hashed. The signature and tag are filler: the
  // transcript functions hash them as bytes and do not verify them. Each call returns a fresh
  // object, so a test can alter one field without touching the others.
  static AuthenticatedContent commit() {
    AuthenticatedContent content;
    content.content.group_id = {1, 2, 3};
    content.content.epoch = Epoch(5);
    content.content.sender = Sender{MemberSender{LeafIndex(0)}};
    content.content.content.value = Commit{};
    content.auth.signature = Bytes(64, 0x55);
    content.auth.confirmation_tag = Bytes(32, 0x66);
    return content;
  }
};

TEST_F(TranscriptRules, OnlyACommitEntersTheTranscript) {
  AuthenticatedContent proposal = commit();
  // Only the content changes and the confirmation tag stays in place, so the refusal comes from
  // the content type and not from a missing tag.
  proposal.content.content.value = Proposal{Remove{LeafIndex(1)}};
  EXPECT_FALSE(confirmed_transcript_hash(kdf_, interim_, proposal));
  EXPECT_FALSE(next_transcript_hashes(kdf_, interim_, proposal));
}

TEST_F(TranscriptRules, ACommitWithoutConfirmationTagHasNoNextEpoch) {
  // A tag that is absent and one that is present but empty get the same refusal, so an empty value
  // cannot pass as a tag.
  for (auto tag : {std::optional<Bytes>(), std::optional<Bytes>(Bytes())}) {
    AuthenticatedContent untagged = commit();
    untagged.auth.confirmation_tag = tag;
    auto hashes = next_transcript_hashes(kdf_, interim_, untagged);
    ASSERT_FALSE(hashes);
    EXPECT_EQ(hashes.error().message(), "commit has no confirmation tag");
  }
}

// The confirmed hash covers the wire format and the signature but not the tag; the interim hash
// covers the tag. A change to each lands in exactly the hashes that cover it.
TEST_F(TranscriptRules, EachHashCoversItsOwnInputs) {
  auto base = next_transcript_hashes(kdf_, interim_, commit());
  ASSERT_TRUE(base);

  AuthenticatedContent private_wire = commit();
  private_wire.wire_format = WireFormat::PrivateMessage;
  AuthenticatedContent other_signature = commit();
  other_signature.auth.signature.back() ^= 1;
  AuthenticatedContent other_tag = commit();
  other_tag.auth.confirmation_tag->back() ^= 1;

  // Each pair holds a changed commit and whether its confirmed hash must differ from the base. The
  // pairs hold pointers so that the commits are not copied into the list.
  for (const auto& [changed, confirmed_changes] :
       {std::pair{&private_wire, true}, std::pair{&other_signature, true}, std::pair{&other_tag, false}}) {
    auto hashes = next_transcript_hashes(kdf_, interim_, *changed);
    ASSERT_TRUE(hashes);
    EXPECT_EQ(hashes->confirmed != base->confirmed, confirmed_changes);
    // The interim hash differs in all three cases: it takes in the confirmed hash, so a new wire
    // format or signature reaches it that way, and a new tag reaches it directly.
    EXPECT_NE(hashes->interim, base->interim);
  }
}

TEST_F(TranscriptRules, ConfirmationTagVerifiesOnlyItsOwnHash) {
  const Bytes key(32, 0x77);
  const Bytes confirmed(32, 0x88);
  auto tag = confirmation_tag(kdf_, key, confirmed);
  ASSERT_TRUE(tag);
  EXPECT_TRUE(verify_confirmation_tag(kdf_, key, confirmed, *tag));
  Bytes other_hash = confirmed;
  other_hash[0] ^= 1;
  Bytes other_tag = *tag;
  other_tag[5] ^= 1;
  // Changes one input at a time: first the hash under the right tag, then the tag under the right
  // hash, and last a tag cut to 31 bytes.
  EXPECT_FALSE(verify_confirmation_tag(kdf_, key, other_hash, *tag));
  EXPECT_FALSE(verify_confirmation_tag(kdf_, key, confirmed, other_tag));
  EXPECT_FALSE(verify_confirmation_tag(kdf_, key, confirmed, Bytes(tag->begin(), tag->end() - 1)));
}

}  // namespace
}  // namespace corvane::mls
