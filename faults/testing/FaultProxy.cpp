/*
 * Relays loopback TCP connections on one background thread built around poll, with faults applied
 * to the bytes in between. Each connection is a pair of sockets with a queue per direction; what
 * is read from one side is queued with a due time and written to the other side in a later pass.
 * Callers on other threads change the fault switches or drop connections under the same mutex the
 * loop holds while it works, then write to a pipe so that a sleeping poll sees the change. The
 * destructor stops the loop and joins it before the descriptors are closed.
 */
#include "faults/testing/FaultProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvane::faults {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 64 * 1024;
// The longest the relay sleeps when nothing is due: control changes wake it at once anyway.
constexpr std::chrono::milliseconds kLongestPoll{100};

void closeWithReset(int fd) {
  if (fd < 0) return;
  // A reset, not an orderly close: the other end sees the connection broken, as on a cut link.
  const linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Connects while the socket still blocks, so the result is known on return and no half-made
// connection has to be tracked; only then is it made non-blocking for the relay loop.
int connectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  setNonBlocking(fd);
  return fd;
}

// Bytes on their way one way, each chunk with the time it may be passed on.
struct Direction {
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
  };
  std::deque<Chunk> chunks;
  bool ended = false;  // the sending side closed its end

  std::size_t bytes() const {
    std::size_t total = 0;
    for (const Chunk& chunk : chunks) total += chunk.bytes.size();
    return total;
  }
};

struct Relay {
  int client = -1;
  int service = -1;
  Direction up;    // client to service
  Direction down;  // service to client
};

}  // namespace

// Shared by the relay thread and the callers. The target port, the listener, its port and the pipe
// are set before the thread starts and stay as they are until it has been joined, so they are read
// without the mutex.
struct FaultProxy::State {
  explicit State(int target) : targetPort(target) {}

  int targetPort;
  int listener = -1;
  int port = 0;
  int wake[2] = {-1, -1};
  std::thread thread;

  mutable std::mutex mutex;
  // Under the mutex.
  std::chrono::milliseconds delay{0};
  bool holding = false;
  bool refusing = false;
  bool stopping = false;
  std::list<Relay> relays;
  std::uint64_t acceptedCount = 0;

  // The pipe is non-blocking, so this cannot stall a caller that holds the mutex. A failed write
  // on a full pipe does no harm: the bytes already in it wake the poll.
  void poke() const {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(wake[1], &byte, 1);
  }

  void run();
  void acceptOne();
  // Reads what `from` has into `direction`; false once it closed or failed.
  bool readInto(int from, Direction& direction, Clock::time_point now);
  // Writes what is due of `direction` to `to`; false when `to` failed.
  bool writeDue(int to, Direction& direction, Clock::time_point now, bool held);
};

void FaultProxy::State::acceptOne() {
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  ++acceptedCount;
  if (refusing) {
    closeWithReset(fd);
    return;
  }
  const int service = connectLoopback(targetPort);
  if (service < 0) {
    closeWithReset(fd);
    return;
  }
  // readInto reads until the socket has nothing left, so on a blocking socket it would hang there
  // with the mutex held.
  setNonBlocking(fd);
  Relay relay;
  relay.client = fd;
  relay.service = service;
  relays.push_back(std::move(relay));
}

bool FaultProxy::State::readInto(int from, Direction& direction, Clock::time_point now) {
  char buffer[kReadChunk];
  while (true) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got > 0) {
      // The delay is fixed when the chunk arrives; a later change does not touch it. Order still
      // holds because only the front is looked at: a chunk due at 200 ms keeps back one queued
      // behind it that is due at 50 ms.
      direction.chunks.push_back({now + delay, std::string(buffer, static_cast<std::size_t>(got))});
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got < 0 && errno == EINTR) continue;
    direction.ended = true;
    return false;
  }
}

