#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/bridge/ChatSession.h"
#include "app/bridge/CoreAsync.h"
#include "app/bridge/CoreCall.h"
#include "app/bridge/RecordCodec.h"

// The pieces ChatSession's wrappers are made of: argument encoders, result lifters, the future
// kinds its operations use, and the two call shapes.
namespace corvane::app::bridge::session_calls {

// One reference taken for a call; handed to the export, or freed if the call never happens.
class CallReference {
 public:
  explicit CallReference(void* pointer) noexcept : pointer_(pointer) {}
  CallReference(CallReference&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  CallReference& operator=(CallReference&&) = delete;
  ~CallReference() {
    if (pointer_ != nullptr) {
      callCore(nullptr, [this](CallStatus* status) { corvane_chat_ffi_fn_free_chatsession(pointer_, status); });
    }
  }
  [[nodiscard]] void* release() noexcept { return std::exchange(pointer_, nullptr); }

 private:
  void* pointer_;
};

inline EncodedArgument text(std::string_view value) { return EncodedArgument::string(value); }

inline EncodedArgument optionalText(const std::optional<std::string>& value) {
  ValueWriter writer;
  writer.writeOptional(value, [](ValueWriter& w, const std::string& s) { w.writeString(s); });
  return EncodedArgument::value(writer.take());
}

template <class Read>
auto readOptionalWith(Read read) {
  return [read](ValueReader& reader) { return reader.readOptional(read); };
}

inline std::string readString(ValueReader& reader) { return reader.readString(); }
inline Bytes readBytes(ValueReader& reader) { return reader.readBytes(); }

template <auto Read>
auto liftWith(CoreBuffer buffer) {
  return liftBuffer(buffer, Read);
}

inline std::string liftText(CoreBuffer buffer) { return liftString(buffer); }
inline std::uint32_t liftCount(std::uint32_t count) { return count; }
inline std::optional<std::string> liftOptionalText(CoreBuffer buffer) {
  return liftBuffer(buffer, readOptionalWith(readString));
}
inline std::vector<ChatMessage> liftMessages(CoreBuffer buffer) {
  return liftBuffer(buffer, [](ValueReader& r) { return r.readSequence(readChatMessage); });
}
inline std::shared_ptr<ChatSession> adoptSession(void* pointer) { return std::make_shared<ChatSession>(pointer); }

constexpr FutureKind<CoreBuffer> kBuffer{corvane_chat_ffi_future_poll_buffer, corvane_chat_ffi_future_complete_buffer,
                                         corvane_chat_ffi_future_free_buffer};
constexpr FutureKind<std::uint32_t> kU32{corvane_chat_ffi_future_poll_u32, corvane_chat_ffi_future_complete_u32,
                                         corvane_chat_ffi_future_free_u32};
constexpr FutureKind<void> kVoid{corvane_chat_ffi_future_poll_void, corvane_chat_ffi_future_complete_void,
                                 corvane_chat_ffi_future_free_void};
constexpr FutureKind<void*> kPointer{corvane_chat_ffi_future_poll_pointer, corvane_chat_ffi_future_complete_pointer,
                                     corvane_chat_ffi_future_free_pointer};

// A synchronous method: `call` gets the reference and the status pointer.
template <class Call>
auto callMethod(const ChatSession& session, ErrorLifter lifter, Call call) {
  ensureCoreReady();
  void* const self = session.cloneHandle();
  return callCore(lifter, [self, &call](CallStatus* status) { return call(self, status); });
}

// The start of an asynchronous method: `call` gets the reference when the task first runs. The
// start stays in the call's frame until the call ends, and with it the session object.
template <class Call>
AsyncStart startMethod(const ChatSession& session, Call call) {
  ensureCoreReady();
  return [held = session.weak_from_this().lock(), self = CallReference(session.cloneHandle()),
          call = std::move(call)]() mutable { return call(self.release()); };
}

// Lifting in an operation without a declared error: a malformed result stops the application.
template <class Lift>
auto liftOrStop(Lift lift) {
  try {
    return lift();
  } catch (const BoundaryError& error) {
    detail::stopOnBoundaryError(error);
  }
}

}  // namespace corvane::app::bridge::session_calls
