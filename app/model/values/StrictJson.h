#pragma once
// The one decoding rule shared by every record of this module (internal to its sources):
// - a missing key and a null value are the same: an absent optional, or a failure when required;
// - a present value of another JSON type fails the record; nothing is converted;
// - integers are only the parser's integer kinds, range-checked; 1.0, 1e3 and "12" are not integers;
// - one bad element fails its list and every record holding it; unknown keys are ignored.
// A reader records the first failure and hands out defaults after it, so decoders read straight
// through and `finish` says whether the record holds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/model/values/DecodeError.h"

namespace corvane::app::model::strict {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Parses JSON text; a syntax error (or invalid UTF-8) is a DecodeError, never an exception.
Decoded<Json> parse(std::string_view text);

// The failure of text that is not JSON, whichever way it was read.
DecodeError notValidJson();

// Feeds JSON text to `events` (nlohmann's SAX interface) under the same syntax rules as `parse`,
// so that a reader can take what it needs without building the whole value; false when the text
// is not JSON. `events` sees every value of valid text, and its parse_error ends the reading.
template <class Events>
bool parseEvents(std::string_view text, Events& events) {
  return Json::sax_parse(text.begin(), text.end(), &events, Json::input_format_t::json, /*strict=*/true,
                         /*ignore_comments=*/false);
}

class ObjectReader {
 public:
  // `record` names the record in failure messages.
  ObjectReader(const Json& value, std::string_view record);

  bool failed() const { return error_.has_value(); }
  void fail(std::string_view key, std::string_view reason);

  // The present, non-null value of a key; nullptr when missing or null.
  const Json* find(std::string_view key) const;

  std::string string(std::string_view key);
  std::optional<std::string> optString(std::string_view key);
  std::optional<bool> optBool(std::string_view key);
  bool boolean(std::string_view key);
  std::int64_t int64(std::string_view key);
  std::optional<std::int64_t> optInt64(std::string_view key);
  std::uint64_t uint64(std::string_view key);
  std::optional<std::uint64_t> optUInt64(std::string_view key);
  // Any JSON number, integer or not; a non-finite one fails.
  std::optional<double> optNumber(std::string_view key);
  std::optional<std::vector<std::string>> optStringList(std::string_view key);

  // A nested record through its own decoder; its failure fails this record.
  template <class T, class Decode>
  std::optional<T> optObject(std::string_view key, Decode decode) {
    const Json* value = find(key);
    if (value == nullptr) return std::nullopt;
    return nested<T>(key, *value, decode);
  }
  template <class T, class Decode>
  T object(std::string_view key, Decode decode) {
    const Json* value = find(key);
    if (value == nullptr) {
      fail(key, "is missing");
      return T{};
    }
    return nested<T>(key, *value, decode).value_or(T{});
  }
  template <class T, class Decode>
  std::optional<std::vector<T>> optObjectList(std::string_view key, Decode decode) {
    const Json* value = find(key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_array()) {
      fail(key, "is not an array");
      return std::nullopt;
    }
    std::vector<T> out;
    out.reserve(value->size());
    for (std::size_t i = 0; i < value->size(); ++i) {
      auto element = nested<T>(key, (*value)[i], decode, i);
      if (!element) return std::nullopt;
      out.push_back(std::move(*element));
    }
    return out;
  }
  template <class T, class Decode>
  std::vector<T> objectList(std::string_view key, Decode decode) {
    if (find(key) == nullptr) {
      fail(key, "is missing");
      return {};
    }
    return optObjectList<T>(key, decode).value_or(std::vector<T>{});
  }

  template <class T>
  Decoded<T> finish(T value) {
    if (error_) return std::unexpected(std::move(*error_));
    return value;
  }

 private:
  template <class T, class Decode>
  std::optional<T> nested(std::string_view key, const Json& value, Decode decode,
                          std::optional<std::size_t> index = std::nullopt) {
    if (failed()) return std::nullopt;
    Decoded<T> decoded = decode(value);
    if (!decoded) {
      failNested(key, index, decoded.error());
      return std::nullopt;
    }
    return std::move(*decoded);
  }
  void failNested(std::string_view key, std::optional<std::size_t> index, const DecodeError& inner);

  // Objects of up to this many members are scanned for a key rather than searched.
  static constexpr std::size_t kScannedMembers = 8;

  const Json* object_ = nullptr;
  std::string record_;
  std::optional<DecodeError> error_;
};

// Decodes a top-level array whose every element is a record; one bad element fails the list.
template <class T, class Decode>
Decoded<std::vector<T>> list(const Json& value, std::string_view record, Decode decode) {
  if (!value.is_array()) return std::unexpected(DecodeError{std::string(record) + " list is not an array"});
  std::vector<T> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    Decoded<T> element = decode(value[i]);
    if (!element) {
      return std::unexpected(
          DecodeError{std::string(record) + "[" + std::to_string(i) + "]: " + element.error().message});
    }
    out.push_back(std::move(*element));
  }
  return out;
}

// Parses text and decodes it with a record decoder over the parsed value.
template <class T, class Decode>
Decoded<T> decodeText(std::string_view text, Decode decode) {
  Decoded<Json> value = parse(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return decode(*value);
}

// Compact text of an ordered value; invalid UTF-8 in a string is replaced rather than thrown.
std::string dump(const OrderedJson& value);
// Compact text, or nothing when a string is not valid UTF-8.
std::optional<std::string> tryDump(const OrderedJson& value);

}  // namespace corvane::app::model::strict
