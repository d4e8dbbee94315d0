#pragma once

#include <functional>
#include <memory>
#include <string>

// The browser hands the sign-in callback ("com.corvane.chat:/auth/callback?...") to a second
// instance of the application, which passes it to the running one over a local socket of this
// user's and exits.
namespace corvane::app::kit {

// The local socket name of this user's running instance.
std::string callbackServerName();

// The folder the callback sockets live in: $XDG_RUNTIME_DIR when it is a folder of this user's
// alone (mode 0700), otherwise a folder of the same kind made for it under the temporary folder.
// A shared folder would let any local account take the predictable name first and receive the
// sign-in's code. Empty when neither can be had (a folder of that name owned by someone else, or
// open to others).
std::string callbackSocketFolder();

// Where the socket of `serverName` lives: an absolute path as it is, any other name inside
// `callbackSocketFolder()`. Empty without that folder.
std::string callbackSocketPath(const std::string& serverName);

// In the second instance: delivers `url` to the running instance. True only when the running
// instance, checked to be this user's, acknowledged the URL within `timeoutMs`; false when none
// listens, it belongs to someone else, or it did not answer.
bool handOffCallback(const std::string& url, const std::string& serverName = callbackServerName(),
                     int timeoutMs = 3000);

// In the running instance, on the main thread: accepts callbacks of one scheme and gives each to
// the sign-in waiting for the "state" it carries. One sign-in waits at a time.
class CallbackListener {
 public:
  using Deliver = std::function<void(std::string url)>;

  CallbackListener(std::string scheme, std::string serverName = callbackServerName());
  ~CallbackListener();
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;

  // Listens for this user only, after clearing a stale socket a crash left. False when another
  // running instance holds the name or there is no private folder for the socket. Connections
  // from other accounts are closed unread.
  bool listen();

  // The sign-in with `state` waits; one still waiting is told it was replaced (`replaced`).
  // May be called from any thread.
  void expect(std::string state, Deliver deliver, std::function<void()> replaced);
  // The sign-in with `state` stops waiting.
  void forget(const std::string& state);

  // Routes one URL: another scheme, or a state nobody waits for, is dropped. True when delivered.
  bool route(const std::string& url);

  // Gets each URL of this scheme that reached the socket and no waiting sign-in took (a second
  // launch asking to be shown, a late callback); other schemes and unreadable URLs never come here.
  // On the main thread.
  void onUnclaimed(Deliver handler);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::app::kit
