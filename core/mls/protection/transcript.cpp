/*
 * Computes the two running hashes that link each commit to those before it, and the MAC that
 * confirms them. The interim hash of one epoch feeds the confirmed hash of the next, so commits
 * must be processed in order, each with the previous result.
 */
#include "mls/protection/transcript.h"

#include <utility>

#include "mls/codec/codec.h"
#include "mls/codec/fields.h"

namespace corvane::mls {

Result<Bytes> confirmed_transcript_hash(const SuiteKdf& kdf, ByteView previous_interim_hash,
                                        const AuthenticatedContent& commit) {
  if (commit.content.content_type() != ContentType::Commit) {
    return fail(ErrorKind::Misuse, "only a commit enters the transcript hash");
  }
  Writer input;
  input.raw(previous_interim_hash);
  // The confirmation tag is left out because it is itself computed from this hash; a committer can
  // thus call this before the tag exists.
  write_fields(input, commit.wire_format, commit.content, commit.auth.signature);
  if (!input.ok()) return fail(ErrorKind::Internal, "commit is too long to hash");
  return kdf.hash(input.bytes());
}

Result<Bytes> interim_transcript_hash(const SuiteKdf& kdf, ByteView confirmed_hash, ByteView tag) {
  Writer input;
  input.raw(confirmed_hash);
  // The hash above goes in as bare bytes, while the tag is written as a variable-length vector
  // with its length, as its encoding requires.
  input.opaque(tag);
  if (!input.ok()) return fail(ErrorKind::Internal, "confirmation tag is too long to hash");
  return kdf.hash(input.bytes());
}

Result<Bytes> confirmation_tag(const SuiteKdf& kdf, ByteView confirmation_key, ByteView confirmed_hash) {
  return kdf.mac(confirmation_key, confirmed_hash);
}

bool verify_confirmation_tag(const SuiteKdf& kdf, ByteView confirmation_key, ByteView confirmed_hash, ByteView tag) {
  return kdf.verify_mac(confirmation_key, confirmed_hash, tag);
}

Result<TranscriptHashes> next_transcript_hashes(const SuiteKdf& kdf, ByteView previous_interim_hash,
                                                const AuthenticatedContent& commit) {
  auto confirmed = confirmed_transcript_hash(kdf, previous_interim_hash, commit);
  if (!confirmed) return std::unexpected(confirmed.error());
  // The decoder gives every commit a tag, empty when it was missing; an empty tag confirms nothing.
  const auto& tag = commit.auth.confirmation_tag;
  if (!tag || tag->empty()) return fail("commit has no confirmation tag");
  auto interim = interim_transcript_hash(kdf, *confirmed, *tag);
  if (!interim) return std::unexpected(interim.error());
  // The caller keeps the interim hash as the previous_interim_hash for the next commit.
  return TranscriptHashes{std::move(*confirmed), std::move(*interim)};
}

}  // namespace corvane::mls
