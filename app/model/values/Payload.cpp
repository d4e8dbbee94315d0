#include "app/model/values/Payload.h"

#include "app/model/values/RecordJson.h"

namespace corvane::app::model {

namespace records {

Decoded<Payload> readPayload(const strict::Json& value) {
  strict::ObjectReader in(value, "payload");
  Payload p;
  p.kind = MessageKind::fromText(in.string("kind"));
  p.text = in.optString("text");
  p.name = in.optString("name");
  p.topic = in.optString("topic");
  p.historyMode = in.optString("historyMode");
  p.target = in.optString("target");
  p.emoji = in.optString("emoji");
  p.on = in.optBool("on");
  p.files = in.optObjectList<FileRef>("files", readFileRef);
  p.replyTo = in.optString("replyTo");
  p.threadRoot = in.optString("threadRoot");
  p.mentions = in.optStringList("mentions");
  p.priority = in.optString("priority");
  p.bot = in.optBool("bot");
  p.senderName = in.optString("senderName");
  p.gif = in.optObject<GifRef>("gif", readGifRef);
  p.ai = in.optObject<AiUsage>("ai", readAiUsage);
  p.icon = in.optObject<RoomIcon>("icon", readRoomIcon);
  p.color = in.optString("color");
  p.device = in.optString("device");
  return in.finish(std::move(p));
}

}  // namespace records

namespace {

void put(strict::OrderedJson& out, const char* key, const std::optional<std::string>& value) {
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
    if (!usage) return "{}";
    out["ai"] = std::move(*usage);
  }
  if (icon) out["icon"] = records::writeRoomIcon(*icon);
  put(out, "color", color);
  put(out, "device", device);
  return strict::tryDump(out).value_or("{}");
}

Decoded<Payload> decodePayload(std::string_view text) {
  return strict::decodeText<Payload>(text, records::readPayload);
}

}  // namespace corvane::app::model
