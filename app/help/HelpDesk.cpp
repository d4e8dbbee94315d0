/*
 * Turns each help desk call into one request and its answer into an outcome. A public method
 * builds the path and, for a POST, the JSON body, then starts one of the coroutines above, which
 * all end in send. There the request function is awaited and whatever it throws becomes a Failure,
 * so callers get errors as values. A path that could not be built travels on as an empty optional
 * and stops in send, before the request function is called.
 */
#include "app/help/HelpDesk.h"

#include <exception>
#include <utility>

#include "app/model/ServiceRequest.h"

namespace corvane::app::help {

using model::Done;
using model::Failure;
using model::Outcome;

namespace {

using Request = std::shared_ptr<const HelpRequest>;

// The outcome of a call whose path is absent; it has the same type as a service failure, so
// callers need no separate check of an id or slug.
Failure unsendable() {
  return Failure{Failure::Kind::local, "That help page can't be asked for.", std::nullopt, std::nullopt};
}

// An encoded id or slug that stays the part it was meant to be: not empty and no "." or ".."
// segment (the slash stays unencoded, so a slug may span segments).
std::optional<std::string> encodedPart(std::string_view text) {
  std::string encoded = helpPercentEncoded(text);
  if (encoded.empty()) return std::nullopt;
  std::size_t start = 0;
  // Walks the segments between slashes: "a/.." gives "a", then "..", which refuses the whole text.
  // The last segment ends at the size, so start becomes size + 1 and the loop stops.
  while (start <= encoded.size()) {
    std::size_t end = encoded.find('/', start);
    if (end == std::string::npos) end = encoded.size();
    const std::string_view segment(encoded.data() + start, end - start);
    if (segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  return encoded;
}

// The answer's bytes, or the failure its request threw.
async::Task<Outcome<kit::Bytes>> send(Request request, std::string method, std::optional<std::string> path,
                                      std::optional<kit::JSONValue> body) {
  // Must come before the path is dereferenced below.
  if (!path) co_return std::unexpected(unsendable());
  std::exception_ptr failure;
  try {
    // The call is inside the try together with the await, so an exception thrown before the first
    // suspension is caught too. The by-value `request` keeps the callable alive until the answer
    // is there.
    kit::Bytes answer = co_await (*request)(std::move(method), std::move(*path), std::move(body));
    co_return answer;
  } catch (...) {
    failure = std::current_exception();
  }
  co_return std::unexpected(Failure::of(failure));
}

// A failed request passes through unchanged; only an answer that arrived is decoded, and a
// decoding error then comes back through the same Outcome.
template <class T, class Decode>
async::Task<Outcome<T>> fetch(Request request, std::optional<std::string> path, Decode decode) {
  Outcome<kit::Bytes> answer = co_await send(std::move(request), "GET", std::move(path), std::nullopt);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return model::decodedAnswer(decode(model::answerText(*answer)));
}

async::Task<Done> post(Request request, std::optional<std::string> path, kit::JSONValue body) {
  Outcome<kit::Bytes> answer = co_await send(std::move(request), "POST", std::move(path), std::move(body));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return Done{};
}

async::Task<Outcome<std::vector<HelpArticle>>> search(Request request, std::optional<std::string> path) {
  co_return co_await fetch<std::vector<HelpArticle>>(std::move(request), std::move(path), decodeHelpArticleList);
}

// Unlike post, this reads the answer, because the caller wants the new ticket. An answer that does
// not decode is a failure although the service already accepted the request, so a failure here
// does not prove that nothing was created.
async::Task<Outcome<HelpTicket>> create(Request request, kit::JSONValue body) {
  Outcome<kit::Bytes> answer = co_await send(std::move(request), "POST", std::string("/help/tickets"), std::move(body));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return model::decodedAnswer(decodeHelpTicket(model::answerText(*answer)));
}

// oneField("status", "open") gives {"status": "open"}.
kit::JSONValue oneField(const char* key, std::string value) {
  kit::JSONValue::Object object;
  object.emplace(key, std::move(value));
  return kit::JSONValue(std::move(object));
}

}  // namespace

// Shared so that each task holds the callable itself: a task in flight stays valid after the
// HelpDesk is gone, and no call copies the function.
HelpDesk::HelpDesk(HelpRequest request, std::string appVersion)
    : request_(std::make_shared<const HelpRequest>(std::move(request))), appVersion_(std::move(appVersion)) {}

// A blank query is not an error: "  " gives "/help/articles", while " reset " gives
// "/help/articles?q=reset". Only a query that has text but no encoding gives nothing.
std::optional<std::string> HelpDesk::searchPath(std::string_view query) {
  const std::string_view trimmed = trimmedOfSpaces(query);
  if (trimmed.empty()) return std::string("/help/articles");
  std::string encoded = helpPercentEncoded(trimmed);
  if (encoded.empty()) return std::nullopt;
  return "/help/articles?q=" + encoded;
}

std::optional<std::string> HelpDesk::articlePath(std::string_view slug) {
  auto part = encodedPart(slug);
  if (!part) return std::nullopt;
  return "/help/articles/" + *part;
}

// ticketPath("42", "rating") gives "/help/tickets/42/rating". Only the id is encoded and checked;
// the action is appended as it is, so pass a fixed word.
std::optional<std::string> HelpDesk::ticketPath(std::string_view id, std::string_view action) {
  auto part = encodedPart(id);
  if (!part) return std::nullopt;
  std::string path = "/help/tickets/" + *part;
  if (!action.empty()) path.append("/").append(action);
  return path;
}

// Not a coroutine itself, like the other public methods: the path is built before the return, and
// the coroutine takes its arguments by value, so the task refers neither to `query` nor to this
// object.
async::Task<Outcome<std::vector<HelpArticle>>> HelpDesk::helpArticles(std::string query) const {
  return search(request_, searchPath(query));
}

async::Task<Outcome<HelpArticlePage>> HelpDesk::helpArticle(std::string slug) const {
  return fetch<HelpArticlePage>(request_, articlePath(slug), decodeHelpArticlePage);
}

async::Task<Outcome<HelpDesk::Page>> HelpDesk::helpTickets(bool org) const {
  std::string path = org ? "/help/tickets?scope=org" : "/help/tickets?scope=mine";
  return fetch<Page>(request_, std::move(path), decodeHelpTicketPage);
}

async::Task<Outcome<HelpThread>> HelpDesk::helpTicket(std::string id) const {
  return fetch<HelpThread>(request_, ticketPath(id), decodeHelpThread);
}

// The version and page go in a nested object, beside the user's own fields: {"category",
// "subject", "body", "blocking", "context": {"appVersion", "page"}}.
async::Task<Outcome<HelpTicket>> HelpDesk::createHelpTicket(HelpCategory category, std::string subject,
                                                            std::string body, bool blocking) const {
  kit::JSONValue::Object context;
  context.emplace("appVersion", appVersion_);
  context.emplace("page", helpRequestPage);
  kit::JSONValue::Object object;
  object.emplace("category", std::string(wireValue(category)));
  object.emplace("subject", std::move(subject));
  object.emplace("body", std::move(body));
  object.emplace("blocking", blocking);
  object.emplace("context", kit::JSONValue(std::move(context)));
  return create(request_, kit::JSONValue(std::move(object)));
}

async::Task<Done> HelpDesk::replyToHelpTicket(std::string id, std::string body) const {
  return post(request_, ticketPath(id, "replies"), oneField("body", std::move(body)));
}

// Works both ways: false sends {"status": "open"}, which reopens a resolved request.
async::Task<Done> HelpDesk::setHelpTicketResolved(std::string id, bool resolved) const {
  return post(request_, ticketPath(id, "status"), oneField("status", resolved ? "resolved" : "open"));
}

async::Task<Done> HelpDesk::rateHelpTicket(std::string id, bool good) const {
  return post(request_, ticketPath(id, "rating"), oneField("rating", good ? "good" : "bad"));
}

}  // namespace corvane::app::help
