#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chat/client_event.h"
#include "chat/host.h"

// Test fakes for the chat client's host interfaces: an event sink and a socket that record what
// they are given, from any thread, and uploads that the tests do not expect.
namespace corvane::chat::testing {

class RecordingEvents final : public Events {
 public:
  void event(ClientEvent event) override;
  [[nodiscard]] std::vector<ClientEvent> events() const;
  // Everything so far; the recorder starts empty again.
  std::vector<ClientEvent> take();
  // Called with each event as it comes, before it is recorded: for a test that looks at what
  // the client had done by the time it told of something.
  void watch(std::function<void(const ClientEvent&)> watcher);

 private:
  mutable std::mutex mutex_;
  std::vector<ClientEvent> events_;
  std::function<void(const ClientEvent&)> watcher_;
};

// Queues the frames it is sent; it never calls back into the client.
class RecordingSocket final : public Socket {
 public:
  void send(std::string text) override;
  [[nodiscard]] std::vector<std::string> sent() const;
  std::vector<std::string> take();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> sent_;
};

// Every upload fails with State "no uploads here".
class NoUploads final : public Uploads {
 public:
  [[nodiscard]] async::Task<Result<account::Response>> upload(std::string path, crypto::Bytes body) override;
};

}  // namespace corvane::chat::testing
