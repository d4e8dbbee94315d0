// The service's GIF search and the GIF media it fetches on the client's behalf.
#include <QString>
#include <string>
#include <utility>

#include "app/kit/service/APIError.h"
#include "app/kit/service/APIPath.h"
#include "app/model/AppModel.h"

namespace corvane::app::model {

namespace {

AppModel* modelHoldingGifs(const std::weak_ptr<ModelAnchor>& anchor) {
  const auto held = anchor.lock();
  return held ? held->model : nullptr;
}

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

async::Task<std::vector<GifRef>> runSearchGifs(std::weak_ptr<ModelAnchor> anchor, std::string query) {
  AppModel* model = modelHoldingGifs(anchor);
  if (!model) co_return std::vector<GifRef>{};
  const std::uint64_t generation = model->sessionGeneration();
  // Every character but the unreserved ones encoded: "&", "=" and "+" would split or change the query.
  std::string path = "/gifs?q=" + kit::percentEncodeSegment(trimmedGifQuery(query));
  const kit::Bytes answer = co_await model->apiRequest("GET", std::move(path));
  model = modelHoldingGifs(anchor);
  // An answer for a session that has ended is dropped.
  if (!model || model->sessionGeneration() != generation) co_return std::vector<GifRef>{};
  Decoded<std::vector<GifRef>> gifs = decodeGifSearch({reinterpret_cast<const char*>(answer.data()), answer.size()});
  if (!gifs) throw kit::APIError::decoding(gifs.error().message);
  // Each result becomes a playing tile: a long list would load and play them all.
  if (gifs->size() > kMaxGifResults) gifs->resize(kMaxGifResults);
  co_return std::move(*gifs);
}

async::Task<std::optional<kit::Bytes>> runGifData(std::weak_ptr<ModelAnchor> anchor, std::string url) {
  AppModel* model = modelHoldingGifs(anchor);
  if (!model || !isHttpsGifAddress(url)) co_return std::nullopt;
  const std::shared_ptr<kit::ChatTransport> transport = model->transport();
  if (!transport) co_return std::nullopt;
  const std::uint64_t generation = model->sessionGeneration();
  std::optional<kit::HTTPResponse> answer;
  try {
    std::string path = "/gifs/media?u=" + kit::percentEncodeSegment(url);
    answer = co_await transport->send("GET", std::move(path), std::nullopt, "application/json");
  } catch (...) {
    // The view shows its placeholder.
  }
  model = modelHoldingGifs(anchor);
  if (!answer || answer->status != 200 || !model || model->sessionGeneration() != generation) co_return std::nullopt;
  co_return std::move(answer->body);
}

}  // namespace

async::Task<std::vector<GifRef>> AppModel::searchGifs(std::string query) {
  return runSearchGifs(anchor_, std::move(query));
}

async::Task<std::optional<kit::Bytes>> AppModel::gifData(std::string url) {
  return runGifData(anchor_, std::move(url));
}

}  // namespace corvane::app::model
