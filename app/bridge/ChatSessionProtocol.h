#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Task.h"
#include "app/bridge/HostInterfaces.h"
#include "app/bridge/SessionRecords.h"
#include "app/bridge/SocketSessionProtocol.h"

// The chat session's 44 operations as the application model uses them: the six the chat socket
// uses in SocketSessionProtocol, the rest here in table order. The core's ChatSession implements
// it, and tests put fakes in its place. Operations with a declared
// error throw NativeError; asynchronous ones give a lazy task.
namespace corvane::app::bridge {

class ChatSessionProtocol : public SocketSessionProtocol {
 public:
  ~ChatSessionProtocol() override = default;

  virtual async::Task<LinkPrompt> approveFromQr(std::string text) = 0;
  // Approves the request looked at for `session` only while its digits are still `code`.
  virtual async::Task<void> approveLink(std::string session, std::string code) = 0;
  virtual async::Task<CachedHistory> cachedHistory(std::string room) = 0;
  virtual async::Task<CachedPage> cachedPage(std::string room, std::optional<std::uint64_t> before,
                                             std::uint32_t limit) = 0;
  virtual async::Task<void> cancelRecovery(std::string request) = 0;
  virtual async::Task<LinkState> checkLink() = 0;
  virtual async::Task<std::string> createRoom(std::string kind, std::string membersJson,
                                              std::optional<std::string> historyMode,
                                              std::optional<std::string> name) = 0;
  virtual async::Task<void> deleteFile(std::string room, std::string fileId) = 0;
  virtual async::Task<void> denyLink(std::string session) = 0;
  [[nodiscard]] virtual std::string deviceId() = 0;
  virtual bool discardQueued(const std::string& msgId) = 0;
  virtual async::Task<Bytes> downloadFile(std::string room, std::string fileRefJson) = 0;
  // Never throws.
  virtual async::Task<std::uint32_t> flushOutbox() = 0;
  virtual async::Task<std::vector<ChatMessage>> history(std::string room, std::uint64_t after) = 0;
  [[nodiscard]] virtual std::optional<std::string> linkDigits() = 0;
  virtual async::Task<LinkPrompt> linkRequest(std::string session) = 0;
  virtual async::Task<void> linkWithRecoveryKey(std::string code) = 0;
  virtual async::Task<std::string> listRooms() = 0;
  virtual async::Task<std::string> lockdown(std::optional<std::string> device) = 0;
  virtual void markRead(const std::string& room, std::uint64_t seq) = 0;
  virtual async::Task<std::string> myDevices() = 0;
  virtual async::Task<KeysNeed> need() = 0;
  [[nodiscard]] virtual std::string newRecoveryCode() = 0;
  [[nodiscard]] virtual std::string orgId() = 0;
  [[nodiscard]] virtual std::vector<QueuedMessage> outbox(const std::optional<std::string>& room) = 0;
  // The current membership key as this account published it: JSON text {"publicKey", "signingKey"}.
  // Throws NativeError while the device holds none.
  [[nodiscard]] virtual std::string ownMemberKey() = 0;
  virtual QueuedMessage queue(const std::string& room, const std::string& payloadJson) = 0;
  virtual async::Task<void> recheck(std::string room) = 0;
  virtual async::Task<void> removeDevice(std::string device) = 0;
  virtual async::Task<void> saveRecoveryKey(std::string code) = 0;
  virtual async::Task<std::string> securityEvents(std::string scope) = 0;
  virtual async::Task<SentMessage> send(std::string room, std::string payloadJson) = 0;
  virtual bool setStatus(const std::string& status) = 0;
  virtual void shutdown() = 0;
  virtual async::Task<LinkStart> startLink() = 0;
  virtual void typing(const std::string& room) = 0;
  virtual async::Task<void> upgrade(std::string code) = 0;
  virtual async::Task<std::string> uploadFile(std::string room, Bytes bytes, std::string name, std::string mime) = 0;
  [[nodiscard]] virtual std::string userId() = 0;
};

}  // namespace corvane::app::bridge
