/*
 * Writes a payload as JSON text: members go into one document, in the order PayloadReader.cpp's
 * Key lists them, and it is dumped once at the end.
 */
#include "app/model/values/Payload.h"

#include "app/model/values/RecordJson.h"

namespace corvane::app::model {

namespace {

void put(strict::OrderedJson& out, const char* key, const std::optional<std::string>& value) {
  // Presence decides, not content: an empty text is still written, and in the overload below a
  // held false gives false, while an unset value adds no key.
  if (value) out[key] = *value;
}
void put(strict::OrderedJson& out, const char* key, const std::optional<bool>& value) {
  if (value) out[key] = *value;
}

}  // namespace

std::string Payload::json() const {
  strict::OrderedJson out = strict::OrderedJson::object();
  out["kind"] = std::string(kind.text());
  put(out, "text", text);
  put(out, "name", name);
  put(out, "topic", topic);
  put(out, "historyMode", historyMode);
  put(out, "target", target);
  put(out, "emoji", emoji);
  put(out, "on", on);
  // A present but empty list still writes "files" as [], distinct from no list.
  if (files) {
    strict::OrderedJson list = strict::OrderedJson::array();
    for (const FileRef& file : *files) list.push_back(records::writeFileRef(file));
    out["files"] = std::move(list);
  }
  put(out, "replyTo", replyTo);
  put(out, "threadRoot", threadRoot);
  if (mentions) out["mentions"] = *mentions;
  put(out, "priority", priority);
  put(out, "bot", bot);
  put(out, "senderName", senderName);
  if (gif) out["gif"] = records::writeGifRef(*gif);
  if (ai) {
    auto usage = records::writeAiUsage(*ai);
    // One unwritable usage gives up the whole payload, members already added included.
    if (!usage) return "{}";
    out["ai"] = std::move(*usage);
  }
  if (icon) out["icon"] = records::writeRoomIcon(*icon);
  put(out, "color", color);
  put(out, "device", device);
  return strict::tryDump(out).value_or("{}");
}

}  // namespace corvane::app::model
