// Feeds arbitrary text to the chat client's socket receiver and to the payload check. Each line of
// the input is one incoming frame for a client with a socket and two requests waiting ("c0" and
// "c1"); the whole input is also read as one JSON value and checked as a payload. Nothing may
// crash, a request is answered at most once, and receive() asks for processing only for what it
// queued or flagged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "account/memory_store.h"
#include "account/transport.h"
#include "async/oneshot.h"
#include "async/root_future.h"
#include "chat/chat_client.h"
#include "chat/payload.h"
#include "crypto/ed25519.h"
#include "groupbase/certificate.h"
#include "json/read.h"
#include "keys/base64.h"

using namespace corvane;

namespace {

// A transport that never answers: requests fail at once and sleeps never end, so waiting requests
// end only through frames or the socket closing.
class SilentTransport final : public account::Transport {
 public:
  async::Task<account::Result<account::Response>> fetch(std::string, std::string, std::optional<std::string>) override {
    return refuse();
  }
  async::Task<void> sleep(std::uint64_t) override {
    auto channel = async::make_oneshot<void>();
    held_.push_back(std::move(channel.sender));
    return wait(std::move(channel.receiver));
  }
  std::int64_t now() override { return 1'767'225'600'000; }

 private:
  static async::Task<account::Result<account::Response>> refuse() {
    co_return std::unexpected(account::AccountError::state("offline"));
  }
  static async::Task<void> wait(async::Receiver<void> receiver) { (void)co_await std::move(receiver); }

  std::vector<async::Sender<void>> held_;
};

class NullEvents final : public chat::Events {
 public:
  void event(chat::ClientEvent) override { ++count; }
  std::size_t count = 0;
};

class NullSocket final : public chat::Socket {
 public:
  void send(std::string) override {}
};

class NullUploads final : public chat::Uploads {
 public:
  async::Task<chat::Result<account::Response>> upload(std::string, crypto::Bytes) override { return refuse(); }

 private:
  static async::Task<chat::Result<account::Response>> refuse() { co_return std::unexpected(chat::state("no uploads")); }
};

void answered(std::uint64_t, std::int8_t) {}

std::shared_ptr<chat::ChatClient> make_client(std::shared_ptr<NullEvents> events) {
  crypto::SecretBytes seed(32);
  const std::string key = keys::to_b64url(*crypto::ed25519_public_key(seed.view()));
  groupbase::DeviceCertificate cert{
      1, "corvane", "org-1", "alice", "dev-1", "user", key, "2026-01-01T00:00:00Z", "2027-01-01T00:00:00Z"};
  auto transport = std::make_shared<SilentTransport>();
  auto store = std::make_shared<account::MemoryStore>();
  account::AccountContext context{"corvane", "org-1", "alice", "dev-1", key, transport, store, seed.clone()};
  chat::Identity me{"dev-1", "alice", groupbase::SignedCertificate{cert, ""}, std::move(seed)};
  return std::make_shared<chat::ChatClient>(
      "corvane", groupbase::CertificateAuthority{"corvane", "org-1", crypto::Bytes(32)}, crypto::Bytes(32),
      std::move(context), std::move(me), std::move(events), std::make_shared<NullUploads>(), true);
}

json::Value request_frame() {
  json::Value::Object frame;
  frame.emplace("type", "send");
  return frame;
}

std::size_t queued_total(const chat::ChatClient& client, const std::set<std::string>& rooms) {
  std::size_t total = 0;
  for (const auto& room : rooms) total += client.queued(room).size();
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto value = json::parse_json_value(input)) {
    if (auto checked = chat::payload::parse(*value)) {
      // A checked payload passes its own check unchanged.
      if (chat::payload::parse(*checked) != checked) std::abort();
    }
  }

  auto events = std::make_shared<NullEvents>();
  auto client = make_client(events);
  client->attach_socket(std::make_shared<NullSocket>());
  async::RootFuture<chat::Result<json::Value>> first(client->socket_request(request_frame()));
  async::RootFuture<chat::Result<json::Value>> second(client->socket_request(request_frame()));
  first.poll(answered, 0);
  second.poll(answered, 0);

  std::set<std::string> rooms;
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    const std::string_view line = input.substr(start, end - start);
    if (auto frame = json::parse_json_value(line)) {
      if (const json::Value* room = frame->find("room"); room && room->as_text()) rooms.insert(*room->as_text());
    }
    const std::size_t before = queued_total(*client, rooms);
    const bool work = client->receive(line);
    const bool flagged = client->take_account_refresh_wanted();
    if (work != (queued_total(*client, rooms) == before + 1 || flagged)) std::abort();
    start = end + 1;
  }

  client->on_close();
  for (auto* future : {&first, &second}) {
    future->poll(answered, 0);
    if (!future->complete()) std::abort();  // every waiter ends: answered, refused or disconnected
  }
  return 0;
}
