#pragma once

#include <QtCore/QObject>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devservice/logic/chat_service.h"
#include "devservice/logic/http.h"
#include "devservice/server/local_client.h"
#include "devservice/server/task_pump.h"

// Posts to webhook addresses ("/api/hooks/{token}", no sign-in: the address is the secret). A
// post {"text": "..."} becomes a message of the hook's own member of the room ("hook:{id}"), sent
// by a headless client of that member (LocalClient) like any other device's: encrypted for the
// room's group, with "bot" set and the hook's name as "senderName". Each hook's client starts at
// its first post and joins the room's group then; posts are answered 202 once taken, and sent in
// order.
namespace corvane::devservice::server {

class JournaledService;
class StateStore;

class HookPosts {
 public:
  // How many posts of one hook may wait for its client; more are refused with 429.
  static constexpr std::size_t kMaxWaiting = 100;
  // The characters of the hook's name a post carries as "senderName": all of any name made now,
  // the start of a longer one kept from before names were bounded.
  static constexpr std::size_t kSenderNameCharacters = kMaxHookNameCharacters;

  // `chat` and `store` must outlive the posts.
  HookPosts(JournaledService& chat, StateStore& store);
  HookPosts(const HookPosts&) = delete;
  HookPosts& operator=(const HookPosts&) = delete;
  ~HookPosts();

  // The answer to `method` on the hook address with `token`: 404 for no such hook, 405 for
  // anything but POST, 400 for a body that is not {"text": non-empty text} or that no message
  // can carry, 429 while too many posts wait; 202 once the post is taken.
  HttpResponse post(std::string_view method, std::string_view token, std::string_view body);

  // The client of a hook's member once a post started it; null before.
  [[nodiscard]] const LocalClient* client_of(std::string_view user) const;

 private:
  struct Waiting {
    std::string room;
    std::string payload;
  };
  struct Poster {
    std::unique_ptr<LocalClient> client;
    std::vector<Waiting> waiting;
    bool sending = false;
    std::vector<std::string> caught_up;  // rooms whose group the client has looked into
  };

  Poster& poster_for(const std::string& user);
  void send_next(const std::string& user);

  JournaledService& chat_;
  StateStore& store_;
  std::map<std::string, Poster, std::less<>> posters_;
  std::shared_ptr<HookPosts*> self_ = std::make_shared<HookPosts*>(this);
  // Last: its tasks go before the clients and everything they use.
  TaskPump pump_;
};

}  // namespace corvane::devservice::server
