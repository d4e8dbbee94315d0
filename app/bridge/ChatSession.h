#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "app/bridge/ChatSessionProtocol.h"
#include "app/bridge/HostInterfaces.h"
#include "app/bridge/SocketOrder.h"

// The core's chat session for one device, as the application holds it: one reference to the core
// object, given up once when this goes. Every call takes a reference of its own and hands it to
// the core, so a call in flight keeps the core object alive whoever lets go first. An asynchronous
// call also holds this object (when it is shared) until it has answered, so that once the last
// holder has let go, no call of the session waits for the core any more: quitting and tests wait
// for that before the executors the calls resume on go. It may be used from any thread.
//
// Its only state is which socket speaks for the session (SocketOrder), so that late news from a
// socket changes nothing in the core: an open asked for before a newer socket's open reached the
// core, before the socket's own close or before a shutdown never reaches it and fails; a close
// reaches it only from the socket it holds; and a query asked for before a shutdown, whose core
// call ended the closed mark after it, shuts the core down again once it has answered (unless a
// socket opened since).
namespace corvane::app::bridge {

class ChatSession : public ChatSessionProtocol, public std::enable_shared_from_this<ChatSession> {
 public:
  struct NoPointer {};

  // Takes over one reference to a core session.
  explicit ChatSession(void* unsafeFromRawPointer) noexcept : pointer_(unsafeFromRawPointer) {}
  // No core object behind it: for substitutes that override every operation. An operation that
  // reaches the core on it stops the application.
  explicit ChatSession(NoPointer) noexcept {}
  ~ChatSession() override;
  ChatSession(const ChatSession&) = delete;
  ChatSession& operator=(const ChatSession&) = delete;

  // Opens the device's session: loads it from the store or registers it, then tops up its key
  // packages and account keys. The host objects are handed to the core in the order transport,
  // store, events, uploads; it keeps them as long as the session lives (and gives them all back
  // when opening fails).
  [[nodiscard]] static async::Task<std::shared_ptr<ChatSession>> open(
      std::string product, std::shared_ptr<NativeTransport> transport, std::shared_ptr<NativeStore> store,
      std::shared_ptr<NativeEvents> events, std::shared_ptr<NativeUploads> uploads, bool cacheHistory);

  // A new reference to the same core object, for one call.
  [[nodiscard]] virtual void* cloneHandle() const;

  async::Task<LinkPrompt> approveFromQr(std::string text) override;
  async::Task<void> approveLink(std::string session, std::string code) override;
  async::Task<CachedHistory> cachedHistory(std::string room) override;
  async::Task<CachedPage> cachedPage(std::string room, std::optional<std::uint64_t> before,
                                     std::uint32_t limit) override;
  async::Task<void> cancelRecovery(std::string request) override;
  async::Task<LinkState> checkLink() override;
  async::Task<std::string> connectQuery() override;
  bool connected() override;
  async::Task<std::string> createRoom(std::string kind, std::string membersJson, std::optional<std::string> historyMode,
                                      std::optional<std::string> name) override;
  async::Task<void> deleteFile(std::string room, std::string fileId) override;
  async::Task<void> denyLink(std::string session) override;
  std::string deviceId() override;
  bool discardQueued(const std::string& msgId) override;
  async::Task<Bytes> downloadFile(std::string room, std::string fileRefJson) override;
  async::Task<std::uint32_t> flushOutbox() override;
  async::Task<std::vector<ChatMessage>> history(std::string room, std::uint64_t after) override;
  std::optional<std::string> linkDigits() override;
  async::Task<LinkPrompt> linkRequest(std::string session) override;
  async::Task<void> linkWithRecoveryKey(std::string code) override;
  async::Task<std::string> listRooms() override;
  async::Task<std::string> lockdown(std::optional<std::string> device) override;
  void markRead(const std::string& room, std::uint64_t seq) override;
  async::Task<std::string> myDevices() override;
  async::Task<KeysNeed> need() override;
  std::string newRecoveryCode() override;
  void onClose(const NativeSocket& socket) override;
  async::Task<std::optional<std::string>> onOpen(std::shared_ptr<NativeSocket> socket, bool records) override;
  std::string orgId() override;
  std::string ownMemberKey() override;
  std::vector<QueuedMessage> outbox(const std::optional<std::string>& room) override;
  async::Task<void> process() override;
  QueuedMessage queue(const std::string& room, const std::string& payloadJson) override;
  bool receive(const std::string& text) override;
  async::Task<void> recheck(std::string room) override;
  async::Task<void> removeDevice(std::string device) override;
  async::Task<void> saveRecoveryKey(std::string code) override;
  async::Task<std::string> securityEvents(std::string scope) override;
  async::Task<SentMessage> send(std::string room, std::string payloadJson) override;
  bool setStatus(const std::string& status) override;
  void shutdown() override;
  async::Task<LinkStart> startLink() override;
  void typing(const std::string& room) override;
  async::Task<void> upgrade(std::string code) override;
  async::Task<std::string> uploadFile(std::string room, Bytes bytes, std::string name, std::string mime) override;
  std::string userId() override;

 private:
  // The core's shutdown again when it came while a query was on its way.
  static async::Task<std::string> thenSettle(std::shared_ptr<ChatSession> held, ChatSession* self,
                                             std::uint64_t shutdownsBefore, async::Task<std::string> query);
  // An open that never reached the core fails as a close while it waited would.
  static async::Task<std::optional<std::string>> openedOrRefused(
      async::Task<std::optional<std::optional<std::string>>> admitted);

  void* pointer_ = nullptr;
  // Held across each of the socket side's decisions and the core call it allows.
  std::mutex socketSide_;
  SocketOrder sockets_;
};

}  // namespace corvane::app::bridge
