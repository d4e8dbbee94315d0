#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "groupbase/certificate.h"
#include "groupbase/certificate_authority.h"
#include "groupbase/proposal_rules.h"
#include "mls/group/group.h"
#include "mls/messages/extensions.h"
#include "mls/messages/mls_message.h"
#include "mls/messages/ratchet_tree.h"
#include "room/error.h"

// What every room group shares, however it was made: the chat service as its one external sender,
// the proposal rules, and the encoding of the messages a room hands out.
namespace corvane::room {

// The identity of the external sender's basic credential.
inline constexpr std::string_view kExternalSenderIdentity = "corvane-chat";

inline constexpr std::string_view kRatchetTreeText = "ratchet tree";
inline constexpr std::string_view kNotWelcomeText = "not a welcome";
inline constexpr std::string_view kNotGroupInfoText = "not a GroupInfo";

// The group context's external_senders extension listing exactly the service with `signature_key`.
Result<mls::Extension> external_senders_extension(crypto::ByteView signature_key);

// A ratchet tree handed in with a Welcome or GroupInfo: none when none was given, "ratchet tree"
// when the bytes are not exactly one encoded tree.
Result<std::optional<mls::RatchetTreeNodes>> read_ratchet_tree(std::optional<crypto::ByteView> bytes);

// The encoded MLSMessage; an MLS error when it does not encode.
Result<crypto::Bytes> encode_message(const mls::MlsMessage& message);

// Every member of `group`, in leaf order, must hold a certificate of `ca`: "a member without a
// valid Corvane certificate" for the first that does not.
Result<void> validate_members(const mls::Group& group, const groupbase::CertificateAuthority& ca);

// The users of the members of `group` whose certificate `ca` vouches for.
std::set<std::string, std::less<>> roster_users(const mls::Group& group, const groupbase::CertificateAuthority& ca);

}  // namespace corvane::room
