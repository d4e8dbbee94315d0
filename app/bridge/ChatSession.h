#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "app/bridge/ChatSessionProtocol.h"
#include "app/bridge/HostInterfaces.h"

// The core's chat session for one device, as the application holds it: one reference to the core
// object, given up once when this goes. Every call takes a reference of its own and hands it to
// the core, so a call in flight keeps the core object alive whoever lets go first. An asynchronous
// call also holds this object (when it is shared) until it has answered, so that once the last
// holder has let go, no call of the session waits for the core any more: quitting and tests wait
// for that before the executors the calls resume on go. It may be used from any thread.
//
// Its only state is which socket speaks for the session, so that late news from a socket changes
// nothing: the close of a socket that a newer one replaced, or that came after shutdown, is not
// passed on; and a query or open asked for before a shutdown, whose core call ended the closed mark
// after it, shuts the core down again once it has answered (unless a socket opened since).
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
  async::Task<void> approveLink(std::string session) override;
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
  // The core's shutdown again when it came while a query or an open was on its way; or its close
  // again when the opening socket's close came before the core had taken the socket.
  void settleAfterOpening(const NativeSocket* opened, std::uint64_t shutdownsBefore);
  template <class T>
  static async::Task<T> thenSettle(std::shared_ptr<ChatSession> held, ChatSession* self, const NativeSocket* opened,
                                   std::uint64_t shutdownsBefore, async::Task<T> call);

  void* pointer_ = nullptr;
  std::mutex socketSide_;
  std::uint64_t shutdowns_ = 0;
  // The socket of the latest onOpen since the last shutdown, and whether its close came since.
  std::weak_ptr<NativeSocket> socket_;
  bool socketClosed_ = false;
};

}  // namespace corvane::app::bridge
