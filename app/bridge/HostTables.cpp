#include <cstdio>
#include <string_view>

#include "app/bridge/CoreCall.h"
#include "app/bridge/CoreReady.h"

// Stand-in callback tables until the application's host interfaces are connected: no host object
// has been handed to the core yet, so every entry answers as for a handle that is not in its map
// (code 2 with the stale-handle text), releases the argument buffers it was given, and completes
// an asynchronous entry at once.
namespace corvane::app::bridge {
namespace {

CoreBuffer staleHandleText() {
  return EncodedArgument::string(BoundaryError::unexpectedStaleHandle().description()).lower();
}

void failStale(CallStatus* status) {
  status->code = CORVANE_CALL_UNEXPECTED_ERROR;
  status->errorBuf = staleHandleText();
}

HostFutureResult staleResult() {
  HostFutureResult result{CoreBuffer{0, 0, nullptr}, freshCallStatus()};
  failStale(&result.status);
  return result;
}

void freeMissing(std::string_view interface, std::uint64_t handle) {
  std::printf("%.*s: handle %llu was missing from its map when freed\n", static_cast<int>(interface.size()),
              interface.data(), static_cast<unsigned long long>(handle));
}

const NativeEventsVTable kEvents{
    [](std::uint64_t, CoreBuffer event, void*, CallStatus* status) {
      freeCoreBuffer(event);
      failStale(status);
    },
    [](std::uint64_t handle) { freeMissing("NativeEvents", handle); },
};

const NativeSocketVTable kSocket{
    [](std::uint64_t, CoreBuffer text, void*, CallStatus* status) {
      freeCoreBuffer(text);
      failStale(status);
    },
    [](std::uint64_t handle) { freeMissing("NativeSocket", handle); },
};

const NativeStoreVTable kStore{
    [](std::uint64_t, CoreBuffer key, CoreBuffer*, CallStatus* status) {
      freeCoreBuffer(key);
      failStale(status);
    },
    [](std::uint64_t, CoreBuffer key, CoreBuffer value, void*, CallStatus* status) {
      freeCoreBuffer(key);
      freeCoreBuffer(value);
      failStale(status);
    },
    [](std::uint64_t, CoreBuffer key, void*, CallStatus* status) {
      freeCoreBuffer(key);
      failStale(status);
    },
    [](std::uint64_t, CoreBuffer prefix, CoreBuffer*, CallStatus* status) {
      freeCoreBuffer(prefix);
      failStale(status);
    },
    [](std::uint64_t handle) { freeMissing("NativeStore", handle); },
};

const NativeTransportVTable kTransport{
    [](std::uint64_t, CoreBuffer method, CoreBuffer path, CoreBuffer body, HostFutureComplete complete,
       std::uint64_t data, HostFuture*) {
      freeCoreBuffer(method);
      freeCoreBuffer(path);
      freeCoreBuffer(body);
      complete(data, staleResult());
    },
    [](std::uint64_t, std::uint64_t, HostFutureCompleteVoid complete, std::uint64_t data, HostFuture*) {
      complete(data, HostFutureResultVoid{staleResult().status});
    },
    [](std::uint64_t, std::int64_t*, CallStatus* status) { failStale(status); },
    [](std::uint64_t handle) { freeMissing("NativeTransport", handle); },
};

const NativeUploadsVTable kUploads{
    [](std::uint64_t, CoreBuffer path, CoreBuffer body, HostFutureComplete complete, std::uint64_t data,
       HostFuture*) {
      freeCoreBuffer(path);
      freeCoreBuffer(body);
      complete(data, staleResult());
    },
    [](std::uint64_t handle) { freeMissing("NativeUploads", handle); },
};

}  // namespace

const HostTables& applicationHostTables() {
  static constexpr HostTables kTables{&kEvents, &kSocket, &kStore, &kTransport, &kUploads};
  return kTables;
}

}  // namespace corvane::app::bridge
