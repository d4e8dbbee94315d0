// The envelopes a room remembers having tried: by digest, from the end of the pass that tried them,
// up to a bound.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "room/opened_envelopes.h"

namespace corvane::room {
namespace {

// The parameters come as generation, version, while Envelope takes the version first. Both are
// uint64_t, so the compiler would not notice a swap.
Envelope envelope(uint64_t generation, uint64_t version, std::vector<uint8_t> sealed) {
  return Envelope{"alice", version, generation, crypto::Bytes(sealed.begin(), sealed.end())};
}

TEST(OpenedEnvelopes, ADigestTellsEnvelopesApartByWhatTheyOpenTo) {
  const uint64_t digest = OpenedEnvelopes::digest_of(envelope(3, 1, {1, 2, 3}));
  EXPECT_EQ(OpenedEnvelopes::digest_of(envelope(3, 1, {1, 2, 3})), digest);
  // The generation and version are bound into the sealing: each makes another envelope.
  EXPECT_NE(OpenedEnvelopes::digest_of(envelope(4, 1, {1, 2, 3})), digest);
  EXPECT_NE(OpenedEnvelopes::digest_of(envelope(3, 2, {1, 2, 3})), digest);
  EXPECT_NE(OpenedEnvelopes::digest_of(envelope(3, 1, {1, 2, 4})), digest);
  // An added zero byte changes the digest too, so the length of the sealed bytes counts.
  EXPECT_NE(OpenedEnvelopes::digest_of(envelope(3, 1, {1, 2, 3, 0})), digest);
}

TEST(OpenedEnvelopes, WhatAPassTriedIsRememberedAfterIt) {
  OpenedEnvelopes opened;
  EXPECT_FALSE(opened.tried(7));
  opened.note(7);
  EXPECT_TRUE(opened.tried(7));
  // A noted digest is found at once, but it enters the size only when the pass ends.
  EXPECT_EQ(opened.size(), 0U);
  opened.end_pass();
  EXPECT_EQ(opened.size(), 1U);
  // Noted out of order and after an earlier pass, to show that lookups work whatever the order and
  // that 7 is kept.
  for (const uint64_t digest : {uint64_t{9}, uint64_t{1}, uint64_t{5}}) opened.note(digest);
  opened.end_pass();
  for (const uint64_t digest : {uint64_t{1}, uint64_t{5}, uint64_t{7}, uint64_t{9}}) {
    EXPECT_TRUE(opened.tried(digest)) << digest;
  }
  EXPECT_FALSE(opened.tried(6));
  EXPECT_EQ(opened.size(), 4U);
}

TEST(OpenedEnvelopes, OnceFullItRemembersNothingMore) {
  OpenedEnvelopes opened;
  // Ten digests more than fit, even numbers only: 0 is kept and kMaxRemembered * 2, the first
  // beyond the bound, is not. The odd numbers stay unused for the check below.
  for (uint64_t digest = 0; digest < OpenedEnvelopes::kMaxRemembered + 10; ++digest) opened.note(digest * 2);
  opened.end_pass();
  EXPECT_EQ(opened.size(), OpenedEnvelopes::kMaxRemembered);
  EXPECT_TRUE(opened.tried(0));
  EXPECT_FALSE(opened.tried(OpenedEnvelopes::kMaxRemembered * 2));
  // When full, a new digest is dropped at the end of its pass and pushes out no older one.
  opened.note(1);
  opened.end_pass();
  EXPECT_FALSE(opened.tried(1));
  EXPECT_EQ(opened.size(), OpenedEnvelopes::kMaxRemembered);
}

}  // namespace
}  // namespace corvane::room
