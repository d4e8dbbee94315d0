#pragma once

// Chat clients opened against the in-process service on the test loop: one ready-made (alice's),
// and further devices, each with its own store, events and socket, that a test drives together.
#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "account/account_texts.h"
#include "account/testing/faulty_store.h"
#include "async/testing/test_loop.h"
#include "chat/chat_client.h"
#include "chat/records_store.h"
#include "chat/testing/recording_hosts.h"
#include "devservice/testing/chat_socket.h"
#include "devservice/testing/test_service.h"
#include "devservice/tests/loop_results.h"
#include "devservice/tests/service_helpers.h"
#include "json/read.h"
#include "json/write.h"
#include "keys/base64.h"
#include "keys/membership_key.h"
#include "keys/signing.h"

namespace corvane::devservice::testing {

constexpr std::int64_t kDay = 86'400'000;

// Hands the client's events to a recorder, leaving out the presence frames the service sends
// whenever any device of the organisation connects, closes or sets its status: these tests are
// about other things, and those frames would land between the events they expect.
class PresenceBlindEvents final : public chat::Events {
 public:
  explicit PresenceBlindEvents(std::shared_ptr<chat::testing::RecordingEvents> recorder)
      : recorder_(std::move(recorder)) {}
  void event(chat::ClientEvent event) override {
    if (const auto* frame = std::get_if<chat::ClientEvent::Frame>(&event.value)) {
      const std::string* type = frame->frame.find_text("type");
      if (type != nullptr && (*type == "presence" || *type == "presence-list")) return;
    }
    recorder_->event(std::move(event));
  }

 private:
  std::shared_ptr<chat::testing::RecordingEvents> recorder_;
};

inline std::shared_ptr<chat::Events> presence_blind(std::shared_ptr<chat::testing::RecordingEvents> recorder) {
  return std::make_shared<PresenceBlindEvents>(std::move(recorder));
}

// One device's chat client on the service, with its socket.
struct ChatDevice {
  std::string user;
  std::shared_ptr<account::testing::FaultyStore> store = std::make_shared<account::testing::FaultyStore>();
  std::shared_ptr<chat::testing::RecordingEvents> events = std::make_shared<chat::testing::RecordingEvents>();
  std::shared_ptr<chat::ChatClient> client;
  std::unique_ptr<ChatLink> link;

  [[nodiscard]] std::string id() const { return client->device_id(); }
};

struct ChatOnService {
  TestService test;
  async::testing::TestLoop loop;
  std::shared_ptr<account::Transport> transport = test.transport_for("alice");
  std::shared_ptr<account::testing::FaultyStore> store = std::make_shared<account::testing::FaultyStore>();
  std::shared_ptr<chat::testing::RecordingEvents> events = std::make_shared<chat::testing::RecordingEvents>();

  ChatService& service() { return test.service(); }

  // Runs `task` on the loop to its end and gives its result; one that does not end stops the test.
  template <class T>
  T run(async::Task<T> task) {
    auto future = loop.spawn(std::move(task));
    (void)loop.run_until_ready(future);
    return finished_result(future, "run");
  }

  std::deque<std::unique_ptr<ChatDevice>> devices;

  chat::Result<std::shared_ptr<chat::ChatClient>> open() {
    return run(chat::ChatClient::open("corvane", transport, store, presence_blind(events), std::make_shared<chat::testing::NoUploads>(),
                                      true));
  }

  // The opened client; the test stops when it does not open.
  std::shared_ptr<chat::ChatClient> opened() {
    auto client = open();
    if (!client) stop_fixture("the chat client did not open: ", client.error());
    return *client;
  }

