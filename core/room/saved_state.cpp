#include "room/saved_state.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <tuple>

#include "groupbase/storage_reader.h"
#include "json/read.h"
#include "json/record.h"
#include "json/write.h"
#include "keys/base64.h"

namespace corvane::room {
namespace {

using crypto::ByteView;
using crypto::SecretBytes;

// A key as the JSON array of its byte values, read straight into secret bytes.
struct ByteArray {
  SecretBytes bytes;

  class Reader final : public json::Reader {
   public:
    explicit Reader(SecretBytes& out) : out_(out) {}
    json::Step scalar(json::Scalar& value) override {
      if (!open_) return json::invalid_type(json::describe(value), "a sequence");
      const auto* number = std::get_if<std::uint64_t>(&value);
      if (number == nullptr || *number > 255) return json::invalid_value(json::describe(value), "u8");
      const auto byte = static_cast<uint8_t>(*number);
      out_.append(ByteView(&byte, 1));
      return json::Step::more();
    }
    json::Step begin_object() override { return json::invalid_type("map", open_ ? "u8" : "a sequence"); }
    json::Step begin_array() override {
      if (open_) return json::invalid_type("sequence", "u8");
      open_ = true;
      return json::Step::more();
    }
    json::Step end_array() override { return json::Step::done(); }

   private:
    SecretBytes& out_;
    bool open_ = false;
  };
  static std::unique_ptr<json::Reader> json_reader(ByteArray& out) { return std::make_unique<Reader>(out.bytes); }
};

struct KeysJson {
  std::map<std::string, ByteArray> epochs;
  std::map<std::string, std::vector<ByteArray>> archives;
  int64_t generation = -1;
  int64_t seen_generation = -1;
  std::optional<std::string> history_mode;
  std::optional<bool> history_authenticated;
  std::optional<int64_t> epoch_at;
  std::optional<std::string> suite;
  std::optional<uint64_t> epoch_base;
  // Only the object form names them, and only when a generation is confirmed: a room that
  // confirmed none saves as an earlier build saved it, and the array form keeps its nine members.
  std::optional<std::vector<uint64_t>> confirmed_generations;

  // The array form, and the members an earlier build wrote.
  static constexpr auto json_record() {
    return json::record("Keys", json::field("epochs", &KeysJson::epochs), json::field("archives", &KeysJson::archives),
                        json::field("generation", &KeysJson::generation),
                        json::field("seen_generation", &KeysJson::seen_generation),
                        json::field("history_mode", &KeysJson::history_mode),
                        json::field("history_authenticated", &KeysJson::history_authenticated),
                        json::field("epoch_at", &KeysJson::epoch_at), json::field("suite", &KeysJson::suite),
                        json::field("epoch_base", &KeysJson::epoch_base));
  }
};

// The object form of "keys": the same members and the confirmed generations.
struct KeysObjectJson : KeysJson {
  static constexpr auto json_record() {
    return std::apply(
        [](auto... fields) {
          return json::record("Keys", fields..., json::field("confirmed_generations", &KeysJson::confirmed_generations));
        },
        KeysJson::json_record().fields);
  }
};

// "keys" in either form.
struct SavedKeys {
  KeysObjectJson keys;

  class Reader final : public json::Reader {
   public:
    explicit Reader(KeysObjectJson& out) : out_(out) {}
    json::Step scalar(json::Scalar& value) override { return json::invalid_type(json::describe(value), "struct Keys"); }
    json::Step begin_object() override {
      inner_ = json::reader_for(out_);
      return json::Step::hand_over(*inner_);
    }
    json::Step begin_array() override {
      inner_ = json::reader_for(static_cast<KeysJson&>(out_));
      return json::Step::hand_over(*inner_);
    }

   private:
    KeysObjectJson& out_;
    std::unique_ptr<json::Reader> inner_;
  };
  static std::unique_ptr<json::Reader> json_reader(SavedKeys& out) { return std::make_unique<Reader>(out.keys); }
};

struct SavedJson {
  std::string room;
  std::optional<std::string> group_id;
  groupbase::BoundedStorage storage;
  SavedKeys keys;

