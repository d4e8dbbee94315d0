#pragma once
// The help desk's eight operations over the service's help API, through the session's transport
// and awaited through its scope: without a session the answer is "Not open", and one that lands
// after the session ended is a cancellation, which shows nothing. Every variable part of a path is
// percent-encoded (helpPercentEncoded); one that is empty, not UTF-8, or holds a "." or ".."
// segment (which would name another endpoint) fails before anything is sent. Answers are decoded on
// the pool (a list of thousands of requests is megabytes of JSON) and come back whole. Nothing is
// cached or retried: each call asks the service again, and any number may be in flight at once.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/help/HelpRecords.h"
#include "app/help/HelpText.h"
#include "app/model/Failure.h"
#include "app/model/SessionAccess.h"

namespace corvane::app::model {

// The "page" every new request reports it was sent from.
inline constexpr const char* helpRequestPage = "Settings \u203A Help";
// A new request or a reply whose body, as sent, is longer than the service takes fails with these
// before anything is sent.
inline constexpr const char* helpRequestTooLong =
    "Your request is too long to send. Shorten the subject or the message and try again.";
inline constexpr const char* helpReplyTooLong = "Your reply is too long to send. Shorten it and try again.";

class HelpDesk {
 public:
  // The request list's answer.
  using Page = help::HelpTicketPage;

  // `pool` decodes the answers (none: on the caller's thread) and outlives every operation;
  // `appVersion` is sent as the new request's "context"."appVersion".
  HelpDesk(SessionAccess access, async::Executor* pool, std::string appVersion);

  // GET "/help/articles", with "?q=" and the encoded query trimmed of spaces and tabs unless
  // nothing is left.
  async::Task<Outcome<std::vector<help::HelpArticle>>> helpArticles(std::string query) const;
  async::Task<Outcome<help::HelpArticlePage>> helpArticle(std::string slug) const;
  // GET "/help/tickets?scope=org" or "mine".
  async::Task<Outcome<Page>> helpTickets(bool org) const;
  async::Task<Outcome<help::HelpThread>> helpTicket(std::string id) const;
  // The texts go as given, untrimmed; "body" is sent also when empty. A request, and a reply, whose
  // JSON body would be over 16 KiB fails as too long (a local failure) without being sent.
  async::Task<Outcome<help::HelpTicket>> createHelpTicket(help::HelpCategory category, std::string subject,
                                                          std::string body, bool blocking) const;
  // The next three take any 2xx answer as success and do not read it.
  async::Task<Done> replyToHelpTicket(std::string id, std::string body) const;
  async::Task<Done> setHelpTicketResolved(std::string id, bool resolved) const;
  async::Task<Done> rateHelpTicket(std::string id, bool good) const;

  // The path of an article's or a request's variable part, or nothing when it cannot be sent.
  static std::optional<std::string> articlePath(std::string_view slug);
  static std::optional<std::string> ticketPath(std::string_view id, std::string_view action = {});
  static std::optional<std::string> searchPath(std::string_view query);

 private:
  SessionAccess access_;
  async::Executor* pool_;
  std::string appVersion_;
};

}  // namespace corvane::app::model
