/*
 * Converts GIF references and AI usage between values and JSON. The functions in records work on
 * parsed JSON values, so that they can be used inside larger records; the json methods and decode
 * functions wrap them for plain text. Reading and writing use the same keys, and an absent
 * optional field is left out when written.
 */
#include "app/model/values/MessageExtras.h"

#include <cmath>

#include "app/model/values/RecordJson.h"

namespace corvane::app::model {

namespace records {

// Takes a parsed value instead of text, so one reader serves both a lone GIF and each entry of a
// search answer.
Decoded<GifRef> readGifRef(const strict::Json& value) {
  strict::ObjectReader in(value, "GIF reference");
  GifRef gif;
  gif.id = in.string("id");
  gif.url = in.string("url");
  gif.width = in.int64("width");
  gif.height = in.int64("height");
  gif.title = in.optString("title");
  return in.finish(std::move(gif));
}

strict::OrderedJson writeGifRef(const GifRef& gif) {
  strict::OrderedJson out = strict::OrderedJson::object();
  out["id"] = gif.id;
  out["url"] = gif.url;
  out["width"] = gif.width;
  out["height"] = gif.height;
  if (gif.title) out["title"] = *gif.title;
  return out;
}

Decoded<AiUsage> readAiUsage(const strict::Json& value) {
  strict::ObjectReader in(value, "AI usage");
  AiUsage usage;
  usage.model = in.string("model");
  usage.inputTokens = in.int64("inputTokens");
  usage.outputTokens = in.int64("outputTokens");
  usage.costUsd = in.optNumber("costUsd");
  return in.finish(std::move(usage));
}

std::optional<strict::OrderedJson> writeAiUsage(const AiUsage& usage) {
  // The JSON writer would put null in place of NaN or infinity, which reads back as no cost.
  if (usage.costUsd && !std::isfinite(*usage.costUsd)) return std::nullopt;
  strict::OrderedJson out = strict::OrderedJson::object();
  out["model"] = usage.model;
  out["inputTokens"] = usage.inputTokens;
  out["outputTokens"] = usage.outputTokens;
  // Tests presence, not amount: a cost of 0 is written, while an unknown cost leaves the key out.
  if (usage.costUsd) out["costUsd"] = *usage.costUsd;
  return out;
}

}  // namespace records

std::string GifRef::json() const { return strict::dump(records::writeGifRef(*this)); }

std::string AiUsage::json() const {
  const auto value = records::writeAiUsage(*this);
  // writeAiUsage can report failure by returning nothing, but this method has to return text, so
  // an unwritable cost drops the model and token counts as well.
  return value ? strict::dump(*value) : std::string("{}");
}

Decoded<GifRef> decodeGifRef(std::string_view text) { return strict::decodeText<GifRef>(text, records::readGifRef); }

Decoded<std::vector<GifRef>> decodeGifSearch(std::string_view text) {
  return strict::decodeText<std::vector<GifRef>>(text, [](const strict::Json& value) {
    strict::ObjectReader in(value, "GIF search");
    // Only a list that optObjectList reports as absent becomes empty here. The result keeps its
    // full length; kMaxGifResults is not applied at this point.
    std::vector<GifRef> gifs = in.optObjectList<GifRef>("gifs", records::readGifRef).value_or(std::vector<GifRef>{});
    return in.finish(std::move(gifs));
  });
}

Decoded<AiUsage> decodeAiUsage(std::string_view text) {
  return strict::decodeText<AiUsage>(text, records::readAiUsage);
}

}  // namespace corvane::app::model
