/*
 * Runs a chat session against an in-process service and hands the core real timers, HTTP answers
 * and a socket. Requests become Exchange calls that either reach the service at once or are parked
 * in the transport's gate until release(). Socket traffic runs in a circle: the service wakes the
 * link, the link queues a delivery, the delivery feeds frames to the session and may start its
 * processing on the pool. busy_ counts that work so that settle() can wait for it. Locks are let
 * go before foreign code is called, because that code may call back in.
 */
#include "app/bridge/tests/ServiceHosts.h"

#include <algorithm>
#include <stdexcept>

#include "app/async/Callback.h"
#include "app/async/Run.h"
#include "app/async/tests/TestSupport.h"
#include "app/bridge/HostObjects.h"

namespace corvane::app::bridge::fake {

// --- ThreadTimers -----------------------------------------------------------------------------------

ThreadTimers::ThreadTimers() : thread_([this] { run(); }) {}

// Pending jobs are moved out under the lock but destroyed only after the join, with mutex_ free,
// since ending a waiting sleep may run code that calls cancel().
ThreadTimers::~ThreadTimers() {
  std::map<Key, async::Job> dropped;
  {
    const std::lock_guard lock(mutex_);
    // Set under the mutex: otherwise run() could test the flag, miss the notification and then
    // wait for good, and join() would hang.
    stopping_ = true;
    dropped.swap(timers_);
  }
  changed_.notify_all();
  thread_.join();
}

async::TimerSource::TimerId ThreadTimers::schedule(std::chrono::milliseconds delay, async::Job fire) {
  // A negative delay counts as zero, so the timer is due at once.
  const auto due = std::chrono::steady_clock::now() + std::max(delay, std::chrono::milliseconds(0));
  TimerId id = 0;
  {
    const std::lock_guard lock(mutex_);
    id = next_++;
    // The id in the key keeps two timers with the same due time apart and fires them in the order
    // they were scheduled.
    timers_.emplace(Key{due, id}, std::move(fire));
  }
  // The new timer may be due before the one the thread is sleeping towards, so it has to look
  // again.
  changed_.notify_all();
  return id;
}

void ThreadTimers::cancel(TimerId id) {
  // Declared before the lock so that it is destroyed after the lock is released: the job's
  // captures may call back into the timers. A timer that run() has already taken out is not found
  // here, and its job may still be running when cancel() returns.
  async::Job dropped;
  const std::lock_guard lock(mutex_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->first.second == id) {
      dropped = std::move(it->second);
      timers_.erase(it);
      return;
    }
  }
}

// Starts while the constructor is still running; thread_ is declared last so that the mutex, the
// flag and the map exist by then.
void ThreadTimers::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (timers_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const auto due = timers_.begin()->first.first;
    if (std::chrono::steady_clock::now() < due) {
      // After any wake-up the loop starts over, since an earlier timer, a cancel or the stop may
      // have changed what comes next.
      changed_.wait_until(lock, due);
      continue;
    }
    // Taken out of the map before unlocking, so it fires once and a later cancel() cannot touch
    // it.
    async::Job fire = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    lock.unlock();
    fire();
    // Destroys the job's captures while the mutex is still free; their destructors may schedule or
    // cancel.
    fire = nullptr;
    lock.lock();
  }
}

// --- ServiceTransport -------------------------------------------------------------------------------

namespace {

struct Exchange {
  std::shared_ptr<Service> service;
  std::shared_ptr<devservice::HttpRequest> request;
  std::shared_ptr<ServiceTransport::Gate> gate;
  void operator()(const async::Completion<HttpResponse>& done) const {
    // Holds copies of the shared pointers and of the completion, because a parked call can outlive
    // this Exchange.
    auto go = [service = service, request = request, done] {
      service->serve(*request, [done](devservice::HttpResponse answer) {
        done.resolve(HttpResponse{answer.status, Bytes(answer.body.begin(), answer.body.end())});
      });
    };
    {
      const std::lock_guard lock(gate->mutex);
      if (gate->held) {
        // Nothing is resolved here: the awaiting coroutine stays suspended until release() runs
        // the call.
        gate->waiting.emplace_back(std::move(go));
        return;
      }
    }
    go();
  }
};

// Takes everything by value so that the arguments live in the coroutine's frame across the
// suspension.
async::Task<HttpResponse> exchange(std::shared_ptr<Service> service, devservice::HttpRequest request,
                                   std::shared_ptr<ServiceTransport::Gate> gate) {
  const Exchange start{std::move(service), std::make_shared<devservice::HttpRequest>(std::move(request)),
                       std::move(gate)};
  co_return co_await async::callback<HttpResponse>(start);
}

async::Task<void> waitThenMoveClock(async::TimerSource* timers, std::shared_ptr<std::atomic<std::int64_t>> clock,
                                    std::uint64_t ms) {
  // With timers, a sleep of 1500 ms waits 150 ms and then moves the clock by 1500. The timers are
  // a plain pointer and must outlive the sleep.
  if (timers != nullptr) co_await async::sleep(*timers, std::chrono::milliseconds(ms / 10));
  // Only a sleep that ran its course moves the clock: a time-out that lost its race did not pass.
  clock->fetch_add(static_cast<std::int64_t>(ms));
}

}  // namespace

