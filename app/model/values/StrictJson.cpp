/*
 * Reads JSON objects field by field and reports failures as text instead of exceptions. An
 * ObjectReader points into the parsed value, which must outlive it, and keeps the first error
 * only. The typed accessors go through find, which treats null like a missing key: the opt
 * variants then return nullopt, while the required ones record a failure and return a placeholder.
 * A placeholder means nothing until the reader is known not to have failed. The two dump functions
 * write values and differ in how they take invalid UTF-8.
 */
#include "app/model/values/StrictJson.h"

#include <cmath>
#include <limits>

namespace corvane::app::model::strict {

Decoded<Json> parse(std::string_view text) {
  // With exceptions off, a syntax error yields a discarded value, which has to be tested for
  // before the value is used.
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(notValidJson());
  return value;
}

DecodeError notValidJson() { return DecodeError{"not valid JSON"}; }

// For a value that is no object the error is set at once, so the "is missing" failures of later
// reads cannot replace it.
ObjectReader::ObjectReader(const Json& value, std::string_view record) : record_(record) {
  if (value.is_object()) {
    object_ = &value;
  } else {
    error_ = DecodeError{record_ + " is not a JSON object"};
  }
}

// The first failure wins, so the message names the earliest problem in reading order, such as:
// room: "epoch" is missing.
void ObjectReader::fail(std::string_view key, std::string_view reason) {
  if (error_) return;
  std::string message = record_;
  message.append(": \"").append(key).append("\" ").append(reason);
  error_ = DecodeError{std::move(message)};
}

// Puts the place in the outer record before the inner message. Record "people", key "people" and
// index 2 can give: people: "people"[2]: person: "userId" is missing.
void ObjectReader::failNested(std::string_view key, std::optional<std::size_t> index, const DecodeError& inner) {
  if (error_) return;
  std::string message = record_;
  message.append(": \"").append(key).append("\"");
  if (index) message.append("[").append(std::to_string(*index)).append("]");
  message.append(": ").append(inner.message);
  error_ = DecodeError{std::move(message)};
}

const Json* ObjectReader::find(std::string_view key) const {
  if (object_ == nullptr) return nullptr;
  const Json::object_t& members = object_->get_ref<const Json::object_t&>();
  const Json* found = nullptr;
  if (members.size() <= kScannedMembers) {
    // A record asks for a score of keys, most of them absent (every line of a start's thousand
    // rooms' pages does): a few members are scanned, and their lengths and first letters tell most
    // keys apart without comparing the texts.
    for (const auto& [name, value] : members) {
      // front() must not be called on an empty text. The lengths are compared first, so once key
      // is known not to be empty, name is not empty either.
      if (name.size() == key.size() && (key.empty() || name.front() == key.front()) && name == key) {
        found = &value;
        break;
      }
    }
  } else if (const auto it = members.find(key); it != members.end()) {
    found = &it->second;
  }
  // The pointer leads into the parsed value and is not a copy. A null member comes back as
  // nullptr, so a required field set to null is reported as missing.
  return found == nullptr || found->is_null() ? nullptr : found;
}

std::optional<std::string> ObjectReader::optString(std::string_view key) {
  const Json* value = find(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) {
    fail(key, "is not a string");
    return std::nullopt;
  }
  return value->get_ref<const std::string&>();
}

std::string ObjectReader::string(std::string_view key) {
  if (find(key) == nullptr) {
    fail(key, "is missing");
    return {};
  }
  // The key is present here, so the empty text stands in only for a value of the wrong type, whose
  // failure optString has recorded.
  return optString(key).value_or(std::string{});
}

std::optional<bool> ObjectReader::optBool(std::string_view key) {
  const Json* value = find(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) {
    fail(key, "is not a boolean");
    return std::nullopt;
  }
  return value->get<bool>();
}

bool ObjectReader::boolean(std::string_view key) {
  if (find(key) == nullptr) {
    fail(key, "is missing");
    return false;
  }
  return optBool(key).value_or(false);
}

std::optional<std::int64_t> ObjectReader::optInt64(std::string_view key) {
  const Json* value = find(key);
  if (value == nullptr) return std::nullopt;
  // The parser stores integers without a minus sign as unsigned, so ordinary positive values come
  // through here. 9223372036854775807 is the largest accepted; one more is out of range.
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(n);
    fail(key, "is out of range");
    return std::nullopt;
  }
  // is_number_integer also holds for unsigned values, so it has to come after the branch above;
  // only signed ones are left here. A number written as 1.0 is a float and fails as not an
  // integer.
  if (value->is_number_integer()) return value->get<std::int64_t>();
  fail(key, "is not an integer");
  return std::nullopt;
}

std::int64_t ObjectReader::int64(std::string_view key) {
  if (find(key) == nullptr) {
    fail(key, "is missing");
    return 0;
  }
  return optInt64(key).value_or(0);
}

std::optional<std::uint64_t> ObjectReader::optUInt64(std::string_view key) {
  const Json* value = find(key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // Reached by signed integers only: -1 is out of range, while a non-negative value stored as
  // signed is accepted.
  if (value->is_number_integer()) {
    const auto n = value->get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
    fail(key, "is out of range");
    return std::nullopt;
  }
  fail(key, "is not an integer");
  return std::nullopt;
}

std::uint64_t ObjectReader::uint64(std::string_view key) {
  if (find(key) == nullptr) {
    fail(key, "is missing");
    return 0;
  }
  return optUInt64(key).value_or(0);
}

std::optional<double> ObjectReader::optNumber(std::string_view key) {
  const Json* value = find(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_number()) {
    fail(key, "is not a number");
    return std::nullopt;
  }
  // Integers are accepted too, but beyond 2^53 the conversion to double may round them.
  const double n = value->get<double>();
  if (!std::isfinite(n)) {
    fail(key, "is not a finite number");
    return std::nullopt;
  }
  return n;
}

std::optional<std::vector<std::string>> ObjectReader::optStringList(std::string_view key) {
  const Json* value = find(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_array()) {
    fail(key, "is not an array");
    return std::nullopt;
  }
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const Json& element : *value) {
    // One element of another type, null included, drops the whole list; no partial list is
    // returned.
    if (!element.is_string()) {
      fail(key, "holds an element that is not a string");
      return std::nullopt;
    }
    out.push_back(element.get<std::string>());
  }
  return out;
}

// The indent of -1 puts everything on one line, and non-ASCII characters are written as they are.
// Invalid UTF-8 becomes the replacement character, where the strict handler would throw.
std::string dump(const OrderedJson& value) { return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace); }

}  // namespace corvane::app::model::strict

namespace corvane::app::model::strict {

// For callers that must not have their text altered: invalid UTF-8 makes the library throw, which
// becomes nullopt here, whereas dump would write a changed text.
std::optional<std::string> tryDump(const OrderedJson& value) {
  try {
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace corvane::app::model::strict
