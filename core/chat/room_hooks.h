#pragma once

#include <optional>
#include <string>
#include <vector>

#include "async/task.h"
#include "crypto/bytes.h"

// The questions a room engine asks its owner about people and devices while it checks commits.
namespace corvane::chat {

// Whether a device is one of its user's linked devices with a given key.
enum class LinkAnswer { Yes, No, CannotTell };

// A room's member user ids, or why there are none.
struct MembersAnswer {
  enum class Kind { CannotTell, Failed, List };
  Kind kind = Kind::CannotTell;
  std::vector<std::string> users;  // in the service's order; only for List

  static MembersAnswer cannot_tell() { return {}; }
  static MembersAnswer failed() { return {Kind::Failed, {}}; }
  static MembersAnswer list(std::vector<std::string> users) { return {Kind::List, std::move(users)}; }
};

// Implementations keep whatever they need alive for as long as the engine that holds them; the
// engine awaits each answer with its room's lock held.
class RoomHooks {
 public:
  RoomHooks() = default;
  RoomHooks(const RoomHooks&) = delete;
  RoomHooks& operator=(const RoomHooks&) = delete;
  virtual ~RoomHooks() = default;

  // The device's signature public key, from its certificate; none when it cannot be had.
  [[nodiscard]] virtual async::Task<std::optional<crypto::Bytes>> signer_for(std::string device) = 0;
  // `signature_key` is base64url text.
  [[nodiscard]] virtual async::Task<LinkAnswer> linked(std::string device, std::string user,
                                                       std::string signature_key) = 0;
  [[nodiscard]] virtual async::Task<MembersAnswer> members(std::string room) = 0;
};

// Answers that it cannot tell, to every question: for an owner with nothing to ask.
class NoHooks final : public RoomHooks {
 public:
  [[nodiscard]] async::Task<std::optional<crypto::Bytes>> signer_for(std::string device) override;
  [[nodiscard]] async::Task<LinkAnswer> linked(std::string device, std::string user,
                                               std::string signature_key) override;
  [[nodiscard]] async::Task<MembersAnswer> members(std::string room) override;
};

}  // namespace corvane::chat
