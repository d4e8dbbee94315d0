#pragma once
// A TCP proxy on loopback between the program and the service, for the fault-injection tests.
// Every connection it accepts is relayed, byte for byte, to the service's port (TLS passes through
// untouched), with faults that a test turns on and off at any time, from any thread:
// - a delay: every chunk reaches the other side that long after it arrived, in order;
// - holding the replies: what the service sends waits in the proxy until released (or cut);
// - a cut: every open connection is reset at once, both ends, and what waited in it is lost;
// - refusing: a new connection is reset as soon as it is accepted, as by a service that is down.
// One thread of its own relays everything.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane::faults {

class FaultProxy {
 public:
  // Listens on 127.0.0.1 on a free port and relays to 127.0.0.1:`targetPort`.
  explicit FaultProxy(int targetPort);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  // The port the program is to use.
  int port() const;
  // "https://127.0.0.1:<port>".
  std::string base() const;

  // Each way, every chunk is passed on this long after it came; 0 passes it on at once.
  void setDelay(std::chrono::milliseconds oneWay);
  // While held, what the service sends stays in the proxy; let go, it is passed on in order.
  void holdReplies(bool hold);
  // Resets every open connection, both ends; what waited in them is dropped.
  void cut();
  // While refusing, new connections are reset at once (a service that is down).
  void refuse(bool refuse);

  // Connections accepted since the start, refused ones included; open relayed connections.
  std::uint64_t accepted() const;
  std::size_t open() const;
  // Bytes the service sent that wait while replies are held.
  std::size_t heldBytes() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvane::faults
