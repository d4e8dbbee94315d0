#include "app/model/features/Gifs.h"

#include <QString>
#include <exception>
#include <stdexcept>
#include <utility>

#include "app/async/Cancellation.h"
#include "app/kit/service/APIError.h"
#include "app/kit/service/APIPath.h"
#include "app/model/ServiceRequest.h"

namespace corvane::app::model {

namespace {

bool isGifQueryLineBreak(QChar character) {
  const char16_t code = character.unicode();
  return code == u'\n' || code == u'\r' || code == u'\v' || code == u'\f' || code == u'\u0085' || code == u'\u2028' ||
         code == u'\u2029';
}

// Spaces and tabs off both ends; line breaks stay.
std::string trimmedGifQuery(const std::string& query) {
  const QString text = QString::fromStdString(query);
  const auto trimmable = [&text](qsizetype at) { return text[at].isSpace() && !isGifQueryLineBreak(text[at]); };
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && trimmable(begin)) ++begin;
  while (end > begin && trimmable(end - 1)) --end;
  return text.sliced(begin, end - begin).toStdString();
}

// Only https addresses are fetched: the address comes from whoever sent the message.
bool isHttpsGifAddress(const std::string& url) {
  const std::size_t colon = url.find(':');
  return colon != std::string::npos && QString::fromStdString(url.substr(0, colon)).toLower() == "https";
}

}  // namespace

async::Task<Outcome<std::vector<GifRef>>> Gifs::search(std::string query) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  // Every character but the unreserved ones encoded: "&", "=" and "+" would split or change the query.
  std::string path = "/gifs?q=" + kit::percentEncodeSegment(trimmedGifQuery(query));
  Outcome<kit::Bytes> answer =
      co_await asOutcome(scope->guard(jsonRequest(access_.transport, "GET", std::move(path))));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  Decoded<std::vector<GifRef>> gifs = decodeGifSearch({reinterpret_cast<const char*>(answer->data()), answer->size()});
  if (!gifs) co_return std::unexpected(Failure::of(std::make_exception_ptr(kit::APIError::decoding(gifs.error().message))));
  // Each result becomes a playing tile: a long list would load and play them all.
  if (gifs->size() > kMaxGifResults) gifs->resize(kMaxGifResults);
  co_return std::move(*gifs);
}

async::Task<std::optional<kit::Bytes>> Gifs::data(std::string url) {
  if (!isHttpsGifAddress(url)) co_return std::nullopt;
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<kit::ChatTransport> transport = access_.transport;
  if (!transport) co_return std::nullopt;
  try {
    std::string path = "/gifs/media?u=" + kit::percentEncodeSegment(url);
    kit::HTTPResponse answer =
        co_await scope->guard(transport->send("GET", std::move(path), std::nullopt, "application/json"));
    if (answer.status != 200) co_return std::nullopt;
    co_return std::move(answer.body);
  } catch (...) {
    // The view shows its placeholder.
    co_return std::nullopt;
  }
}

}  // namespace corvane::app::model
