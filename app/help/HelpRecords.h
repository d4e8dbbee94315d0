#pragma once
// The help desk's records as the service's help API sends them. Read-only values decoded by one
// strict rule (app/model/values/StrictJson.h): a required key missing or null fails the answer, a
// value of another JSON type fails it (also for an optional key), one bad element fails its list,
// unknown keys are ignored. Times stay the service's text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/values/DecodeError.h"

namespace corvane::app::help {

// An article as search answers and an article's related list carry it; identified by `slug`.
struct HelpArticle {
  std::string slug;
  std::string title;
  std::string type;  // the service's kind, kept as sent
  std::optional<std::string> summary;

  bool operator==(const HelpArticle&) const = default;
};

// One article to show: its header data and its body as an HTML fragment from the service.
struct HelpArticlePage {
  struct Body {
    std::string slug;
    std::string title;
    std::optional<std::string> summary;
    std::vector<HelpArticle> related;  // in the service's order
  };
  Body article;
  std::string html;
};

// One support request; identified by `id`. `number` is what people see.
struct HelpTicket {
  std::string id;
  std::string number;
  std::string subject;
  std::string status;
  std::string lastMessageAt;
  bool awaitingCustomer = false;  // support answered and waits for the user
  std::optional<std::string> rating;

  bool operator==(const HelpTicket&) const = default;
};

// One message of a request; identified by `id`.
struct HelpMessage {
  std::string id;
  std::optional<std::string> authorName;
  bool mine = false;
  std::string body;
  std::string createdAt;

  bool operator==(const HelpMessage&) const = default;
};

// A request with its conversation, in the service's order.
struct HelpThread {
  HelpTicket ticket;
  std::vector<HelpMessage> messages;
};

// The request list's answer: the requests, and whether the organisation's list may be asked for
// (absent or null: no).
struct HelpTicketPage {
  std::vector<HelpTicket> tickets;
  bool canSeeOrg = false;
};

// Each decoder reads one JSON text; a failure names the key that broke the rule.
model::Decoded<std::vector<HelpArticle>> decodeHelpArticleList(std::string_view text);  // {"articles": [...]}
model::Decoded<HelpArticlePage> decodeHelpArticlePage(std::string_view text);
model::Decoded<HelpTicketPage> decodeHelpTicketPage(std::string_view text);  // {"tickets", "canSeeOrg"}
model::Decoded<HelpThread> decodeHelpThread(std::string_view text);
model::Decoded<HelpTicket> decodeHelpTicket(std::string_view text);

}  // namespace corvane::app::help