  // Opens a client for a new device of `user` and connects its socket; the test stops when either
  // does not work. The device lives as long as the fixture.
  ChatDevice& device(const std::string& user) {
    auto made = std::make_unique<ChatDevice>();
    made->user = user;
    auto client = run(chat::ChatClient::open("corvane", test.transport_for(user), made->store, presence_blind(made->events),
                                             std::make_shared<chat::testing::NoUploads>(), true));
    if (!client) stop_fixture(user, "'s chat client did not open: ", client.error());
    made->client = *client;
    made->link = std::make_unique<ChatLink>(test.shared(), made->client);
    const std::string query = run(made->client->connect_query());
    if (!made->link->connect(query)) stop_fixture(user, "'s socket did not connect");
    devices.push_back(std::move(made));
    return *devices.back();
  }

  // Hands every device the frames the service sent it; how many there were.
  std::size_t pump() {
    std::size_t frames = 0;
    for (const auto& device : devices) {
      if (device->link) frames += device->link->pump();
    }
    return frames;
  }

  // Runs `task` on the loop, delivering the service's frames as it goes, until it is done or
  // nothing moves any more.
  template <class T>
  async::testing::LoopFuture<T> start(async::Task<T> task) {
    auto future = loop.spawn(std::move(task));
    settle();
    return future;
  }
  void settle() {
    for (int round = 0; round < 1000; ++round) {
      const std::size_t steps = loop.run_until_idle();
      pump();
      if (steps == 0 && loop.run_until_idle() == 0) break;
    }
  }
  // Like `run`, delivering the frames as it goes; a task that has not ended once nothing moves any
  // more stops the test.
  template <class T>
  T drive(async::Task<T> task) {
    auto future = start(std::move(task));
    return finished_result(future, "drive");
  }

  // The room's engine with its lock held by the test; the test stops when the lock is refused.
  chat::RoomLock lock(ChatDevice& device, const std::string& room) {
    auto held = drive(device.client->lock_room(room));
    if (!held) stop_fixture(device.user, " could not lock ", room, ": ", held.error());
    return std::move(held).value();
  }

  // `founder` founds the room's group, adding one device of each other member the service has a
  // key package for; a failure says why when the group could not be made or the service did not
  // take it.
  ::testing::AssertionResult found(ChatDevice& founder, const std::string& room,
                                   const std::vector<std::string>& others) {
    chat::RoomLock held = lock(founder, room);
    std::vector<crypto::Bytes> adds;
    for (const std::string& user : others) {
      for (crypto::Bytes& package : drive(founder.client->claim_key_packages(room, user))) {
        adds.push_back(std::move(package));
      }
    }
    chat::MemberKeys keys = drive(founder.client->peers().member_keys(room));
    auto prepared =
        drive(held.engine().start_group(std::nullopt, std::move(adds), std::move(keys), test.clock().now_ms()));
    if (!prepared) return ::testing::AssertionFailure() << "the group was not made: " << prepared.error();
    auto submitted = drive(founder.client->submit_commit(held.room, std::move(*prepared)));
    if (!submitted)
      return ::testing::AssertionFailure() << "the service did not take the commit: " << submitted.error();
    return ::testing::AssertionSuccess();
  }

  // A membership key of `user` signed by itself, as the service could hand out for a person it
  // invents (or a new key of a real one): {"user","version","publicKey","signingKey","signedBy","sig"}.
  // A person seen for the first time with such a key passes the account's trust check.
  json::Value::Object self_signed_member_key(const std::string& user, std::uint64_t version = 1) {
    auto made = keys::new_membership_key(version, true);
    if (!made) stop_fixture("no membership key was made for ", user);
    const std::string public_text = keys::to_b64url(made->public_key);
    const std::string signing_text = keys::to_b64url(keys::membership_signing_key(*made).value());
    const std::string text = account::membership_key_bytes(service().options().product, service().options().org, user,
                                                           public_text, signing_text, version);
    const auto sig = keys::sign(made->sign_seed.view(), crypto::as_bytes(text));
    if (!sig) stop_fixture("the membership key of ", user, " could not be signed");
    json::Value::Object key;
    key.emplace("user", user);
    key.emplace("version", version);
    key.emplace("publicKey", public_text);
    key.emplace("signingKey", signing_text);
    key.emplace("signedBy", user);
    key.emplace("sig", keys::to_b64url(*sig));
    return key;
  }

