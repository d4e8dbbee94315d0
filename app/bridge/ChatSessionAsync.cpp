#include "app/bridge/ChatSession.h"
#include "app/bridge/ChatSessionCalls.h"
#include "app/bridge/HostObjects.h"

// The session's asynchronous operations. connectQuery, flushOutbox and process declare no error:
// any failure of theirs stops the application.
namespace corvane::app::bridge {

using namespace session_calls;

async::Task<LinkPrompt> ChatSession::approveFromQr(std::string qr) {
  auto start = startMethod(*this, [t = text(qr)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_approve_from_qr(self, t.lower());
  });
  return callCoreAsync(std::move(start), kBuffer, liftWith<readLinkPrompt>, liftNativeError);
}

async::Task<void> ChatSession::approveLink(std::string session) {
  auto start = startMethod(*this, [s = text(session)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_approve_link(self, s.lower());
  });
  return callCoreAsync(std::move(start), kVoid, liftNativeError);
}

async::Task<CachedHistory> ChatSession::cachedHistory(std::string room) {
  auto start = startMethod(*this, [r = text(room)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_cached_history(self, r.lower());
  });
  return callCoreAsync(std::move(start), kBuffer, liftWith<readCachedHistory>, liftNativeError);
}

async::Task<CachedPage> ChatSession::cachedPage(std::string room, std::optional<std::uint64_t> before,
                                                std::uint32_t limit) {
  ValueWriter writer;
  writer.writeOptional(before, [](ValueWriter& w, std::uint64_t seq) { w.writeU64(seq); });
  auto start = startMethod(*this, [r = text(room), b = EncodedArgument::value(writer.take()), limit](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_cached_page(self, r.lower(), b.lower(), limit);
  });
  return callCoreAsync(std::move(start), kBuffer, liftWith<readCachedPage>, liftNativeError);
}

async::Task<void> ChatSession::cancelRecovery(std::string request) {
  auto start = startMethod(*this, [r = text(request)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_cancel_recovery(self, r.lower());
  });
  return callCoreAsync(std::move(start), kVoid, liftNativeError);
}

async::Task<LinkState> ChatSession::checkLink() {
  auto start = startMethod(*this, corvane_chat_ffi_fn_method_chatsession_check_link);
  return callCoreAsync(std::move(start), kBuffer, liftWith<readLinkState>, liftNativeError);
}

async::Task<std::string> ChatSession::connectQuery() {
  auto start = startMethod(*this, corvane_chat_ffi_fn_method_chatsession_connect_query);
  return callCoreAsync(std::move(start), kBuffer, liftText, nullptr);
}

async::Task<std::string> ChatSession::createRoom(std::string kind, std::string membersJson,
                                                 std::optional<std::string> historyMode,
                                                 std::optional<std::string> name) {
  auto start = startMethod(*this, [k = text(kind), m = text(membersJson), h = optionalText(historyMode),
                                   n = optionalText(name)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_create_room(self, k.lower(), m.lower(), h.lower(), n.lower());
  });
  return callCoreAsync(std::move(start), kBuffer, liftText, liftNativeError);
}

async::Task<void> ChatSession::deleteFile(std::string room, std::string fileId) {
  auto start = startMethod(*this, [r = text(room), f = text(fileId)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_delete_file(self, r.lower(), f.lower());
  });
  return callCoreAsync(std::move(start), kVoid, liftNativeError);
}

async::Task<void> ChatSession::denyLink(std::string session) {
  auto start = startMethod(*this, [s = text(session)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_deny_link(self, s.lower());
  });
  return callCoreAsync(std::move(start), kVoid, liftNativeError);
}

async::Task<Bytes> ChatSession::downloadFile(std::string room, std::string fileRefJson) {
  auto start = startMethod(*this, [r = text(room), f = text(fileRefJson)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_download_file(self, r.lower(), f.lower());
  });
  return callCoreAsync(std::move(start), kBuffer, liftWith<readBytes>, liftNativeError);
}

async::Task<std::uint32_t> ChatSession::flushOutbox() {
  auto start = startMethod(*this, corvane_chat_ffi_fn_method_chatsession_flush_outbox);
  return callCoreAsync(std::move(start), kU32, liftCount, nullptr);
}

async::Task<std::vector<ChatMessage>> ChatSession::history(std::string room, std::uint64_t after) {
  auto start = startMethod(*this, [r = text(room), after](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_history(self, r.lower(), after);
  });
  return callCoreAsync(std::move(start), kBuffer, liftMessages, liftNativeError);
}

async::Task<LinkPrompt> ChatSession::linkRequest(std::string session) {
  auto start = startMethod(*this, [s = text(session)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_link_request(self, s.lower());
  });
  return callCoreAsync(std::move(start), kBuffer, liftWith<readLinkPrompt>, liftNativeError);
}

async::Task<void> ChatSession::linkWithRecoveryKey(std::string code) {
  auto start = startMethod(*this, [c = text(code)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_link_with_recovery_key(self, c.lower());
  });
  return callCoreAsync(std::move(start), kVoid, liftNativeError);
}

async::Task<std::string> ChatSession::listRooms() {
  auto start = startMethod(*this, corvane_chat_ffi_fn_method_chatsession_list_rooms);
  return callCoreAsync(std::move(start), kBuffer, liftText, liftNativeError);
}

async::Task<std::string> ChatSession::lockdown(std::optional<std::string> device) {
  auto start = startMethod(*this, [d = optionalText(device)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_lockdown(self, d.lower());
  });
  return callCoreAsync(std::move(start), kBuffer, liftText, liftNativeError);
}

async::Task<std::string> ChatSession::myDevices() {
  auto start = startMethod(*this, corvane_chat_ffi_fn_method_chatsession_my_devices);
  return callCoreAsync(std::move(start), kBuffer, liftText, liftNativeError);
}

async::Task<KeysNeed> ChatSession::need() {
  auto start = startMethod(*this, corvane_chat_ffi_fn_method_chatsession_need);
  return callCoreAsync(std::move(start), kBuffer, liftWith<readKeysNeed>, liftNativeError);
}

async::Task<std::optional<std::string>> ChatSession::onOpen(std::shared_ptr<NativeSocket> socket, bool records) {
  // The socket enters its map only when the call starts.
  auto start = startMethod(*this, [socket = std::move(socket), records](void* self) mutable {
    return corvane_chat_ffi_fn_method_chatsession_on_open(self, handOver(std::move(socket)), records ? 1 : 0);
  });
  return callCoreAsync(std::move(start), kBuffer, liftOptionalText, liftNativeError);
}

async::Task<void> ChatSession::process() {
  auto start = startMethod(*this, corvane_chat_ffi_fn_method_chatsession_process);
  return callCoreAsync(std::move(start), kVoid, nullptr);
}

async::Task<void> ChatSession::recheck(std::string room) {
  auto start = startMethod(
      *this, [r = text(room)](void* self) { return corvane_chat_ffi_fn_method_chatsession_recheck(self, r.lower()); });
  return callCoreAsync(std::move(start), kVoid, liftNativeError);
}

async::Task<void> ChatSession::removeDevice(std::string device) {
  auto start = startMethod(*this, [d = text(device)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_remove_device(self, d.lower());
  });
  return callCoreAsync(std::move(start), kVoid, liftNativeError);
}

async::Task<void> ChatSession::saveRecoveryKey(std::string code) {
  auto start = startMethod(*this, [c = text(code)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_save_recovery_key(self, c.lower());
  });
  return callCoreAsync(std::move(start), kVoid, liftNativeError);
}

async::Task<std::string> ChatSession::securityEvents(std::string scope) {
  auto start = startMethod(*this, [s = text(scope)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_security_events(self, s.lower());
  });
  return callCoreAsync(std::move(start), kBuffer, liftText, liftNativeError);
}

async::Task<SentMessage> ChatSession::send(std::string room, std::string payloadJson) {
  auto start = startMethod(*this, [r = text(room), p = text(payloadJson)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_send(self, r.lower(), p.lower());
  });
  return callCoreAsync(std::move(start), kBuffer, liftWith<readSentMessage>, liftNativeError);
}

async::Task<LinkStart> ChatSession::startLink() {
  auto start = startMethod(*this, corvane_chat_ffi_fn_method_chatsession_start_link);
  return callCoreAsync(std::move(start), kBuffer, liftWith<readLinkStart>, liftNativeError);
}

async::Task<void> ChatSession::upgrade(std::string code) {
  auto start = startMethod(
      *this, [c = text(code)](void* self) { return corvane_chat_ffi_fn_method_chatsession_upgrade(self, c.lower()); });
  return callCoreAsync(std::move(start), kVoid, liftNativeError);
}

async::Task<std::string> ChatSession::uploadFile(std::string room, Bytes bytes, std::string name, std::string mime) {
  ValueWriter writer;
  writer.writeBytes(bytes);
  auto start = startMethod(
      *this, [r = text(room), b = EncodedArgument::value(writer.take()), n = text(name), m = text(mime)](void* self) {
        return corvane_chat_ffi_fn_method_chatsession_upload_file(self, r.lower(), b.lower(), n.lower(), m.lower());
      });
  return callCoreAsync(std::move(start), kBuffer, liftText, liftNativeError);
}

}  // namespace corvane::app::bridge