async::Task<HttpResponse> ServiceTransport::fetch(std::string method, std::string path,
                                                  std::optional<std::string> body) {
  return exchange(service_,
                  devservice::HttpRequest{
                      std::move(method), std::move(path), {{"Authorization", "Bearer " + token_}}, std::move(body)},
                  gate_);
}

async::Task<void> ServiceTransport::sleepMs(std::uint64_t ms) { return waitThenMoveClock(timers_, clock_, ms); }

std::int64_t ServiceTransport::nowMs() {
  if (clockFails.load()) throw std::runtime_error("the clock stopped");
  return clock_->load();
}

async::Task<HttpResponse> ServiceTransport::upload(std::string path, Bytes body) {
  return exchange(
      service_,
      devservice::HttpRequest{
          "POST", std::move(path), {{"Authorization", "Bearer " + token_}}, std::string(body.begin(), body.end())},
      gate_);
}

void ServiceTransport::hold() {
  const std::lock_guard lock(gate_->mutex);
  gate_->held = true;
}

void ServiceTransport::release() {
  std::vector<std::function<void()>> waiting;
  {
    const std::lock_guard lock(gate_->mutex);
    gate_->held = false;
    // Swapped out and run after unlocking, in order of arrival. A request that one of them
    // triggers finds the gate open instead of deadlocking on its mutex.
    waiting.swap(gate_->waiting);
  }
  for (auto& go : waiting) go();
}

bool ServiceTransport::waiting() {
  const std::lock_guard lock(gate_->mutex);
  return !gate_->waiting.empty();
}

std::size_t hostHandles() {
  HostObjects& objects = hostObjects();
  return objects.transport.size() + objects.store.size() + objects.events.size() + objects.uploads.size() +
         objects.socket.size();
}

bool handlesBackTo(std::size_t count) {
  return async::testing::waitUntil([count] { return hostHandles() == count; });
}

// --- ServiceLink ------------------------------------------------------------------------------------

std::shared_ptr<ServiceLink> ServiceLink::dial(const std::shared_ptr<Service>& service,
                                               const std::shared_ptr<ChatSession>& session, async::Executor& pool) {
  const std::string query = async::blockOn(pool, session->connectQuery());
  const auto id = service->connect(query);
  if (!id) return nullptr;
  auto link = std::make_shared<ServiceLink>(service, *id, session, pool);
  // The link owns the service, so a strong reference in the service's callback would keep both
  // alive in a cycle.
  service->set_wake(*id, [weak = std::weak_ptr<ServiceLink>(link)] {
    if (const auto alive = weak.lock()) alive->wake();
  });
  return link;
}

std::shared_ptr<ServiceLink> ServiceLink::connect(const std::shared_ptr<Service>& service,
                                                  const std::shared_ptr<ChatSession>& session, async::Executor& pool) {
  auto link = dial(service, session, pool);
  if (!link) return nullptr;
  // Only a NativeError becomes a null result; any other exception reaches the test.
  try {
    (void)async::blockOn(pool, session->onOpen(link, true));
  } catch (const NativeError&) {
    return nullptr;
  }
  return link;
}

ServiceLink::ServiceLink(std::shared_ptr<Service> service, devservice::ConnectionId id,
                         std::weak_ptr<ChatSession> session, async::Executor& pool)
    : service_(std::move(service)), id_(id), session_(std::move(session)), pool_(pool), deliveries_(pool) {}

void ServiceLink::drop() { service_->close_connection(id_); }

void ServiceLink::wake() {
  {
    const std::lock_guard lock(mutex_);
    // Counted before the job is posted, so a settle() that follows the send already sees the
    // delivery as outstanding.
    ++busy_;
  }
  // The service wakes the link on whichever thread made it send, perhaps inside a call of the
  // core's: the session hears of it from a job of its own.
  deliveries_.post([self = shared_from_this()] { self->deliver(); });
}

void ServiceLink::deliver() {
  const std::shared_ptr<ChatSession> session = session_.lock();
  bool asksForProcessing = false;
  for (const std::string& frame : service_->take_frames(id_)) {
    if (session && session->receive(frame)) asksForProcessing = true;
  }
  // Looked at after the frames, so the session gets what was sent before the close first; the flag
  // makes onClose happen once.
  if (session && !closeReported_ && !service_->is_open(id_)) {
    closeReported_ = true;
    session->onClose(*this);
  }
  if (session && asksForProcessing) {
    {
      const std::lock_guard lock(mutex_);
      // Added before this delivery's own finished(): busy_ goes 1, 2, 1, 0 and never touches zero
      // between the delivery and its processing. Several frames that ask for processing share one
      // process() call.
      ++busy_;
    }
    async::start<void>(pool_, session->process(),
                       [self = shared_from_this()](const async::detail::Outcome<void>&) { self->finished(); });
  }
  finished();
}

void ServiceLink::finished() {
  const std::lock_guard lock(mutex_);
  // Every increment of busy_ needs exactly one call of this, whatever the outcome of the work.
  if (--busy_ == 0) idle_.notify_all();
}

void ServiceLink::settle() {
  std::unique_lock lock(mutex_);
  idle_.wait_for(lock, async::testing::kHangGuard, [this] { return busy_ == 0; });
}

}  // namespace corvane::app::bridge::fake
