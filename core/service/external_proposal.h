#pragma once

#include "crypto/bytes.h"
#include "groupbase/error.h"
#include "mls/messages/proposals.h"
#include "mls/publicgroup/public_group.h"

namespace corvane::service {

// `proposal` as a PublicMessage of the group's current epoch from external sender 0, signed with
// the 32-byte Ed25519 seed (an external sender's signature covers no group context), encoded as an
// MLSMessage.
groupbase::Result<crypto::Bytes> external_proposal(const mls::PublicGroup& group, mls::Proposal proposal,
                                                   crypto::ByteView signing_seed);

}  // namespace corvane::service
