#pragma once
// What the help screens decide without widgets: the home page's groups, headers and texts, the
// request list's and a request page's rows and actions, the new-request form's rules and the
// article's look. Plain values, tested as tables.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/help/HelpRecords.h"
#include "app/look/Color.h"

namespace corvane::app::desktop::help {

using app::help::HelpArticle;
using app::help::HelpMessage;
using app::help::HelpTicket;

// ---- Help home
struct ArticleGroup {
  std::string title;
  std::vector<HelpArticle> articles;  // in the order received
};
// The five groups by type ("howto", "feature", "faq", "troubleshooting", "release_note"), in that
// order, without empty ones; articles of any other type are in none.
std::vector<ArticleGroup> articleGroups(const std::vector<HelpArticle>& articles);
// Whether the search shows results rather than the groups: its text trimmed of spaces is not empty.
bool showsSearchResults(std::string_view search);
// "Results", or "Nothing found" for an empty answer.
std::string resultsHeader(const std::vector<HelpArticle>& articles);
// How long typing waits before asking: nothing for an empty text, else 0.3 s.
std::chrono::milliseconds searchDelay(std::string_view search);
// "Your requests", with " · reply waiting" while support waits on any of them.
std::string requestsRowLabel(const std::vector<HelpTicket>& tickets);
std::string helpUnreachableText(std::string_view supportEmail);
inline constexpr const char* requestsFooter =
    "Questions and problems you send to Corvane's support team. Replies also arrive by email.";

// ---- Request list
std::string ticketsTitle(bool org);
std::string ticketRowTitle(const HelpTicket& ticket);  // "number · subject"
// The status label in the primary text colour while support waits on the user, else muted.
look::DynamicColor ticketStatusColor(const HelpTicket& ticket);
inline constexpr const char* noRequestsText = "No requests yet. If something isn't working, start a new request.";

// ---- Request page
std::string messageAuthor(const HelpMessage& message);
struct ThreadActions {
  bool reply = false;                          // the "Reply" section
  std::optional<std::string> statusButton;     // "Reopen" or "Mark resolved"
  std::optional<std::string> ratingHeader;     // "Did this solve it?" or "Thanks for rating this"
};
ThreadActions threadActions(const HelpTicket& ticket);
bool canSendReply(std::string_view reply, bool busy);
inline constexpr const char* actionFailedText = "That didn't go through. Try again.";
// The sentence an action's failure shows: one refused on this device before anything was sent (a
// reply too long) shows its own `sentence`, since trying again would not help; any other,
// actionFailedText.
std::string actionFailureText(bool refusedOnThisDevice, std::string_view sentence);

// ---- Texts sent to the help desk
// A request's subject and message, and a reply, in UTF-16 code units: lengths that keep typing and
// pasting cheap. What the service takes is bounded apart from them, on the request as sent (the
// model's HelpDesk refuses a body past 16 KiB of JSON, escapes included): text of letters, in any
// script, fits at these lengths, while one dense with control characters can still be too long.
inline constexpr std::ptrdiff_t kHelpSubjectLimit = 200;
inline constexpr std::ptrdiff_t kHelpMessageLimit = 4'000;
// Under a field whose text was cut to its limit.
inline constexpr const char* kHelpSubjectCut = "A subject can be at most 200 characters, so the rest was left out.";
inline constexpr const char* kHelpMessageCut = "A message can be at most 4,000 characters, so the rest was left out.";

// ---- New-request form
// The text to search for the subject, or nothing when it has two characters or fewer.
std::optional<std::string> suggestionQuery(std::string_view subject);
inline constexpr std::size_t maxSuggestions = 4;
bool canSendRequest(std::string_view subject, std::string_view message, bool busy);
std::string sendLabel(bool busy);  // "Send", or "Sending…"

// ---- Article page
// The HTML put around a sanitised article body in `appearance`: links, tables, rules and quotes in
// the article's colours.
std::string articleStyleSheet(look::Appearance appearance);
// The opening and closing of a callout (a div of a "kb-…" class) as a one-cell frame with its
// accent bar, in `appearance`.
std::string calloutOpening(std::string_view classes, look::Appearance appearance);
std::string calloutClosing();
inline constexpr int minArticleHeight = 420;
inline constexpr std::size_t maxArticleImageBytes = 5 * 1024 * 1024;

}  // namespace corvane::app::desktop::help
