// Reading a payload from events rather than from its whole document: a start over a thousand cached
// rooms decodes tens of thousands of payloads, and building each one's document first, then copying
// its texts out of it, was most of that work. Nearly every payload is one record of plain texts and
// flags, read by a scanner of that shape alone (PlainJson.h); any other text goes through the JSON
// parser's events. Either way the answers and failure texts are those of the strict record rule
// (StrictJson.h), as if the document had been built: a repeated key keeps its last value, the first
// failure in the record's reading order is the one reported, and a syntax error anywhere outranks
// any failure of a value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/model/values/Payload.h"
#include "app/model/values/PayloadBox.h"
#include "app/model/values/PlainJson.h"
#include "app/model/values/RecordJson.h"

namespace corvane::app::model {

namespace {

// The payload's keys, in the order its record is read.
enum class Key : std::uint8_t {
  kind,
  text,
  name,
  topic,
  historyMode,
  target,
  emoji,
  on,
  files,
  replyTo,
  threadRoot,
  mentions,
  priority,
  bot,
  senderName,
  gif,
  ai,
  icon,
  color,
  device
};
constexpr std::array<std::string_view, 20> kKeyNames{
    "kind",       "text",     "name",     "topic", "historyMode", "target", "emoji", "on",   "files", "replyTo",
    "threadRoot", "mentions", "priority", "bot",   "senderName",  "gif",    "ai",    "icon", "color", "device"};

constexpr std::string_view nameOf(Key key) { return kKeyNames[static_cast<std::size_t>(key)]; }

// The one key a name of this length and first letter can be; none when no key can.
constexpr std::optional<Key> keyShaped(std::string_view name) {
  const char first = name.empty() ? '\0' : name.front();
  switch (name.size()) {
    case 2: return first == 'o' ? Key::on : Key::ai;
    case 3: return first == 'b' ? Key::bot : Key::gif;
    case 4: return first == 'k' ? Key::kind : first == 't' ? Key::text : first == 'n' ? Key::name : Key::icon;
    case 5: return first == 't' ? Key::topic : first == 'e' ? Key::emoji : first == 'f' ? Key::files : Key::color;
    case 6: return first == 't' ? Key::target : Key::device;
    case 7: return Key::replyTo;
    case 8: return first == 'm' ? Key::mentions : Key::priority;
    case 10: return first == 't' ? Key::threadRoot : Key::senderName;
    case 11: return Key::historyMode;
    default: return std::nullopt;
  }
}

// A key added to the names must be given its place in keyShaped too, or it would never be read.
constexpr bool everyKeyHasItsShape() {
  for (std::size_t at = 0; at < kKeyNames.size(); ++at) {
    if (keyShaped(kKeyNames[at]) != static_cast<Key>(at)) return false;
  }
  return true;
}
static_assert(everyKeyHasItsShape(), "each key's name is the one its length and first letter pick");

// Every key of every payload is looked up here: its text is compared with one name only.
std::optional<Key> keyNamed(std::string_view name) {
  const std::optional<Key> key = keyShaped(name);
  if (key && nameOf(*key) == name) return key;
  return std::nullopt;
}

// Keys whose values are lists or records: kept as values and read by the record's own readers.
bool isNested(Key key) {
  return key == Key::files || key == Key::mentions || key == Key::gif || key == Key::ai || key == Key::icon;
}

// A payload read whole.
struct Filled {};

// The last value one text or flag key was given. The text points into the payload's own text, or
// into a copy the reader keeps (PayloadEvents::kept_): nothing is copied until the payload takes it.
struct Seen {
  enum class Form : std::uint8_t { absent, text, flag, other };
  Form form = Form::absent;
  bool flag = false;
  std::string_view text;
};

class PayloadEvents {
 public:
  using Json = strict::Json;

