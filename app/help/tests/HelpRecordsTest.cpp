/*
 * Checks how the help decoders turn JSON text into records, and when they refuse it. A decoder's
 * result tests true when it holds a record and otherwise carries an error with a message, so the
 * tests assert success before they look inside. Most ticket JSON is built from one shared
 * fragment, extended with the keys a test is about. Refusal covers the whole document: one bad
 * ticket among good ones fails the page.
 */
#include <gtest/gtest.h>

#include "app/help/HelpRecords.h"

namespace corvane::app::help {
namespace {

// Left without its closing brace so that ticketWith can append more keys; used alone it is not
// valid JSON.
constexpr const char* kTicket =
    R"({"id":"t1","number":"1001","subject":"Sign-in","status":"open","lastMessageAt":"2026-01-02T03:04:05Z",)"
    R"("awaitingCustomer":false)";

// The extra text must be empty or start with a comma, as in ,"rating":null, because it lands
// directly after the last value.
std::string ticketWith(const std::string& extra) { return std::string(kTicket) + extra + "}"; }

TEST(HelpRecords, DecodesEveryRecordWithItsOptionals) {
  auto list = decodeHelpArticleList(
      R"({"articles":[{"slug":"a","title":"A","type":"howto","summary":"S","extra":1},)"
      R"({"slug":"b","title":"B","type":"odd","summary":null}]})");
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (HelpArticle{"a", "A", "howto", "S"}));
  // An unfamiliar type such as odd is kept as text, and a null summary decodes like a missing one.
  // The unknown key extra in the first article is ignored.
  EXPECT_EQ((*list)[1], (HelpArticle{"b", "B", "odd", std::nullopt}));

  auto page = decodeHelpArticlePage(
      R"({"article":{"slug":"x","title":"X","related":[{"slug":"y","title":"Y","type":"faq"}]},"html":"<p>x</p>"})");
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_EQ(page->article.slug, "x");
  EXPECT_FALSE(page->article.summary);
  ASSERT_EQ(page->article.related.size(), 1u);
  EXPECT_EQ(page->html, "<p>x</p>");

  auto thread = decodeHelpThread(std::string(R"({"ticket":)") + ticketWith(R"(,"rating":null)") +
                                 R"(,"messages":[{"id":"m1","mine":false,"body":"Hi","createdAt":"t"},)"
                                 R"({"id":"m2","authorName":"Ana","mine":true,"body":"Yo","createdAt":"u"}]})");
  ASSERT_TRUE(thread) << thread.error().message;
  EXPECT_FALSE(thread->ticket.rating);
  EXPECT_EQ(thread->ticket.number, "1001");
  ASSERT_EQ(thread->messages.size(), 2u);
  EXPECT_FALSE(thread->messages[0].authorName);
  EXPECT_EQ(thread->messages[1].authorName, "Ana");
  EXPECT_TRUE(thread->messages[1].mine);
}

TEST(HelpRecords, CanSeeOrgIsFalseUnlessTrue) {
  struct Case {
    std::string extra;
    bool canSeeOrg;
  };
  const Case cases[] = {{"", false}, {R"(,"canSeeOrg":null)", false}, {R"(,"canSeeOrg":false)", false},
                        {R"(,"canSeeOrg":true)", true}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The flag belongs to the page, so it follows the tickets array instead of going into the
    // ticket.
    auto page = decodeHelpTicketPage(R"({"tickets":[)" + ticketWith("") + "]" + cases[i].extra + "}");
    ASSERT_TRUE(page) << "case " << i << ": " << page.error().message;
    EXPECT_EQ(page->canSeeOrg, cases[i].canSeeOrg) << "case " << i;
    EXPECT_EQ(page->tickets.size(), 1u);
  }
  // Absent and null both mean false, but text in place of a boolean fails the page.
  EXPECT_FALSE(decodeHelpTicketPage(R"({"tickets":[],"canSeeOrg":"yes"})"));
}

TEST(HelpRecords, RefusesMissingNullAndMistypedValuesAndOneBadElement) {
  // In the second entry, position 6 is where the value "t1" starts, right after {"id":, and its 4
  // characters become null. Changing the start of kTicket would move that spot.
  const std::string refused[] = {
      // A required key missing or null.
      R"({"tickets":[{"id":"t1","number":"1001","subject":"s","status":"open","awaitingCustomer":false}]})",
      R"({"tickets":[)" + ticketWith("").replace(6, 4, "null") + "]}",
      "{}",
      R"({"tickets":null})",
      // `number` a number; `rating` a number; a boolean as text.
      R"({"tickets":[{"id":"t1","number":1001,"subject":"s","status":"open","lastMessageAt":"t","awaitingCustomer":false}]})",
      R"({"tickets":[)" + ticketWith(R"(,"rating":5)") + "]}",
      R"({"tickets":[{"id":"t1","number":"1","subject":"s","status":"open","lastMessageAt":"t","awaitingCustomer":"false"}]})",
      // One bad element among good ones.
      R"({"tickets":[)" + ticketWith("") + R"(,{"id":"t2"}]})",
      // Not an object, not JSON.
      "[]",
      "{",
  };
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    EXPECT_FALSE(decodeHelpTicketPage(refused[i])) << "case " << i << ": " << refused[i];
  }
  // Being optional excuses a missing or null summary, not one of the wrong type.
  EXPECT_FALSE(decodeHelpArticleList(R"({"articles":[{"slug":"a","title":"A","type":"howto","summary":3}]})"));
  EXPECT_FALSE(decodeHelpArticlePage(R"({"article":{"slug":"x","title":"X"},"html":""})"));  // related required
  EXPECT_FALSE(decodeHelpThread(R"({"ticket":)" + ticketWith("") +
                                R"(,"messages":[{"id":"m","mine":true,"body":null,"createdAt":"t"}]})"));
}

}  // namespace
}  // namespace corvane::app::help
