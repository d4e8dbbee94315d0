#pragma once

#include "crypto/bytes.h"
#include "mls/error.h"
#include "mls/messages/framing.h"
#include "mls/schedule/suite_kdf.h"

// The transcript hashes of RFC 9420 section 8.2, which chain every commit into the group's history,
// and the confirmation tag that proves a member reached the same epoch:
//
//   confirmed_transcript_hash_[n] = Hash(interim_transcript_hash_[n-1] || ConfirmedTranscriptHashInput_[n])
//   interim_transcript_hash_[n]   = Hash(confirmed_transcript_hash_[n] || InterimTranscriptHashInput_[n])
//   confirmation_tag_[n]          = MAC(confirmation_key_[n], confirmed_transcript_hash_[n])
//
// Both hashes are the empty string before epoch 0's confirmation tag; a group's creator then
// computes epoch 0's interim hash from that tag (interim_transcript_hash).
namespace corvane::mls {

// struct {
//     WireFormat wire_format;
//     FramedContent content; /* with content_type == commit */
//     opaque signature<V>;
// } ConfirmedTranscriptHashInput;
//
// The confirmed hash after `commit`, from the interim hash of the epoch it was sent in. Fails for
// content that is not a commit.
Result<Bytes> confirmed_transcript_hash(const SuiteKdf& kdf, ByteView previous_interim_hash,
                                        const AuthenticatedContent& commit);

// struct {
//     MAC confirmation_tag;
// } InterimTranscriptHashInput;
Result<Bytes> interim_transcript_hash(const SuiteKdf& kdf, ByteView confirmed_hash, ByteView tag);

// MAC(confirmation_key, confirmed_transcript_hash).
Result<Bytes> confirmation_tag(const SuiteKdf& kdf, ByteView confirmation_key, ByteView confirmed_hash);

// Whether `tag` is the confirmation tag of the confirmed hash, compared in constant time.
[[nodiscard]] bool verify_confirmation_tag(const SuiteKdf& kdf, ByteView confirmation_key, ByteView confirmed_hash,
                                           ByteView tag);

struct TranscriptHashes {
  Bytes confirmed;
  Bytes interim;
};

// Both hashes of the epoch that `commit` creates. The commit must carry its confirmation tag;
// a commit without one (or other content) fails.
Result<TranscriptHashes> next_transcript_hashes(const SuiteKdf& kdf, ByteView previous_interim_hash,
                                                const AuthenticatedContent& commit);

}  // namespace corvane::mls
