#include "devservice/server/journaled_service.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/ed25519.h"
#include "devservice/logic/hook_address.h"
#include "devservice/logic/kept_requests.h"
#include "devservice/logic/service_state.h"

namespace corvane::devservice::server {
namespace {

bool is_read(std::string_view method) { return method == "GET" || method == "HEAD"; }

// The admins as a Rules entry keeps them: one user id a line (ids hold no line feed).
std::string admins_text(const std::vector<std::string>& admins) {
  std::string text;
  for (const std::string& admin : admins) {
    if (!text.empty()) text += '\n';
    text += admin;
  }
  return text;
}

std::vector<std::string> admins_of(std::string_view text) {
  std::vector<std::string> admins;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end != 0) admins.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return admins;
}

}  // namespace

std::expected<std::unique_ptr<JournaledService>, std::string> JournaledService::open(StateStore& store,
                                                                                     ServiceOptions options, Now now) {
  auto authority_seed = store.secret("authority", crypto::kEd25519SeedSize);
  if (!authority_seed) return std::unexpected(authority_seed.error());
  auto sender_seed = store.secret("sender", crypto::kEd25519SeedSize);
  if (!sender_seed) return std::unexpected(sender_seed.error());
  auto hook_key = store.secret("hooks", kHookKeySize);
  if (!hook_key) return std::unexpected(hook_key.error());
  std::unique_ptr<JournaledService> made(new JournaledService(store, std::move(now)));
  JournaledService* self = made.get();
  const std::vector<std::string> admins = options.admins;
  made->service_ = std::make_unique<ChatService>([self] { return self->clock_ms_; }, std::move(options),
                                                 Authority(std::move(*authority_seed)), std::move(*sender_seed));
  // Before the replay: the hooks it makes again get the addresses they were given.
  made->service_->set_hook_key(std::move(*hook_key));
  // Each request replays under the rules it was accepted under, as the journal's Rules entries
  // say (a journal from before them replays under this start's).
  auto replayed = store.replay([self](const JournalEntry& entry) { self->apply(entry); });
  if (!replayed) return std::unexpected(replayed.error());
  // The rules are bookkeeping: what was replayed are the requests, frames and connections.
  made->replayed_ = *replayed - made->rules_entries_;
  if (made->rules_entries_ == 0 || made->service_->options().admins != admins) {
    made->service_->set_admins(admins);
    if (auto kept = store.append({JournalEntry::Kind::Rules, made->now_(), {}, {}, admins_text(admins), std::nullopt, 0}); !kept) {
      return std::unexpected(kept.error());
    }
  }
  // The replayed connections belonged to clients of the last process: they are gone.
  for (const auto& [number, connection] : made->replayed_connections_) made->service_->drop(connection);
  made->replayed_connections_.clear();
  return made;
}

void JournaledService::apply(const JournalEntry& entry) {
  clock_ms_ = entry.at_ms;
  switch (entry.kind) {
    case JournalEntry::Kind::Request: {
      // A room's settings come back as kept: the save that made them passed its checks then.
      if (whole_document_save(entry.method, entry.text) == DocumentOwner::Room && entry.body) {
        service_->restore_room_settings(segments(entry.text)[1], *entry.body);
        break;
      }
      HttpResponse reply = call(entry.user, entry.method, entry.text, {},
                                entry.body ? std::optional<std::string_view>(*entry.body) : std::nullopt);
      if (entry.idempotency_key) {
        keys_.remember(entry.user, *entry.idempotency_key, entry.method, entry.text, std::move(reply), entry.at_ms);
      }
      break;
    }
    case JournalEntry::Kind::Connect:
      if (auto opened = service_->connect(entry.text)) replayed_connections_[entry.connection] = *opened;
      break;
    case JournalEntry::Kind::Frame:
      if (const auto found = replayed_connections_.find(entry.connection); found != replayed_connections_.end()) {
        service_->receive(found->second, entry.text);
        service_->take_frames(found->second);
      }
      break;
    case JournalEntry::Kind::Help:
      if (entry.method == "SUPPORT") {
        (void)help_.support_answer(entry.text, entry.user, entry.body.value_or(""), clock_ms_);
      } else {
        (void)help_.handle(HelpCall{entry.user, entry.connection == 1, entry.method, entry.text, entry.body, clock_ms_});
      }
      break;
    case JournalEntry::Kind::Rules:
      service_->set_admins(admins_of(entry.text));
      ++rules_entries_;
      break;
    case JournalEntry::Kind::Close:
      if (const auto found = replayed_connections_.find(entry.connection); found != replayed_connections_.end()) {
        service_->drop(found->second);
        replayed_connections_.erase(found);
      }
      break;
  }
}

