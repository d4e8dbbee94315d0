/*
 * Describes the JSON bodies that the account routes accept, as plain structs. Each struct's
 * json_record ties the camelCase names used in JSON to its members, and json::read uses that table
 * to fill a struct or report an error. A new member must be added to its table too, or it keeps
 * its default. The structs hold no rules about the values; the route handlers check those.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

// The bodies of the account API that the service reads. Members it does not need are skipped.
namespace corvane::devservice::wire {

// PUT "/account/personal".
struct PutPersonal {
  std::uint64_t version = 0;
  std::string public_key;
  // When present, the status marks the key as locked by recovery and a security event is noted.
  std::optional<std::string> locked_by_recovery;
  static constexpr auto json_record() {
    using P = PutPersonal;
    return json::record("PutPersonal", json::field("version", &P::version), json::field("publicKey", &P::public_key),
                        json::field("lockedByRecovery", &P::locked_by_recovery));
  }
};

// PUT "/account/membership".
struct PutMembership {
  // The handler refuses the request unless org is the service's own and user is the caller.
  std::string org;
  std::string user;
  std::uint64_t version = 0;
  std::string public_key;
  std::string signing_key;
  std::string signed_by;
  std::string sig;
  std::string locked_to_personal;
  std::uint64_t personal_version = 0;
  // Optional, and passed on to the membership status as it came, absent or not.
  std::optional<std::uint64_t> org_recovery_version;
  static constexpr auto json_record() {
    using M = PutMembership;
    return json::record("PutMembership", json::field("org", &M::org), json::field("user", &M::user),
                        json::field("version", &M::version), json::field("publicKey", &M::public_key),
                        json::field("signingKey", &M::signing_key), json::field("signedBy", &M::signed_by),
                        json::field("sig", &M::sig), json::field("lockedToPersonal", &M::locked_to_personal),
                        json::field("personalVersion", &M::personal_version),
                        json::field("orgRecoveryVersion", &M::org_recovery_version));
  }
};

// POST "/account/membership/relock".
struct Relock {
  // org and version pick the record to change; the other two members are its new values.
  std::string org;
  std::uint64_t version = 0;
  std::uint64_t personal_version = 0;
  std::string locked_to_personal;
  static constexpr auto json_record() {
    using R = Relock;
    return json::record("Relock", json::field("org", &R::org), json::field("version", &R::version),
                        json::field("personalVersion", &R::personal_version),
                        json::field("lockedToPersonal", &R::locked_to_personal));
  }
};

// POST "/devices/{id}/links": the device's signed links, one per organisation.
struct PostedLink {
  // A link whose org is not the service's own is ignored.
  std::string org;
  std::uint64_t version = 0;
  std::string sig;
  static constexpr auto json_record() {
    return json::record("PostedLink", json::field("org", &PostedLink::org),
                        json::field("version", &PostedLink::version), json::field("sig", &PostedLink::sig));
  }
};
struct PostLinks {
  // Must equal the id of the device in the path.
  std::string device;
  std::vector<PostedLink> links;
  static constexpr auto json_record() {
    return json::record("PostLinks", json::field("device", &PostLinks::device),
                        json::field("links", &PostLinks::links));
  }
};

}  // namespace corvane::devservice::wire
