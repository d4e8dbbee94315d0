#pragma once
// The help desk's eight operations over the service's help API, through one authorised JSON
// request function (the model's apiRequest in the program, a fake in tests). Every variable part of
// a path is percent-encoded (helpPercentEncoded); one that is empty, not UTF-8, or holds a "." or
// ".." segment (which would name another endpoint) fails before anything is sent. Nothing is cached
// or retried: each call asks the service again, and any number may be in flight at once.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Task.h"
#include "app/help/HelpRecords.h"
#include "app/help/HelpText.h"
#include "app/kit/http/Bytes.h"
#include "app/kit/http/JSONValue.h"
#include "app/model/Failure.h"

namespace corvane::app::help {

// Sends one request and answers the body of a 2xx answer; throws for anything else (the service's
// refusal, the transport's and the sign-in's failures), as AppModel::apiRequest does.
using HelpRequest = std::function<async::Task<kit::Bytes>(std::string method, std::string path,
                                                          std::optional<kit::JSONValue> body)>;

// The "page" every new request reports it was sent from.
inline constexpr const char* helpRequestPage = "Settings \u203A Help";

class HelpDesk {
 public:
  // The article search's answer.
  struct List {
    std::vector<HelpArticle> articles;
  };
  // The request list's answer.
  using Page = HelpTicketPage;

  // `appVersion`: the text sent as the new request's "context"."appVersion".
  HelpDesk(HelpRequest request, std::string appVersion);

  // GET "/help/articles", with "?q=" and the encoded query trimmed of spaces and tabs unless
  // nothing is left.
  async::Task<model::Outcome<std::vector<HelpArticle>>> helpArticles(std::string query) const;
  async::Task<model::Outcome<HelpArticlePage>> helpArticle(std::string slug) const;
  // GET "/help/tickets?scope=org" or "mine".
  async::Task<model::Outcome<Page>> helpTickets(bool org) const;
  async::Task<model::Outcome<HelpThread>> helpTicket(std::string id) const;
  // The texts go as given, untrimmed; "body" is sent also when empty.
  async::Task<model::Outcome<HelpTicket>> createHelpTicket(HelpCategory category, std::string subject,
                                                           std::string body, bool blocking) const;
  // The next three take any 2xx answer as success and do not read it.
  async::Task<model::Done> replyToHelpTicket(std::string id, std::string body) const;
  async::Task<model::Done> setHelpTicketResolved(std::string id, bool resolved) const;
  async::Task<model::Done> rateHelpTicket(std::string id, bool good) const;

  // The path of an article's or a request's variable part, or nothing when it cannot be sent.
  static std::optional<std::string> articlePath(std::string_view slug);
  static std::optional<std::string> ticketPath(std::string_view id, std::string_view action = {});
  static std::optional<std::string> searchPath(std::string_view query);

 private:
  std::shared_ptr<const HelpRequest> request_;
  std::string appVersion_;
};

}  // namespace corvane::app::help
