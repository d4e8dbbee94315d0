#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "devservice/logic/chat_service.h"
#include "devservice/logic/help_desk.h"
#include "devservice/server/idempotency_keys.h"
#include "devservice/server/injected_failures.h"
#include "devservice/server/state_store.h"

// The chat service's logic with its state kept in the state store: every request and frame that
// may change the state is written to the journal before it is applied, and a new process replays
// the journal, at the times it was written and under the admins then in force, into a service made
// with the same kept keys. The logic is deterministic given its keys, its clock and its rules, so
// the replay rebuilds the same rooms, records and devices.
namespace corvane::devservice::server {

class JournaledService {
 public:
  using Now = std::function<std::int64_t()>;

  // The service of `store` (which must outlive it), its journal replayed; an error text when the
  // store fails. `now` is the wall clock of live requests.
  static std::expected<std::unique_ptr<JournaledService>, std::string> open(StateStore& store, ServiceOptions options,
                                                                            Now now);
  JournaledService(const JournaledService&) = delete;
  JournaledService& operator=(const JournaledService&) = delete;

  [[nodiscard]] ChatService& service() noexcept { return *service_; }
  // The requests, frames and connections the journal replayed (its Rules entries aside).
  [[nodiscard]] std::size_t replayed() const noexcept { return replayed_; }

  // A help desk request of the signed-in `user` with the path from "/help", query included;
  // requests that change state are journaled.
  HttpResponse help(const std::string& user, bool admin, std::string_view method, std::string_view path,
                    std::optional<std::string_view> body);
  // Support's answer to a request (test control), journaled.
  HttpResponse help_answer(std::string_view ticket, std::string_view status, std::string_view body);
  [[nodiscard]] const HelpDeskService& help_desk() const noexcept { return help_; }

  // A request of `user` (empty: not signed in) with the path under the chat API, query included.
  // 503 when the journal cannot take it, and nothing is applied. A changing request with an
  // "Idempotency-Key" the user sent before gets the first answer again, unjournaled (422 for the
  // key on another method or path); the journal keeps each request's key for the replay.
  HttpResponse handle(const std::string& user, std::string_view method, std::string_view path, Headers headers,
                      std::optional<std::string_view> body);

  // The next request to `path` (under the chat API) is answered with `status` and `code`, and
  // neither applied nor journaled (a test control).
  void fail_next(std::string path, std::uint16_t status, std::optional<std::string> code) {
    failures_.fail_next(std::move(path), status, std::move(code));
  }

  std::expected<ConnectionId, ConnectRefusal> connect(std::string_view query);
  // False, with nothing applied, when the journal cannot take the frame.
  bool receive(ConnectionId connection, std::string_view frame);
  void drop(ConnectionId connection);

  // Called with the user after a live request of a signed-in user that may have changed the state
  // was applied (never during the replay). It runs inside handle(): it must not call back in.
  void on_change(std::function<void(const std::string& user)> observer) { observer_ = std::move(observer); }

 private:
  JournaledService(StateStore& store, Now now) : store_(store), now_(std::move(now)) {}
  void apply(const JournalEntry& entry);
  HttpResponse call(const std::string& user, std::string_view method, std::string_view path, Headers headers,
                    std::optional<std::string_view> body);
  // The logic's bearer token for `user`: the service's tokens are its own; the server checks the
  // sign-in service's tokens and speaks for their user.
  const std::string& token_for(const std::string& user);

  StateStore& store_;
  Now now_;
  std::int64_t clock_ms_ = 0;  // what the logic's clock reads: the time of the step in hand
  std::unique_ptr<ChatService> service_;
  HelpDeskService help_;
  std::map<std::string, std::string, std::less<>> tokens_;
  // Journal connection numbers to the replaying service's connections.
  std::map<std::uint64_t, ConnectionId> replayed_connections_;
  std::size_t replayed_ = 0;
  std::size_t rules_entries_ = 0;  // the journal's Rules entries: the admins its requests were accepted under
  IdempotencyKeys keys_;
  InjectedFailures failures_;
  std::function<void(const std::string&)> observer_;
};

}  // namespace corvane::devservice::server
