#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "groupbase/certificate_authority.h"
#include "groupbase/error.h"
#include "groupbase/suite.h"

// What the chat service hands its checks of a room's group and what they give back.
namespace corvane::service {

// Read by every check; never changed by one.
struct ServiceRules {
  groupbase::CertificateAuthority ca;  // the organisation's authority: product, org and its key
  crypto::Bytes service_key;           // the service's Ed25519 public key, every group's first external sender
  int64_t now = 0;                     // Unix milliseconds, for certificate expiry
  groupbase::Suite suite = groupbase::Suite::Classic;  // the suite new groups and key packages must use
};

// One member device at one leaf of the tree (leaves count from 0, blank ones included).
struct RosterLeaf {
  std::string device;
  std::string user;
  uint32_t leaf = 0;
  friend bool operator==(const RosterLeaf&, const RosterLeaf&) = default;
};
using Roster = std::vector<RosterLeaf>;

// Why the service turns a posting down. `stale` is true only for "stale epoch": the device built
// its commit on an epoch that is no longer the group's and may rebuild it on the current one.
struct Refusal {
  std::string reason;
  bool stale = false;

  Refusal(std::string text) : reason(std::move(text)) {}               // NOLINT(google-explicit-constructor)
  Refusal(const char* text) : reason(text) {}                          // NOLINT(google-explicit-constructor)
  Refusal(const groupbase::Error& error) : reason(error.message()) {}  // NOLINT(google-explicit-constructor)
  static Refusal stale_epoch() {
    Refusal refusal("stale epoch");
    refusal.stale = true;
    return refusal;
  }
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

template <class T>
using Checked = std::expected<T, Refusal>;

// What an accepted commit moves the room to.
struct AcceptedCommit {
  Roster roster;                     // the group after the commit, in leaf order
  RosterLeaf committer;              // its entry in `roster`
  std::vector<std::string> added;    // devices new to the roster, in new-roster order
  std::vector<std::string> removed;  // devices gone from the roster, in old-roster order
  crypto::Bytes state;               // the saved group of the new epoch
  crypto::Bytes ratchet_tree;        // the new epoch's tree, TLS-encoded
  uint64_t epoch = 0;                // the new epoch
  bool external = false;             // an external commit (sender new_member_commit)
};

}  // namespace corvane::service
