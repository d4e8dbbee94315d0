#pragma once

#include <QtCore/QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "devservice/logic/chat_service.h"
#include "ffi_types/session_records.h"
#include "session/chat_session.h"

// A headless chat client inside the service process: the core's chat session of one device of
// `user`, its store kept in the state store under the user's name, its requests made through the
// service's journal as that user's, and its socket a connection of the service. It opens (a
// first start registers the device and sets up the account's keys), connects, hands the
// service's frames to the session and has it process them, and connects again when dropped.
namespace corvane::devservice::server {

class JournaledService;
class StateStore;
class TaskPump;

class LocalClient {
 public:
  // Events of the session, handed over on the event loop, never from inside the session.
  using OnEvent = std::function<void(const ffi_types::ChatEvent&)>;

  // `chat`, `store` and `pump` must outlive the client.
  LocalClient(JournaledService& chat, StateStore& store, TaskPump& pump, std::string user, OnEvent on_event);
  LocalClient(const LocalClient&) = delete;
  LocalClient& operator=(const LocalClient&) = delete;
  ~LocalClient();

  // Opens the session and connects; `connected` is called after each socket opening.
  void start(std::function<void()> connected = {});

  [[nodiscard]] const std::string& user() const noexcept { return user_; }
  // Null until the session has opened.
  [[nodiscard]] const std::shared_ptr<session::ChatSession>& session() const noexcept { return session_; }
  // Whether the socket is open and the session has taken it.
  [[nodiscard]] bool connected() const;
  // The last failure to open or connect, for the service's log and tests.
  [[nodiscard]] const std::optional<std::string>& failure() const noexcept { return failure_; }

 private:
  void open();
  void connect();
  void take_frames();
  void reconnect();
  void process();
  void retry(void (LocalClient::*step)());

  JournaledService& chat_;
  StateStore& store_;
  TaskPump& pump_;
  std::string user_;
  OnEvent on_event_;
  std::function<void()> on_connected_;
  std::shared_ptr<session::ChatSession> session_;
  std::optional<ConnectionId> connection_;
  bool opened_socket_ = false;
  bool processing_ = false;
  bool process_again_ = false;
  std::optional<std::string> failure_;
  // Queued calls and timers of this client end with it.
  QObject context_;
  // Outcomes of tasks that finish after the client went find it gone.
  std::shared_ptr<LocalClient*> self_ = std::make_shared<LocalClient*>(this);
};

}  // namespace corvane::devservice::server
