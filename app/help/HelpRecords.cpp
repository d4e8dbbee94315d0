/*
 * Reads the help API's JSON answers into the records, one small reader for each JSON object. A
 * reader takes its fields by key and hands the filled record to finish, whose result is the record
 * or the error. Readers of outer objects pass the inner ones along, so articles and tickets are
 * read by the same rule wherever they occur. The decode functions at the end parse a text and give
 * its root value to the matching reader.
 */
#include "app/help/HelpRecords.h"

#include "app/model/values/StrictJson.h"

namespace corvane::app::help {

namespace strict = model::strict;
using model::Decoded;

namespace {

// Serves both the search list and an article's related list, so a key made required here is
// required in both.
Decoded<HelpArticle> readArticle(const strict::Json& value) {
  strict::ObjectReader reader(value, "HelpArticle");
  HelpArticle article;
  article.slug = reader.string("slug");
  article.title = reader.string("title");
  article.type = reader.string("type");
  article.summary = reader.optString("summary");
  return reader.finish(std::move(article));
}

// `related` is a required key, and one bad entry in it fails the whole article page, not just that
// entry.
Decoded<HelpArticlePage::Body> readArticleBody(const strict::Json& value) {
  strict::ObjectReader reader(value, "HelpArticlePage.Body");
  HelpArticlePage::Body body;
  body.slug = reader.string("slug");
  body.title = reader.string("title");
  body.summary = reader.optString("summary");
  body.related = reader.objectList<HelpArticle>("related", readArticle);
  return reader.finish(std::move(body));
}

// Used for a list entry, for the head of a thread and for the answer to a new request. The status
// stays the service's text, so an unfamiliar one still decodes.
Decoded<HelpTicket> readTicket(const strict::Json& value) {
  strict::ObjectReader reader(value, "HelpTicket");
  HelpTicket ticket;
  ticket.id = reader.string("id");
  ticket.number = reader.string("number");
  ticket.subject = reader.string("subject");
  ticket.status = reader.string("status");
  ticket.lastMessageAt = reader.string("lastMessageAt");
  ticket.awaitingCustomer = reader.boolean("awaitingCustomer");
  ticket.rating = reader.optString("rating");
  return reader.finish(std::move(ticket));
}

Decoded<HelpMessage> readMessage(const strict::Json& value) {
  strict::ObjectReader reader(value, "HelpMessage");
  HelpMessage message;
  message.id = reader.string("id");
  message.authorName = reader.optString("authorName");
  message.mine = reader.boolean("mine");
  message.body = reader.string("body");
  message.createdAt = reader.string("createdAt");
  return reader.finish(std::move(message));
}

// Unwraps {"articles": [...]} and returns the bare vector.
Decoded<std::vector<HelpArticle>> readArticleList(const strict::Json& value) {
  strict::ObjectReader reader(value, "List");
  std::vector<HelpArticle> articles = reader.objectList<HelpArticle>("articles", readArticle);
  return reader.finish(std::move(articles));
}

// The header data sits under "article", with "html" beside it at the root. The HTML is kept as
// sent; prepareArticle sanitises it later.
Decoded<HelpArticlePage> readArticlePage(const strict::Json& value) {
  strict::ObjectReader reader(value, "HelpArticlePage");
  HelpArticlePage page;
  page.article = reader.object<HelpArticlePage::Body>("article", readArticleBody);
  page.html = reader.string("html");
  return reader.finish(std::move(page));
}

Decoded<HelpTicketPage> readTicketPage(const strict::Json& value) {
  strict::ObjectReader reader(value, "Page");
  HelpTicketPage page;
  page.tickets = reader.objectList<HelpTicket>("tickets", readTicket);
  // Absent or null counts as no, but a value of another type, such as "yes", fails the whole
  // answer.
  page.canSeeOrg = reader.optBool("canSeeOrg").value_or(false);
  return reader.finish(std::move(page));
}

// All or nothing: one message that breaks the rule fails the thread, so no conversation is shown
// with a silent gap.
Decoded<HelpThread> readThread(const strict::Json& value) {
  strict::ObjectReader reader(value, "HelpThread");
  HelpThread thread;
  thread.ticket = reader.object<HelpTicket>("ticket", readTicket);
  thread.messages = reader.objectList<HelpMessage>("messages", readMessage);
  return reader.finish(std::move(thread));
}

}  // namespace

Decoded<std::vector<HelpArticle>> decodeHelpArticleList(std::string_view text) {
  return strict::decodeText<std::vector<HelpArticle>>(text, readArticleList);
}
Decoded<HelpArticlePage> decodeHelpArticlePage(std::string_view text) {
  return strict::decodeText<HelpArticlePage>(text, readArticlePage);
}
Decoded<HelpTicketPage> decodeHelpTicketPage(std::string_view text) {
  return strict::decodeText<HelpTicketPage>(text, readTicketPage);
}
Decoded<HelpThread> decodeHelpThread(std::string_view text) { return strict::decodeText<HelpThread>(text, readThread); }
// Here the ticket is the root object itself, not wrapped under "ticket" as in a thread.
Decoded<HelpTicket> decodeHelpTicket(std::string_view text) { return strict::decodeText<HelpTicket>(text, readTicket); }

}  // namespace corvane::app::help
