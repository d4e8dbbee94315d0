#pragma once

// Chat sessions of several people on the in-process service, opened on the test loop through host
// objects that record what they are given and can be made to fail. Built on the chat client's
// end-to-end fixture: a connected session's client is one of its devices, so found(), join(),
// pump(), settle() and drive() work on it too.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "account/account.h"
#include "account/account_status.h"
#include "devservice/tests/chat_e2e_fixture.h"
#include "ffi_types/values.h"
#include "json/read.h"
#include "json/write.h"
#include "keys/personal_key.h"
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

// One device of a person: its hosts, its session and, once connected, its place among the
// fixture's devices.
struct SessionDevice {
  HostSet hosts;
  std::shared_ptr<ChatSession> session;
  devservice::testing::ChatDevice* device = nullptr;

  [[nodiscard]] const std::shared_ptr<chat::ChatClient>& client() const { return session->client(); }
  [[nodiscard]] account::Account& account() const { return client()->account(); }
  [[nodiscard]] HostStore& store() const { return *hosts.store; }
  [[nodiscard]] std::string id() const { return session->device_id(); }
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
  // application's socket loop does it; the test fails when either does not work. `hosts` defaults
  // to fresh ones. The device lives as long as the fixture.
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
      reconnect(*made);
    }
    sessions.push_back(std::move(made));
    return *sessions.back();
  }

  // The service drops the device's socket; the session is told.
  static void disconnect(SessionDevice& who) {
    ASSERT_NE(who.device, nullptr);
    who.device->link->close();
  }

  // Opens the device's socket again with the session's signed query and hands it to on_open.
  void reconnect(SessionDevice& who) {
    ASSERT_NE(who.device, nullptr);
    const std::string query = run(ChatSession::connect_query(who.session));
    auto socket = who.device->link->open(query);
    ASSERT_TRUE(socket.has_value());
    auto rooms = drive(ChatSession::on_open(who.session, std::make_shared<LinkSocket>(*socket), true));
    EXPECT_TRUE(rooms.has_value()) << rooms.error().reason;
  }

  // The application quits and starts again: the old session shuts down and a new one opens over
  // the same store, with fresh transport, events and uploads, and connects.
  void restart(SessionDevice& who, bool cache_history = true) {
    ASSERT_NE(who.device, nullptr);
    who.device->link->close();
    who.session->shutdown();
    HostSet again = hosts_for(who.device->user);
    again.store = who.hosts.store;
    auto session = open(again, cache_history);
    ASSERT_TRUE(session.has_value()) << session.error().reason;
    who.hosts = std::move(again);
    who.session = *session;
    who.device->client = who.session->client();
    who.device->link = std::make_unique<devservice::testing::ChatLink>(test.shared(), who.device->client);
    reconnect(who);
  }

  // What the application's socket loop does with the frames the service sent: hands them to every
  // connected session and lets each process what they queued.
  void deliver() {
    settle();
    for (const auto& one : sessions) {
      if (one->session && one->device) drive(ChatSession::process(one->session));
    }
  }

  // Does what the application does with the newest Recheck event the device's host was handed:
  // waits the time it names (on the service's clock) and rechecks its room. False when there was
  // none.
  bool recheck_when_due(SessionDevice& who) {
    std::optional<ffi_types::ChatEvent::Recheck> newest;
    for (const ffi_types::ChatEvent& event : who.hosts.events->events()) {
      if (const auto* recheck = std::get_if<ffi_types::ChatEvent::Recheck>(&event.value)) newest = *recheck;
    }
    if (!newest) return false;
    test.clock().advance_clock(static_cast<std::int64_t>(newest->after_ms));
    auto rechecked = drive(ChatSession::recheck(who.session, newest->room));
    EXPECT_TRUE(rechecked.has_value()) << rechecked.error().reason;
    return true;
  }

  std::deque<std::unique_ptr<SessionDevice>> sessions;

  // Every request the service saw whose path starts with `prefix`.
  std::size_t requests_to(const std::string& prefix) {
    std::size_t count = 0;
    for (const devservice::SeenRequest& seen : service().requests()) {
      if (seen.path.starts_with(prefix)) ++count;
    }
    return count;
  }
  // The bodies of the requests made to `path` (without its query), in order.
  std::vector<std::optional<std::string>> bodies(const std::string& method, const std::string& path) {
    std::vector<std::optional<std::string>> out;
    for (const devservice::SeenRequest& seen : service().requests()) {
      if (seen.method == method && seen.path.substr(0, seen.path.find('?')) == path) out.push_back(seen.body);
    }
    return out;
  }
  std::size_t request_count() { return service().requests().size(); }

  // The next GET "/account" is answered with this status for `user`.
  void answer_status_next(const std::string& user, std::optional<account::PersonalStatus> personal) {
    account::AccountStatus status;
    status.stage = "final";
    status.person = user;
    status.personal = std::move(personal);
    service().fail_next("/account", 200, json::to_json(status));
  }

  // Replaces the personal key the device holds: none, or a new one of `version`, classic or not.
  // Its membership keys stay.
  static void hold_personal(const SessionDevice& device, std::optional<std::uint64_t> version, bool classic) {
    for (const std::string& key : device.store().list("account:personal")) ASSERT_TRUE(device.store().remove(key));
    if (!version) return;
    auto key = keys::new_personal_key(*version, !classic);
    ASSERT_TRUE(key);
    ASSERT_TRUE(device.account().set_personal(*key));
  }
  static void forget_memberships(const SessionDevice& device) {
    for (const std::string& key : device.store().list("account:membership:")) ASSERT_TRUE(device.store().remove(key));
  }

  // The person's personal key as the service holds it.
  std::optional<account::PersonalStatus> published_personal(const SessionDevice& device) {
    auto status = run(device.account().fetch_status());
    EXPECT_TRUE(status) << (status ? "" : status.error().message());
    return status ? status->personal : std::nullopt;
  }
};

// The host's events of one kind, in order.
template <class T>
std::vector<T> events_of(const HostSet& hosts) {
  std::vector<T> out;
  for (const ffi_types::ChatEvent& event : hosts.events->events()) {
    if (const T* found = std::get_if<T>(&event.value)) out.push_back(*found);
  }
  return out;
}

// The "text" of each message whose payload has one, in order; "?" for a message the device could
// not read.
inline std::vector<std::string> texts(const std::vector<ffi_types::ChatMessage>& messages) {
  std::vector<std::string> out;
  for (const ffi_types::ChatMessage& message : messages) {
    if (!message.payload_json) {
      out.emplace_back("?");
      continue;
    }
    auto payload = json::parse_json_value(*message.payload_json);
    EXPECT_TRUE(payload.has_value()) << *message.payload_json;
    if (const std::string* text = payload ? payload->find_text("text") : nullptr) out.push_back(*text);
  }
  return out;
}

// The texts of the messages the device's host was handed as events, in order.
inline std::vector<std::string> told(const SessionDevice& who) {
  std::vector<ffi_types::ChatMessage> messages;
  for (auto& event : events_of<ffi_types::ChatEvent::Message>(who.hosts)) messages.push_back(std::move(event.message));
  return texts(messages);
}

inline ffi_types::NativeError native(ffi_types::NativeError::Kind kind, std::string reason, std::uint16_t status = 0) {
  return {kind, status, std::move(reason)};
}

}  // namespace corvane::session::testing
