/*
 * Computes what a group needs to enter an epoch: the PSK secret, the new context with its
 * transcript hashes, the key schedule's secrets, the confirmation tag and the secret tree. For a
 * commit, the result of group_psk_secret goes into next_epoch_transition, which completes the
 * context and runs enter_epoch on it. make_epoch_state comes last, because it takes the epoch's
 * secrets over and other steps still read them. The functions keep no state between calls and hand
 * the first error back to the caller.
 */
#include "mls/group/group_epoch.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mls/codec/fields.h"
#include "mls/messages/extensions.h"
#include "mls/protection/transcript.h"
#include "mls/schedule/key_schedule.h"

namespace corvane::mls {
namespace {

// The value of one PSK: an external one from the lookup; a resumption one is the group's own when
// it is the current epoch's, and from the lookup otherwise only when the policy allows.
Result<SecretBytes> psk_value(const PreSharedKeyId& id, const PskLookup& lookup, const GroupContext* current,
                              ByteView current_resumption_psk, PskPolicy policy) {
  // An empty lookup, which Group::commit passes, counts as holding no PSK and is tested before it
  // would be called.
  const auto looked_up = [&lookup, &id]() -> Result<SecretBytes> {
    if (!lookup) return fail(ErrorKind::Host, "commit names a pre-shared key that this client does not hold");
    auto value = lookup(id);
    if (!value) {
      return fail(ErrorKind::Host,
                  "commit names a pre-shared key that this client does not hold: " + value.error().message());
    }
    return value;
  };
  if (std::holds_alternative<ExternalPskId>(id.id)) return looked_up();
  const auto& resumption = std::get<ResumptionPskId>(id.id);
  // Checked before the epoch match, so another usage is refused even for the current epoch's PSK.
  if (resumption.usage != ResumptionPskUsage::Application) {
    return fail("a resumption pre-shared key must have usage application");
  }
  // Both fields must match, since each group counts its own epochs. With the group at epoch 5, a
  // PSK naming its epoch 4 falls through to the policy, as does every resumption PSK when there is
  // no current context.
  if (current != nullptr && resumption.psk_group_id == current->group_id && resumption.psk_epoch == current->epoch) {
    if (current_resumption_psk.empty()) {
      return fail(ErrorKind::Misuse, "the current epoch's resumption secret is not known");
    }
    return SecretBytes(current_resumption_psk);
  }
  if (policy == PskPolicy::OthersFromLookup) return looked_up();
  return fail("resumption pre-shared key of another group or epoch is not held");
}

}  // namespace

// The PSKs are taken in the order given, and RFC 9420 mixes each one's index into the result, so
// members must use the commit's order to agree. One value that cannot be found fails the whole
// call.
Result<SecretBytes> group_psk_secret(const SuiteProvider& suite, std::span<const PreSharedKeyId> psks,
                                     const PskLookup& lookup, const GroupContext* current,
                                     ByteView current_resumption_psk, PskPolicy policy) {
  const SuiteKdf& kdf = suite.kdf();
  if (psks.empty()) return kdf.zero_secret();
  std::vector<Bytes> ids;
  std::vector<SecretBytes> values;
  ids.reserve(psks.size());
  values.reserve(psks.size());
  for (const PreSharedKeyId& id : psks) {
    auto encoded = encode_bytes(id);
    if (!encoded) return std::unexpected(encoded.error());
    auto value = psk_value(id, lookup, current, current_resumption_psk, policy);
    if (!value) return std::unexpected(value.error());
    ids.push_back(std::move(*encoded));
    values.push_back(std::move(*value));
  }
  // Filled only once both vectors are complete: the inputs take views of the values, which must
  // stay alive and in place until psk_secret returns.
  std::vector<PskInput> inputs;
  inputs.reserve(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) inputs.push_back(PskInput{ids[i], values[i].view()});
  return psk_secret(kdf, inputs);
}

// The leaf count must be that of the epoch the secrets belong to, as the secret tree is laid out
// for it.
Result<EpochState> make_epoch_state(const SuiteKdf& kdf, EpochSecrets secrets, uint32_t leaf_count) {
  auto tree = SecretTree::create(kdf, secrets.encryption_secret.view(), leaf_count);
  if (!tree) return std::unexpected(tree.error());
  // Spent: from here on only the secret tree derives message keys.
  secrets.encryption_secret.clear();
  return EpochState{std::move(secrets), std::move(*tree)};
}

// The context must be final on entry: its encoding goes into the key schedule, and the tag covers
// its confirmed transcript hash.
Result<EpochEntry> enter_epoch(const SuiteKdf& kdf, const GroupContext& context, ByteView init_secret,
                               ByteView commit_secret, ByteView psk_secret) {
  auto encoded = encode_bytes(context);
  if (!encoded) return std::unexpected(encoded.error());
  auto keys = advance_epoch(kdf, init_secret, commit_secret, psk_secret, *encoded);
  if (!keys) return std::unexpected(keys.error());
  auto tag = confirmation_tag(kdf, keys->secrets.confirmation_key.view(), context.confirmed_transcript_hash);
  if (!tag) return std::unexpected(tag.error());
  return EpochEntry{std::move(*keys), std::move(*tag)};
}

// The steps form a chain: the confirmed hash extends the current interim hash with the commit, the
// tag needs the confirmed hash, and the new interim hash needs the tag. The commit therefore comes
// in before its tag is known, and Group::commit fills it in from the result.
Result<EpochTransition> next_epoch_transition(const SuiteProvider& suite, const PublicGroup& current,
                                              GroupContext provisional, Bytes tree_hash,
                                              const AuthenticatedContent& commit, ByteView init_secret,
                                              ByteView commit_secret, ByteView psk_secret) {
  const SuiteKdf& kdf = suite.kdf();
  auto confirmed = confirmed_transcript_hash(kdf, current.interim_transcript_hash(), commit);
  if (!confirmed) return std::unexpected(confirmed.error());

  GroupContext context = std::move(provisional);
  // Set whatever epoch the provisional context carried: from epoch 7 the result is 8, the same
  // number Group::commit uses when it encrypts the path.
  context.epoch = Epoch(current.epoch().value + 1);
  context.tree_hash = std::move(tree_hash);
  context.confirmed_transcript_hash = std::move(*confirmed);
  auto entry = enter_epoch(kdf, context, init_secret, commit_secret, psk_secret);
  if (!entry) return std::unexpected(entry.error());
  auto interim = interim_transcript_hash(kdf, context.confirmed_transcript_hash, entry->confirmation_tag);
  if (!interim) return std::unexpected(interim.error());
  return EpochTransition{std::move(context), std::move(entry->keys), std::move(entry->confirmation_tag),
                         std::move(*interim)};
}

// Only the public half leaves this function.
Result<Extension> external_pub_extension(const SuiteProvider& suite, ByteView external_secret) {
  auto key_pair = external_key_pair(suite, external_secret);
  if (!key_pair) return std::unexpected(key_pair.error());
  return make_extension(ExternalPub{std::move(key_pair->public_key)});
}

// A tree handed in wins over one carried by the GroupInfo, whose extension is then not even
// decoded.
Result<RatchetTreeNodes> tree_of(const GroupInfo& group_info, const std::optional<RatchetTreeNodes>& handed_in,
                                 std::string_view carrier) {
  if (handed_in) return *handed_in;
  auto carried = read_extension<RatchetTreeNodes>(group_info.extensions);
  if (!carried) return fail_within("ratchet_tree extension is malformed: ", carried.error());
  if (!carried->has_value()) {
    return fail("no ratchet tree: the " + std::string(carrier) + " carries none and none was handed in");
  }
  return std::move(**carried);
}

}  // namespace corvane::mls
