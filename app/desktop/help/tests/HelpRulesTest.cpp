/*
 * Checks the rules behind the help pages as plain functions, with values in and texts, flags,
 * colours or delays out, so no widget or service is needed. The rules decide how articles are
 * grouped, when a search runs, what a request's row and thread offer, and what may be sent. Many
 * tests run a table of cases and print the input with a failure, so a new edge case is usually one
 * more row.
 */
#include <gtest/gtest.h>

#include "app/desktop/help/HelpRules.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop::help {
namespace {

// `slug` is used twice, for the slug and for the title "T a", so it is copied; `type` is used once
// and can be moved.
HelpArticle article(std::string slug, std::string type) { return HelpArticle{slug, "T " + slug, std::move(type), {}}; }

TEST(HelpHomeRules, GroupsInTheirOrderWithoutEmptyOnesOrOtherTypes) {
  // Of six articles four are kept: b, then a and d, then e. "odd" belongs to no group, and "FAQ"
  // is dropped because types are compared with their case.
  const std::vector<HelpArticle> articles{article("a", "faq"),     article("b", "howto"), article("c", "odd"),
                                          article("d", "faq"),     article("e", "release_note"),
                                          article("f", "FAQ")};
  const auto groups = articleGroups(articles);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].title, "How to");
  EXPECT_EQ(groups[1].title, "Questions");
  ASSERT_EQ(groups[1].articles.size(), 2u);
  // Inside a group the articles keep the order they came in.
  EXPECT_EQ(groups[1].articles[0].slug, "a");
  EXPECT_EQ(groups[1].articles[1].slug, "d");
  EXPECT_EQ(groups[2].title, "What's new");
  EXPECT_TRUE(articleGroups({article("x", "feature"), article("y", "troubleshooting")}).size() == 2);
  EXPECT_EQ(articleGroups({article("x", "feature"), article("y", "troubleshooting")})[1].title, "When something's wrong");
  EXPECT_TRUE(articleGroups({}).empty());
}

TEST(HelpHomeRules, SearchTextsHeadersAndRequestsLabel) {
  struct Case {
    std::string search;
    bool results;
    long long delayMs;
  };
  // Only the empty text has no delay; blank text waits 300 ms like any other. Spaces, a tab and a
  // no-break space (the bytes C2 A0) are blank and keep the groups, while a newline counts as text
  // to search for.
  const Case cases[] = {{"", false, 0}, {"   ", false, 300}, {"\t\xC2\xA0", false, 300}, {"inv", true, 300},
                        {" a ", true, 300}, {"\n", true, 300}};
  for (const Case& c : cases) {
    EXPECT_EQ(showsSearchResults(c.search), c.results) << c.search;
    EXPECT_EQ(searchDelay(c.search).count(), c.delayMs) << c.search;
  }
  EXPECT_EQ(resultsHeader({}), "Nothing found");
  EXPECT_EQ(resultsHeader({article("a", "faq")}), "Results");
  HelpTicket waiting;
  waiting.awaitingCustomer = true;
  EXPECT_EQ(requestsRowLabel({}), "Your requests");
  EXPECT_EQ(requestsRowLabel({HelpTicket{}, HelpTicket{}}), "Your requests");
  // One waiting ticket is enough, wherever it stands in the list.
  EXPECT_EQ(requestsRowLabel({HelpTicket{}, waiting}), "Your requests \u00B7 reply waiting");
  EXPECT_EQ(helpUnreachableText("support@corvane.com"), "Help couldn't be reached. Email support@corvane.com.");
}

TEST(HelpRequestRules, ListTitlesRowsAndColours) {
  EXPECT_EQ(ticketsTitle(false), "Your requests");
  EXPECT_EQ(ticketsTitle(true), "Organization's requests");
  HelpTicket ticket;
  ticket.number = "1001";
  ticket.subject = "Can't sign in";
  EXPECT_EQ(ticketRowTitle(ticket), "1001 \u00B7 Can't sign in");
  // The status is muted until the customer has to act, then takes the normal text colour.
  EXPECT_EQ(ticketStatusColor(ticket), look::Palette::secondaryText);
  ticket.awaitingCustomer = true;
  EXPECT_EQ(ticketStatusColor(ticket), look::Palette::text);
}

