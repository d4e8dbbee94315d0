/*
 * Covers the session's life cycle and its blocking operations. A blocking operation encodes its
 * texts, passes this session, an error lifter and an export to session_calls::callMethod, and
 * turns the number or buffer that comes back into a C++ value. A null error lifter marks an
 * operation that declares no error, while liftNativeError lets the core's refusal reach the caller
 * as an exception. onClose and shutdown also update sockets_ under socketSide_, the lock that
 * onOpen and connectQuery use for their own decisions.
 */
#include "app/bridge/ChatSession.h"

#include <utility>

#include "app/bridge/ChatSessionCalls.h"
#include "app/bridge/HostObjects.h"

// Every operation is one of the boundary's wrapper shapes: encode the arguments (refusing oversized
// ones before anything is cloned), take a reference with cloneHandle, call the export, check the
// status and lift the result. Asynchronous ones hand the reference and the encoded arguments to
// the start of callCoreAsync, which gives the reference back should the task never run.
namespace corvane::app::bridge {

ChatSession::~ChatSession() {
  // A session built with NoPointer holds no reference, so there is none to give back.
  if (pointer_ == nullptr) return;
  // Frees pointer_ itself and not a clone: this is the one reference the constructor took over.
  // Calls still in flight have references of their own.
  callCore(nullptr, [this](CallStatus* status) { corvane_chat_ffi_fn_free_chatsession(pointer_, status); });
}

void* ChatSession::cloneHandle() const {
  // The export called with the clone consumes it; pointer_ stays with this object until the
  // destructor.
  return cloneForCall(CoreObjectRef{pointer_, corvane_chat_ffi_fn_clone_chatsession});
}

async::Task<std::shared_ptr<ChatSession>> ChatSession::open(std::string product,
                                                            std::shared_ptr<NativeTransport> transport,
                                                            std::shared_ptr<NativeStore> store,
                                                            std::shared_ptr<NativeEvents> events,
                                                            std::shared_ptr<NativeUploads> uploads, bool cacheHistory) {
  // open is a plain function, not a coroutine, so this step and the encoding of product run at the
  // call itself, before the returned task is awaited.
  ensureCoreReady();
  // The host objects enter their maps only when the call starts, so a task that never runs
  // leaves nothing behind.
  AsyncStart start = [p = session_calls::text(product), transport = std::move(transport), store = std::move(store),
                      events = std::move(events), uploads = std::move(uploads), cacheHistory]() mutable {
    const CoreBuffer lowered = p.lower();
    // Separate statements fix the handover order; inside one argument list C++ would leave it
    // unspecified. The objects are moved out of the lambda, so it can run just once.
    const std::uint64_t t = handOver(std::move(transport));
    const std::uint64_t s = handOver(std::move(store));
    const std::uint64_t e = handOver(std::move(events));
    const std::uint64_t u = handOver(std::move(uploads));
    return corvane_chat_ffi_fn_constructor_chatsession_open(lowered, t, s, e, u, cacheHistory ? 1 : 0);
  };
  // There is no session to clone yet, so the start is built by hand instead of with startMethod,
  // and the result is a core pointer that becomes the shared ChatSession.
  return callCoreAsync(std::move(start), session_calls::kPointer, session_calls::adoptSession, liftNativeError);
}

// --- synchronous operations -----------------------------------------------------------------------

bool ChatSession::connected() {
  // The export answers with a number: 0 gives false, 1 gives true.
  return session_calls::callMethod(*this, nullptr, corvane_chat_ffi_fn_method_chatsession_connected) != 0;
}

std::string ChatSession::deviceId() {
  // Nothing is cached on this side: the text is fetched from the core at each call, as in orgId
  // and userId.
  return liftString(session_calls::callMethod(*this, nullptr, corvane_chat_ffi_fn_method_chatsession_device_id));
}

bool ChatSession::discardQueued(const std::string& msgId) {
  const auto id = session_calls::text(msgId);
  // Capturing id by reference is enough because the call has finished when callMethod returns; the
  // asynchronous operations must move their arguments into the lambda.
  return session_calls::callMethod(*this, liftNativeError, [&id](void* self, CallStatus* status) {
           return corvane_chat_ffi_fn_method_chatsession_discard_queued(self, id.lower(), status);
         }) != 0;
}

std::optional<std::string> ChatSession::linkDigits() {
  const CoreBuffer result =
      session_calls::callMethod(*this, nullptr, corvane_chat_ffi_fn_method_chatsession_link_digits);
  // Having no digits comes back as nullopt, not as an empty string.
  return session_calls::liftOrStop([result] { return session_calls::liftOptionalText(result); });
}

void ChatSession::markRead(const std::string& room, std::uint64_t seq) {
  const auto r = session_calls::text(room);
  session_calls::callMethod(*this, nullptr, [&r, seq](void* self, CallStatus* status) {
    corvane_chat_ffi_fn_method_chatsession_mark_read(self, r.lower(), seq, status);
  });
}

std::string ChatSession::newRecoveryCode() {
  return liftString(
      session_calls::callMethod(*this, nullptr, corvane_chat_ffi_fn_method_chatsession_new_recovery_code));
}

void ChatSession::onClose(const NativeSocket& socket) {
  // Held across the core's close, so that a newer socket cannot be taken between the check and
  // the close and be dropped in its place. The close only posts what it wakes.
  const std::lock_guard lock(socketSide_);
  // When socket A has been replaced by B, a late close from A stops here and the core keeps B.
  if (!sockets_.close(socket)) return;
  session_calls::callMethod(*this, nullptr, corvane_chat_ffi_fn_method_chatsession_on_close);
}

std::string ChatSession::orgId() {
  return liftString(session_calls::callMethod(*this, nullptr, corvane_chat_ffi_fn_method_chatsession_org_id));
}

std::string ChatSession::ownMemberKey() {
  // Unlike deviceId, orgId and userId, this one can throw.
  return liftString(
      session_calls::callMethod(*this, liftNativeError, corvane_chat_ffi_fn_method_chatsession_own_member_key));
}

std::vector<QueuedMessage> ChatSession::outbox(const std::optional<std::string>& room) {
  // An absent room is encoded as absent, which the core can tell apart from an empty name.
  const auto r = session_calls::optionalText(room);
  const CoreBuffer result = session_calls::callMethod(*this, nullptr, [&r](void* self, CallStatus* status) {
    return corvane_chat_ffi_fn_method_chatsession_outbox(self, r.lower(), status);
  });
  return session_calls::liftOrStop([result] {
    return liftBuffer(result, [](ValueReader& reader) { return reader.readSequence(readQueuedMessage); });
  });
}

QueuedMessage ChatSession::queue(const std::string& room, const std::string& payloadJson) {
  const auto r = session_calls::text(room);
  const auto payload = session_calls::text(payloadJson);
  return session_calls::liftWith<readQueuedMessage>(
      session_calls::callMethod(*this, liftNativeError, [&](void* self, CallStatus* status) {
        return corvane_chat_ffi_fn_method_chatsession_queue(self, r.lower(), payload.lower(), status);
      }));
}

bool ChatSession::receive(const std::string& frame) {
  const auto t = session_calls::text(frame);
  return session_calls::callMethod(*this, nullptr, [&t](void* self, CallStatus* status) {
           return corvane_chat_ffi_fn_method_chatsession_receive(self, t.lower(), status);
         }) != 0;
}

bool ChatSession::setStatus(const std::string& presence) {
  const auto t = session_calls::text(presence);
  return session_calls::callMethod(*this, nullptr, [&t](void* self, CallStatus* status) {
           return corvane_chat_ffi_fn_method_chatsession_set_status(self, t.lower(), status);
         }) != 0;
}

void ChatSession::shutdown() {
  const std::lock_guard lock(socketSide_);
  // Recorded before the core is told and under the same lock, so an onOpen asked for earlier is
  // refused when its turn comes, and a connectQuery under way sees the count change. There is no
  // early return as in onClose: a second shutdown reaches the core again.
  sockets_.shutdown();
  session_calls::callMethod(*this, nullptr, corvane_chat_ffi_fn_method_chatsession_shutdown);
}

void ChatSession::typing(const std::string& room) {
  const auto r = session_calls::text(room);
  session_calls::callMethod(*this, nullptr, [&r](void* self, CallStatus* status) {
    corvane_chat_ffi_fn_method_chatsession_typing(self, r.lower(), status);
  });
}

std::string ChatSession::userId() {
  return liftString(session_calls::callMethod(*this, nullptr, corvane_chat_ffi_fn_method_chatsession_user_id));
}

}  // namespace corvane::app::bridge
