/*
 * Encrypts a Welcome for new members and, on the joiner's side, takes it apart into the group
 * secrets and the keys of the joined epoch. Sealing has a fixed order: the GroupInfo is encrypted
 * first, because its ciphertext is an input to the encryption of each recipient's secrets. Opening
 * runs as secrets, then GroupInfo, then verification, and the joiner secret from the first step
 * feeds the other two. open_welcome chains these steps and asks its callbacks for PSK values and
 * the signer's key in between. No state is kept between calls, and the first failure ends a call
 * with an error.
 */
#include "mls/protection/welcome_crypto.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "mls/codec/code_text.h"
#include "mls/codec/fields.h"
#include "mls/keypackages/leaf_node_validation.h"
#include "mls/protection/group_info_auth.h"
#include "mls/protection/transcript.h"

namespace corvane::mls {
namespace {

constexpr std::string_view kWelcomeLabel = "Welcome";

// `what` begins the error text, so a mismatch reads, for example, "key package is of another
// cipher suite than" and the provider's suite name.
Status check_suite(const SuiteProvider& suite, CipherSuite other, std::string_view what) {
  if (other == suite.suite()) return {};
  return fail(std::string(what) + " is of another cipher suite than " + std::string(suite.name()));
}

// The length must match exactly: with a 32-byte hash, a secret of 31 or 33 bytes is refused.
Status check_secret_size(const SuiteKdf& kdf, ByteView secret, std::string_view name) {
  if (secret.size() == kdf.hash_size()) return {};
  return fail(std::string(name) + " must be " + std::to_string(kdf.hash_size()) + " bytes");
}

// The reference is computed over the whole encoding of the key package. seal_welcome stores it
// beside each entry and open_welcome searches for it, so both sides must encode the same key
// package to the same bytes.
Result<KeyPackageRef> key_package_ref(const SuiteProvider& suite, const KeyPackage& key_package) {
  auto encoded = encode_bytes(key_package);
  if (!encoded) return std::unexpected(encoded.error());
  return suite.make_key_package_ref(*encoded);
}

// welcome_secret = DeriveSecret(KDF.Extract(joiner_secret, psk_secret), "welcome"): the part of the
// key schedule that comes before the GroupContext, which the joiner learns only from the GroupInfo
// that this secret decrypts.
Result<WelcomeKey> welcome_key_of(const SuiteKdf& kdf, ByteView joiner_secret, ByteView psk_secret) {
  if (auto ok = check_secret_size(kdf, joiner_secret, "joiner secret"); !ok) return std::unexpected(ok.error());
  if (auto ok = check_secret_size(kdf, psk_secret, "PSK secret"); !ok) return std::unexpected(ok.error());
  // The order of the arguments matters: the joiner secret is the salt and the PSK secret the
  // keying material. Swapped, they would give another key, and decrypting the GroupInfo would
  // fail.
  auto member = kdf.extract(joiner_secret, psk_secret);
  if (!member) return std::unexpected(member.error());
  auto welcome = kdf.derive_secret(member->view(), "welcome");
  if (!welcome) return std::unexpected(welcome.error());
  return welcome_key(kdf, welcome->view());
}

// False for an ID that is no resumption PSK (get_if gives null) and for a resumption PSK of any
// other usage, such as application.
bool is_reinit_or_branch(const PreSharedKeyId& id) {
  const auto* resumption = std::get_if<ResumptionPskId>(&id.id);
  return resumption != nullptr &&
         (resumption->usage == ResumptionPskUsage::Reinit || resumption->usage == ResumptionPskUsage::Branch);
}

// psk_secret over the PSKs the GroupSecrets name, in their order.
Result<SecretBytes> welcome_psk_secret(const SuiteKdf& kdf, const GroupSecrets& secrets, const PskLookup& psks) {
  // Returns before the lookup is tested, so a Welcome that names no PSKs opens with an empty
  // `psks`.
  if (secrets.psks.empty()) return kdf.zero_secret();
  // Calling an empty std::function would throw, so a missing lookup is turned into an error here.
  if (!psks) return fail(ErrorKind::Host, "Welcome needs pre-shared keys that this client does not hold");
  // These vectors own the bytes that the inputs below refer to. They are filled completely before
  // the first view is taken, since a growing vector may move its elements.
  std::vector<Bytes> ids;
  std::vector<SecretBytes> values;
  for (const PreSharedKeyId& id : secrets.psks) {
    auto encoded = encode_bytes(id);
    if (!encoded) return std::unexpected(encoded.error());
    auto value = psks(id);
    if (!value) return std::unexpected(value.error());
    ids.push_back(std::move(*encoded));
    values.push_back(std::move(*value));
  }
  std::vector<PskInput> inputs;
  // ID and value are paired by index, which holds because the loop above appends to both vectors
  // or returns.
  for (size_t i = 0; i < ids.size(); ++i) inputs.push_back(PskInput{ids[i], values[i].view()});
  return psk_secret(kdf, inputs);
}

// A joiner must support every extension of the group it joins: the default ones, and those its own
// leaf lists.
Status check_group_extensions(const GroupContext& context, const LeafNode& own_leaf) {
  // Default types need no entry in the leaf's list. If a group uses two other types and the leaf
  // lists only the first, the second one makes the join fail.
  const auto& supported = own_leaf.capabilities.extensions;
  for (const Extension& extension : context.extensions) {
    if (!is_default_extension_type(extension.extension_type) &&
        std::find(supported.begin(), supported.end(), extension.extension_type) == supported.end())
      return fail("group uses extension " + code_text(extension.extension_type) +
                  ", which this client does not support");
  }
  return {};
}

}  // namespace

// Returns either a Welcome with an entry for each recipient or an error: one bad recipient fails
// the whole call. With no recipients the result holds the encrypted GroupInfo and no entries.
Result<Welcome> seal_welcome(const SuiteProvider& suite, const GroupInfo& group_info, ByteView welcome_secret,
                             std::span<const WelcomeRecipient> recipients) {
  const SuiteKdf& kdf = suite.kdf();
  if (auto ok = check_suite(suite, group_info.group_context.cipher_suite, "group info"); !ok)
    return std::unexpected(ok.error());
  if (auto ok = check_secret_size(kdf, welcome_secret, "welcome secret"); !ok) return std::unexpected(ok.error());
  // Key and nonce both follow from the welcome secret alone. They may therefore encrypt just one
  // GroupInfo; sealing a different one under the same secret would use a nonce twice.
  auto key = welcome_key(kdf, welcome_secret);
  if (!key) return std::unexpected(key.error());
  auto plain_group_info = encode_bytes(group_info);
  if (!plain_group_info) return std::unexpected(plain_group_info.error());

  Welcome welcome;
  welcome.cipher_suite = suite.suite();
  // The associated data is empty and has to stay the same as in open_group_info, or the joiner's
  // decryption fails.
  auto encrypted_group_info = suite.aead_seal(key->key.view(), key->nonce.view(), {}, *plain_group_info);
  if (!encrypted_group_info) return std::unexpected(encrypted_group_info.error());
  // Must be in place before the loop, which passes this ciphertext as context for each recipient.
  welcome.encrypted_group_info = std::move(*encrypted_group_info);

  for (const WelcomeRecipient& recipient : recipients) {
    if (auto ok = check_suite(suite, recipient.key_package.cipher_suite, "key package"); !ok)
      return std::unexpected(ok.error());
    auto ref = key_package_ref(suite, recipient.key_package);
    if (!ref) return std::unexpected(ref.error());
    auto plain_secrets = encode_secret_bytes(recipient.secrets);
    if (!plain_secrets) return std::unexpected(plain_secrets.error());
    // Using the encrypted GroupInfo as context ties the entry to this Welcome: moved into one with
    // a different GroupInfo ciphertext, it no longer decrypts.
    auto sealed = suite.encrypt_with_label(recipient.key_package.init_key, kWelcomeLabel, welcome.encrypted_group_info,
                                           plain_secrets->view());
    if (!sealed) return std::unexpected(sealed.error());
    welcome.secrets.push_back(EncryptedGroupSecrets{
        std::move(*ref), HpkeCiphertext{std::move(sealed->encapsulated_key), std::move(sealed->ciphertext)}});
  }
  return welcome;
}

Result<GroupSecrets> open_group_secrets(const SuiteProvider& suite, const Welcome& welcome, ByteView key_package_ref,
                                        ByteView init_private_key) {
  if (auto ok = check_suite(suite, welcome.cipher_suite, "Welcome"); !ok) return std::unexpected(ok.error());
  // Points into `welcome`, which therefore has to stay unchanged until the decryption below is
  // done.
  const EncryptedGroupSecrets* entry = welcome.find_secrets(key_package_ref);
  if (entry == nullptr) return fail("Welcome is not for this key package");
  auto plain =
      suite.decrypt_with_label(init_private_key, kWelcomeLabel, welcome.encrypted_group_info,
                               entry->encrypted_group_secrets.kem_output, entry->encrypted_group_secrets.ciphertext);
  // The cause of a failed decryption is replaced by a fixed text, whereas a decoding failure below
  // keeps its cause.
  if (!plain) return fail("group secrets did not decrypt");
  auto secrets = decode_bytes<GroupSecrets>(plain->view());
  if (!secrets) return fail_within("group secrets are malformed: ", secrets.error());
  return secrets;
}

// A joiner secret or PSK secret with the right length but the wrong value passes the size checks
// and shows up only as a failed decryption.
Result<GroupInfoIn> open_group_info(const SuiteProvider& suite, const Welcome& welcome, ByteView joiner_secret,
                                    ByteView psk_secret) {
  if (auto ok = check_suite(suite, welcome.cipher_suite, "Welcome"); !ok) return std::unexpected(ok.error());
  auto key = welcome_key_of(suite.kdf(), joiner_secret, psk_secret);
  if (!key) return std::unexpected(key.error());
  auto plain = suite.aead_open(key->key.view(), key->nonce.view(), {}, welcome.encrypted_group_info);
  if (!plain) return fail("group info did not decrypt");
  auto group_info = decode_bytes<GroupInfo>(plain->view());
  if (!group_info) return fail_within("group info is malformed: ", group_info.error());
  return GroupInfoIn{std::move(*group_info)};
}

// Takes the GroupInfo by value and hands it on inside the result, so a caller gets a JoinedEpoch
// only after the signature and the confirmation tag have both been verified.
Result<JoinedEpoch> join_group_info(const SuiteProvider& suite, GroupInfoIn group_info, ByteView signer_public_key,
                                    ByteView joiner_secret, ByteView psk_secret) {
  GroupInfo& info = group_info.unverified;
  // A reference into `info`, so it must not be used once `info` is moved into the result.
  const GroupContext& context = info.group_context;
  if (context.version != ProtocolVersion::Mls10) return fail("group info is of another protocol version");
  if (auto ok = check_suite(suite, context.cipher_suite, "group info"); !ok) return std::unexpected(ok.error());
  if (!verify_group_info_signature(suite, info, signer_public_key)) return fail("group info signature is invalid");

  const SuiteKdf& kdf = suite.kdf();
  auto encoded_context = encode_bytes(context);
  if (!encoded_context) return std::unexpected(encoded_context.error());
  // The same two secrets that gave the welcome key now give the epoch's keys, this time bound to
  // the encoded GroupContext.
  auto keys = join_epoch(kdf, joiner_secret, psk_secret, *encoded_context);
  if (!keys) return std::unexpected(keys.error());
  // The tag matches only if the keys computed here agree with those of the member who made it,
  // which the signature alone does not show.
  if (!verify_confirmation_tag(kdf, keys->secrets.confirmation_key.view(), context.confirmed_transcript_hash,
                               info.confirmation_tag))
    return fail("group info confirmation tag is invalid");
  // Covers the confirmed hash and the tag; it is the starting value for the transcript of the next
  // commit.
  auto interim = interim_transcript_hash(kdf, context.confirmed_transcript_hash, info.confirmation_tag);
  if (!interim) return std::unexpected(interim.error());
  return JoinedEpoch{std::move(info), std::move(*keys), std::move(*interim)};
}

Result<JoinedWelcome> open_welcome(const SuiteProvider& suite, const Welcome& welcome, const KeyPackage& key_package,
                                   ByteView init_private_key, const GroupInfoSignerLookup& signer_key,
                                   const PskLookup& psks) {
  if (auto ok = check_suite(suite, key_package.cipher_suite, "key package"); !ok) return std::unexpected(ok.error());
  auto ref = key_package_ref(suite, key_package);
  if (!ref) return std::unexpected(ref.error());
  auto secrets = open_group_secrets(suite, welcome, *ref, init_private_key);
  if (!secrets) return std::unexpected(secrets.error());

  // Counted before any PSK is looked up. Two such PSKs fail at once; one is accepted here but
  // requires epoch 1 at the end, so a GroupInfo for epoch 5 is refused; with none, the epoch is
  // not restricted.
  size_t reinit_or_branch = 0;
  for (const PreSharedKeyId& id : secrets->psks)
    if (is_reinit_or_branch(id)) ++reinit_or_branch;
  if (reinit_or_branch > 1) return fail("Welcome names more than one reinit or branch PSK");
  auto psk = welcome_psk_secret(suite.kdf(), *secrets, psks);
  if (!psk) return std::unexpected(psk.error());

  auto group_info = open_group_info(suite, welcome, secrets->joiner_secret.view(), psk->view());
  if (!group_info) return std::unexpected(group_info.error());
  // The lookup has to work on the unverified GroupInfo, since the key it returns is what the
  // signature is then checked with.
  auto signer = signer_key(group_info->unverified);
  if (!signer) return std::unexpected(signer.error());
  auto epoch = join_group_info(suite, std::move(*group_info), *signer, secrets->joiner_secret.view(), psk->view());
  if (!epoch) return std::unexpected(epoch.error());
  // This check and the epoch check read the GroupContext from the joined epoch, so they judge
  // values whose signature and tag have been verified.
  if (auto ok = check_group_extensions(epoch->group_info.group_context, key_package.leaf_node); !ok)
    return std::unexpected(ok.error());
  if (reinit_or_branch == 1 && epoch->group_info.group_context.epoch != Epoch(1))
    return fail("a Welcome resuming a group must start epoch 1");
  return JoinedWelcome{std::move(*secrets), std::move(*epoch)};
}

}  // namespace corvane::mls
