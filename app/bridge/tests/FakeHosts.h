#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/async/Callback.h"
#include "app/bridge/HostInterfaces.h"
#include "ffi/corvane_chat_ffi.h"

// Small host objects for the bridge's tests, and a stand-in for the core's completion functions.
namespace corvane::app::bridge::fake {

// A map in memory; `failPut` makes put throw it, `readsFail` get and list throw std::runtime_error
// "the disk vanished".
class Store final : public NativeStore {
 public:
  std::optional<Bytes> get(const std::string& key) override;
  void put(const std::string& key, const Bytes& value) override;
  void deleteKey(const std::string& key) override;
  std::vector<std::string> list(const std::string& prefix) override;

  std::exception_ptr failPut;
  std::atomic<bool> readsFail{false};

 private:
  std::mutex mutex_;
  std::map<std::string, Bytes> values_;
};

// What the transport's next fetch does.
enum class FetchScript { answer, nativeError, otherFailure, pending };

// A transport whose fetch answers as scripted: at once with `response`, with `error`, with a
// std::runtime_error "socket on fire", or not until the test answers (or the task is cancelled).
// sleepMs always waits for the test (or cancellation); nowMs answers `now`.
class Transport final : public NativeTransport, public NativeUploads {
 public:
  async::Task<HttpResponse> fetch(std::string method, std::string path, std::optional<std::string> body) override;
  async::Task<void> sleepMs(std::uint64_t ms) override;
  std::int64_t nowMs() override { return now; }
  async::Task<HttpResponse> upload(std::string path, Bytes body) override;

  // Answers the fetch or sleep left pending; false when none is.
  bool answerPending(HttpResponse response);
  bool finishSleep();
  // Waits until a fetch or sleep is pending.
  void waitPending();

  FetchScript script = FetchScript::answer;
  HttpResponse response{200, {'o', 'k'}};
  NativeError error = NativeError::http(409, "taken");
  std::int64_t now = 0;

  struct Request {
    std::string method;
    std::string path;
    std::optional<std::string> body;
  };
  std::vector<Request> requests();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Request> requests_;
  std::optional<async::Completion<HttpResponse>> pendingFetch_;
  std::optional<async::Completion<void>> pendingSleep_;
};

class Socket final : public NativeSocket {
 public:
  void send(const std::string& text) override;
  std::vector<std::string> sent();

 private:
  std::mutex mutex_;
  std::vector<std::string> sent_;
};

class Events final : public NativeEvents {
 public:
  void event(const ChatEvent& event) override;
  std::vector<ChatEvent> received();

 private:
  std::mutex mutex_;
  std::vector<ChatEvent> events_;
};

// Records what the host's completions delivered, as the core's completion functions would
// receive it; result buffers stay owned by the log until taken.
struct Completed {
  std::uint64_t data = 0;
  bool hasValue = false;  // fetch and upload carry a value, sleep_ms only a status
  CoreBuffer value{0, 0, nullptr};
  CallStatus status{0, {0, 0, nullptr}};
};

class CompletionLog {
 public:
  static void complete(std::uint64_t data, HostFutureResult result);
  static void completeVoid(std::uint64_t data, HostFutureResultVoid result);

  // Waits (up to `patience`) until `count` completions arrived in all, then gives them.
  static std::vector<Completed> waitFor(std::size_t count,
                                        std::chrono::milliseconds patience = std::chrono::seconds(10));
  static void clear();
};

}  // namespace corvane::app::bridge::fake
