#include "app/model/features/HelpDesk.h"

#include <functional>
#include <memory>
#include <utility>

#include "app/model/PoolWork.h"
#include "app/model/ServiceRequest.h"

namespace corvane::app::model {

namespace {

using help::HelpArticle;
using help::HelpArticlePage;
using help::HelpThread;
using help::HelpTicket;
using help::HelpTicketPage;

// What one operation reads of the session when it begins.
struct HelpCall {
  std::shared_ptr<SessionScope> scope;
  std::shared_ptr<kit::ChatTransport> transport;
  async::Executor* pool;
};

Failure unsendable() {
  return Failure{Failure::Kind::local, "That help page can't be asked for.", std::nullopt, std::nullopt};
}

// The service takes a request body of at most 16 KiB off its chat API (413 past it). Counted as the
// body is sent: JSON escapes included (a control character is six bytes), so a text within the
// fields' lengths can still be too long.
constexpr std::size_t kHelpBodyLimit = 16 * 1024;

// False only for a body written past the limit; one that cannot be written at all is the request's
// own failure, said when it is sent.
bool fitsHelpBody(const kit::JSONValue& body) {
  try {
    return body.dump().size() <= kHelpBodyLimit;
  } catch (const kit::JSONError&) {
    return true;
  }
}

template <class T>
async::Task<Outcome<T>> tooLong(const char* sentence) {
  co_return std::unexpected(Failure{Failure::Kind::local, sentence, std::nullopt, std::nullopt});
}

// An encoded id or slug that stays the part it was meant to be: not empty and no "." or ".."
// segment (the slash stays unencoded, so a slug may span segments).
std::optional<std::string> encodedPart(std::string_view text) {
  std::string encoded = help::helpPercentEncoded(text);
  if (encoded.empty()) return std::nullopt;
  std::size_t start = 0;
  while (start <= encoded.size()) {
    std::size_t end = encoded.find('/', start);
    if (end == std::string::npos) end = encoded.size();
    const std::string_view segment(encoded.data() + start, end - start);
    if (segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  return encoded;
}

// The answer's bytes. The path is already encoded whole, so it goes as the request's pattern.
async::Task<Outcome<kit::Bytes>> send(HelpCall call, std::string method, std::optional<std::string> path,
                                      std::optional<kit::JSONValue> body) {
  if (!path) co_return std::unexpected(unsendable());
  if (!call.scope) co_return std::unexpected(Failure::notOpen());
  co_return co_await serviceRequest(std::move(call.scope), std::move(call.transport), std::move(method),
                                    std::move(*path), {}, std::move(body));
}

template <class T>
using Decoder = Decoded<T> (*)(std::string_view);

// The answer decoded on the pool, off the thread that shows it; the records come back in one
// piece, and only while the session that asked is current.
template <class T>
async::Task<Outcome<T>> decoded(HelpCall call, kit::Bytes answer, Decoder<T> decode) {
  if (call.pool == nullptr) co_return decodedAnswer(decode(answerText(answer)));
  auto held = std::make_shared<const kit::Bytes>(std::move(answer));
  std::function<Decoded<T>()> work = [held, decode] { return decode(answerText(*held)); };
  Outcome<Decoded<T>> read = co_await asOutcome(call.scope->guard(onPool<Decoded<T>>(call.pool, std::move(work))));
  if (!read) co_return std::unexpected(std::move(read.error()));
  co_return decodedAnswer(std::move(*read));
}

template <class T>
async::Task<Outcome<T>> fetch(HelpCall call, std::string method, std::optional<std::string> path,
                              std::optional<kit::JSONValue> body, Decoder<T> decode) {
  Outcome<kit::Bytes> answer = co_await send(call, std::move(method), std::move(path), std::move(body));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return co_await decoded<T>(std::move(call), std::move(*answer), decode);
}

async::Task<Done> post(HelpCall call, std::optional<std::string> path, kit::JSONValue body) {
  Outcome<kit::Bytes> answer = co_await send(std::move(call), "POST", std::move(path), std::move(body));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return Done{};
}

kit::JSONValue oneField(const char* key, std::string value) {
  kit::JSONValue::Object object;
  object.emplace(key, std::move(value));
  return kit::JSONValue(std::move(object));
}

}  // namespace

HelpDesk::HelpDesk(SessionAccess access, async::Executor* pool, std::string appVersion)
    : access_(access), pool_(pool), appVersion_(std::move(appVersion)) {}

std::optional<std::string> HelpDesk::searchPath(std::string_view query) {
  const std::string_view trimmed = help::trimmedOfSpaces(query);
  if (trimmed.empty()) return std::string("/help/articles");
  std::string encoded = help::helpPercentEncoded(trimmed);
  if (encoded.empty()) return std::nullopt;
  return "/help/articles?q=" + encoded;
}

std::optional<std::string> HelpDesk::articlePath(std::string_view slug) {
  auto part = encodedPart(slug);
  if (!part) return std::nullopt;
  return "/help/articles/" + *part;
}

std::optional<std::string> HelpDesk::ticketPath(std::string_view id, std::string_view action) {
  auto part = encodedPart(id);
  if (!part) return std::nullopt;
  std::string path = "/help/tickets/" + *part;
  if (!action.empty()) path.append("/").append(action);
  return path;
}

async::Task<Outcome<std::vector<HelpArticle>>> HelpDesk::helpArticles(std::string query) const {
  return fetch<std::vector<HelpArticle>>(HelpCall{access_.scope, access_.transport, pool_}, "GET", searchPath(query),
                                         std::nullopt, help::decodeHelpArticleList);
}

async::Task<Outcome<HelpArticlePage>> HelpDesk::helpArticle(std::string slug) const {
  return fetch<HelpArticlePage>(HelpCall{access_.scope, access_.transport, pool_}, "GET", articlePath(slug),
                                std::nullopt, help::decodeHelpArticlePage);
}

async::Task<Outcome<HelpDesk::Page>> HelpDesk::helpTickets(bool org) const {
  std::string path = org ? "/help/tickets?scope=org" : "/help/tickets?scope=mine";
  return fetch<Page>(HelpCall{access_.scope, access_.transport, pool_}, "GET", std::move(path), std::nullopt,
                     help::decodeHelpTicketPage);
}

async::Task<Outcome<HelpThread>> HelpDesk::helpTicket(std::string id) const {
  return fetch<HelpThread>(HelpCall{access_.scope, access_.transport, pool_}, "GET", ticketPath(id), std::nullopt,
                           help::decodeHelpThread);
}

async::Task<Outcome<HelpTicket>> HelpDesk::createHelpTicket(help::HelpCategory category, std::string subject,
                                                            std::string body, bool blocking) const {
  kit::JSONValue::Object context;
  context.emplace("appVersion", appVersion_);
  context.emplace("page", helpRequestPage);
  kit::JSONValue::Object object;
  object.emplace("category", std::string(help::wireValue(category)));
  object.emplace("subject", std::move(subject));
  object.emplace("body", std::move(body));
  object.emplace("blocking", blocking);
  object.emplace("context", kit::JSONValue(std::move(context)));
  kit::JSONValue request(std::move(object));
  if (!fitsHelpBody(request)) return tooLong<HelpTicket>(helpRequestTooLong);
  return fetch<HelpTicket>(HelpCall{access_.scope, access_.transport, pool_}, "POST", std::string("/help/tickets"),
                           std::move(request), help::decodeHelpTicket);
}

async::Task<Done> HelpDesk::replyToHelpTicket(std::string id, std::string body) const {
  kit::JSONValue reply = oneField("body", std::move(body));
  if (!fitsHelpBody(reply)) return tooLong<Done::value_type>(helpReplyTooLong);
  return post(HelpCall{access_.scope, access_.transport, pool_}, ticketPath(id, "replies"), std::move(reply));
}

async::Task<Done> HelpDesk::setHelpTicketResolved(std::string id, bool resolved) const {
  return post(HelpCall{access_.scope, access_.transport, pool_}, ticketPath(id, "status"),
              oneField("status", resolved ? "resolved" : "open"));
}

async::Task<Done> HelpDesk::rateHelpTicket(std::string id, bool good) const {
  return post(HelpCall{access_.scope, access_.transport, pool_}, ticketPath(id, "rating"),
              oneField("rating", good ? "good" : "bad"));
}

}  // namespace corvane::app::model
