#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/bytes.h"
#include "groupbase/error.h"
#include "groupbase/locked_storage.h"
#include "groupbase/suite.h"
#include "mls/publicgroup/public_group.h"
#include "mls/storage.h"
#include "service/service_types.h"

// The service's copy of one room's MLS group: the group as a non-member sees it, kept in the MLS
// storage that the saved state carries. Nothing here changes a group; a room moves to its next
// epoch only when the service replaces its saved state with the one an accepted commit returns.
namespace corvane::service {

struct SavedGroup;

class ServiceGroup {
 public:
  // A saved group, packed or plain JSON. Fails with "saved state" (a packing that does not
  // inflate), "service group state" (JSON that is not a saved group, or no group stored under its
  // id), "state" (a text that is not canonical base64) or an MLS error (a stored group that does
  // not read).
  static groupbase::Result<ServiceGroup> load(crypto::ByteView saved);
  // The packed saved state: equal groups give identical bytes.
  [[nodiscard]] crypto::Bytes save() const;
  // An independent group equal to this one, made by writing the saved JSON and reading it back.
  [[nodiscard]] groupbase::Result<ServiceGroup> copy() const;

  struct Imported;
  // A room's new group from the GroupInfo its creator posts: epoch 0, of the rules' suite, with its
  // ratchet tree and an external_pub (so that devices can join by external commit), listing the
  // service as first external sender, and holding the posting device alone at leaf 0 with an
  // unexpired certificate.
  static Checked<Imported> import(crypto::ByteView group_info, std::string_view posting_device,
                                  const ServiceRules& rules);

  // The current roster; certificate expiry is not looked at.
  [[nodiscard]] Checked<Roster> members(const ServiceRules& rules) const;

  // External proposals by the service (external sender 0), signed with its 32-byte Ed25519 seed:
  // Removes of `removes`, then Adds of `adds`, one encoded MLSMessage each. A key package of another
  // suite than the group's is skipped; bytes that are no key package fail with "not a KeyPackage",
  // one that does not validate at `now` (Unix milliseconds, for its lifetime) with an MLS error.
  [[nodiscard]] groupbase::Result<std::vector<crypto::Bytes>> propose(std::span<const uint32_t> removes,
                                                                      std::span<const crypto::Bytes> adds,
                                                                      crypto::ByteView signing_seed, int64_t now) const;

  // Whether `posted` (a PublicMessage commit of the current epoch, with the GroupInfo of the epoch
  // it starts) may become the group's next epoch; see check_commit.cpp. `pending` are the proposals
  // held for the current epoch; those that do not read or verify are left out.
  [[nodiscard]] Checked<AcceptedCommit> check_commit(crypto::ByteView commit, crypto::ByteView group_info,
                                                     std::span<const crypto::Bytes> pending,
                                                     std::string_view posting_device, const ServiceRules& rules) const;

  [[nodiscard]] const crypto::Bytes& group_id() const noexcept { return group_.group_id(); }
  [[nodiscard]] groupbase::Result<groupbase::Suite> suite() const {
    return groupbase::Suite::of(group_.suite().suite());
  }
  [[nodiscard]] uint64_t epoch() const noexcept { return group_.epoch().value; }
  // The exported ratchet tree, TLS-encoded.
  [[nodiscard]] groupbase::Result<crypto::Bytes> ratchet_tree() const;
  [[nodiscard]] const mls::PublicGroup& public_group() const noexcept { return group_; }

  // Where the group's state lies in its storage.
  static crypto::Bytes storage_key(crypto::ByteView group_id);

 private:
  ServiceGroup(mls::PublicGroup group, std::unique_ptr<groupbase::LockedStorage> storage)
      : group_(std::move(group)), storage_(std::move(storage)) {}
  // A group held in a fresh storage, as import and an accepted commit make it.
  static groupbase::Result<ServiceGroup> stored(mls::PublicGroup group);
  [[nodiscard]] crypto::SecretBytes saved_json() const;
  static groupbase::Result<ServiceGroup> from_json(crypto::ByteView json);
  static groupbase::Result<ServiceGroup> from_saved(const SavedGroup& saved);

  mls::PublicGroup group_;
  std::unique_ptr<groupbase::LockedStorage> storage_;
};

struct ServiceGroup::Imported {
  ServiceGroup group;
  RosterLeaf creator;
};

}  // namespace corvane::service
