#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

// The account service's key records: a member's published membership key and the three key
// records of the account status. Byte strings are base64url texts here; the operations that use
// them decode them and report a bad text under their own names.
namespace corvane::account {

// One member's membership key as the service publishes it. Whether it can be trusted is decided
// by the account's check of published keys, not here: the signing fields may be absent.
struct PublishedKey {
  std::string user;
  std::uint64_t version = 0;
  std::string public_key;                  // the membership key's HPKE public key
  std::optional<std::string> signing_key;  // its Ed25519 public signing key
  std::optional<std::string> signed_by;    // the user id of the person who signed it
  std::optional<std::string> sig;          // signature over the membership key text

  static constexpr auto json_record() {
    using P = PublishedKey;
    return json::record("PublishedKey", json::field("user", &P::user), json::field("version", &P::version),
                        json::field("publicKey", &P::public_key), json::field("signingKey", &P::signing_key),
                        json::field("signedBy", &P::signed_by), json::field("sig", &P::sig));
  }
  friend bool operator==(const PublishedKey&, const PublishedKey&) = default;
};

// The person's personal key as the service holds it ("personal" of the account status).
struct PersonalStatus {
  std::uint64_t version = 0;
  std::string public_key;
  bool has_recovery_copy = false;  // the service holds a copy locked with the recovery key
  std::vector<std::uint64_t> old_versions;

  static constexpr auto json_record() {
    using P = PersonalStatus;
    return json::record("PersonalStatus", json::field("version", &P::version), json::field("publicKey", &P::public_key),
                        json::field("hasRecoveryCopy", &P::has_recovery_copy),
                        json::field("oldVersions", &P::old_versions, json::kEmptyWhenMissing));
  }
  friend bool operator==(const PersonalStatus&, const PersonalStatus&) = default;
};

// The person's current membership key in the organisation ("membership" of the account status).
struct MembershipStatus {
  std::uint64_t version = 0;
  std::string public_key;
  std::string signing_key;
  std::string signed_by;
  std::string sig;
  std::string locked_to_personal;  // the private key locked to the personal key
  std::uint64_t personal_version = 0;
  std::optional<std::uint64_t> org_recovery_version;

  static constexpr auto json_record() {
    using M = MembershipStatus;
    return json::record(
        "MembershipStatus", json::field("version", &M::version), json::field("publicKey", &M::public_key),
        json::field("signingKey", &M::signing_key), json::field("signedBy", &M::signed_by), json::field("sig", &M::sig),
        json::field("lockedToPersonal", &M::locked_to_personal), json::field("personalVersion", &M::personal_version),
        json::field("orgRecoveryVersion", &M::org_recovery_version));
  }
  friend bool operator==(const MembershipStatus&, const MembershipStatus&) = default;
};

// The organisation recovery private key sealed to one of the person's membership keys.
struct Grant {
  std::uint64_t membership_version = 0;
  std::string sealed;

  static constexpr auto json_record() {
    return json::record("Grant", json::field("membershipVersion", &Grant::membership_version),
                        json::field("sealed", &Grant::sealed));
  }
  friend bool operator==(const Grant&, const Grant&) = default;
};

// The organisation recovery key ("orgRecovery" of the account status).
struct OrgRecoveryStatus {
  std::uint64_t version = 0;
  std::string public_key;  // 32 bytes: a classic key
  std::string signed_by;   // the administrator who signed it
  std::string sig;
  std::optional<Grant> grant;           // null is the same as no grant
  std::vector<PublishedKey> ungranted;  // members listed as not holding a grant
  std::uint64_t held = 0;               // reported by the service; carried, not used
  bool replace = false;                 // asks an administrator's device for a new key

  static constexpr auto json_record() {
    using O = OrgRecoveryStatus;
    return json::record("OrgRecoveryStatus", json::field("version", &O::version),
                        json::field("publicKey", &O::public_key), json::field("signedBy", &O::signed_by),
                        json::field("sig", &O::sig), json::field("grant", &O::grant),
                        json::field("ungranted", &O::ungranted, json::kEmptyWhenMissing), json::field("held", &O::held),
                        json::field("replace", &O::replace));
  }
  friend bool operator==(const OrgRecoveryStatus&, const OrgRecoveryStatus&) = default;
};

}  // namespace corvane::account
