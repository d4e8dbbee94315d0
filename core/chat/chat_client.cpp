// The client's identity accessors, its requests and the account refresh.
#include "chat/chat_client.h"

#include <utility>

#include "chat/clock_math.h"
#include "chat/hooks.h"
#include "chat/requests.h"
#include "groupbase/certificate.h"

namespace corvane::chat {

ChatClient::ChatClient(std::shared_ptr<Shared> shared, std::shared_ptr<Events> events, std::shared_ptr<Uploads> uploads,
                       bool cache_history)
    : shared_(std::move(shared)),
      hooks_(std::make_shared<Hooks>(shared_)),
      events_(std::move(events)),
      uploads_(std::move(uploads)),
      cache_history_(cache_history),
      requests_(shared_->transport),
      key_package_stock_(shared_->transport, shared_->store, [this] { return core_device(); }),
      outbox_(
          shared_->store, [transport = shared_->transport] { return transport->now(); },
          [this] { return new_msg_id(); }),
      history_cache_(shared_->store) {}

room::Device ChatClient::core_device() const {
  Identity me = shared_->me();
  return room::Device{std::move(me.user), std::move(me.id), std::move(me.seed),
                      groupbase::encode_credential_identity(me.certificate)};
}

async::Task<void> ChatClient::refresh_account(std::optional<std::int64_t> max_age) {
  if (max_age) {
    const std::int64_t age = saturating_sub(now(), last_account_refresh_.load(std::memory_order_acquire));
    if (age < *max_age) co_return;
  }
  // The key set-up reports nothing here: a failure is tried again at the next refresh.
  [[maybe_unused]] auto synced = co_await shared_->account.sync_keys();
  last_account_refresh_.store(now(), std::memory_order_release);
}

async::Task<Result<account::Response>> ChatClient::get(std::string path) {
  return chat::get(*shared_->transport, std::move(path));
}

async::Task<Result<account::Response>> ChatClient::send_json(std::string method, std::string path,
                                                             std::optional<json::Value> body) {
  return chat::send_json(*shared_->transport, std::move(method), std::move(path), std::move(body));
}

}  // namespace corvane::chat
