#include "devservice/server/hook_posts.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "chat/payload.h"
#include "devservice/logic/chat_service.h"
#include "devservice/server/demo_seed.h"
#include "devservice/server/journaled_service.h"
#include "json/read.h"
#include "json/write.h"

namespace corvane::devservice::server {
namespace {

HttpResponse refusal(std::uint16_t status, std::string_view sentence) {
  const std::string text(sentence);
  return {status, json::json_text(json::Value(json::Value::Object{{"error", text}, {"message", text}}))};
}

// The message a post makes: its text, marked as an integration's, under the hook's name. Nothing
// for a body that is not {"text": non-empty text}.
std::optional<json::Value> message_of(std::string_view body, const HookTarget& hook) {
  const auto given = json::parse_json_value(body);
  const std::string* text = given && given->as_object() != nullptr ? given->find_text("text") : nullptr;
  if (text == nullptr || text->empty()) return std::nullopt;
  return json::Value(json::Value::Object{
      {"kind", "message"},
      {"text", *text},
      {"bot", true},
      {"senderName", leading_characters(hook.name, HookPosts::kSenderNameCharacters)}});
}

// Sends one post. A client's first post into a room reads the room first: that runs its
// membership check, which brings the hook's device into the room's group.
async::Task<session::SessionResult<ffi_types::SentMessage>> post_into(std::shared_ptr<session::ChatSession> session,
                                                                      std::string room, std::string payload,
                                                                      bool catch_up) {
  if (catch_up) {
    // What it reads is not needed, and a failure here shows again in the sending.
    [[maybe_unused]] auto read = co_await session::ChatSession::history(session, room, 0);
  }
  co_return co_await session::ChatSession::send(session, std::move(room), std::move(payload));
}

}  // namespace

HookPosts::HookPosts(JournaledService& chat, StateStore& store) : chat_(chat), store_(store) {}

HookPosts::~HookPosts() { *self_ = nullptr; }

const LocalClient* HookPosts::client_of(std::string_view user) const {
  const auto found = posters_.find(user);
  return found == posters_.end() ? nullptr : found->second.client.get();
}

HttpResponse HookPosts::post(std::string_view method, std::string_view token, std::string_view body) {
  if (method != "POST") return refusal(405, "A webhook takes POST only.");
  const std::optional<HookTarget> hook = chat_.service().hook_at(token);
  if (!hook) return refusal(404, "not found");
  std::optional<json::Value> message = message_of(body, *hook);
  if (!message) return refusal(400, R"(A post is a JSON object {"text": "..."} with some text.)");
  if (!chat::payload::parse(*message)) return refusal(400, "The text is longer than a message can be.");
  Poster& poster = poster_for(hook->user);
  if (poster.waiting.size() >= kMaxWaiting) return refusal(429, "Too many posts are waiting to be sent.");
  poster.waiting.push_back(Waiting{hook->room, json::json_text(*message)});
  send_next(hook->user);
  return {202, "{}"};
}

HookPosts::Poster& HookPosts::poster_for(const std::string& user) {
  const auto found = posters_.find(user);
  if (found != posters_.end()) return found->second;
  Poster& made = posters_[user];
  made.client = std::make_unique<LocalClient>(chat_, store_, pump_, user, [](const ffi_types::ChatEvent&) {});
  std::weak_ptr<HookPosts*> self = self_;
  made.client->start([self, user] {
    const auto held = self.lock();
    if (held && *held != nullptr) (*held)->send_next(user);
  });
  return made;
}

void HookPosts::send_next(const std::string& user) {
  const auto found = posters_.find(user);
  if (found == posters_.end()) return;
  Poster& poster = found->second;
  // The client's connection calls again once it is open.
  if (poster.sending || poster.waiting.empty() || !poster.client->connected()) return;
  poster.sending = true;
  const Waiting& next = poster.waiting.front();
  const bool catch_up = std::ranges::find(poster.caught_up, next.room) == poster.caught_up.end();
  std::weak_ptr<HookPosts*> self = self_;
  pump_.spawn(post_into(poster.client->session(), next.room, next.payload, catch_up),
              [self, user](std::expected<session::SessionResult<ffi_types::SentMessage>, async::FutureError> sent) {
                const auto held = self.lock();
                HookPosts* posts = held ? *held : nullptr;
                if (posts == nullptr) return;
                Poster& done = posts->posters_.at(user);
                const Waiting post = std::move(done.waiting.front());
                done.waiting.erase(done.waiting.begin());
                done.sending = false;
                if (std::ranges::find(done.caught_up, post.room) == done.caught_up.end()) {
                  done.caught_up.push_back(post.room);
                }
                // The poster had its answer already: a post that could not be sent is only logged.
                if (!sent || !*sent) {
                  std::fprintf(stderr, "corvane-devservice: %s's post in %s was not sent: %s\n", user.c_str(),
                               post.room.c_str(), !sent ? "stopped" : sent->error().reason.c_str());
                }
                posts->send_next(user);
              });
}

}  // namespace corvane::devservice::server
