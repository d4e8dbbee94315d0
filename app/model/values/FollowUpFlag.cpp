/*
 * Reads and writes follow-up flags, singly or as a list under the "flags" key. The list functions
 * reuse the reader and writer of a single flag, so a flag has the same form in both places.
 */
#include "app/model/values/FollowUpFlag.h"

#include "app/model/values/StrictJson.h"

namespace corvane::app::model {

namespace {

Decoded<FollowUpFlag> readFlag(const strict::Json& value) {
  strict::ObjectReader in(value, "flag");
  FollowUpFlag flag;
  flag.room = in.string("room");
  // Missing and null both end as no value, which marks a flag on the room rather than on a
  // message.
  flag.msgId = in.optString("msgId");
  flag.at = in.string("at");
  return in.finish(std::move(flag));
}

Decoded<FollowUpFlags> readFlags(const strict::Json& value) {
  strict::ObjectReader in(value, "flags");
  FollowUpFlags flags{in.objectList<FollowUpFlag>("flags", readFlag)};
  return in.finish(std::move(flags));
}

strict::OrderedJson writeFlag(const FollowUpFlag& flag) {
  strict::OrderedJson out = strict::OrderedJson::object();
  out["room"] = flag.room;
  // The key is left out rather than written as null, so a flag read with a null msgId is written
  // without it and still decodes to an equal flag.
  if (flag.msgId) out["msgId"] = *flag.msgId;
  out["at"] = flag.at;
  return out;
}

}  // namespace

std::string FollowUpFlag::json() const { return strict::dump(writeFlag(*this)); }

std::string FollowUpFlags::json() const {
  strict::OrderedJson list = strict::OrderedJson::array();
  for (const FollowUpFlag& flag : flags) list.push_back(writeFlag(flag));
  strict::OrderedJson out = strict::OrderedJson::object();
  out["flags"] = std::move(list);
  return strict::dump(out);
}

Decoded<FollowUpFlag> decodeFollowUpFlag(std::string_view text) {
  return strict::decodeText<FollowUpFlag>(text, readFlag);
}

Decoded<FollowUpFlags> decodeFollowUpFlags(std::string_view text) {
  return strict::decodeText<FollowUpFlags>(text, readFlags);
}

}  // namespace corvane::app::model
