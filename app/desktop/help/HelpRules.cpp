/*
 * Maps help records, typed text and busy flags to the titles, labels, permissions and colours the
 * help screens show. The functions keep no state between calls, so their order does not matter,
 * except that the HTML from calloutOpening() has to be followed by that of calloutClosing(). The
 * article's colours are mixed from a grey and the appearance's surface colour, which lets one set
 * of amounts serve light and dark.
 */
#include "app/desktop/help/HelpRules.h"

#include <array>

#include "app/help/HelpText.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop::help {

namespace {

struct GroupKey {
  std::string_view type;
  std::string_view title;
};
// The order here is the order of the groups on screen, and `type` has to equal the article's type
// exactly.
constexpr std::array<GroupKey, 5> kGroups{{{"howto", "How to"},
                                           {"feature", "Features"},
                                           {"faq", "Questions"},
                                           {"troubleshooting", "When something's wrong"},
                                           {"release_note", "What's new"}}};

// The #rrggbb form has no alpha, so a translucent tint has to be mixed with its background by
// blend() first.
std::string hex(QColor color) { return color.name(QColor::HexRgb).toStdString(); }

QColor blend(QColor over, QColor under, double amount) {
  return QColor::fromRgbF(static_cast<float>(over.redF() * amount + under.redF() * (1 - amount)),
                          static_cast<float>(over.greenF() * amount + under.greenF() * (1 - amount)),
                          static_cast<float>(over.blueF() * amount + under.blueF() * (1 - amount)));
}

}  // namespace

std::vector<ArticleGroup> articleGroups(const std::vector<HelpArticle>& articles) {
  std::vector<ArticleGroup> groups;
  // One pass over the articles for each key, which keeps the received order inside a group.
  for (const GroupKey& key : kGroups) {
    ArticleGroup group{std::string(key.title), {}};
    for (const HelpArticle& article : articles) {
      if (article.type == key.type) group.articles.push_back(article);
    }
    if (!group.articles.empty()) groups.push_back(std::move(group));
  }
  return groups;
}

bool showsSearchResults(std::string_view search) { return !app::help::trimmedOfSpaces(search).empty(); }

std::string resultsHeader(const std::vector<HelpArticle>& articles) {
  return articles.empty() ? "Nothing found" : "Results";
}

std::chrono::milliseconds searchDelay(std::string_view search) {
  // The text is not trimmed here, so spaces alone still wait 300 ms, though showsSearchResults()
  // keeps the groups on screen for them.
  return search.empty() ? std::chrono::milliseconds(0) : std::chrono::milliseconds(300);
}

std::string requestsRowLabel(const std::vector<HelpTicket>& tickets) {
  for (const HelpTicket& ticket : tickets) {
    if (ticket.awaitingCustomer) return "Your requests \u00B7 reply waiting";
  }
  return "Your requests";
}

std::string helpUnreachableText(std::string_view supportEmail) {
  return "Help couldn't be reached. Email " + std::string(supportEmail) + ".";
}

std::string ticketsTitle(bool org) { return org ? "Organization's requests" : "Your requests"; }

std::string ticketRowTitle(const HelpTicket& ticket) { return ticket.number + " \u00B7 " + ticket.subject; }

look::DynamicColor ticketStatusColor(const HelpTicket& ticket) {
  return ticket.awaitingCustomer ? look::Palette::text : look::Palette::secondaryText;
}

std::string messageAuthor(const HelpMessage& message) {
  // The user's own message says "You" even when it carries an author name.
  if (message.mine) return "You";
  return message.authorName.value_or("Corvane support");
}

ThreadActions threadActions(const HelpTicket& ticket) {
  ThreadActions actions;
  // A closed request offers no reply, status button or rating. Any status other than "closed" and
  // "resolved" counts as open and gets "Mark resolved".
  if (ticket.status == "closed") return actions;
  actions.reply = true;
  if (ticket.status == "resolved") {
    actions.statusButton = "Reopen";
    actions.ratingHeader = ticket.rating ? "Thanks for rating this" : "Did this solve it?";
  } else {
    actions.statusButton = "Mark resolved";
  }
  return actions;
}

bool canSendReply(std::string_view reply, bool busy) {
  return !busy && !app::help::trimmedOfSpacesAndLines(reply).empty();
}

std::string actionFailureText(bool refusedOnThisDevice, std::string_view sentence) {
  // An empty sentence falls back to the general text, so the user is not left with a blank
  // message.
  if (refusedOnThisDevice && !sentence.empty()) return std::string(sentence);
  return actionFailedText;
}

std::optional<std::string> suggestionQuery(std::string_view subject) {
  const std::string_view trimmed = app::help::trimmedOfSpaces(subject);
  // Counted after trimming: " ab " has two characters and asks nothing, while "abc" is searched.
  if (app::help::characterCount(trimmed) <= 2) return std::nullopt;
  return std::string(trimmed);
}

bool canSendRequest(std::string_view subject, std::string_view message, bool busy) {
  // The subject is trimmed of spaces alone, the message of line breaks too, so a message of blank
  // lines can't be sent.
  return !busy && !app::help::trimmedOfSpaces(subject).empty() &&
         !app::help::trimmedOfSpacesAndLines(message).empty();
}

std::string sendLabel(bool busy) { return busy ? "Sending\u2026" : "Send"; }

std::string articleStyleSheet(look::Appearance appearance) {
  const QColor surface = look::Palette::surface.resolve(appearance);
  const QColor link = appearance == look::Appearance::dark ? QColor(0x8f, 0xb3, 0xff) : QColor(0x2c, 0x5c, 0xc5);
  const QColor grey(0x88, 0x88, 0x88);
  std::string css;
  css += "a { color: " + hex(link) + "; }\n";
  css += "table { border-collapse: collapse; }\n";
  css += "th, td { border: 1px solid " + hex(blend(grey, surface, 0.27)) + "; padding: 4px 8px; }\n";
  css += "body { line-height: 155%; }\n";
  css += "pre, code { background-color: " + hex(blend(grey, surface, 0.12)) + "; }\n";
  return css;
}

std::string calloutOpening(std::string_view classes, look::Appearance appearance) {
  const QColor surface = look::Palette::surface.resolve(appearance);
  const QColor grey(0x88, 0x88, 0x88);
  QColor accent = blend(grey, surface, 0.53);
  // Caution is tested first, so a callout that is also a warning gets the caution colour. These
  // are substring searches: a longer class name containing one of the words matches as well.
  if (classes.find("kb-caution") != std::string_view::npos) {
    accent = QColor(0xb8, 0x3f, 0x2c);
  } else if (classes.find("kb-warning") != std::string_view::npos || classes.find("kb-important") != std::string_view::npos) {
    accent = QColor(0xb9, 0x80, 0x19);
  }
  const std::string background = hex(blend(grey, surface, 0.07));
  // A cell 3 wide filled with the accent stands beside the cell that takes the content, which is
  // left open. The inline border and padding override the th and td rule of articleStyleSheet(),
  // which would otherwise draw a grid around the callout.
  return "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin-top: 10px; margin-bottom: 10px; "
         "border-style: none;\"><tr><td width=\"3\" style=\"border: none; padding: 0px;\" bgcolor=\"" + hex(accent) +
         "\"></td><td style=\"border: none; padding: 8px 12px;\" bgcolor=\"" + background + "\">";
}

// Closes exactly the cell, row and table that calloutOpening() leaves open, so the two must change
// together.
std::string calloutClosing() { return "</td></tr></table>"; }

}  // namespace corvane::app::desktop::help