  static constexpr auto json_record() {
    return json::record("Saved", json::field("room", &SavedJson::room), json::field("group_id", &SavedJson::group_id),
                        json::field("storage", &SavedJson::storage), json::field("keys", &SavedJson::keys));
  }
};

constexpr std::string_view kSpareEpochPrefix = "spare-";

// An epoch number or generation as a member name: plain decimal without a sign or leading zeros.
std::optional<uint64_t> number_name(std::string_view name) {
  if (name.empty() || (name.size() > 1 && name[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return value;
}

// A generation as saved: -1 for none. Below -1 is no number a room writes: refused.
std::optional<std::optional<Generation>> saved_generation(int64_t number) {
  if (number < -1) return std::nullopt;
  if (number == -1) return std::optional<Generation>();
  return std::optional<Generation>(Generation{static_cast<uint64_t>(number)});
}

// The saved form of a generation: -1 for none. Every generation a room holds fits a signed
// 64-bit number (see kMaxGeneration); a larger one would be saved as the largest.
int64_t saved_number(const std::optional<Generation>& generation) {
  if (!generation) return -1;
  return generation->value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(generation->value);
}

// The most epoch keys (spares included) a saved room may hold, as for room keys (kMaxSavedRoomKeys):
// a busy room that commits every hour for ten years reaches 87,600 epochs; the bound stands three
// times above that, and refuses what a saved state could otherwise make a device hold.
constexpr size_t kMaxSavedEpochKeys = 262'144;

std::optional<Keys> keys_from(KeysJson& json) {
  if (json.epochs.size() > kMaxSavedEpochKeys) return std::nullopt;
  // Each confirmed generation names a held key: no room writes more of them than room keys.
  if (json.confirmed_generations && json.confirmed_generations->size() > kMaxSavedRoomKeys) return std::nullopt;
  size_t room_keys = 0;
  for (const auto& [name, list] : json.archives) {
    room_keys += list.size();
    if (room_keys > kMaxSavedRoomKeys) return std::nullopt;
  }
  Keys keys;
  for (auto& [name, key] : json.epochs) {
    // A second key of an epoch whose suite is not known yet sits beside the first under
    // "spare-{epoch}": the record forms stay as they were, and a state without spares reads as ever.
    const bool spare = name.starts_with(kSpareEpochPrefix);
    const auto epoch = number_name(spare ? std::string_view(name).substr(kSpareEpochPrefix.size()) : name);
    if (!epoch) return std::nullopt;
    (spare ? keys.spare_epochs : keys.epochs).emplace(RoomEpoch{*epoch}, std::move(key.bytes));
  }
  for (auto& [name, list] : json.archives) {
    const auto generation = number_name(name);
    if (!generation) return std::nullopt;
    auto& held = keys.archives[Generation{*generation}];
    for (auto& key : list) held.push_back(std::move(key.bytes));
  }
  const auto generation = saved_generation(json.generation);
  const auto seen_generation = saved_generation(json.seen_generation);
  if (!generation || !seen_generation) return std::nullopt;
  keys.generation = *generation;
  keys.seen_generation = *seen_generation;
  keys.history_mode = std::move(json.history_mode);
  keys.history_authenticated = json.history_authenticated.value_or(false);
  keys.epoch_at = json.epoch_at;
  if (json.suite) {
    const auto suite = groupbase::Suite::from_name(*json.suite);
    if (!suite) return std::nullopt;
    keys.suite = *suite;
  }
  keys.epoch_base = RoomEpoch{json.epoch_base.value_or(0)};
  // A generation that holds no key confirms nothing; RoomKeys::from_saved lets it go.
  if (json.confirmed_generations) {
    for (const uint64_t confirmed : *json.confirmed_generations) keys.confirmed.insert(Generation{confirmed});
  }
  return keys;
}

void write_byte_array(json::Writer& writer, ByteView bytes) {
  writer.raw('[');
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) writer.raw(',');
    writer.number(std::uint64_t{bytes[i]});
  }
  writer.raw(']');
}

void write_keys(json::Writer& writer, const Keys& keys) {
  writer.raw('{');
  writer.text("epochs");
  writer.raw(':');
  writer.raw('{');
  bool first = true;
  for (const auto& [epoch, key] : keys.epochs) {
    if (!first) writer.raw(',');
    first = false;
    writer.text(std::to_string(epoch.value));
    writer.raw(':');
    write_byte_array(writer, key.view());
  }
  for (const auto& [epoch, key] : keys.spare_epochs) {
    if (!first) writer.raw(',');
    first = false;
    writer.text(std::string(kSpareEpochPrefix) + std::to_string(epoch.value));
    writer.raw(':');
    write_byte_array(writer, key.view());
  }
  writer.raw('}');
  writer.raw(',');
  writer.text("archives");
  writer.raw(':');
  writer.raw('{');
  first = true;
  for (const auto& [generation, list] : keys.archives) {
    if (!first) writer.raw(',');
    first = false;
    writer.text(std::to_string(generation.value));
    writer.raw(':');
    writer.raw('[');
    for (size_t i = 0; i < list.size(); ++i) {
      if (i != 0) writer.raw(',');
      write_byte_array(writer, list[i].view());
    }
    writer.raw(']');
  }
  writer.raw('}');
  const auto member = [&writer](std::string_view name) {
    writer.raw(',');
    writer.text(name);
    writer.raw(':');
  };
  member("generation");
  writer.number(saved_number(keys.generation));
  member("seen_generation");
  writer.number(saved_number(keys.seen_generation));
  member("history_mode");
  json::write(writer, keys.history_mode);
  member("history_authenticated");
  writer.boolean(keys.history_authenticated);
  member("epoch_at");
  json::write(writer, keys.epoch_at);
  member("suite");
  writer.text(keys.suite.name());
  member("epoch_base");
  writer.number(std::uint64_t{keys.epoch_base.value});
  if (!keys.confirmed.empty()) {
    member("confirmed_generations");
    writer.raw('[');
    bool first_generation = true;
    for (const Generation generation : keys.confirmed) {
      if (!first_generation) writer.raw(',');
      first_generation = false;
      writer.number(std::uint64_t{generation.value});
    }
    writer.raw(']');
  }
  writer.raw('}');
}

}  // namespace

SecretBytes saved_room_json(std::string_view room, const std::optional<crypto::Bytes>& group_id,
                            const groupbase::StorageDump& storage, const Keys& keys) {
  json::Writer writer;
  writer.raw('{');
  writer.text("room");
  writer.raw(':');
  writer.text(room);
  writer.raw(',');
  writer.text("group_id");
  writer.raw(':');
  if (group_id) {
    writer.text(keys::to_base64(*group_id, keys::kBase64Standard));
  } else {
    writer.null();
  }
  writer.raw(',');
  writer.text("storage");
  writer.raw(':');
  groupbase::write_storage_dump(writer, storage);
  writer.raw(',');
  writer.text("keys");
  writer.raw(':');
  write_keys(writer, keys);
  writer.raw('}');
  return std::move(writer).take_secret();
}

Result<Saved> read_saved_room(ByteView json) {
  json::WholeText text(json::as_text(json));
  return read_saved_room(text);
}

Result<Saved> read_saved_room(json::TextSource& json) {
  const auto refused = std::unexpected(Error::text(kRoomStateText));
  auto read = json::read<SavedJson>(json);
  if (!read) return refused;
  auto keys = keys_from(read->keys.keys);
  if (!keys) return refused;
  return Saved{std::move(read->room), std::move(read->group_id), std::move(read->storage.dump), std::move(*keys)};
}

}  // namespace corvane::room
