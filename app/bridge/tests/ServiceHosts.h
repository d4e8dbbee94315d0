#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/async/Executor.h"
#include "app/async/SerialExecutor.h"
#include "app/async/TimerSource.h"
#include "app/bridge/ChatSession.h"
#include "app/bridge/HostInterfaces.h"
#include "devservice/logic/chat_service.h"

// Host objects that reach the in-process development service from the application's side of the
// boundary: its HTTP through a transport, its socket through a link that plays the application's
// socket loop.
namespace corvane::app::bridge::fake {

using Service = devservice::ChatService;

// How many host objects the core holds handles to, of every kind.
std::size_t hostHandles();

// Waits until the core holds `count` host handles again, up to the hang guard; true when it does.
// Work a socket started (a processing, a delivery) may hold a session's last reference a while.
bool handlesBackTo(std::size_t count);

// Timers on a thread of their own, in real time. Timers still pending when it goes are dropped (the
// sleeps waiting on them end as abandoned).
class ThreadTimers final : public async::TimerSource {
 public:
  ThreadTimers();
  ~ThreadTimers() override;
  ThreadTimers(const ThreadTimers&) = delete;
  ThreadTimers& operator=(const ThreadTimers&) = delete;

  TimerId schedule(std::chrono::milliseconds delay, async::Job fire) override;
  void cancel(TimerId id) override;

 private:
  using Key = std::pair<std::chrono::steady_clock::time_point, TimerId>;
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  TimerId next_ = 1;
  std::map<Key, async::Job> timers_;
  std::thread thread_;
};

// A transport that answers through the service as one signed-in person; `hold` keeps the next
// requests' answers until release(). The service's clock is `clock`, which a sleep moves on by its
// length. Without timers a sleep ends at once; with them it also waits a tenth of its length
// in real time, so that a socket's answer can win the race against its time-out.
class ServiceTransport final : public NativeTransport, public NativeUploads {
 public:
  ServiceTransport(std::shared_ptr<Service> service, std::string token,
                   std::shared_ptr<std::atomic<std::int64_t>> clock, async::TimerSource* timers = nullptr)
      : service_(std::move(service)), token_(std::move(token)), clock_(std::move(clock)), timers_(timers) {}

  async::Task<HttpResponse> fetch(std::string method, std::string path, std::optional<std::string> body) override;
  async::Task<void> sleepMs(std::uint64_t ms) override;
  std::int64_t nowMs() override;
  async::Task<HttpResponse> upload(std::string path, Bytes body) override;

  // Requests wait until release() while held.
  void hold();
  void release();
  bool waiting();

  // From now on nowMs fails with std::runtime_error "the clock stopped".
  std::atomic<bool> clockFails{false};

  struct Gate {
    std::mutex mutex;
    bool held = false;
    std::vector<std::function<void()>> waiting;
  };

 private:
  std::shared_ptr<Service> service_;
  std::string token_;
  std::shared_ptr<std::atomic<std::int64_t>> clock_;
  async::TimerSource* timers_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// One socket between a session and the service, as the application's socket loop drives it: what
// the session sends goes to the service; what the service sends is handed to the session by a job
// on a serial queue, never inside a call of the core's, and a frame that asks for processing starts
// `process` on the pool. A socket the service drops is reported to the session with onClose.
class ServiceLink final : public NativeSocket, public std::enable_shared_from_this<ServiceLink> {
 public:
  // Opens a connection with the session's signed query and hands it to onOpen (blocking on the
  // pool): the link, or nothing when the service refused the query or onOpen failed.
  static std::shared_ptr<ServiceLink> connect(const std::shared_ptr<Service>& service,
                                              const std::shared_ptr<ChatSession>& session, async::Executor& pool);
  // Opens a connection with the session's signed query without handing it to the session yet, as
  // a socket whose handshake has just completed: null when the service refused the query.
  static std::shared_ptr<ServiceLink> dial(const std::shared_ptr<Service>& service,
                                           const std::shared_ptr<ChatSession>& session, async::Executor& pool);

  ServiceLink(std::shared_ptr<Service> service, devservice::ConnectionId id, std::weak_ptr<ChatSession> session,
              async::Executor& pool);

  void send(const std::string& text) override {
    ++framesSent_;
    service_->receive(id_, text);
  }
  // The frames the session sent through this socket so far.
  [[nodiscard]] std::size_t framesSent() const noexcept { return framesSent_; }

  // The service drops the socket; the session hears of it through the next delivery.
  void drop();
  // Waits until every frame the service sent so far has been handed over and every processing it
  // asked for has ended (up to the hang guard: a loaded machine can take seconds).
  void settle();

 private:
  void wake();
  void deliver();
  void finished();

  std::shared_ptr<Service> service_;
  devservice::ConnectionId id_;
  std::weak_ptr<ChatSession> session_;
  async::Executor& pool_;
  async::SerialExecutor deliveries_;
  bool closeReported_ = false;  // touched only by deliveries
  std::atomic<std::size_t> framesSent_{0};

  std::mutex mutex_;
  std::condition_variable idle_;
  int busy_ = 0;  // deliveries queued and processings running
};

}  // namespace corvane::app::bridge::fake
