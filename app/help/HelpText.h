#pragma once
// The help desk's small text rules: the encoding of a path's variable part, the trimming of
// searches and typed texts, request categories and the label of a request's state.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/help/HelpRecords.h"

namespace corvane::app::help {

// Letters, digits and @ - . _ ~ ! $ ' ( ) * , ; : / stay; every other byte of the UTF-8 text is
// "%XX" in upper case. Text that is not valid UTF-8 gives "" (the caller refuses it).
std::string helpPercentEncoded(std::string_view text);

// Trimmed at both ends of white space other than line breaks: the space separators (Zs) and U+0009.
std::string_view trimmedOfSpaces(std::string_view text);
// Trimmed at both ends of those and the line breaks U+000A to U+000D, U+0085, U+2028 and U+2029.
std::string_view trimmedOfSpacesAndLines(std::string_view text);
// User-perceived characters, counted as grapheme clusters.
std::size_t characterCount(std::string_view text);

// What a new request is about, in the order the form lists them.
enum class HelpCategory { general, not_working, outage, security, feature_request, account_access, billing_plan };

inline constexpr std::array<HelpCategory, 7> allHelpCategories{
    HelpCategory::general,        HelpCategory::not_working,   HelpCategory::outage,       HelpCategory::security,
    HelpCategory::feature_request, HelpCategory::account_access, HelpCategory::billing_plan};

std::string_view wireValue(HelpCategory category);
std::optional<HelpCategory> helpCategoryFromWire(std::string_view value);
// The label people see ("General question", …).
std::string_view categoryLabel(HelpCategory category);

// "Reply waiting" while support waits for the user, whatever the status; then the known statuses'
// labels; any other status as it is (compared exactly, so "OPEN" stays "OPEN").
std::string ticketStatusLabel(const HelpTicket& ticket);

}  // namespace corvane::app::help
