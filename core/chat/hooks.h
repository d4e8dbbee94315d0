#pragma once

#include <memory>
#include <optional>
#include <string>

#include "chat/room_hooks.h"
#include "chat/shared.h"

namespace corvane::chat {

// The chat client's answers to its room engines, from the state it shares with them: a device's
// key from its checked certificate, its link from the account client (a failure answers no), and
// the room's member list (a failure answers failed).
//
// The shared state owns the engines, and the engines own their hooks, so the hooks only watch the
// state: any operation that asks them holds the client, and with it the state. Once the state is
// gone every question gets the cautious answer (no key, not linked, members failed).
class Hooks final : public RoomHooks {
 public:
  explicit Hooks(const std::shared_ptr<Shared>& shared) : shared_(shared) {}

  [[nodiscard]] async::Task<std::optional<crypto::Bytes>> signer_for(std::string device) override;
  [[nodiscard]] async::Task<LinkAnswer> linked(std::string device, std::string user,
                                               std::string signature_key) override;
  [[nodiscard]] async::Task<MembersAnswer> members(std::string room) override;

 private:
  std::weak_ptr<Shared> shared_;
};

}  // namespace corvane::chat
