#pragma once

// Chat sessions opened against the in-process service on the test loop, through host objects that
// record what they are given and can be made to fail. Built on the chat client's end-to-end
// fixture: a connected session's client is one of its devices, so found(), join(), pump() and
// settle() work on it too.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "devservice/tests/chat_e2e_fixture.h"
#include "session/chat_session.h"
#include "session/testing/native_fakes.h"

namespace corvane::session::testing {

// One device's host objects, over the service as `user`.
struct HostSet {
  std::shared_ptr<HostTransport> transport;
  std::shared_ptr<HostStore> store = std::make_shared<HostStore>();
  std::shared_ptr<HostEvents> events = std::make_shared<HostEvents>();
  std::shared_ptr<HostUploads> uploads;
};

// The host's socket: frames go to the service through the chat client's test socket.
class LinkSocket final : public NativeSocket {
 public:
  explicit LinkSocket(std::shared_ptr<chat::Socket> inner) : inner_(std::move(inner)) {}
  void send(std::string text) override { inner_->send(std::move(text)); }

 private:
  std::shared_ptr<chat::Socket> inner_;
};

// A session with its hosts and, once connected, its place among the fixture's devices.
struct SessionDevice {
  HostSet hosts;
  std::shared_ptr<ChatSession> session;
  devservice::testing::ChatDevice* device = nullptr;
};

struct SessionOnService : devservice::testing::ChatOnService {
  HostSet alice = hosts_for("alice");

  HostSet hosts_for(const std::string& user) {
    HostSet hosts;
    hosts.transport = std::make_shared<HostTransport>(test.transport_for(user));
    hosts.uploads = std::make_shared<HostUploads>(test.transport_for(user));
    return hosts;
  }

  SessionResult<std::shared_ptr<ChatSession>> open(const HostSet& hosts, bool cache_history = true) {
    return run(ChatSession::open("corvane", hosts.transport, hosts.store, hosts.events, hosts.uploads, cache_history));
  }

  // Alice's session; the test fails when it does not open.
  std::shared_ptr<ChatSession> opened(bool cache_history = true) {
    auto session = open(alice, cache_history);
    EXPECT_TRUE(session.has_value()) << session.error().reason;
    return session ? *session : nullptr;
  }

  // A new device of `user` with its session opened and its socket up through on_open, as the
  // application's socket loop does it. `hosts` defaults to fresh ones.
  SessionDevice& connected(const std::string& user, bool cache_history = true,
                           std::optional<HostSet> hosts = std::nullopt) {
    auto made = std::make_unique<SessionDevice>();
    made->hosts = hosts ? std::move(*hosts) : hosts_for(user);
    auto session = open(made->hosts, cache_history);
    EXPECT_TRUE(session.has_value()) << session.error().reason;
    if (session) {
      made->session = *session;
      auto device = std::make_unique<devservice::testing::ChatDevice>();
      device->user = user;
      device->client = made->session->client();
      device->link = std::make_unique<devservice::testing::ChatLink>(test.shared(), device->client);
      devices.push_back(std::move(device));
      made->device = devices.back().get();
      // Among the devices first, so that settling hands it the service's frames.
      const std::string query = run(ChatSession::connect_query(made->session));
      auto socket = made->device->link->open(query);
      EXPECT_TRUE(socket.has_value());
      if (socket) {
        auto rooms = drive(ChatSession::on_open(made->session, std::make_shared<LinkSocket>(*socket), true));
        EXPECT_TRUE(rooms.has_value()) << rooms.error().reason;
      }
    }
    sessions.push_back(std::move(made));
    return *sessions.back();
  }

  std::deque<std::unique_ptr<SessionDevice>> sessions;
};

}  // namespace corvane::session::testing