bool FaultProxy::State::writeDue(int to, Direction& direction, Clock::time_point now, bool held) {
  while (!held && !direction.chunks.empty() && direction.chunks.front().due <= now) {
    std::string& bytes = direction.chunks.front().bytes;
    // Without MSG_NOSIGNAL, writing to a side that has gone would raise SIGPIPE and by default end
    // the whole process; here it is an ordinary error that ends the relay.
    const ssize_t wrote = ::send(to, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (wrote < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      if (errno == EINTR) continue;
      return false;
    }
    // A short write keeps the rest at the front: if 20000 of 65536 bytes are taken, 45536 stay,
    // still due, until the socket has room again.
    bytes.erase(0, static_cast<std::size_t>(wrote));
    if (!bytes.empty()) return true;
    direction.chunks.pop_front();
  }
  return true;
}

void FaultProxy::State::run() {
  std::unique_lock lock(mutex);
  while (!stopping) {
    const Clock::time_point now = Clock::now();
    // Pass on what is due; end the relays whose both sides are done or that failed.
    for (auto relay = relays.begin(); relay != relays.end();) {
      // Only the replies can be held; requests go on reaching the service meanwhile.
      bool alive = writeDue(relay->service, relay->up, now, false) && writeDue(relay->client, relay->down, now, holding);
      // A side that closed ends the relay once what it sent has been passed on.
      if ((relay->up.ended && relay->up.chunks.empty()) || (relay->down.ended && relay->down.chunks.empty())) {
        alive = false;
      }
      if (!alive) {
        ::close(relay->client);
        ::close(relay->service);
        relay = relays.erase(relay);
      } else {
        ++relay;
      }
    }

    std::vector<pollfd> polled;
    polled.push_back({wake[0], POLLIN, 0});
    polled.push_back({listener, POLLIN, 0});
    Clock::time_point next = now + kLongestPoll;
    for (const Relay& relay : relays) {
      short clientEvents = 0;
      short serviceEvents = 0;
      // A closed end stays readable, so asking for it again would make poll return at once, over
      // and over, while queued chunks wait for their time.
      if (!relay.up.ended) clientEvents |= POLLIN;
      if (!relay.down.ended) serviceEvents |= POLLIN;
      if (!relay.up.chunks.empty()) {
        if (relay.up.chunks.front().due <= now) serviceEvents |= POLLOUT;
        next = std::min(next, relay.up.chunks.front().due);
      }
      // Held replies must not set the wake-up time: their due time may be long past, and the loop
      // would spin until they are released.
      if (!relay.down.chunks.empty() && !holding) {
        if (relay.down.chunks.front().due <= now) clientEvents |= POLLOUT;
        next = std::min(next, relay.down.chunks.front().due);
      }
      polled.push_back({relay.client, clientEvents, 0});
      polled.push_back({relay.service, serviceEvents, 0});
    }
    // Negative when a chunk is already overdue; it is raised to 0 below because poll takes a
    // negative timeout as no limit.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    // The mutex is free during the sleep so that the switches can be changed; poll works on its
    // own list, which may no longer match the relays afterwards.
    lock.unlock();
    ::poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(wait, 0)));
    lock.lock();
    if (stopping) break;

    if (polled[0].revents & POLLIN) {
      char drained[64];
      while (::read(wake[0], drained, sizeof drained) > 0) {
      }
    }
    if (polled[1].revents & POLLIN) acceptOne();
    // Taken anew because the poll may have slept: with a delay of 50 ms and a sleep of 80 ms, the
    // old time would make a fresh chunk due 30 ms before it came.
    const Clock::time_point arrived = Clock::now();
    // Entries 0 and 1 are the pipe and the listener; after them each relay has two, client first,
    // in list order.
    std::size_t at = 2;
    for (Relay& relay : relays) {
      // Relays accepted or cut during the poll are not in the polled list: their turn comes next.
      if (at + 1 >= polled.size() || polled[at].fd != relay.client || polled[at + 1].fd != relay.service) break;
      if (polled[at].revents & (POLLIN | POLLHUP | POLLERR)) readInto(relay.client, relay.up, arrived);
      if (polled[at + 1].revents & (POLLIN | POLLHUP | POLLERR)) readInto(relay.service, relay.down, arrived);
      at += 2;
    }
  }
  for (Relay& relay : relays) {
    closeWithReset(relay.client);
    closeWithReset(relay.service);
  }
  relays.clear();
}

// The thread starts last, when everything it uses is in place. It holds a plain pointer to the
// state, which stays valid because the destructor joins it first.
FaultProxy::FaultProxy(int targetPort) : state_(std::make_unique<State>(targetPort)) {
  if (::pipe2(state_->wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe for the proxy");
  state_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the system pick a free one; getsockname then tells which.
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (state_->listener < 0 || ::bind(state_->listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state_->listener, 64) != 0 ||
      ::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the proxy cannot listen");
  }
  setNonBlocking(state_->listener);
  state_->port = ntohs(address.sin_port);
  state_->thread = std::thread([state = state_.get()] { state->run(); });
}

FaultProxy::~FaultProxy() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->poke();
  state_->thread.join();
  ::close(state_->listener);
  ::close(state_->wake[0]);
  ::close(state_->wake[1]);
}

int FaultProxy::port() const { return state_->port; }

std::string FaultProxy::base() const { return "https://127.0.0.1:" + std::to_string(state_->port); }

void FaultProxy::setDelay(std::chrono::milliseconds oneWay) {
  const std::lock_guard lock(state_->mutex);
  state_->delay = oneWay;
  state_->poke();
}

// Released chunks keep their due times, so those whose time passed while held go out in the next
// pass.
void FaultProxy::holdReplies(bool hold) {
  const std::lock_guard lock(state_->mutex);
  state_->holding = hold;
  state_->poke();
}

void FaultProxy::cut() {
  const std::lock_guard lock(state_->mutex);
  for (Relay& relay : state_->relays) {
    closeWithReset(relay.client);
    closeWithReset(relay.service);
  }
  state_->relays.clear();
  state_->poke();
}

void FaultProxy::refuse(bool refuse) {
  const std::lock_guard lock(state_->mutex);
  state_->refusing = refuse;
  state_->poke();
}

std::uint64_t FaultProxy::accepted() const {
  const std::lock_guard lock(state_->mutex);
  return state_->acceptedCount;
}

std::size_t FaultProxy::open() const {
  const std::lock_guard lock(state_->mutex);
  return state_->relays.size();
}

std::size_t FaultProxy::heldBytes() const {
  const std::lock_guard lock(state_->mutex);
  // Chunks waiting only for the delay are not counted; while holding, those not yet due are
  // counted too.
  if (!state_->holding) return 0;
  std::size_t held = 0;
  for (const Relay& relay : state_->relays) held += relay.down.bytes();
  return held;
}

}  // namespace corvane::faults
