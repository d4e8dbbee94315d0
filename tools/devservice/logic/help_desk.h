#pragma once
// The service's help desk, beside the chat API under "/api/help": built-in help articles and
// people's support requests. Plain state over text, like the rest of the logic: the server hands
// each request in with the signed-in user, and journals the ones that change state (POSTs and
// support's answers) so that a restart replays them.
//
//   GET  /help/articles[?q=]           the articles, or those whose title, summary or slug holds q
//   GET  /help/articles/{slug}         one article (the slug is the rest of the path)
//   GET  /help/tickets?scope=mine|org  the caller's requests, or (an admin's) everyone's
//   GET  /help/tickets/{id}            a request with its messages (its owner or an admin)
//   POST /help/tickets                 a new request ("new", numbered from 1001)
//   POST /help/tickets/{id}/replies    the owner's reply: "open", support no longer waiting
//   POST /help/tickets/{id}/status     "resolved" or "open"
//   POST /help/tickets/{id}/rating     "good" or "bad", once, when resolved
// A closed request refuses changes (409 "ticket is closed"); bad input is 400 with a "message".
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devservice/logic/http.h"

namespace corvane::devservice {

struct HelpCall {
  std::string user;
  bool admin = false;
  std::string method;
  std::string path;  // from "/help", with its query, percent-encoded as sent
  std::optional<std::string> body;
  std::int64_t now_ms = 0;
};

class HelpDeskService {
 public:
  HelpDeskService();

  HttpResponse handle(const HelpCall& call);
  // Support's reply to a request, with the status it leaves (default "pending_customer"): support
  // then waits for the customer.
  HttpResponse support_answer(std::string_view ticket, std::string_view status, std::string_view body,
                              std::int64_t now_ms);
  // The built-in articles' HTML, for seeds and checks.
  std::vector<std::string> article_html() const;

  struct Message {
    std::string id;
    std::string author;  // a user id, or "" for support
    std::string body;
    std::string created_at;
  };
  struct Ticket {
    std::string id;
    std::string number;
    std::string owner;
    std::string subject;
    std::string category;
    bool blocking = false;
    std::string status = "new";
    std::string last_message_at;
    bool awaiting_customer = false;
    std::optional<std::string> rating;
    std::vector<Message> messages;
  };
  struct Article {
    std::string slug;
    std::string title;
    std::string type;
    std::optional<std::string> summary;
    std::vector<std::string> related;
    std::string html;
  };

 private:
  HttpResponse articles(std::string_view query) const;
  HttpResponse article(std::string_view slug) const;
  HttpResponse tickets(const HelpCall& call, std::string_view scope) const;
  HttpResponse thread(const HelpCall& call, Ticket& ticket) const;
  HttpResponse create(const HelpCall& call);
  HttpResponse change(const HelpCall& call, Ticket& ticket, std::string_view action);

  std::vector<Article> articles_;
  std::map<std::string, Ticket> tickets_;  // by id
  std::vector<std::string> order_;         // ids, oldest first
  std::uint64_t next_number_ = 1001;
  std::uint64_t next_message_ = 1;
};

}  // namespace corvane::devservice
