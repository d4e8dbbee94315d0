/*
 * Forwards the clients' transport, store, event and upload calls to the host objects and converts
 * what passes between them: views become owned strings, client events become exported ones, and
 * host responses and errors become the account client's. The asynchronous calls keep their host
 * object alive from the coroutine frame, while the store and event calls run straight through.
 */
#include "session/adapters.h"

#include <algorithm>
#include <utility>

#include "session/chat_to_export.h"
#include "session/to_core.h"

namespace corvane::session {

namespace {

// The status is carried over unread, so a 404 still counts as a successful fetch or upload here.
account::Response to_response(ffi_types::HttpResponse response) {
  return account::Response{std::move(response.body), response.status};
}

}  // namespace

async::Task<account::Result<account::Response>> TransportAdapter::fetch(std::string method, std::string path,
                                                                        std::optional<std::string> body) {
  // The local copy keeps the host object alive until the call ends, even if this adapter is
  // destroyed during the suspension. No member is read after this line.
  const std::shared_ptr<NativeTransport> host = host_;
  NativeResult<ffi_types::HttpResponse> answer =
      co_await host->fetch(std::move(method), std::move(path), std::move(body));
  if (!answer) co_return std::unexpected(from_native(answer.error()));
  co_return to_response(std::move(*answer));
}

async::Task<void> TransportAdapter::sleep(std::uint64_t ms) {
  const std::shared_ptr<NativeTransport> host = host_;
  co_await host->sleep_ms(ms);
}

std::optional<crypto::SecretBytes> StoreAdapter::get(std::string_view key) { return host_->get(std::string(key)); }

account::Result<void> StoreAdapter::put(std::string_view key, crypto::SecretBytes value) {
  NativeResult<void> done = host_->put(std::string(key), std::move(value));
  if (!done) return std::unexpected(from_native(done.error()));
  return {};
}

account::Result<void> StoreAdapter::remove(std::string_view key) {
  NativeResult<void> done = host_->remove(std::string(key));
  if (!done) return std::unexpected(from_native(done.error()));
  return {};
}

std::vector<std::string> StoreAdapter::list(std::string_view prefix) {
  std::vector<std::string> keys = host_->list(std::string(prefix));
  std::erase_if(keys, [prefix](const std::string& key) { return !key.starts_with(prefix); });
  // Sorting has to precede unique, which drops only neighbouring duplicates: "b", "a", "b" is
  // sorted to "a", "b", "b" and then cut to "a", "b".
  std::ranges::sort(keys);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

void EventsAdapter::event(chat::ClientEvent event) { host_->event(to_chat_event(std::move(event))); }

async::Task<chat::Result<account::Response>> UploadsAdapter::upload(std::string path, crypto::Bytes body) {
  const std::shared_ptr<NativeUploads> host = host_;
  NativeResult<ffi_types::HttpResponse> answer = co_await host->upload(std::move(path), std::move(body));
  if (!answer) co_return std::unexpected(chat::Error(from_native(answer.error())));
  co_return to_response(std::move(*answer));
}

}  // namespace corvane::session
