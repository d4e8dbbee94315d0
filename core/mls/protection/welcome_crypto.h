#pragma once

#include <functional>
#include <span>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "mls/error.h"
#include "mls/messages/group_info.h"
#include "mls/messages/key_package.h"
#include "mls/messages/proposals.h"
#include "mls/messages/welcome.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/suite.h"

// Sealing and opening a Welcome (RFC 9420 section 12.4.3.1). The GroupInfo is encrypted once for
// all new members with a key from the new epoch's welcome_secret; each member's GroupSecrets
// (the joiner_secret, a path secret, the PSKs) is encrypted to the init key of its key package:
//
//   encrypted_group_info    = AEAD.Seal(welcome_key, welcome_nonce, "", GroupInfo)
//   encrypted_group_secrets = EncryptWithLabel(init_key, "Welcome", encrypted_group_info, GroupSecrets)
//
// A joiner opens its GroupSecrets, derives the welcome key from the joiner_secret and the PSKs,
// decrypts the GroupInfo, checks its signature with the signer's key from the ratchet tree, and
// recomputes the epoch's keys to check the GroupInfo's confirmation tag. open_welcome does all of
// this; the step functions let a caller that must fetch the tree or the PSKs in between do it.
namespace corvane::mls {

// One new member of a Welcome: the key package it was added with and the secrets it gets.
struct WelcomeRecipient {
  const KeyPackage& key_package;
  const GroupSecrets& secrets;
};

// A Welcome for `recipients` carrying the signed `group_info` of the new epoch, whose
// welcome_secret (Nh bytes) is given. Fails for a key package or GroupInfo of another suite than
// `suite`, or an init key that the suite's KEM refuses.
Result<Welcome> seal_welcome(const SuiteProvider& suite, const GroupInfo& group_info, ByteView welcome_secret,
                             std::span<const WelcomeRecipient> recipients);

// Step 1: the GroupSecrets addressed to the key package with reference `key_package_ref`, opened
// with that key package's private init key. Fails when the Welcome is of another suite, names no
// such key package, or its entry does not decrypt or decode.
Result<GroupSecrets> open_group_secrets(const SuiteProvider& suite, const Welcome& welcome, ByteView key_package_ref,
                                        ByteView init_private_key);

// A GroupInfo decrypted from a Welcome: neither its signature nor its confirmation tag is checked.
struct GroupInfoIn {
  GroupInfo unverified;
};

// Step 2: decrypts the GroupInfo with the welcome key of `joiner_secret` and `psk_secret` (both
// Nh bytes; psk_secret is all zero without PSKs).
Result<GroupInfoIn> open_group_info(const SuiteProvider& suite, const Welcome& welcome, ByteView joiner_secret,
                                    ByteView psk_secret);

// What a joiner knows of the epoch it joins once the GroupInfo has been checked.
struct JoinedEpoch {
  GroupInfo group_info;
  EpochKeys keys;
  Bytes interim_transcript_hash;
};

// Step 3: checks the GroupInfo's suite, its signature with the signer's public key, and its
// confirmation tag against the epoch's keys computed from `joiner_secret` and `psk_secret`.
Result<JoinedEpoch> join_group_info(const SuiteProvider& suite, GroupInfoIn group_info, ByteView signer_public_key,
                                    ByteView joiner_secret, ByteView psk_secret);

// The signature public key of a GroupInfo's signer: the key of leaf `signer` in the group's ratchet
// tree (from the GroupInfo's ratchet_tree extension or handed in). Fails for a blank leaf.
using GroupInfoSignerLookup = std::function<Result<Bytes>(const GroupInfo& group_info)>;
// The secret value of a PSK that a Welcome names; fails when this client does not hold it.
using PskLookup = std::function<Result<SecretBytes>(const PreSharedKeyId& id)>;

struct JoinedWelcome {
  GroupSecrets secrets;
  JoinedEpoch epoch;
};

// All three steps for this client's `key_package` and its private init key, and the check that the
// client supports every extension of the group's GroupContext. A Welcome that names PSKs needs
// `psks`; without it, such a Welcome fails. A Welcome with a resumption PSK for reinit or branch
// must name only that one such PSK and start epoch 1.
Result<JoinedWelcome> open_welcome(const SuiteProvider& suite, const Welcome& welcome, const KeyPackage& key_package,
                                   ByteView init_private_key, const GroupInfoSignerLookup& signer_key,
                                   const PskLookup& psks = {});

}  // namespace corvane::mls
