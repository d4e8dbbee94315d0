// The kinds of message payloads and their members. Each kind checks its members in a fixed order
// and copies only those it names, so a checked payload never carries anything else.
#include "chat/payload.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "chat/payload_rules.h"

namespace corvane::chat::payload {
namespace {

using Object = json::Value::Object;
constexpr Need kRequired = Need::Required;
constexpr Need kOptional = Need::Optional;

constexpr std::array<std::string_view, 2> kPriorities = {"normal", "urgent"};
constexpr std::array<std::string_view, 8> kColors = {"default", "slate", "sage",  "sand",
                                                     "clay",    "rose",  "lilac", "sky"};
constexpr std::array<std::string_view, 2> kHistoryModes = {"full", "from-join"};
constexpr std::array<std::string_view, 16> kSymbols = {
    "hash", "rocket", "shield", "briefcase", "code",      "megaphone", "life-buoy", "heart",
    "star", "zap",    "globe",  "coffee",    "book-open", "flag",      "users",     "bell"};
constexpr std::array<std::string_view, 2> kSymbolStyles = {"flat", "color"};

// Lengths count UTF-16 code units and both ends are allowed: 20'000 ASCII letters pass, while
// 10'001 characters above U+FFFF make 20'002 units and are refused. The minimum of 0 lets an empty
// text through.
constexpr Text kLongText{0, 20'000};
// WholeNumber tests its own bound for exact doubles before this range, so a count above
// 9'007'199'254'740'991 is refused whatever kLargestSigned is.
constexpr WholeNumber kCount{0, kLargestSigned};

// An object checked member by member into a fresh copy.
template <class Members>
Checked object_of(const json::Value& value, Members members) {
  const Object* in = value.as_object();
  if (in == nullptr) return std::nullopt;
  Object out;
  // `members` fills `out` as it goes, so a rule that fails halfway leaves a partial copy. That
  // copy is local and dropped here, so the caller gets a whole checked object or nothing.
  if (!members(*in, out)) return std::nullopt;
  return json::Value(std::move(out));
}

// A file reference, as an attachment or an image icon's picture.
Checked file_ref(const json::Value& value) {
  return object_of(value, [](const Object& in, Object& out) {
    return take(in, out, "fileId", kRequired, Text{0, 64}) && take(in, out, "key", kRequired, Text{0, 64}) &&
           take(in, out, "sha256", kRequired, Text{0, 64}) && take(in, out, "name", kRequired, Text{0, 255}) &&
           take(in, out, "size", kRequired, kCount) && take(in, out, "type", kRequired, Text{0, 100});
  });
}

Checked gif(const json::Value& value) {
  return object_of(value, [](const Object& in, Object& out) {
    // A side of 0 or 4'001 is refused; 320.0 passes and is stored as the integer 320.
    return take(in, out, "id", kRequired, Text{0, 64}) && take(in, out, "url", kRequired, Url{}) &&
           take(in, out, "width", kRequired, WholeNumber{1, 4'000}) &&
           take(in, out, "height", kRequired, WholeNumber{1, 4'000}) && take(in, out, "title", kOptional, Text{0, 200});
  });
}

// What an assistant's answer cost.
Checked ai_usage(const json::Value& value) {
  return object_of(value, [](const Object& in, Object& out) {
    // The token counts come out as integers, but the cost keeps its fraction: NonNegativeNumber
    // hands back 0.25 as it was given.
    return take(in, out, "model", kRequired, Text{0, 120}) && take(in, out, "inputTokens", kRequired, kCount) &&
           take(in, out, "outputTokens", kRequired, kCount) && take(in, out, "costUsd", kOptional, NonNegativeNumber{});
  });
}

// A room icon: its "kind" selects the other members.
Checked room_icon(const json::Value& value) {
  return object_of(value, [](const Object& in, Object& out) {
    const auto kind = in.find("kind");
    // Read before the other members, since its text decides which rules apply to them.
    if (kind == in.end() || kind->second.as_text() == nullptr) return false;
    const std::string& name = *kind->second.as_text();
    out.emplace("kind", name);
    if (name == "symbol") {
      return take(in, out, "value", kRequired, Choice{kSymbols}) &&
             take(in, out, "style", kOptional, Choice{kSymbolStyles});
    }
    // The limit is 16 code units, not 16 symbols: one visible emoji may be joined from several
    // code points, and each one above U+FFFF counts 2.
    if (name == "emoji") return take(in, out, "value", kRequired, Text{1, 16});
    if (name == "image") return take(in, out, "file", kRequired, file_ref);
    // "letters" needs no further member. An unknown name ends here as false, and object_of then
    // discards the "kind" already put in `out`.
    return name == "letters";
  });
}

// file_ref is a function and not a rule type like Id, so the list of files spells out the function
// pointer type. The && chain stops at the first member that fails.
bool message(const Object& in, Object& out) {
  return take(in, out, "text", kRequired, kLongText) && take(in, out, "senderName", kOptional, Text{0, 200}) &&
         take(in, out, "mentions", kOptional, ListOf<Id>{{}, 0, 100}) && take(in, out, "replyTo", kOptional, Id{}) &&
         take(in, out, "threadRoot", kOptional, Id{}) &&
         take(in, out, "files", kOptional, ListOf<Checked (*)(const json::Value&)>{file_ref, 0, 10}) &&
         take(in, out, "priority", kOptional, Choice{kPriorities}) && take(in, out, "bot", kOptional, Flag{}) &&
         take(in, out, "gif", kOptional, gif) && take(in, out, "ai", kOptional, ai_usage);
}

bool edit(const Object& in, Object& out) {
  return take(in, out, "target", kRequired, Id{}) && take(in, out, "text", kRequired, kLongText);
}

bool deletion(const Object& in, Object& out) { return take(in, out, "target", kRequired, Id{}); }

bool reaction(const Object& in, Object& out) {
  return take(in, out, "target", kRequired, Id{}) && take(in, out, "emoji", kRequired, Text{0, 32}) &&
         take(in, out, "on", kRequired, Flag{});
}

bool poll(const Object& in, Object& out) {
  return take(in, out, "question", kRequired, Text{0, 500}) &&
         take(in, out, "options", kRequired, ListOf<Text>{{0, 200}, 2, 10});
}

bool vote(const Object& in, Object& out) {
  // The vote is checked without the poll it targets, so `option` is bounded by kCount and not by
  // how many options that poll has.
  return take(in, out, "target", kRequired, Id{}) && take(in, out, "option", kRequired, kCount);
}

bool system_line(const Object& in, Object& out) {
  return take(in, out, "text", kRequired, Text{0, 500}) && take(in, out, "device", kOptional, Id{});
}

// With every member optional, a payload holding only its "kind" passes. ChatClient::open_record
// hands a checked "historyMode" on to the engine, so a word added to kHistoryModes can also reach
// set_history_mode.
bool room_state(const Object& in, Object& out) {
  return take(in, out, "name", kOptional, Text{0, 100}) && take(in, out, "topic", kOptional, Text{0, 500}) &&
         take(in, out, "icon", kOptional, room_icon) && take(in, out, "color", kOptional, Choice{kColors}) &&
         take(in, out, "historyMode", kOptional, Choice{kHistoryModes});
}

bool ack(const Object& in, Object& out) { return take(in, out, "target", kRequired, Id{}); }

struct Kind {
  std::string_view name;
  bool (*members)(const Object& in, Object& out);
};

// The array size must equal the number of rows. A spare row would hold an empty name and a null
// function, so a payload whose "kind" is "" would match it and call through null. Too many rows do
// not compile.
constexpr std::array<Kind, 9> kKinds = {{
    {"message", message},
    {"edit", edit},
    {"delete", deletion},
    {"reaction", reaction},
    {"poll", poll},
    {"vote", vote},
    {"system", system_line},
    {"room-state", room_state},
    {"ack", ack},
}};

}  // namespace

// Looks the kind up in kKinds and lets that row's function fill a new object. Unknown members are
// left out without refusing the payload: {"kind":"ack","target":"m1","x":1} gives
// {"kind":"ack","target":"m1"}. Outbox::queue stores this copy, not the value it was given.
std::optional<json::Value> parse(const json::Value& value) {
  const Object* in = value.as_object();
  if (in == nullptr) return std::nullopt;
  const auto kind_member = in->find("kind");
  if (kind_member == in->end() || kind_member->second.as_text() == nullptr) return std::nullopt;
  const std::string& name = *kind_member->second.as_text();
  // The comparison is exact, so "Edit" is unknown. `const auto*` relies on the array's iterator
  // being a plain pointer.
  const auto* kind = std::ranges::find(kKinds, std::string_view(name), &Kind::name);
  if (kind == kKinds.end()) return std::nullopt;
  Object out;
  out.emplace("kind", name);
  if (!kind->members(*in, out)) return std::nullopt;
  return json::Value(std::move(out));
}

}  // namespace corvane::chat::payload
