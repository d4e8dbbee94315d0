#include "devservice/server/demo_seed.h"

#include <QtCore/QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "devservice/server/journaled_service.h"
#include "devservice/server/state_store.h"
#include "json/read.h"
#include "json/value.h"
#include "json/write.h"

namespace corvane::devservice::server {
namespace {

// The owner of the seed's own notes in the state store: no user id can take it ("#" is not in
// one), so no client's store shares it. Its keys are "dm:{user}" and "group:{user}", each the
// room made and welcomed for that person.
constexpr std::string_view kDemoNotesOwner = "#demo";
// How long the seed waits before it tries again to make a person's rooms.
constexpr std::chrono::milliseconds kDemoRoomRetry{5000};

std::string demo_note_key(std::string_view kind, std::string_view user) {
  return std::string(kind) + ":" + std::string(user);
}

bool is_demo_peer(std::string_view user) {
  return user == DemoSeed::kEcho || user == DemoSeed::kMirror || user == DemoSeed::kAssistant;
}

// Assistants and room hooks post too; nobody answers them, so no two answer each other.
bool is_person(std::string_view user) {
  return !is_demo_peer(user) && !user.starts_with("bot:") && !user.starts_with("hook:");
}

std::string demo_text_payload(std::string text, const std::string* reply_to, bool from_assistant = false) {
  json::Value::Object payload{{"kind", "message"}, {"text", std::move(text)}};
  if (reply_to != nullptr) payload.emplace("replyTo", *reply_to);
  if (from_assistant) payload.emplace("bot", true);
  return json::json_text(json::Value(std::move(payload)));
}

// Makes the room and sends the welcome into it: the room's id.
async::Task<session::SessionResult<std::string>> open_demo_room(std::shared_ptr<session::ChatSession> echo,
                                                                std::string kind, std::string members,
                                                                std::optional<std::string> name) {
  auto room = co_await session::ChatSession::create_room(echo, std::move(kind), std::move(members), std::nullopt,
                                                         std::move(name));
  if (!room) co_return room;
  const std::string welcome = demo_text_payload(std::string(DemoSeed::kWelcomeText), nullptr);
  auto sent = co_await session::ChatSession::send(echo, *room, welcome);
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  co_return room;
}

}  // namespace

std::string leading_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) {
    ++end;
    // Continuation bytes belong to the character before them.
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) ++end;
  }
  return std::string(text.substr(0, end));
}

std::optional<std::string> said_in(const json::Value& payload) {
  const std::string* kind = payload.find_text("kind");
  const std::string* text = payload.find_text("text");
  if (kind == nullptr || *kind != "message" || text == nullptr) return std::nullopt;
  if (!text->empty()) return leading_characters(*text, DemoSeed::kQuotedCharacters);
  if (payload.find("gif") != nullptr) return "GIF";
  const json::Value* files = payload.find("files");
  const json::Value::Array* list = files != nullptr ? files->as_array() : nullptr;
  if (list == nullptr || list->empty()) return std::string();
  const bool pictures = std::ranges::all_of(*list, [](const json::Value& file) {
    const std::string* type = file.find_text("type");
    return type != nullptr && type->starts_with("image/");
  });
  const bool several = list->size() > 1;
  if (pictures) return several ? "pictures" : "picture";
  return several ? "files" : "file";
}

DemoSeed::DemoSeed(JournaledService& chat, StateStore& store, ReplyTimer timer)
    : chat_(chat), store_(store), timer_(std::move(timer)) {
  if (!timer_) {
    timer_ = [context = &context_](std::chrono::milliseconds delay, std::function<void()> fire) {
      QTimer::singleShot(delay, context, std::move(fire));
    };
  }
  // Named in the people list as an organisation's directory names its own assistant and bots.
  (void)store_.add_person(kEcho, "Echo");
  (void)store_.add_person(kMirror, "Mirror");
  (void)store_.add_person(kAssistant, "Corvane AI");
  // Runs inside the service's request: only note the person and look later.
  chat_.on_change([this](const std::string& user) {
    if (!is_person(user) || welcomed(user)) return;
    QMetaObject::invokeMethod(&context_, [this, user] { check(user); }, Qt::QueuedConnection);
  });
  // Events come on the event loop, after both clients are made.
  echo_ = std::make_unique<LocalClient>(chat_, store_, pump_, std::string(kEcho),
                                        [this](const ffi_types::ChatEvent& event) { peer_event(*echo_, event); });
  mirror_ = std::make_unique<LocalClient>(chat_, store_, pump_, std::string(kMirror),
                                          [this](const ffi_types::ChatEvent& event) { peer_event(*mirror_, event); });
  assistant_ =
      std::make_unique<LocalClient>(chat_, store_, pump_, std::string(kAssistant),
                                    [this](const ffi_types::ChatEvent& event) { peer_event(*assistant_, event); });
  echo_->start([this] { peer_connected(); });
  mirror_->start([this] { peer_connected(); });
  // Its device and key packages are there before anyone makes a room with it, so that rooms
  // made with the assistant bring it in.
  assistant_->start([this] { peer_connected(); });
}

DemoSeed::~DemoSeed() {
  *self_ = nullptr;
  chat_.on_change({});
}

bool DemoSeed::welcomed(std::string_view user) const {
  return store_.owned_value(kDemoNotesOwner, demo_note_key("dm", user)).has_value() &&
         store_.owned_value(kDemoNotesOwner, demo_note_key("group", user)).has_value();
}

