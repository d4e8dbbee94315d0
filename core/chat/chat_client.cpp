// The client's identity accessors, its requests and the account refresh.
#include "chat/chat_client.h"

#include <utility>

#include "chat/clock_math.h"
#include "chat/hooks.h"
#include "chat/requests.h"

namespace corvane::chat {

// Members are initialised in the order the class declares them, not the order listed here.
// transport_ and store_ must therefore be declared before account_, whose initialiser moves the
// whole account context away, and peers_ before hooks_. The outbox's id callback holds a plain
// this, which stays valid because the client can be neither copied nor moved.
ChatClient::ChatClient(std::string product, groupbase::CertificateAuthority authority, crypto::Bytes sender_key,
                       account::AccountContext account, Identity me, std::shared_ptr<Events> events,
                       std::shared_ptr<Uploads> uploads, bool cache_history)
    : product_(std::move(product)),
      authority_(std::move(authority)),
      transport_(account.transport),
      store_(account.store),
      account_(std::make_shared<account::Account>(std::move(account))),
      device_(std::make_shared<ThisDevice>(std::move(me))),
      peers_(std::make_shared<PeerDirectory>(transport_, authority_, account_, device_)),
      hooks_(std::make_shared<Hooks>(peers_, account_)),
      events_(std::move(events)),
      uploads_(std::move(uploads)),
      cache_history_(cache_history),
      requests_(transport_),
      // The room reads the time where this client does: its transport's clock.
      engines_(RoomLoading{store_, device_, authority_, std::move(sender_key),
                           [transport = transport_] { return transport->now(); }, hooks_},
               membership_),
      key_package_stock_(transport_, store_, [device = device_] { return device->as_member(); }),
      outbox_(
          store_, [transport = transport_] { return transport->now(); }, [this] { return new_msg_id(); }),
      history_cache_(store_) {}

async::Task<void> ChatClient::refresh_account(std::optional<std::int64_t> max_age) {
  if (max_age) {
    // The stamp starts at 0, so with a present-day clock the first call runs. With max_age 60000
    // and a last run at 1000000, a call at 1045000 has age 45000 and returns, while one at 1060000
    // runs. A clock set back gives a negative age, which counts as recent for any max_age from 0
    // up.
    const std::int64_t age = saturating_sub(now(), last_account_refresh_.load(std::memory_order_acquire));
    if (age < *max_age) co_return;
  }
  // The key set-up reports nothing here: a failure is tried again at the next refresh.
  [[maybe_unused]] auto synced = co_await account_->sync_keys();
  last_account_refresh_.store(now(), std::memory_order_release);
}

// Not a coroutine itself: it passes on the free function's task. The chat:: is needed, since a
// bare get would name this member.
async::Task<Result<account::Response>> ChatClient::get(std::string path) {
  return chat::get(*transport_, std::move(path));
}

async::Task<Result<account::Response>> ChatClient::send_json(std::string method, std::string path,
                                                             std::optional<json::Value> body) {
  return chat::send_json(*transport_, std::move(method), std::move(path), std::move(body));
}

}  // namespace corvane::chat
