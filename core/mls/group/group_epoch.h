#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "mls/error.h"
#include "mls/group/group.h"
#include "mls/messages/framing.h"
#include "mls/messages/group_context.h"
#include "mls/messages/proposals.h"
#include "mls/protection/welcome_crypto.h"
#include "mls/publicgroup/public_group.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/suite.h"

// The steps of entering a new epoch that building a commit, processing one and joining share, so
// that the committer and every member compute the next epoch the same way.
namespace corvane::mls {

// Which resumption PSKs a caller's lookup may give. The group keeps only the current epoch's
// resumption PSK; any other is out of its reach unless the caller kept it.
enum class PskPolicy {
  // Only the current epoch's resumption PSK: this member's own commits name no other, and a joiner
  // (which has no group yet) holds none.
  CurrentEpochOnly,
  // Any other resumption PSK, of an earlier epoch or another group, from the lookup: other
  // members' commits may name one that the caller kept.
  OthersFromLookup,
};

// psk_secret over the PSKs a commit or Welcome names, in its order (RFC 9420 section 8.4). A
// resumption PSK must have usage application; that of `current`'s group and epoch is
// `current_resumption_psk`; external PSKs, and other resumption PSKs as `policy` allows, come from
// `lookup`. Fails for any other PSK, or one the lookup does not hold. `current` may be null (a
// joiner without the group yet): then no resumption PSK is the group's own.
Result<SecretBytes> group_psk_secret(const SuiteProvider& suite, std::span<const PreSharedKeyId> psks,
                                     const PskLookup& lookup, const GroupContext* current,
                                     ByteView current_resumption_psk, PskPolicy policy);

// A member's keys for an epoch: the secret tree over `leaf_count` leaves made from the
// encryption_secret, which is then wiped and left empty.
Result<EpochState> make_epoch_state(const SuiteKdf& kdf, EpochSecrets secrets, uint32_t leaf_count);

// The key schedule of an epoch whose GroupContext is complete: its keys, and the confirmation tag
// (over its confirmed transcript hash) that the commit into it carries.
struct EpochEntry {
  EpochKeys keys;
  Bytes confirmation_tag;
};
Result<EpochEntry> enter_epoch(const SuiteKdf& kdf, const GroupContext& context, ByteView init_secret,
                               ByteView commit_secret, ByteView psk_secret);

// What a commit leads to.
struct EpochTransition {
  GroupContext context;    // the new epoch's: epoch + 1, the new tree hash and confirmed hash
  EpochKeys keys;          // from init_secret, commit_secret and psk_secret
  Bytes confirmation_tag;  // the tag the commit must carry
  Bytes interim_transcript_hash;
};

// The next epoch of `current` after `commit` (as signed; its confirmation tag is not read), for
// the committer, which makes the tag: `provisional` is the context after the commit's proposals
// (RFC 9420 section 12.3), `tree_hash` the hash of the tree with the proposals and the path
// applied; `init_secret` is the current epoch's (or, for an external commit, the one its
// ExternalInit gives), `commit_secret` the path's (all zero without a path).
Result<EpochTransition> next_epoch_transition(const SuiteProvider& suite, const PublicGroup& current,
                                              GroupContext provisional, Bytes tree_hash,
                                              const AuthenticatedContent& commit, ByteView init_secret,
                                              ByteView commit_secret, ByteView psk_secret);

// The external_pub extension of an epoch, from its external_secret.
Result<Extension> external_pub_extension(const SuiteProvider& suite, ByteView external_secret);

// The HPKE export label of an external commit's init_secret (RFC 9420 section 8.3).
inline constexpr std::string_view kExternalInitLabel = "MLS 1.0 external init secret";

// The tree handed in by the caller, or else the one the GroupInfo carries in its ratchet_tree
// extension; `carrier` names what brought the GroupInfo in the error when there is neither. Either
// must hash to the GroupInfo's tree_hash, which PublicGroup::from_group_info checks.
Result<RatchetTreeNodes> tree_of(const GroupInfo& group_info, const std::optional<RatchetTreeNodes>& handed_in,
                                 std::string_view carrier);

}  // namespace corvane::mls
