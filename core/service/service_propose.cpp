// ServiceGroup::propose: the service's Adds and Removes as the group's external sender.
#include <utility>

#include "mls/codec/fields.h"
#include "mls/keypackages/key_package_validation.h"
#include "mls/messages/mls_message.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/public_message_protection.h"
#include "service/external_proposal.h"
#include "service/posted.h"
#include "service/service_group.h"

namespace corvane::service {

// Frames the proposal for the group's current epoch, signs it, wraps it as a PublicMessage and
// encodes it. The epoch is part of the signed content, so the message is of no use once the group
// has moved on.
groupbase::Result<crypto::Bytes> external_proposal(const mls::PublicGroup& group, mls::Proposal proposal,
                                                   crypto::ByteView signing_seed) {
  mls::FramedContent content{group.group_id(),
                             group.epoch(),
                             mls::Sender{mls::ExternalSenderIndex{0}},
                             {},
                             mls::ContentBody{std::move(proposal)}};
  // No group context is passed, since MLS signs it only for members and new-member commits, not
  // for external senders.
  auto signed_content =
      mls::sign_content(group.suite(), mls::WireFormat::PublicMessage, std::move(content), signing_seed, nullptr);
  if (!signed_content) return std::unexpected(groupbase::Error(signed_content.error()));
  // Both the context and the membership key are absent: only a member's PublicMessage carries a
  // membership tag.
  auto message = mls::protect_public_message(group.suite(), std::move(*signed_content), nullptr, {});
  if (!message) return std::unexpected(groupbase::Error(message.error()));
  auto encoded = mls::encode_bytes(mls::MlsMessage{std::move(*message)});
  if (!encoded) return std::unexpected(groupbase::Error(encoded.error()));
  return std::move(*encoded);
}

// Works in two passes: all proposals are collected first and signed afterwards, so a bad key
// package fails the call before anything is signed. With nothing to propose the result is an empty
// list, not an error.
groupbase::Result<std::vector<crypto::Bytes>> ServiceGroup::propose(std::span<const uint32_t> removes,
                                                                    std::span<const crypto::Bytes> adds,
                                                                    crypto::ByteView signing_seed, int64_t now) const {
  std::vector<mls::Proposal> proposals;
  for (uint32_t leaf : removes) proposals.push_back(mls::Proposal{mls::Remove{mls::LeafIndex(leaf)}});
  for (const crypto::Bytes& posted : adds) {
    auto key_package = parse_key_package(posted);
    if (!key_package) return std::unexpected(key_package.error());
    // Validated under its own suite, so that one of the other suite is skipped rather than refused.
    auto suite = mls::SuiteProvider::of(key_package->cipher_suite);
    if (!suite) return std::unexpected(groupbase::Error(suite.error()));
    // Worked out before the key package is moved into validation below.
    const bool same_suite = key_package->cipher_suite == group_.suite().suite();
    mls::KeyPackageRules rules;
    // Milliseconds become whole seconds, so 1'700'000'000'999 gives 1'700'000'000. Zero and
    // negative times give 0; a negative one would otherwise wrap to a huge unsigned value.
    rules.now = now > 0 ? static_cast<uint64_t>(now / 1000) : 0;
    // The group's extensions bind only a key package that could join it, so one of another suite
    // is validated without them.
    if (same_suite) rules.group_extensions = group_.context().extensions;
    auto valid = mls::validate_key_package(*suite, mls::KeyPackageIn(std::move(*key_package)), rules);
    if (!valid) return std::unexpected(groupbase::Error(valid.error()));
    // The skip comes after validation, so a package of another suite still has to be valid in
    // itself.
    if (!same_suite) continue;
    proposals.push_back(mls::Proposal{mls::Add{std::move(*valid).take()}});
  }
  std::vector<crypto::Bytes> messages;
  messages.reserve(proposals.size());
  for (mls::Proposal& proposal : proposals) {
    auto message = external_proposal(group_, std::move(proposal), signing_seed);
    if (!message) return std::unexpected(message.error());
    messages.push_back(std::move(*message));
  }
  return messages;
}

}  // namespace corvane::service
