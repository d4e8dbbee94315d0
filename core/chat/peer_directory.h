#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/account.h"
#include "account/transport.h"
#include "async/task.h"
#include "chat/error.h"
#include "chat/guarded.h"
#include "chat/member_key.h"
#include "chat/this_device.h"
#include "crypto/bytes.h"
#include "groupbase/certificate_authority.h"

namespace corvane::chat {

// The facts about other devices and people that this device checks itself, and caches: devices'
// certificates, confirmed links of devices to their users, rooms' member lists and member keys.
class PeerDirectory {
 public:
  PeerDirectory(std::shared_ptr<account::Transport> transport, groupbase::CertificateAuthority authority,
                std::shared_ptr<account::Account> account, std::shared_ptr<const ThisDevice> device)
      : transport_(std::move(transport)),
        authority_(std::move(authority)),
        account_(std::move(account)),
        device_(std::move(device)) {}
  PeerDirectory(const PeerDirectory&) = delete;
  PeerDirectory& operator=(const PeerDirectory&) = delete;

  // A device's signature key and user from its certificate: from the cache, else fetched from the
  // service and checked against the authority (times are not looked at). Nothing when it cannot be
  // had or does not check out, and for an id that cannot go into a path (with no request).
  [[nodiscard]] async::Task<std::optional<std::pair<crypto::Bytes, std::string>>> fetch_certificate(std::string device);
  // Whether the device, with this signature key (base64url), is one of the user's linked devices:
  // a link confirmed before is not asked again, nor is one whose lookup failed lately.
  [[nodiscard]] async::Task<bool> link_confirmed(std::string device, std::string user, std::string signature_key);
  // The published membership keys of a room's people that the account trusts; empty on any failure.
  // Whether each person is in the room is the room's to decide: it seals only to its roster.
  [[nodiscard]] async::Task<MemberKeys> member_keys(std::string room);
  // A published member key when it may be sealed to: for this person's own user only one of the
  // membership keys this device holds (the service cannot hand this person a key of its own), for
  // anyone else a key the account trusts. None when it may not; the store's failure to pin it or
  // to read the held keys is an error.
  [[nodiscard]] async::Task<Result<std::optional<MemberKey>>> trusted_member_key(account::PublishedKey key);
  // The room's member user ids, from a list fetched less than 10 s before by the host clock or
  // fetched now. State "members unavailable ({status})" for a refused list.
  [[nodiscard]] async::Task<Result<std::vector<std::string>>> fetch_members(std::string room);

  // Devices whose certificate was checked: device id → (signature key, user id).
  using CheckedDevices = std::map<std::string, std::pair<crypto::Bytes, std::string>, std::less<>>;
  // Puts a device's checked certificate in the cache, as a lookup would.
  void keep_checked(std::string device, std::pair<crypto::Bytes, std::string> entry);
  // Notes the device's link with this signature key (base64url) as confirmed, as a lookup would.
  void keep_link(const std::string& device, const std::string& signature_key);

 private:
  // Lookups that failed lately ("cert:{device}", "link:{device}:{key}"), asked again only after
  // 30 s by the host clock: a log full of records from one unknown sender makes one request, not
  // one per record.
  [[nodiscard]] bool failed_lately(std::string_view lookup);
  void note_failure(std::string lookup);

  // Room id → (when the list was fetched, host clock ms; the room's user ids).
  using MemberLists = std::map<std::string, std::pair<std::int64_t, std::vector<std::string>>, std::less<>>;

  const std::shared_ptr<account::Transport> transport_;
  const groupbase::CertificateAuthority authority_;
  const std::shared_ptr<account::Account> account_;
  const std::shared_ptr<const ThisDevice> device_;
  Guarded<CheckedDevices> certs_;
  Guarded<MemberLists> members_;
  // "{device}:{signature key as base64url}" of each device whose link to its user was confirmed.
  Guarded<std::set<std::string, std::less<>>> links_;
  // Failed lookup → when it failed (host clock ms).
  Guarded<std::map<std::string, std::int64_t, std::less<>>> failed_lookups_;
};

// The user ids of a room's member list {"members":[{"userId":…},…]}, in order; Error::Account
// "unexpected answer: {}" when the body does not read.
[[nodiscard]] Result<std::vector<std::string>> member_ids(crypto::ByteView body);

// False without a key; otherwise whether the Ed25519 signature verifies.
[[nodiscard]] bool verify_with_optional_key(std::optional<crypto::Bytes> public_key, crypto::ByteView message,
                                            crypto::ByteView signature);

}  // namespace corvane::chat