HttpResponse JournaledService::help(const std::string& user, bool admin, std::string_view method, std::string_view path,
                                    std::optional<std::string_view> body) {
  clock_ms_ = now_();
  std::optional<std::string> kept = body ? std::optional<std::string>(std::string(*body)) : std::nullopt;
  const HttpResponse answer =
      help_.handle(HelpCall{user, admin, std::string(method), std::string(path), kept, clock_ms_});
  // Only what changed state is kept: a refused request changes nothing on replay either.
  if (!is_read(method) && answer.status >= 200 && answer.status <= 299) {
    (void)store_.append({JournalEntry::Kind::Help, clock_ms_, user, std::string(method), std::string(path), kept,
                         admin ? 1u : 0u});
  }
  return answer;
}

HttpResponse JournaledService::help_answer(std::string_view ticket, std::string_view status, std::string_view body) {
  clock_ms_ = now_();
  const HttpResponse answer = help_.support_answer(ticket, status, body, clock_ms_);
  if (answer.status == 200) {
    (void)store_.append({JournalEntry::Kind::Help, clock_ms_, std::string(status), "SUPPORT", std::string(ticket),
                         std::string(body), 0});
  }
  return answer;
}

const std::string& JournaledService::token_for(const std::string& user) {
  auto found = tokens_.find(user);
  if (found == tokens_.end()) found = tokens_.emplace(user, service_->sign_in(user).value_or("")).first;
  return found->second;
}

HttpResponse JournaledService::call(const std::string& user, std::string_view method, std::string_view path,
                                    Headers headers, std::optional<std::string_view> body) {
  std::erase_if(headers, [](const Header& header) { return header_value({header}, "authorization").has_value(); });
  if (!user.empty()) headers.push_back({"Authorization", "Bearer " + token_for(user)});
  return service_->handle(method, path, headers, body);
}

HttpResponse JournaledService::handle(const std::string& user, std::string_view method, std::string_view path,
                                      Headers headers, std::optional<std::string_view> body) {
  clock_ms_ = now_();
  std::optional<std::string> key;
  if (IdempotencyKeys::takes_key(method)) {
    if (const auto given = header_value(headers, "idempotency-key")) key = std::string(*given);
  }
  // A repeat changes nothing: it is answered as the first time and not journaled.
  if (key) {
    if (auto first = keys_.answer_for(user, *key, method, path, clock_ms_)) return std::move(*first);
  }
  if (auto failure = failures_.take(path)) return std::move(*failure);
  const std::optional<DocumentOwner> document = whole_document_save(method, path);
  // A document over the cap is refused and changes nothing: it is not worth its room on disk.
  const bool oversized = document && body && body->size() > kMaxDocumentBytes;
  std::optional<std::int64_t> journaled;
  std::optional<std::string> kept;
  if (!is_read(method) && !oversized) {
    kept = kept_body(method, path, body);
    auto appended = store_.append(
        {JournalEntry::Kind::Request, clock_ms_, user, std::string(method), std::string(path), kept, 0, key});
    if (!appended) return {503, R"({"error":"the service cannot keep its state"})"};
    journaled = *appended;
  }
  HttpResponse reply = call(user, method, path, std::move(headers), body);
  // No such route, resource or method: the logic changed nothing, and the journal need not
  // replay it at every start. Other refusals stay: one may still have moved a counter, but a
  // refused document save moves none.
  if (journaled && (reply.status == 404 || reply.status == 405 || (document && reply.status >= 300))) {
    store_.forget(*journaled);
    journaled.reset();
  }
  // The newest save of a whole document is all a replay needs of it. A room's settings are merged
  // into what was kept, so the entry keeps the whole merged document as stored.
  if (journaled && document) {
    if (*document == DocumentOwner::Room) kept = service_->room_settings_document(segments(path)[1]);
    // Not superseded, the earlier saves replay before this one: the same state, only slower.
    (void)store_.supersede(*journaled, kept, *document == DocumentOwner::Person);
  }
  if (journaled && reply.status < 400 && !user.empty() && observer_) observer_(user);
  if (key) keys_.remember(user, *key, method, path, reply, clock_ms_);
  return reply;
}

std::expected<ConnectionId, ConnectRefusal> JournaledService::connect(std::string_view query) {
  clock_ms_ = now_();
  auto opened = service_->connect(query);
  if (!opened) return opened;
  if (auto kept =
          store_.append({JournalEntry::Kind::Connect, clock_ms_, {}, {}, std::string(query), std::nullopt, *opened});
      !kept) {
    service_->drop(*opened);
    return std::unexpected(ConnectRefusal{503, "the service cannot keep its state"});
  }
  return opened;
}

bool JournaledService::receive(ConnectionId connection, std::string_view frame) {
  clock_ms_ = now_();
  if (!service_->is_open(connection)) return true;
  if (auto kept =
          store_.append({JournalEntry::Kind::Frame, clock_ms_, {}, {}, std::string(frame), std::nullopt, connection});
      !kept) {
    return false;
  }
  service_->receive(connection, frame);
  return true;
}

void JournaledService::drop(ConnectionId connection) {
  clock_ms_ = now_();
  // A close that is not kept only leaves a connection the replay drops anyway.
  (void)store_.append({JournalEntry::Kind::Close, clock_ms_, {}, {}, {}, std::nullopt, connection});
  service_->drop(connection);
}

}  // namespace corvane::devservice::server