  // The next "/rooms/{room}/member-keys" is answered with what the service would answer `user`,
  // less the keys of `without`, plus `extra` keys.
  void script_member_keys_next(const std::string& room, const std::string& user, std::vector<json::Value::Object> extra,
                               const std::string& without = "") {
    const std::string path = "/rooms/" + room + "/member-keys";
    const HttpResponse real = service().handle("GET", path, bearer(service().sign_in(user).value()), std::nullopt);
    auto body = json::parse_json_value(real.body);
    ASSERT_TRUE(body && body->as_object() && body->find("keys") && body->find("keys")->as_array()) << real.body;
    json::Value::Array keys;
    for (const json::Value& key : *body->find("keys")->as_array()) {
      const std::string* of = key.find_text("user");
      if (of == nullptr || *of != without) keys.push_back(key);
    }
    for (json::Value::Object& key : extra) keys.emplace_back(std::move(key));
    json::Value::Object answer;
    answer.emplace("keys", std::move(keys));
    service().fail_next(path, 200, json::to_json(json::Value(std::move(answer))));
  }

  // The users the room's kept envelopes of `generation` are sealed to.
  std::vector<std::string> sealed_to(const std::string& room, std::uint64_t generation) {
    std::vector<std::string> users;
    for (const KeptEnvelope& envelope : service().envelopes(room)) {
      if (envelope.generation == generation) users.push_back(envelope.user);
    }
    return users;
  }

  // The newest frame of the kind `Kind` queued for the room on the device.
  template <class Kind>
  std::optional<Kind> queued(ChatDevice& device, const std::string& room) {
    std::optional<Kind> found;
    for (const chat::RoomFrame& frame : device.client->queued(room)) {
      if (const Kind* kind = std::get_if<Kind>(&frame)) found = *kind;
    }
    return found;
  }

  // The device joins the room from the newest Welcome the service sent it.
  chat::Result<bool> join(ChatDevice& device, const std::string& room) {
    const std::optional<chat::WelcomeFrame> welcome = queued<chat::WelcomeFrame>(device, room);
    if (!welcome) stop_fixture(device.user, " has no Welcome for ", room);
    chat::RoomLock held = lock(device, room);
    return drive(device.client->join_welcome(held.room, *welcome));
  }

  std::optional<chat::StoredDevice> stored_device() {
    auto value = store->get("device");
    if (!value) return std::nullopt;
    auto device = json::read<chat::StoredDevice>(value->view());
    if (!device) return std::nullopt;
    return std::move(*device);
  }

  // A further device of `first`'s person, left as a device link leaves it: it holds the person's
  // personal key, and its account client has set up the keys from it (opening the membership) and
  // posted the device's link.
  ChatDevice& linked_device(ChatDevice& first) {
    ChatDevice& made = device(first.user);
    if (!first.client) stop_fixture(first.user, "'s first device has no client");
    auto personal = first.client->account().personal();
    if (!personal || !*personal) stop_fixture(first.user, "'s first device holds no personal key");
    if (!made.client->account().set_personal(**personal))
      stop_fixture(made.id(), " did not take the personal key");
    auto synced = run(made.client->account().sync_keys());
    if (!synced) stop_fixture(made.id(), " did not set up its keys: ", synced.error());
    if (!synced->linked) stop_fixture(made.id(), " is not linked");
    return made;
  }

  // The device's client as after a restart: opened again over the device's store, its socket
  // connected anew.
  void restart(ChatDevice& device) {
    if (device.link) device.link->close();
    auto client = run(chat::ChatClient::open("corvane", test.transport_for(device.user), device.store, presence_blind(device.events),
                                             std::make_shared<chat::testing::NoUploads>(), true));
    ASSERT_TRUE(client.has_value()) << client.error();
    device.client = *client;
    device.link = std::make_unique<ChatLink>(test.shared(), device.client);
    const std::string query = run(device.client->connect_query());
    ASSERT_TRUE(device.link->connect(query).has_value());
  }
};

}  // namespace corvane::devservice::testing
