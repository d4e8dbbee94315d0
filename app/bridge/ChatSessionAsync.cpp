/*
 * Starts the session's asynchronous operations and turns their answers into C++ values. Apart from
 * connectQuery and onOpen, a method encodes its arguments at the call, lets startMethod bind them
 * to the session, and returns the task from callCoreAsync. The result kind, the lifter and the
 * export have to agree: a buffer, a 32-bit count or nothing. connectQuery and onOpen wrap that
 * task in a coroutine, because their outcome also depends on sockets_, which they share with
 * onClose and shutdown under socketSide_.
 */
#include "app/bridge/ChatSession.h"
#include "app/bridge/ChatSessionCalls.h"
#include "app/bridge/HostObjects.h"

#include <exception>
#include <optional>

// The session's asynchronous operations. connectQuery, flushOutbox and process declare no error:
// any failure of theirs stops the application.
namespace corvane::app::bridge {

// Runs the query to its end, then repeats the core's shutdown if one came meanwhile. held lives in
// the coroutine frame and keeps the session alive while the query waits. self is passed separately
// because held is null when no shared_ptr owns the session; then the caller must keep the session
// alive until the task ends.
async::Task<std::string> ChatSession::thenSettle(std::shared_ptr<ChatSession> held, ChatSession* self,
                                                 std::uint64_t shutdownsBefore, async::Task<std::string> query) {
  std::optional<std::string> answer;
  std::exception_ptr failure;
  try {
    answer.emplace(co_await std::move(query));
  } catch (...) {
    // Kept for later instead of let through, because the check below has to run after a failed
    // query too.
    failure = std::current_exception();
  }
  {
    // Taken after the co_await, not across it: a std::mutex must be unlocked by the thread that
    // locked it, and the coroutine may resume on another one.
    const std::lock_guard lock(self->socketSide_);
    // With a count of 2 noted at the call, one shutdown during the query makes it 3, and the core
    // is shut down again. If the count is still 2, or a socket has opened since that shutdown, the
    // core is left as it is, so a new connection is not cut off.
    if (self->sockets_.shutdowns() != shutdownsBefore && !self->sockets_.openedSinceShutdown()) {
      session_calls::callMethod(*self, nullptr, corvane_chat_ffi_fn_method_chatsession_shutdown);
    }
  }
  // Comes after the lock's scope, since this may destroy the session and a mutex must not be
  // destroyed while locked. Comes before the answer is passed on, so the caller does not resume
  // while this frame still holds the session. Nothing below may touch self.
  held.reset();
  if (failure) std::rethrow_exception(failure);
  // Without a stored failure the query has returned, so answer holds a value here.
  co_return std::move(*answer);
}

// Takes two layers of optional apart. The outer one is empty when the open was not admitted, which
// becomes an error; the inner one is the core's own answer, and when that is empty the caller gets
// nullopt without an error.
async::Task<std::optional<std::string>> ChatSession::openedOrRefused(
    async::Task<std::optional<std::optional<std::string>>> admitted) {
  std::optional<std::optional<std::string>> rooms = co_await std::move(admitted);
  // The same text as a close while the open waited: the socket's news came too late.
  if (!rooms) throw NativeError::state("disconnected");
  co_return std::move(*rooms);
}

async::Task<LinkPrompt> ChatSession::approveFromQr(std::string qr) {
  // The lambda owns the encoded text because the call may start after this function has returned
  // and qr is gone. lower() runs inside it, so a task that does not start has handed no buffer to
  // the core.
  auto start = session_calls::startMethod(*this, [t = session_calls::text(qr)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_approve_from_qr(self, t.lower());
  });
  return callCoreAsync(std::move(start), session_calls::kBuffer, session_calls::liftWith<readLinkPrompt>,
                       liftNativeError);
}

async::Task<void> ChatSession::approveLink(std::string session, std::string code) {
  // session is a text for the core here, not this ChatSession; the same goes for denyLink and
  // linkRequest.
  auto start =
      session_calls::startMethod(*this, [s = session_calls::text(session), c = session_calls::text(code)](void* self) {
        return corvane_chat_ffi_fn_method_chatsession_approve_link(self, s.lower(), c.lower());
      });
  // Without a result there is no lifter to pass, but a failure still arrives through
  // liftNativeError.
  return callCoreAsync(std::move(start), session_calls::kVoid, liftNativeError);
}

async::Task<CachedHistory> ChatSession::cachedHistory(std::string room) {
  auto start = session_calls::startMethod(*this, [r = session_calls::text(room)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_cached_history(self, r.lower());
  });
  return callCoreAsync(std::move(start), session_calls::kBuffer, session_calls::liftWith<readCachedHistory>,
                       liftNativeError);
}

async::Task<CachedPage> ChatSession::cachedPage(std::string room, std::optional<std::uint64_t> before,
                                                std::uint32_t limit) {
  ValueWriter writer;
  // The optional is encoded as a value of its own, so an absent before stays distinct from
  // sequence number 0. limit is a plain integer and needs no encoding.
  writer.writeOptional(before, [](ValueWriter& w, std::uint64_t seq) { w.writeU64(seq); });
  auto start = session_calls::startMethod(
      *this, [r = session_calls::text(room), b = EncodedArgument::value(writer.take()), limit](void* self) {
        return corvane_chat_ffi_fn_method_chatsession_cached_page(self, r.lower(), b.lower(), limit);
      });
  return callCoreAsync(std::move(start), session_calls::kBuffer, session_calls::liftWith<readCachedPage>,
                       liftNativeError);
}

async::Task<void> ChatSession::cancelRecovery(std::string request) {
  auto start = session_calls::startMethod(*this, [r = session_calls::text(request)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_cancel_recovery(self, r.lower());
  });
  return callCoreAsync(std::move(start), session_calls::kVoid, liftNativeError);
}

async::Task<LinkState> ChatSession::checkLink() {
  // With no arguments beyond the session, the export itself serves as the start function and no
  // lambda is needed.
  auto start = session_calls::startMethod(*this, corvane_chat_ffi_fn_method_chatsession_check_link);
  return callCoreAsync(std::move(start), session_calls::kBuffer, session_calls::liftWith<readLinkState>,
                       liftNativeError);
}

async::Task<std::string> ChatSession::connectQuery() {
  std::uint64_t shutdowns = 0;
  {
    const std::lock_guard lock(socketSide_);
    // Read before the call is started, so that a shutdown at whatever moment between here and the
    // answer shows up as a difference in thenSettle. Read later, the count could already include
    // that shutdown and the repeat would be skipped.
    shutdowns = sockets_.shutdowns();
  }
  auto start = session_calls::startMethod(*this, corvane_chat_ffi_fn_method_chatsession_connect_query);
  // lock() gives null for a session that no shared_ptr owns, where shared_from_this() would throw.
  // The null error lifter fits an operation that declares no error.
  return thenSettle(weak_from_this().lock(), this, shutdowns,
                    callCoreAsync(std::move(start), session_calls::kBuffer, session_calls::liftText, nullptr));
}

async::Task<std::string> ChatSession::createRoom(std::string kind, std::string membersJson,
                                                 std::optional<std::string> historyMode,
                                                 std::optional<std::string> name) {
  // The export takes four buffers whatever the caller left out, so a missing historyMode or name
  // is still encoded, as absent.
  auto start = session_calls::startMethod(
      *this, [k = session_calls::text(kind), m = session_calls::text(membersJson),
              h = session_calls::optionalText(historyMode), n = session_calls::optionalText(name)](void* self) {
        return corvane_chat_ffi_fn_method_chatsession_create_room(self, k.lower(), m.lower(), h.lower(), n.lower());
      });
  return callCoreAsync(std::move(start), session_calls::kBuffer, session_calls::liftText, liftNativeError);
}

async::Task<void> ChatSession::deleteFile(std::string room, std::string fileId) {
  auto start =
      session_calls::startMethod(*this, [r = session_calls::text(room), f = session_calls::text(fileId)](void* self) {
        return corvane_chat_ffi_fn_method_chatsession_delete_file(self, r.lower(), f.lower());
      });
  return callCoreAsync(std::move(start), session_calls::kVoid, liftNativeError);
}

async::Task<void> ChatSession::denyLink(std::string session) {
  auto start = session_calls::startMethod(*this, [s = session_calls::text(session)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_deny_link(self, s.lower());
  });
  return callCoreAsync(std::move(start), session_calls::kVoid, liftNativeError);
}

async::Task<Bytes> ChatSession::downloadFile(std::string room, std::string fileRefJson) {
  auto start = session_calls::startMethod(
      *this, [r = session_calls::text(room), f = session_calls::text(fileRefJson)](void* self) {
        return corvane_chat_ffi_fn_method_chatsession_download_file(self, r.lower(), f.lower());
      });
  // The whole file comes back in one buffer, so a large file needs its full size in memory;
  // nothing is streamed.
  return callCoreAsync(std::move(start), session_calls::kBuffer, session_calls::liftWith<session_calls::readBytes>,
                       liftNativeError);
}

async::Task<std::uint32_t> ChatSession::flushOutbox() {
  auto start = session_calls::startMethod(*this, corvane_chat_ffi_fn_method_chatsession_flush_outbox);
  // The result is a plain number, so its kind is kU32 and there is no buffer to decode.
  return callCoreAsync(std::move(start), session_calls::kU32, session_calls::liftCount, nullptr);
}

async::Task<std::vector<ChatMessage>> ChatSession::history(std::string room, std::uint64_t after) {
  // after is a plain number with no absent form, unlike before in cachedPage, so the caller has to
  // name a starting point.
  auto start = session_calls::startMethod(*this, [r = session_calls::text(room), after](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_history(self, r.lower(), after);
  });
  return callCoreAsync(std::move(start), session_calls::kBuffer, session_calls::liftMessages, liftNativeError);
}

async::Task<LinkPrompt> ChatSession::linkRequest(std::string session) {
  auto start = session_calls::startMethod(*this, [s = session_calls::text(session)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_link_request(self, s.lower());
  });
  return callCoreAsync(std::move(start), session_calls::kBuffer, session_calls::liftWith<readLinkPrompt>,
                       liftNativeError);
}

async::Task<void> ChatSession::linkWithRecoveryKey(std::string code) {
  // The code goes to the core as given; this method does no trimming or format check, and neither
  // do saveRecoveryKey and upgrade.
  auto start = session_calls::startMethod(*this, [c = session_calls::text(code)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_link_with_recovery_key(self, c.lower());
  });
  return callCoreAsync(std::move(start), session_calls::kVoid, liftNativeError);
}

async::Task<std::string> ChatSession::listRooms() {
  auto start = session_calls::startMethod(*this, corvane_chat_ffi_fn_method_chatsession_list_rooms);
  // The core's text is returned without being parsed, as in lockdown, myDevices and
  // securityEvents; reading its structure is left to the caller.
  return callCoreAsync(std::move(start), session_calls::kBuffer, session_calls::liftText, liftNativeError);
}

async::Task<std::string> ChatSession::lockdown(std::optional<std::string> device) {
  // An absent device is passed on as absent, and what that covers is for the core to decide.
  auto start = session_calls::startMethod(*this, [d = session_calls::optionalText(device)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_lockdown(self, d.lower());
  });
  return callCoreAsync(std::move(start), session_calls::kBuffer, session_calls::liftText, liftNativeError);
}

async::Task<std::string> ChatSession::myDevices() {
  auto start = session_calls::startMethod(*this, corvane_chat_ffi_fn_method_chatsession_my_devices);
  return callCoreAsync(std::move(start), session_calls::kBuffer, session_calls::liftText, liftNativeError);
}

async::Task<KeysNeed> ChatSession::need() {
  auto start = session_calls::startMethod(*this, corvane_chat_ffi_fn_method_chatsession_need);
  return callCoreAsync(std::move(start), session_calls::kBuffer, session_calls::liftWith<readKeysNeed>,
                       liftNativeError);
}

async::Task<std::optional<std::string>> ChatSession::onOpen(std::shared_ptr<NativeSocket> socket, bool records) {
  SocketOrder::Ticket ticket = 0;
  {
    const std::lock_guard lock(socketSide_);
    // The ticket is drawn at the call, not when the task runs, so it records when the open was
    // asked for. If A asks, then B asks and B reaches the core first, A's older ticket is refused.
    ticket = sockets_.ask();
  }
  // The core takes the socket in the call's first poll: deciding and polling under one lock puts
  // it in the order of the other sockets' opens and closes.
  auto admit = [held = weak_from_this().lock(), self = this, ticket, opening = socket](auto begin) {
    const std::lock_guard lock(self->socketSide_);
    // When refused, begin is not called: the socket does not enter its map and the task yields an
    // empty outer optional. begin runs with socketSide_ held and std::mutex is not recursive, so
    // nothing it runs may call onClose or shutdown on the same thread.
    if (self->sockets_.admit(ticket, opening)) begin();
  };
  // The socket enters its map only when the call starts.
  auto start = session_calls::startMethod(*this, [socket = std::move(socket), records](void* self) mutable {
    return corvane_chat_ffi_fn_method_chatsession_on_open(self, handOver(std::move(socket)), records ? 1 : 0);
  });
  return openedOrRefused(callCoreAsyncIfAdmitted(std::move(start), session_calls::kBuffer,
                                                 session_calls::liftOptionalText, liftNativeError, std::move(admit)));
}

async::Task<void> ChatSession::process() {
  auto start = session_calls::startMethod(*this, corvane_chat_ffi_fn_method_chatsession_process);
  // A null error lifter in the call for operations without a result: the caller learns that
  // processing ended and nothing more.
  return callCoreAsync(std::move(start), session_calls::kVoid, nullptr);
}

async::Task<void> ChatSession::recheck(std::string room) {
  auto start = session_calls::startMethod(*this, [r = session_calls::text(room)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_recheck(self, r.lower());
  });
  return callCoreAsync(std::move(start), session_calls::kVoid, liftNativeError);
}

async::Task<void> ChatSession::removeDevice(std::string device) {
  auto start = session_calls::startMethod(*this, [d = session_calls::text(device)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_remove_device(self, d.lower());
  });
  return callCoreAsync(std::move(start), session_calls::kVoid, liftNativeError);
}

async::Task<void> ChatSession::saveRecoveryKey(std::string code) {
  auto start = session_calls::startMethod(*this, [c = session_calls::text(code)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_save_recovery_key(self, c.lower());
  });
  return callCoreAsync(std::move(start), session_calls::kVoid, liftNativeError);
}

async::Task<std::string> ChatSession::securityEvents(std::string scope) {
  auto start = session_calls::startMethod(*this, [s = session_calls::text(scope)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_security_events(self, s.lower());
  });
  return callCoreAsync(std::move(start), session_calls::kBuffer, session_calls::liftText, liftNativeError);
}

async::Task<SentMessage> ChatSession::send(std::string room, std::string payloadJson) {
  // Unlike queue, which returns its QueuedMessage at once, the answer here arrives with the task.
  // The JSON is passed on as text and not parsed on this side.
  auto start = session_calls::startMethod(
      *this, [r = session_calls::text(room), p = session_calls::text(payloadJson)](void* self) {
        return corvane_chat_ffi_fn_method_chatsession_send(self, r.lower(), p.lower());
      });
  return callCoreAsync(std::move(start), session_calls::kBuffer, session_calls::liftWith<readSentMessage>,
                       liftNativeError);
}

async::Task<LinkStart> ChatSession::startLink() {
  auto start = session_calls::startMethod(*this, corvane_chat_ffi_fn_method_chatsession_start_link);
  return callCoreAsync(std::move(start), session_calls::kBuffer, session_calls::liftWith<readLinkStart>,
                       liftNativeError);
}

async::Task<void> ChatSession::upgrade(std::string code) {
  auto start = session_calls::startMethod(*this, [c = session_calls::text(code)](void* self) {
    return corvane_chat_ffi_fn_method_chatsession_upgrade(self, c.lower());
  });
  return callCoreAsync(std::move(start), session_calls::kVoid, liftNativeError);
}

async::Task<std::string> ChatSession::uploadFile(std::string room, Bytes bytes, std::string name, std::string mime) {
  ValueWriter writer;
  // The bytes are encoded at the call, so the task carries its own encoded copy and does not
  // depend on the parameter. As with downloadFile, the whole file is in memory at once.
  writer.writeBytes(bytes);
  auto start =
      session_calls::startMethod(*this, [r = session_calls::text(room), b = EncodedArgument::value(writer.take()),
                                         n = session_calls::text(name), m = session_calls::text(mime)](void* self) {
        return corvane_chat_ffi_fn_method_chatsession_upload_file(self, r.lower(), b.lower(), n.lower(), m.lower());
      });
  return callCoreAsync(std::move(start), session_calls::kBuffer, session_calls::liftText, liftNativeError);
}

}  // namespace corvane::app::bridge
