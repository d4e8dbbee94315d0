/*
 * Answers picture fetches from memory, counts the calls the scripted service received, and builds
 * JSON bodies for its answers. Ticket data flows from ticket() through ticketJson() into the list
 * that ticketsAnswer() wraps.
 */
#include "app/desktop/help/tests/FakeHelpScreenModel.h"

#include <nlohmann/json.hpp>

namespace corvane::app::desktop::help::testing {

namespace {

// Takes the bytes by value so that the coroutine's frame owns them until the task is awaited.
async::Task<std::optional<kit::Bytes>> answerImage(std::optional<kit::Bytes> bytes) { co_return bytes; }

}  // namespace

async::Task<std::optional<kit::Bytes>> FakeHelpScreenModel::fetchImage(std::string url) {
  // Recorded before the lookup, so failed and repeated fetches count too.
  fetched.push_back(url);
  const auto found = images.find(url);
  if (found == images.end()) return answerImage(std::nullopt);
  return answerImage(kit::Bytes(found->second.begin(), found->second.end()));
}

// Matches by prefix: "/help/articles" also counts a call to "/help/articles/reset".
std::size_t HelpHarness::callsTo(std::string_view prefix) const {
  std::size_t count = 0;
  for (const auto& call : service.calls()) {
    if (call.path.starts_with(prefix)) ++count;
  }
  return count;
}

std::string articlesAnswer(const std::vector<app::help::HelpArticle>& articles) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& article : articles) {
    nlohmann::json item{{"slug", article.slug}, {"title", article.title}, {"type", article.type}};
    // An absent summary leaves the key out instead of writing null.
    if (article.summary) item["summary"] = *article.summary;
    list.push_back(item);
  }
  return nlohmann::json{{"articles", list}}.dump();
}

std::string ticketJson(const app::help::HelpTicket& ticket) {
  nlohmann::json item{{"id", ticket.id},         {"number", ticket.number},
                      {"subject", ticket.subject}, {"status", ticket.status},
                      {"lastMessageAt", ticket.lastMessageAt}, {"awaitingCustomer", ticket.awaitingCustomer}};
  if (ticket.rating) item["rating"] = *ticket.rating;
  return item.dump();
}

std::string ticketsAnswer(const std::vector<app::help::HelpTicket>& tickets, std::optional<bool> canSeeOrg) {
  nlohmann::json list = nlohmann::json::array();
  // Parsed back so each ticket nests as an object; pushing the dumped text would store a quoted
  // string.
  for (const auto& ticket : tickets) list.push_back(nlohmann::json::parse(ticketJson(ticket)));
  nlohmann::json answer{{"tickets", list}};
  // Unset leaves the key out, which differs from sending false.
  if (canSeeOrg) answer["canSeeOrg"] = *canSeeOrg;
  return answer.dump();
}

app::help::HelpTicket ticket(std::string id, std::string status, bool awaiting, std::optional<std::string> rating) {
  app::help::HelpTicket made;
  // Must come before `id` is moved from: id "7" gives number "107" and, read from made.id,
  // "Subject of 7".
  made.number = "10" + id;
  made.id = std::move(id);
  made.subject = "Subject of " + made.id;
  made.status = std::move(status);
  made.lastMessageAt = "2026-12-01T10:00:00Z";
  made.awaitingCustomer = awaiting;
  made.rating = std::move(rating);
  return made;
}

}  // namespace corvane::app::desktop::help::testing