  bool null() {
    if (building()) return builder_->null();
    return put(Seen::Form::absent, Json(nullptr));
  }
  bool boolean(bool value) {
    if (building()) return builder_->boolean(value);
    if (const auto key = arrived()) {
      if (isNested(*key)) {
        nestedValue(*key) = value;
      } else {
        seen(*key) = Seen{Seen::Form::flag, value, {}};
      }
    }
    return true;
  }
  bool number_integer(Json::number_integer_t value) {
    if (building()) return builder_->number_integer(value);
    return put(Seen::Form::other, Json(value));
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    if (building()) return builder_->number_unsigned(value);
    return put(Seen::Form::other, Json(value));
  }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    if (building()) return builder_->number_float(value, text);
    return put(Seen::Form::other, Json(value));
  }
  bool string(Json::string_t& value) {
    if (building()) return builder_->string(value);
    // The parser reuses its buffer for the next string.
    return text(value, /*lasting=*/false);
  }
  // A string value outside lists and records nested in the payload; `lasting` when `value` points
  // into the payload's text, which outlives the reading.
  bool text(std::string_view value, bool lasting) {
    if (const auto key = arrived()) {
      if (isNested(*key)) {
        nestedValue(*key) = std::string(value);
      } else {
        Seen& slot = seen(*key);
        slot.form = Seen::Form::text;
        slot.text = lasting ? value : std::string_view(kept_.emplace_front(value));
      }
    }
    return true;
  }
  bool binary(Json::binary_t& value) {
    if (building()) return builder_->binary(value);
    return put(Seen::Form::other, Json::binary(value));
  }
  bool start_object(std::size_t elements) {
    if (!started_) {
      // The record itself; any other first value is not one.
      started_ = true;
      isRecord_ = true;
      return true;
    }
    return open([this, elements] { return builder_->start_object(elements); });
  }
  bool start_array(std::size_t elements) {
    if (!started_) {
      started_ = true;
      skipDepth_ = 1;
      return true;
    }
    return open([this, elements] { return builder_->start_array(elements); });
  }
  bool key(Json::string_t& name) {
    if (building()) return builder_->key(name);
    return keyOfRecord(name);
  }
  // A key outside lists and records nested in the payload.
  bool keyOfRecord(std::string_view name) {
    if (!skipping()) wanted_ = keyNamed(name);
    return true;
  }
  bool end_object() {
    return close([this] { return builder_->end_object(); });
  }
  bool end_array() {
    return close([this] { return builder_->end_array(); });
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  // The record read from the events of valid text into `p` (a fresh one), in the strict rule's
  // order: the payload is filled where it is kept instead of moved there. On a failure `p` is
  // partly filled and is not to be used.
  Decoded<Filled> fill(Payload& p) {
    // Holds only the nested keys' values (often none); the reader reports a text that was no
    // object as such.
    static const Json kNoneNested = Json::object();
    strict::ObjectReader in(!isRecord_ || !nested_.is_null() ? nested_ : kNoneNested, "payload");
    if (in.failed()) return in.finish(Filled{});
    // Most payloads have no list or record to read.
    const bool anyNested = !nested_.is_null();
    if (seen(Key::kind).form == Seen::Form::absent) in.fail(nameOf(Key::kind), "is missing");
    p.kind = MessageKind::fromText(textOf(in, Key::kind).value_or(std::string_view{}));
    readText(in, Key::text, p.text);
    readText(in, Key::name, p.name);
    readText(in, Key::topic, p.topic);
    readText(in, Key::historyMode, p.historyMode);
    readText(in, Key::target, p.target);
    readText(in, Key::emoji, p.emoji);
    p.on = flagOf(in, Key::on);
    if (anyNested) p.files = in.optObjectList<FileRef>(nameOf(Key::files), records::readFileRef);
    readText(in, Key::replyTo, p.replyTo);
    readText(in, Key::threadRoot, p.threadRoot);
    if (anyNested) p.mentions = in.optStringList(nameOf(Key::mentions));
    readText(in, Key::priority, p.priority);
    p.bot = flagOf(in, Key::bot);
    readText(in, Key::senderName, p.senderName);
    if (anyNested) {
      p.gif = in.optObject<GifRef>(nameOf(Key::gif), records::readGifRef);
      p.ai = in.optObject<AiUsage>(nameOf(Key::ai), records::readAiUsage);
      p.icon = in.optObject<RoomIcon>(nameOf(Key::icon), records::readRoomIcon);
    }
    readText(in, Key::color, p.color);
    readText(in, Key::device, p.device);
    return in.finish(Filled{});
  }

 private:
  // Builds a nested key's value as the whole document would have held it.
  using Builder = nlohmann::detail::json_sax_dom_parser<Json>;

  bool building() const { return builder_.has_value(); }
  bool skipping() const { return skipDepth_ > 0; }
  Seen& seen(Key key) { return seen_[static_cast<std::size_t>(key)]; }
  // The value kept for a nested key; a repeated key's last value replaces the earlier one.
  // (The first one turns the null into an object.)
  Json& nestedValue(Key key) { return nested_[std::string(nameOf(key))]; }

  // The payload's key whose value has just begun, if it is one the record reads.
  std::optional<Key> arrived() {
    if (skipping()) return std::nullopt;
    return std::exchange(wanted_, std::nullopt);
  }

  // A null or a number: a text or flag key takes its form, a nested key the value.
  bool put(Seen::Form form, Json value) {
    if (const auto key = arrived()) {
      if (isNested(*key)) {
        nestedValue(*key) = std::move(value);
      } else {
        seen(*key).form = form;
      }
    }
    return true;
  }

  // A list or record opening inside the payload: a nested key's value is built whole; any other
  // is passed over, and a text or flag key given one holds a value of the wrong type.
  template <class Start>
  bool open(Start start) {
    if (building()) {
      ++buildDepth_;
      return start();
    }
    const std::optional<Key> key = arrived();
    if (!key || !isNested(*key)) {
      if (key) seen(*key).form = Seen::Form::other;
      ++skipDepth_;
      return true;
    }
    Json& value = nestedValue(*key);
    value = Json();
    builder_.emplace(value, /*allow_exceptions=*/false);
    buildDepth_ = 1;
    return start();
  }

  template <class End>
  bool close(End end) {
    if (building()) {
      const bool more = end();
      if (--buildDepth_ == 0) builder_.reset();
      return more;
    }
    // A list or record passed over, or the record's own end.
    if (skipping()) --skipDepth_;
    return true;
  }

  // The key's text; none when the key is absent or (failing the record) not a string.
  std::optional<std::string_view> textOf(strict::ObjectReader& in, Key key) {
    const Seen& slot = seen(key);
    if (slot.form == Seen::Form::absent) return std::nullopt;
    if (slot.form != Seen::Form::text) {
      in.fail(nameOf(key), "is not a string");
      return std::nullopt;
    }
    return slot.text;
  }
  // The key's text straight into `into` (a field of a fresh payload), which an absent key leaves
  // empty.
  void readText(strict::ObjectReader& in, Key key, std::optional<std::string>& into) {
    if (const std::optional<std::string_view> text = textOf(in, key)) into.emplace(*text);
  }
  std::optional<bool> flagOf(strict::ObjectReader& in, Key key) {
    const Seen& slot = seen(key);
    if (slot.form == Seen::Form::absent) return std::nullopt;
    if (slot.form != Seen::Form::flag) {
      in.fail(nameOf(key), "is not a boolean");
      return std::nullopt;
    }
    return slot.flag;
  }

  bool started_ = false;
  bool isRecord_ = false;
  std::optional<Key> wanted_;
  std::array<Seen, kKeyNames.size()> seen_{};
  // Copies of the texts the parser's events gave, which Seen points into (a list: none moves).
  std::forward_list<std::string> kept_;
  Json nested_;
  std::optional<Builder> builder_;
  std::size_t buildDepth_ = 0;
  std::size_t skipDepth_ = 0;
};

// Reads the plain shape nearly every payload has (PlainJson.h) straight into `events`; false for
// any other text, with `events` spent.
bool readPlainRecord(std::string_view text, PayloadEvents& events) {
  plain::Scanner scan(text);
  events.start_object(static_cast<std::size_t>(-1));
  const bool read = scan.record([&events](std::string_view name, const plain::Value& value) {
    events.keyOfRecord(name);
    switch (value.kind) {
      case plain::Value::Kind::null: events.null(); break;
      case plain::Value::Kind::text: events.text(value.text, /*lasting=*/true); break;
      case plain::Value::Kind::flag: events.boolean(value.flag); break;
      case plain::Value::Kind::count: events.number_unsigned(value.count); break;
    }
  });
  events.end_object();
  return read && scan.finished();
}

// Reads the payload `text` into `p`, a fresh one.
Decoded<Filled> readPayload(std::string_view text, Payload& p) {
  if (PayloadEvents plain; readPlainRecord(text, plain)) return plain.fill(p);
  PayloadEvents events;
  if (!strict::parseEvents(text, events)) return std::unexpected(strict::notValidJson());
  return events.fill(p);
}

}  // namespace

Decoded<Payload> decodePayload(std::string_view text) {
  Payload p;
  if (Decoded<Filled> read = readPayload(text, p); !read) return std::unexpected(std::move(read.error()));
  return p;
}

PayloadBox decodePayloadBox(std::string_view text) {
  // Made by its own initializers (every field has one) without zeroing its thousand bytes first,
  // as make_unique's value-initialization would.
  auto p = std::make_unique_for_overwrite<Payload>();
  if (!readPayload(text, *p)) return std::nullopt;
  return PayloadBox(std::move(p));
}

}  // namespace corvane::app::model
