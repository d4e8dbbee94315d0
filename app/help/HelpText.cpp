/*
 * Turns UTF-8 text and help-desk values into the forms used in paths, forms and labels, keeping no
 * state between calls. The encoder and both trims step through the text by whole code points with
 * decodeAt and decodeBefore, so a multi-byte character is never split. Category wire strings are
 * spelled only in wireValue, and helpCategoryFromWire searches through it, so the two directions
 * agree.
 */
#include "app/help/HelpText.h"

#include <QString>
#include <QTextBoundaryFinder>

#include "app/help/Utf8Decode.h"

namespace corvane::app::help {

namespace {

using utf8::decodeAt;
using utf8::decodeBefore;

bool isSpaceSeparatorOrTab(char32_t c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The result is a view into the caller's buffer, which must outlive it. Bytes that don't decode
// stop the trimming and stay. For a tab, a space, "a" and U+00A0 (5 bytes), begin moves to 2 and
// end to 3, leaving "a".
template <class Trimmed>
std::string_view trimmed(std::string_view text, Trimmed trims) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto point = decodeAt(text, begin);
    if (!point || !trims(point->value)) break;
    begin += point->length;
  }
  std::size_t end = text.size();
  // Stopping at begin keeps text made only of trimmed characters from being walked twice; it gives
  // an empty view.
  while (end > begin) {
    auto point = decodeBefore(text, end);
    if (!point || !trims(point->value)) break;
    end -= point->length;
  }
  return text.substr(begin, end - begin);
}

// "%" is not in the set, so text that is already encoded is encoded again: "%20" becomes "%2520".
bool staysUnencoded(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("@-._~!$'()*,;:/").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string helpPercentEncoded(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    auto point = decodeAt(text, at);
    // Discards what was written so far, so no partial encoding gets out. Empty input also gives
    // "".
    if (!point) return {};
    for (std::size_t i = at; i < at + point->length; ++i) {
      // Unsigned, because a negative char would make the shift below index outside hex. "é" is C3
      // A9 and gives "%C3%A9".
      const auto c = static_cast<unsigned char>(text[i]);
      if (staysUnencoded(c)) {
        out.push_back(static_cast<char>(c));
      } else {
        out.push_back('%');
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0x0F]);
      }
    }
    at += point->length;
  }
  return out;
}

std::string_view trimmedOfSpaces(std::string_view text) { return trimmed(text, isSpaceSeparatorOrTab); }

std::string_view trimmedOfSpacesAndLines(std::string_view text) {
  return trimmed(text, [](char32_t c) { return isSpaceSeparatorOrTab(c) || isLineBreak(c); });
}

std::size_t characterCount(std::string_view text) {
  const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
  // The finder starts at position 0, so each boundary it reaches ends one cluster: "e" plus U+0301
  // counts as 1, empty text as 0.
  std::size_t count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

std::string_view wireValue(HelpCategory category) {
  switch (category) {
    case HelpCategory::general: return "general";
    case HelpCategory::not_working: return "not_working";
    case HelpCategory::outage: return "outage";
    case HelpCategory::security: return "security";
    case HelpCategory::feature_request: return "feature_request";
    case HelpCategory::account_access: return "account_access";
    case HelpCategory::billing_plan: return "billing_plan";
  }
  return "general";
}

// Matches exactly, case included. A new category must also be in allHelpCategories to be found
// here.
std::optional<HelpCategory> helpCategoryFromWire(std::string_view value) {
  for (HelpCategory category : allHelpCategories) {
    if (wireValue(category) == value) return category;
  }
  return std::nullopt;
}

std::string_view categoryLabel(HelpCategory category) {
  switch (category) {
    case HelpCategory::general: return "General question";
    case HelpCategory::not_working: return "Something isn't working";
    case HelpCategory::outage: return "Outage or slowdown";
    case HelpCategory::security: return "Security concern";
    case HelpCategory::feature_request: return "Feature request";
    case HelpCategory::account_access: return "Account and access";
    case HelpCategory::billing_plan: return "Billing and plan";
  }
  return "General question";
}

std::string ticketStatusLabel(const HelpTicket& ticket) {
  // Tested first so that it wins even over a status such as "resolved".
  if (ticket.awaitingCustomer) return "Reply waiting";
  const std::string& status = ticket.status;
  if (status == "new") return "Received";
  if (status == "open") return "In progress";
  if (status == "pending_customer") return "Waiting on you";
  if (status == "on_hold") return "On hold";
  if (status == "resolved") return "Resolved";
  if (status == "closed") return "Closed";
  return status;
}

}  // namespace corvane::app::help
