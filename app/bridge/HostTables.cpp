/*
 * Binds the C callback tables that the core calls to the host objects kept in HostObjects. The
 * entries are captureless lambdas, which convert to plain function pointers, so what they work on
 * comes from the handle and the arguments. Synchronous entries run their body inside
 * answerSynchronously; asynchronous ones turn an early failure into a failing task, so that both
 * outcomes end in startHostCall. Entries are placed by position, so their order must match the
 * slots of the vtable types.
 */
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/bridge/CoreCall.h"
#include "app/bridge/CoreReady.h"
#include "app/bridge/HostCalls.h"
#include "app/bridge/HostObjects.h"
#include "app/bridge/RecordCodec.h"

// The application's callback tables: each entry looks its host object up by handle (holding the
// map's lock only for that), decodes and frees the argument buffers, calls the object and answers
// through the return slot and the CallStatus, or, for fetch, sleep_ms and upload, through a host
// task that calls the completion once.
namespace corvane::app::bridge {
namespace {

// Shared by the free entries of the five tables. A free entry has no CallStatus to answer through,
// so an unknown handle is caught here and printed instead of being thrown into the core.
void freeObject(std::string_view interface, auto& map, std::uint64_t handle) {
  try {
    // The object is released here, outside the map's lock.
    (void)map.remove(handle);
  } catch (const BoundaryError&) {
    std::printf("%.*s: handle %llu was missing from its map when freed\n", static_cast<int>(interface.size()),
                interface.data(), static_cast<unsigned long long>(handle));
    std::fflush(stdout);
  }
}

CoreBuffer lowered(ValueWriter& writer) { return EncodedArgument::value(writer.take()).lower(); }

// A missing value comes out as nullopt, distinct from a string that is present but empty.
std::optional<std::string> readOptionalString(ValueReader& reader) {
  return reader.readOptional([](ValueReader& r) { return r.readString(); });
}

const NativeEventsVTable kEvents{
    [](std::uint64_t handle, CoreBuffer event, void*, CallStatus* status) {
      // With false, a NativeError thrown by `event` is reported as code 2 instead of code 1.
      answerSynchronously(status, false, [&] {
        // Taken before the handle lookup, so the buffer is freed even when `get` throws on a stale
        // handle. The shared pointer in `target` then keeps the object alive through the call,
        // even if its handle is freed meanwhile.
        const TakenBuffer taken(event);
        const auto target = hostObjects().events.get(handle);
        target->event(liftValue(taken.bytes(), readChatEvent));
      });
    },
    [](std::uint64_t handle) { freeObject("NativeEvents", hostObjects().events, handle); },
};

const NativeSocketVTable kSocket{
    [](std::uint64_t handle, CoreBuffer text, void*, CallStatus* status) {
      answerSynchronously(status, false, [&] {
        const TakenBuffer taken(text);
        const auto target = hostObjects().socket.get(handle);
        target->send(taken.string());
      });
    },
    [](std::uint64_t handle) { freeObject("NativeSocket", hostObjects().socket, handle); },
};

const NativeStoreVTable kStore{
    [](std::uint64_t handle, CoreBuffer key, CoreBuffer* out, CallStatus* status) {
      answerSynchronously(status, false, [&] {
        const TakenBuffer taken(key);
        const auto target = hostObjects().store.get(handle);
        const std::optional<Bytes> value = target->get(taken.string());
        ValueWriter writer;
        // Encodes a missing value as an absent optional, so the core can tell it from stored empty
        // bytes. The return slot is written last and stays untouched if anything before it throws.
        writer.writeOptional(value, [](ValueWriter& w, const Bytes& bytes) { w.writeBytes(bytes); });
        *out = lowered(writer);
      });
    },
    [](std::uint64_t handle, CoreBuffer key, CoreBuffer value, void*, CallStatus* status) {
      answerSynchronously(status, true, [&] {
        const TakenBuffer takenKey(key);
        const TakenBuffer takenValue(value);
        const auto target = hostObjects().store.get(handle);
        // The key is bare text, while the value arrives encoded and has to be decoded first.
        const Bytes bytes = liftValue(takenValue.bytes(), [](ValueReader& r) { return r.readBytes(); });
        target->put(takenKey.string(), bytes);
      });
    },
    [](std::uint64_t handle, CoreBuffer key, void*, CallStatus* status) {
      answerSynchronously(status, true, [&] {
        const TakenBuffer taken(key);
        const auto target = hostObjects().store.get(handle);
        target->deleteKey(taken.string());
      });
    },
    [](std::uint64_t handle, CoreBuffer prefix, CoreBuffer* out, CallStatus* status) {
      answerSynchronously(status, false, [&] {
        const TakenBuffer taken(prefix);
        const auto target = hostObjects().store.get(handle);
        const std::vector<std::string> keys = target->list(taken.string());
        ValueWriter writer;
        writer.writeSequence(keys, [](ValueWriter& w, const std::string& k) { w.writeString(k); });
        *out = lowered(writer);
      });
    },
    [](std::uint64_t handle) { freeObject("NativeStore", hostObjects().store, handle); },
};

const NativeTransportVTable kTransport{
    [](std::uint64_t handle, CoreBuffer method, CoreBuffer path, CoreBuffer body, HostFutureComplete complete,
       std::uint64_t data, HostFuture* out) {
      std::shared_ptr<NativeTransport> target;
      // Filled on either path, with the host's task or, in the catch, with one that fails when
      // awaited, so the dereference below finds a task.
      std::optional<async::Task<HttpResponse>> work;
      try {
        // All three buffers are taken before the lookup, so each is freed on a stale handle too.
        // They are gone when this block ends, before startHostCall runs, so `fetch` is given its
        // own copies.
        const TakenBuffer takenMethod(method);
        const TakenBuffer takenPath(path);
        const TakenBuffer takenBody(body);
        target = hostObjects().transport.get(handle);
        work.emplace(
            target->fetch(takenMethod.string(), takenPath.string(), liftValue(takenBody.bytes(), readOptionalString)));
      } catch (...) {
        work.emplace(failedResponse(std::current_exception()));
      }
      // After a failed lookup `target` is null and there is no object to keep alive; the
      // completion still runs and reports code 2.
      startHostCall(std::move(target), std::move(*work), complete, data, out);
    },
    [](std::uint64_t handle, std::uint64_t ms, HostFutureCompleteVoid complete, std::uint64_t data, HostFuture* out) {
      std::shared_ptr<NativeTransport> target;
      std::optional<async::Task<void>> work;
      try {
        target = hostObjects().transport.get(handle);
        work.emplace(target->sleepMs(ms));
      } catch (...) {
        work.emplace(failedWait(std::current_exception()));
      }
      startHostCall(std::move(target), std::move(*work), complete, data, out);
    },
    [](std::uint64_t handle, std::int64_t* out, CallStatus* status) {
      // The temporary shared pointer lives to the end of the full expression, so the object cannot
      // go away during `nowMs`.
      answerSynchronously(status, false, [&] { *out = hostObjects().transport.get(handle)->nowMs(); });
    },
    [](std::uint64_t handle) { freeObject("NativeTransport", hostObjects().transport, handle); },
};

const NativeUploadsVTable kUploads{
    [](std::uint64_t handle, CoreBuffer path, CoreBuffer body, HostFutureComplete complete, std::uint64_t data,
       HostFuture* out) {
      std::shared_ptr<NativeUploads> target;
      std::optional<async::Task<HttpResponse>> work;
      try {
        const TakenBuffer takenPath(path);
        const TakenBuffer takenBody(body);
        target = hostObjects().uploads.get(handle);
        work.emplace(target->upload(takenPath.string(),
                                    liftValue(takenBody.bytes(), [](ValueReader& r) { return r.readBytes(); })));
      } catch (...) {
        work.emplace(failedResponse(std::current_exception()));
      }
      startHostCall(std::move(target), std::move(*work), complete, data, out);
    },
    [](std::uint64_t handle) { freeObject("NativeUploads", hostObjects().uploads, handle); },
};

}  // namespace

const HostTables& applicationHostTables() {
  // Holds just the addresses of tables with static storage, so the returned reference stays valid
  // for the life of the process.
  static constexpr HostTables kTables{&kEvents, &kSocket, &kStore, &kTransport, &kUploads};
  return kTables;
}

}  // namespace corvane::app::bridge
