/*
 * Pins down the text helpers of the help screens with tables of input and expected output:
 * percent-encoding, trimming, character counting, ticket labels and category names. Inputs are
 * written as raw UTF-8 bytes, so the tables also show what happens to malformed text. The encoder
 * answers that with an empty string, while the trimmers keep the bad byte as content.
 */
#include <gtest/gtest.h>

#include "app/help/HelpText.h"

namespace corvane::app::help {
namespace {

TEST(HelpPercentEncoding, KeepsTheQueryCharactersAndEncodesTheRest) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The slash stays as it is, while & = + ? are encoded, so a&b=c+d? becomes a%26b%3Dc%2Bd%3F.
  // Encoding works byte by byte: the two bytes C3 A9 give %C3%A9. One malformed sequence empties
  // the whole result, even when good text precedes it, so an empty result alone does not tell bad
  // input from empty input.
  const Case cases[] = {
      {"a&b=c+d?", "a%26b%3Dc%2Bd%3F"},
      {"a b", "a%20b"},
      {"\xC3\xA9", "%C3%A9"},
      {"billing/invoices", "billing/invoices"},
      {"~!$'()*,;:@", "~!$'()*,;:@"},
      {"AZaz09-._", "AZaz09-._"},
      {"#%[]\"<>\\^`{|}", "%23%25%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
      {"", ""},
      // Not UTF-8: nothing.
      {"a\xFF", ""},
      {"\xC3", ""},
      {"\xED\xA0\x80", ""},  // a surrogate
      {"\xC0\xAF", ""},      // an overlong "/"
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(helpPercentEncoded(cases[i].in), cases[i].out) << "case " << i;
  }
}

TEST(HelpTrimming, SpacesAndTabsOnlyUnlessLinesAreAsked) {
  struct Case {
    std::string in;
    std::string spaces;
    std::string spacesAndLines;
  };
  // The plain trimmer stops at the first line character from either end: space, newline, space
  // leaves the newline, while the other trimmer leaves nothing. Spaces beyond such a character are
  // therefore kept too, as in the row that starts with a carriage return.
  const Case cases[] = {
      {" \t", "", ""},
      {"  inv  ", "inv", "inv"},
      {"\xC2\xA0x\xE3\x80\x80", "x", "x"},        // no-break space, ideographic space
      {"\xE2\x80\x8Ax\xE2\x80\xAF", "x", "x"},    // hair space, narrow no-break space
      {"\nx\n", "\nx\n", "x"},
      {"\r\x0B\x0C x \xC2\x85", "\r\x0B\x0C x \xC2\x85", "x"},
      {"\xE2\x80\xA8x\xE2\x80\xA9", "\xE2\x80\xA8x\xE2\x80\xA9", "x"},
      {" \n ", "\n", ""},
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space is no Zs
      {" a b ", "a b", "a b"},
      {" \xFF ", "\xFF", "\xFF"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(trimmedOfSpaces(cases[i].in), cases[i].spaces) << "case " << i;
    EXPECT_EQ(trimmedOfSpacesAndLines(cases[i].in), cases[i].spacesAndLines) << "case " << i;
  }
}

TEST(HelpTrimming, CountsUserPerceivedCharacters) {
  EXPECT_EQ(characterCount("ab"), 2u);
  // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
  // the \x81 escape.
  EXPECT_EQ(characterCount("e\xCC\x81" "b"), 2u);                 // e + combining acute
  EXPECT_EQ(characterCount("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"), 1u);  // a flag
  EXPECT_EQ(characterCount(""), 0u);
}

TEST(TicketStatusLabel, ReplyWaitingFirstThenTheKnownStatusesExactly) {
  struct Case {
    std::string status;
    bool awaiting;
    std::string label;
  };
  // A waiting reply wins even over resolved and closed. Matching is case-sensitive, and a status
  // without a label of its own is shown unchanged, so OPEN stays OPEN.
  const Case cases[] = {
      {"new", false, "Received"},          {"open", false, "In progress"},
      {"pending_customer", false, "Waiting on you"}, {"on_hold", false, "On hold"},
      {"resolved", false, "Resolved"},     {"closed", false, "Closed"},
      {"resolved", true, "Reply waiting"}, {"closed", true, "Reply waiting"},
      {"escalated", false, "escalated"},   {"OPEN", false, "OPEN"},
      {"", false, ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    HelpTicket ticket;
    ticket.status = cases[i].status;
    ticket.awaitingCustomer = cases[i].awaiting;
    EXPECT_EQ(ticketStatusLabel(ticket), cases[i].label) << "case " << i;
  }
}

TEST(HelpCategories, SevenInOrderWithTheirWireValuesAndLabels) {
  const char* wire[] = {"general", "not_working", "outage", "security", "feature_request", "account_access",
                        "billing_plan"};
  const char* labels[] = {"General question", "Something isn't working", "Outage or slowdown", "Security concern",
                          "Feature request",  "Account and access",      "Billing and plan"};
  // Asserted first because the loop below indexes up to 6 in three parallel arrays.
  ASSERT_EQ(allHelpCategories.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(wireValue(allHelpCategories[i]), wire[i]);
    EXPECT_EQ(categoryLabel(allHelpCategories[i]), labels[i]);
    EXPECT_EQ(helpCategoryFromWire(wire[i]), allHelpCategories[i]);
  }
  EXPECT_EQ(helpCategoryFromWire("General"), std::nullopt);
  EXPECT_EQ(helpCategoryFromWire(""), std::nullopt);
}

}  // namespace
}  // namespace corvane::app::help
