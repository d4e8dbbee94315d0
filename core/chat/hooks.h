#pragma once

#include <memory>
#include <optional>
#include <string>

#include "account/account.h"
#include "chat/peer_directory.h"
#include "chat/room_hooks.h"

namespace corvane::chat {

// The chat client's answers to its room engines: a device's key from its checked certificate, its
// link from the account client (a failure answers no), and the room's member list (a failure
// answers failed).
//
// The client owns the engines, and the engines own their hooks, so the hooks only watch the
// directory and the account: any operation that asks them holds the client, and with it both.
// Once they are gone every question gets the cautious answer (no key, not linked, members failed).
class Hooks final : public RoomHooks {
 public:
  Hooks(const std::shared_ptr<PeerDirectory>& peers, const std::shared_ptr<account::Account>& account)
      : peers_(peers), account_(account) {}

  [[nodiscard]] async::Task<std::optional<crypto::Bytes>> signer_for(std::string device) override;
  [[nodiscard]] async::Task<LinkAnswer> linked(std::string device, std::string user,
                                               std::string signature_key) override;
  [[nodiscard]] async::Task<MembersAnswer> members(std::string room) override;

 private:
  std::weak_ptr<PeerDirectory> peers_;
  std::weak_ptr<account::Account> account_;
};

}  // namespace corvane::chat
