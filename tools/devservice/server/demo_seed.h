#pragma once

#include <QtCore/QObject>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "devservice/server/local_client.h"
#include "devservice/server/server_options.h"
#include "devservice/server/task_pump.h"
#include "json/value.h"

// The demo's two people inside the service (--seed demo): "echo" (Echo) and "mirror" (Mirror),
// each a headless chat client on its account's first device (LocalClient). Once another person's
// device has stocked key packages (and their membership key is out and a device of theirs is
// connected, so that it reads the first messages), Echo opens a "dm" with them and a "group" "Demo team" with
// Mirror and them, and starts each with its welcome; this is done once per person, remembered in
// the state store. A message from anyone else is answered after a typing frame and a delay:
// in a "dm" by Echo, in a "group" by Mirror, with a reply to it that quotes its start. The
// organisation's built-in assistant ("bot:ai", a third such client) answers in every room it is a
// member of, the same way, that it only stands in for the assistant here.
namespace corvane::devservice::server {

class JournaledService;
class StateStore;

class DemoSeed {
 public:
  static constexpr std::string_view kEcho = "echo";
  static constexpr std::string_view kMirror = "mirror";
  static constexpr std::string_view kWelcomeText = "Welcome! This chat runs on your machine.";
  static constexpr std::string_view kTeamName = "Demo team";
  static constexpr std::string_view kAssistant = "bot:ai";
  static constexpr std::string_view kReplyPrefix = "Got it: ";
  static constexpr std::string_view kAssistantReplyPrefix =
      "I'm the development service's stand-in for the assistant, so I can't really answer here. You said: ";
  // How much of a message a reply quotes, in characters (code points).
  static constexpr std::size_t kQuotedCharacters = 200;
  static constexpr std::chrono::milliseconds kReplyDelay{1000};

  // Lists the two people among those who signed in, and starts their clients. `timer` runs the
  // replies' delays (none: the event loop's timers). `chat` and `store` must outlive the seed.
  DemoSeed(JournaledService& chat, StateStore& store, ReplyTimer timer);
  DemoSeed(const DemoSeed&) = delete;
  DemoSeed& operator=(const DemoSeed&) = delete;
  ~DemoSeed();

  // Whether the three clients have connected since the start.
  [[nodiscard]] bool ready() const noexcept { return ready_; }
  // Called once when both have connected.
  void on_ready(std::function<void()> ready) { on_ready_ = std::move(ready); }
  // Whether `user`'s two rooms were made and welcomed.
  [[nodiscard]] bool welcomed(std::string_view user) const;

  [[nodiscard]] const LocalClient& echo() const noexcept { return *echo_; }
  [[nodiscard]] const LocalClient& mirror() const noexcept { return *mirror_; }
  [[nodiscard]] const LocalClient& assistant() const noexcept { return *assistant_; }

 private:
  void peer_connected();
  void check(const std::string& user);
  [[nodiscard]] bool has_key_packages(const std::string& user) const;
  [[nodiscard]] bool is_connected(const std::string& user) const;
  void open_next_room(const std::string& user);
  void peer_event(LocalClient& peer, const ffi_types::ChatEvent& event);
  void answer(LocalClient& peer, const ffi_types::ChatMessage& message);

  JournaledService& chat_;
  StateStore& store_;
  ReplyTimer timer_;
  std::function<void()> on_ready_;
  bool ready_ = false;
  std::set<std::string, std::less<>> waiting_;  // people to look at once both are connected
  std::set<std::string, std::less<>> opening_;  // people whose rooms are being made
  QObject context_;
  std::shared_ptr<DemoSeed*> self_ = std::make_shared<DemoSeed*>(this);
  std::unique_ptr<LocalClient> echo_;
  std::unique_ptr<LocalClient> mirror_;
  std::unique_ptr<LocalClient> assistant_;
  // Last: its tasks go before the clients and everything they use.
  TaskPump pump_;
};

// The first `count` characters (code points) of UTF-8 text, never splitting a sequence.
std::string leading_characters(std::string_view text, std::size_t count);

// What a reply says a message was: the start of its text (DemoSeed::kQuotedCharacters), or for one
// without text what it carries ("GIF", "picture", "pictures", "file", "files"). None for a payload
// that is no message.
std::optional<std::string> said_in(const json::Value& payload);

}  // namespace corvane::devservice::server
