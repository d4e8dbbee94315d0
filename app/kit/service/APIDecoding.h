#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/http/Bytes.h"
#include "app/kit/http/JSONValue.h"

// Reading the service's answers: the API date rule and the two answer wrappers.
namespace corvane::app::kit {

// An answer that does not have the shape its reader expects. `what()` is the full description:
// the kind, the path of the value in the answer, and the detail.
class DecodingError : public std::runtime_error {
 public:
  enum class Kind { dataCorrupted, keyNotFound, typeMismatch };

  DecodingError(Kind kind, std::string codingPath, std::string detail);

  Kind kind() const noexcept { return kind_; }
  const std::string& codingPath() const noexcept { return codingPath_; }
  const std::string& detail() const noexcept { return detail_; }

 private:
  Kind kind_;
  std::string codingPath_;
  std::string detail_;
};

// An ISO 8601 internet date-time ("2024-05-01T12:30:45Z", an offset "+02:00" in place of "Z"),
// with fractional seconds or without; absent for any other text.
std::optional<Date> parseAPIDate(std::string_view text);

// The API date rule on one JSON value: a string read by parseAPIDate. Throws DecodingError
// (dataCorrupted, detail "Bad date " and the text as received) for a string of another form, and
// (typeMismatch) for a value that is no string.
Date readAPIDate(const JSONValue& value, const std::string& codingPath);

// The members of an object answer; throws DecodingError (typeMismatch) for another value.
const JSONValue::Object& answerObject(const JSONValue& value, const std::string& codingPath);
// A required member; throws DecodingError (keyNotFound).
const JSONValue& requiredMember(const JSONValue::Object& object, const std::string& key, const std::string& codingPath);

// {"data": T}.
template <class T>
struct Envelope {
  T data;

  // `readData(value, codingPath)` reads the "data" member, throwing DecodingError when it does not
  // fit.
  template <class Read>
  static Envelope read(const JSONValue& answer, Read readData) {
    const auto& object = answerObject(answer, "");
    return Envelope{readData(requiredMember(object, "data", ""), std::string("data"))};
  }
};

// One page of a list: {"data": [T], "nextCursor": text or null or absent}.
template <class T>
struct CursorPage {
  std::vector<T> data;
  std::optional<std::string> nextCursor;

  template <class Read>
  static CursorPage read(const JSONValue& answer, Read readItem) {
    const auto& object = answerObject(answer, "");
    const JSONValue& list = requiredMember(object, "data", "");
    const auto* items = list.arrayValue();
    if (!items) throw DecodingError(DecodingError::Kind::typeMismatch, "data", "expected an array");
    CursorPage page;
    for (std::size_t index = 0; index < items->size(); ++index) {
      page.data.push_back(readItem((*items)[index], "data." + std::to_string(index)));
    }
    if (const auto cursor = object.find("nextCursor"); cursor != object.end() && !cursor->second.isNull()) {
      page.nextCursor = cursor->second.stringValue();
      if (!page.nextCursor) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "nextCursor", "expected a string");
      }
    }
    return page;
  }
};

}  // namespace corvane::app::kit