void DemoSeed::peer_connected() {
  if (ready_ || !echo_->connected() || !mirror_->connected() || !assistant_->connected()) return;
  ready_ = true;
  if (const auto people = store_.people()) {
    for (const StateStore::Person& person : *people) waiting_.insert(person.user);
  }
  for (const std::string& user : std::set<std::string, std::less<>>(std::move(waiting_))) check(user);
  waiting_.clear();
  if (on_ready_) on_ready_();
}

bool DemoSeed::has_key_packages(const std::string& user) const {
  for (const std::string& id : chat_.service().devices_of(user)) {
    const auto device = chat_.service().device(id);
    if (device && device->key_packages > 0) return true;
  }
  return false;
}

bool DemoSeed::is_connected(const std::string& user) const {
  for (const std::string& id : chat_.service().devices_of(user)) {
    if (!chat_.service().connections_of(id).empty()) return true;
  }
  return false;
}

void DemoSeed::check(const std::string& user) {
  // Assistants and webhooks have devices too, and get no demo rooms.
  if (!is_person(user) || opening_.contains(user) || welcomed(user)) return;
  if (!ready_) {
    waiting_.insert(user);
    return;
  }
  // Rooms made before the person's membership key is out, or while their device is not connected
  // (it would read the room's first messages before it joins), would hold messages it cannot
  // open: the keys come after the key packages on a first device, and the socket after both.
  if (!has_key_packages(user) || !chat_.service().has_member_key(user) || !is_connected(user)) return;
  opening_.insert(user);
  open_next_room(user);
}

void DemoSeed::open_next_room(const std::string& user) {
  const bool dm_done = store_.owned_value(kDemoNotesOwner, demo_note_key("dm", user)).has_value();
  const bool group_done = store_.owned_value(kDemoNotesOwner, demo_note_key("group", user)).has_value();
  if (dm_done && group_done) {
    opening_.erase(user);
    return;
  }
  const std::string kind = dm_done ? "group" : "dm";
  json::Value::Array members;
  if (kind == "group") members.emplace_back(json::Value::Object{{"userId", std::string(kMirror)}});
  members.emplace_back(json::Value::Object{{"userId", user}});
  std::optional<std::string> name;
  if (kind == "group") name = std::string(kTeamName);
  std::weak_ptr<DemoSeed*> self = self_;
  pump_.spawn(open_demo_room(echo_->session(), kind, json::json_text(json::Value(std::move(members))), std::move(name)),
              [self, user, kind](std::expected<session::SessionResult<std::string>, async::FutureError> room) {
                const auto held = self.lock();
                DemoSeed* seed = held ? *held : nullptr;
                if (seed == nullptr) return;
                std::expected<void, std::string> noted = std::unexpected(std::string("the room was not made"));
                if (room && *room) {
                  const std::string& id = **room;
                  noted = seed->store_.put_owned_value(
                      kDemoNotesOwner, demo_note_key(kind, user),
                      crypto::ByteView(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));  // NOLINT
                } else if (room) {
                  noted = std::unexpected(room->error().reason);
                }
                if (!noted) {
                  std::fprintf(stderr, "corvane-devservice: demo %s with %s: %s\n", kind.c_str(), user.c_str(),
                               noted.error().c_str());
                  seed->opening_.erase(user);
                  QTimer::singleShot(kDemoRoomRetry, &seed->context_, [seed, user] { seed->check(user); });
                  return;
                }
                seed->open_next_room(user);
              });
}

void DemoSeed::peer_event(LocalClient& peer, const ffi_types::ChatEvent& event) {
  if (const auto* message = std::get_if<ffi_types::ChatEvent::Message>(&event.value)) answer(peer, message->message);
  // Someone came online: they may be ready for their rooms now.
  const auto* frame = std::get_if<ffi_types::ChatEvent::Frame>(&event.value);
  if (frame == nullptr || peer.user() != kEcho) return;
  const auto value = json::parse_json_value(frame->json);
  const std::string* type = value ? value->find_text("type") : nullptr;
  const std::string* user = value ? value->find_text("user") : nullptr;
  if (type != nullptr && *type == "presence" && user != nullptr) check(*user);
}

void DemoSeed::answer(LocalClient& peer, const ffi_types::ChatMessage& message) {
  if (!is_person(message.user) || !message.payload_json || !peer.session()) return;
  const bool assistant = peer.user() == kAssistant;
  // The assistant answers in any room it is in; Echo in the "dm"s and Mirror in the "group"s.
  if (!assistant) {
    const std::optional<std::string> type = chat_.service().room_type(message.room);
    if (type != (peer.user() == kEcho ? "dm" : "group")) return;
  }
  const auto payload = json::parse_json_value(*message.payload_json);
  const std::optional<std::string> said = payload ? said_in(*payload) : std::nullopt;
  if (!said) return;

  peer.session()->typing(message.room);
  const std::string reply = demo_text_payload(std::string(assistant ? kAssistantReplyPrefix : kReplyPrefix) + *said,
                                              &message.msg_id, assistant);
  std::weak_ptr<DemoSeed*> self = self_;
  LocalClient* const replying = &peer;
  timer_(kReplyDelay, [self, replying, room = message.room, reply] {
    const auto held = self.lock();
    DemoSeed* seed = held ? *held : nullptr;
    if (seed == nullptr || !replying->session()) return;
    seed->pump_.spawn(session::ChatSession::send(replying->session(), room, reply),
                      [user = replying->user(), room](
                          std::expected<session::SessionResult<ffi_types::SentMessage>, async::FutureError> sent) {
                        if (sent && *sent) return;
                        std::fprintf(stderr, "corvane-devservice: %s's reply in %s was not sent: %s\n", user.c_str(),
                                     room.c_str(), !sent ? "stopped" : sent->error().reason.c_str());
                      });
  });
}

}  // namespace corvane::devservice::server