TEST(HelpRequestRules, ActionsFollowTheStatus) {
  struct Case {
    std::string status;
    std::optional<std::string> rating;
    bool reply;
    std::optional<std::string> button;
    std::optional<std::string> header;
  };
  // Only the exact "closed" bars replies and the status button; "CLOSED" and unknown statuses get
  // what an open request gets. The rating header depends on "resolved" first: a "new" ticket
  // already rated "bad" shows none.
  const Case cases[] = {
      {"closed", std::nullopt, false, std::nullopt, std::nullopt},
      {"resolved", std::nullopt, true, "Reopen", "Did this solve it?"},
      {"resolved", "good", true, "Reopen", "Thanks for rating this"},
      {"open", std::nullopt, true, "Mark resolved", std::nullopt},
      {"new", "bad", true, "Mark resolved", std::nullopt},
      {"escalated", std::nullopt, true, "Mark resolved", std::nullopt},
      {"CLOSED", std::nullopt, true, "Mark resolved", std::nullopt},
  };
  for (const Case& c : cases) {
    HelpTicket ticket;
    ticket.status = c.status;
    ticket.rating = c.rating;
    const ThreadActions actions = threadActions(ticket);
    EXPECT_EQ(actions.reply, c.reply) << c.status;
    EXPECT_EQ(actions.statusButton, c.button) << c.status;
    EXPECT_EQ(actions.ratingHeader, c.header) << c.status;
  }
  // `mine` wins over the name, and a message with no name is shown as coming from support.
  EXPECT_EQ(messageAuthor(HelpMessage{"m", "Ana", true, "b", "t"}), "You");
  EXPECT_EQ(messageAuthor(HelpMessage{"m", "Ana", false, "b", "t"}), "Ana");
  EXPECT_EQ(messageAuthor(HelpMessage{"m", std::nullopt, false, "b", "t"}), "Corvane support");
}

// A reply refused before it left (too long) says why; every other failure reads the same.
TEST(HelpRequestRules, AnActionsFailureSaysWhyOnlyWhenRefusedOnThisDevice) {
  const std::string tooLong = "Your reply is too long to send. Shorten it and try again.";
  struct Case {
    bool here;
    std::string sentence;
    std::string shown;
  };
  // Both parts are needed to show a reason: a local refusal with an empty sentence falls back to
  // the general text, and a sentence from elsewhere is not shown.
  const Case cases[] = {
      {true, tooLong, tooLong},
      {true, "", actionFailedText},
      {false, "Ticket is closed", actionFailedText},
      {false, "", actionFailedText},
  };
  for (const Case& c : cases) EXPECT_EQ(actionFailureText(c.here, c.sentence), c.shown) << c.sentence;
}

TEST(HelpRequestRules, WhatMaySend) {
  EXPECT_FALSE(canSendReply("", false));
  // The Unicode line separator U+2028 counts as blank too, next to the usual white space.
  EXPECT_FALSE(canSendReply(" \n\t\r\u2028", false));
  EXPECT_TRUE(canSendReply("  hi", false));
  EXPECT_FALSE(canSendReply("hi", true));

  struct Case {
    std::string subject;
    std::string message;
    bool busy;
    bool can;
  };
  // The fields differ in what is blank: a subject of one newline counts as filled, while a message
  // of spaces and a newline does not. A request already being sent blocks another, even with both
  // filled.
  const Case cases[] = {{"Sub", "Msg", false, true},   {"   ", "Msg", false, false}, {"Sub", " \n ", false, false},
                        {"Sub", "Msg", true, false},    {"\n", "Msg", false, true},   {"", "", false, false}};
  for (const Case& c : cases) EXPECT_EQ(canSendRequest(c.subject, c.message, c.busy), c.can) << c.subject;
  EXPECT_EQ(sendLabel(false), "Send");
  EXPECT_EQ(sendLabel(true), "Sending\u2026");

  // A query needs three characters after trimming: "  ab  " is six long but leaves two, and "  abc
  // " is passed on as "abc".
  EXPECT_EQ(suggestionQuery("ab"), std::nullopt);
  EXPECT_EQ(suggestionQuery("  ab  "), std::nullopt);
  EXPECT_EQ(suggestionQuery("abc"), "abc");
  EXPECT_EQ(suggestionQuery("  abc "), "abc");
  // CC 81 is a combining accent that joins the "e" before it. The literal is split because "b" is
  // a hex digit and would otherwise be read as part of the \x81 escape.
  EXPECT_EQ(suggestionQuery("e\xCC\x81" "b"), std::nullopt);  // two characters, three code points
}

}  // namespace
}  // namespace corvane::app::desktop::help
