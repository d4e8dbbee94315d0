/*
 * Reads the service's webhook JSON into values. Each decode function hands its text to
 * strict::decodeText with a reader, which takes its keys from one ObjectReader and returns what
 * finish makes of the result.
 */
#include "app/model/values/Hook.h"

#include "app/model/values/StrictJson.h"

namespace corvane::app::model {

namespace {

// The first `limit` code points of UTF-8 text: the cut falls before a byte that starts one, never
// inside a sequence.
std::string leadingCodePoints(std::string text, std::size_t limit) {
  // Bytes of the form 10xxxxxx continue a sequence and are not counted. With a limit of 2, "aéb"
  // (four bytes) counts a and é; b at offset 3 finds points already at 2, so three bytes stay.
  // Text of limit or fewer code points is returned whole.
  std::size_t points = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0U) == 0x80U) continue;
    if (points++ == limit) {
      text.resize(at);
      break;
    }
  }
  return text;
}

Decoded<Hook> readHook(const strict::Json& value) {
  strict::ObjectReader in(value, "hook");
  Hook hook;
  hook.id = in.string("id");
  hook.name = leadingCodePoints(in.string("name"), kMaxHookNameCharacters);
  hook.botUser = in.string("botUser");
  hook.createdBy = in.optString("createdBy");
  hook.createdAt = in.optString("createdAt");
  return in.finish(std::move(hook));
}

Decoded<std::vector<Hook>> readHookList(const strict::Json& value) {
  strict::ObjectReader in(value, "hook list");
  // readHook reads each entry, so the cut of the name applies to listed hooks too.
  std::vector<Hook> hooks = in.objectList<Hook>("hooks", readHook);
  return in.finish(std::move(hooks));
}

Decoded<std::string> readCreatedHook(const strict::Json& value) {
  strict::ObjectReader in(value, "created hook");
  std::string path = in.string("path");
  return in.finish(std::move(path));
}

}  // namespace

Decoded<std::vector<Hook>> decodeHookList(std::string_view text) {
  return strict::decodeText<std::vector<Hook>>(text, readHookList);
}

Decoded<std::string> decodeCreatedHookPath(std::string_view text) {
  return strict::decodeText<std::string>(text, readCreatedHook);
}

}  // namespace corvane::app::model
