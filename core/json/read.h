#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "crypto/secret_bytes.h"
#include "json/events.h"
#include "json/read_error.h"
#include "json/record.h"
#include "json/scalar_readers.h"
#include "json/text_source.h"
#include "json/value.h"

// Reading a JSON text into a C++ value under the record rules:
// - the text holds exactly one JSON value, with only JSON whitespace around it;
// - a record is an object whose keys match exactly, in any order; unknown keys are skipped (their
//   values must still be well-formed JSON); a known key given twice is refused with
//   "duplicate field `{}`"; a missing required key with "missing field `{}`";
// - a record may also come as an array of its values in declared order; an array of another
//   length is refused with "invalid length {}, expected struct {Name} with {N} elements" ("1 element"
//   for a record of one field);
// - every refusal ends with " at line {} column {}", where reading stopped.
namespace corvane::json {

template <class T>
std::unique_ptr<Reader> reader_for(T& out);

// Parses `text` as one JSON value and feeds it to `root`. Gives the parser's refusal (syntax,
// trailing characters, depth) or the readers' refusal, with the place where reading stopped.
ReadResult<void> parse_text(std::string_view text, Reader& root);
// The same over a text that arrives in pieces: reading stops at the first refusal, and no piece
// after it is asked for.
ReadResult<void> parse_text(TextSource& source, Reader& root);

inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Reads `text` as one T: a record, a list, a map, a scalar form or a generic Value.
template <class T>
ReadResult<T> read(std::string_view text) {
  T out{};
  const std::unique_ptr<Reader> reader = reader_for(out);
  if (auto parsed = parse_text(text, *reader); !parsed) return std::unexpected(std::move(parsed.error()));
  return out;
}

template <class T>
ReadResult<T> read(TextSource& source) {
  T out{};
  const std::unique_ptr<Reader> reader = reader_for(out);
  if (auto parsed = parse_text(source, *reader); !parsed) return std::unexpected(std::move(parsed.error()));
  return out;
}

template <class T>
ReadResult<T> read(std::span<const std::uint8_t> bytes) {
  return read<T>(as_text(bytes));
}

// One generic JSON value under the whole-text rule.
ReadResult<Value> parse_json_value(std::string_view text);
ReadResult<Value> parse_json_value(std::span<const std::uint8_t> bytes);

// An optional field: null (or, in a record, a missing key) leaves it absent.
template <class T>
class OptionalReader final : public Reader {
 public:
  explicit OptionalReader(std::optional<T>& out) : out_(out) {}

  Step scalar(Scalar& value) override {
    if (std::holds_alternative<std::nullptr_t>(value)) {
      out_.reset();
      return Step::done();
    }
    return fill();
  }
  Step begin_object() override { return fill(); }
  Step begin_array() override { return fill(); }

 private:
  Step fill() {
    out_.emplace();
    inner_ = reader_for(*out_);
    return Step::hand_over(*inner_);
  }

  std::optional<T>& out_;
  std::unique_ptr<Reader> inner_;
};

// A JSON array whose every element reads as T; one refused element refuses the list.
template <class T>
class ListReader final : public Reader {
 public:
  explicit ListReader(std::vector<T>& out) : out_(out) {}

  Step scalar(Scalar& value) override { return open_ ? element() : invalid_type(describe(value), "a sequence"); }
  Step begin_object() override { return open_ ? element() : invalid_type("map", "a sequence"); }
  Step begin_array() override {
    if (open_) return element();
    open_ = true;
    return Step::more();
  }
  Step end_array() override { return Step::done(); }

 private:
  Step element() {
    out_.emplace_back();
    child_ = reader_for(out_.back());
    return Step::delegate(*child_);
  }

  std::vector<T>& out_;
  bool open_ = false;
  std::unique_ptr<Reader> child_;
};

// A JSON object read as a map from key to T. Like the generic value, a key given twice keeps its
// later value.
template <class Map>
class MapReader final : public Reader {
 public:
  explicit MapReader(Map& out) : out_(out) {}

  Step scalar(Scalar& value) override {
    return open_ ? Step::delegate(*child_) : invalid_type(describe(value), "a map");
  }
  Step begin_object() override {
    if (open_) return Step::delegate(*child_);
    open_ = true;
    return Step::more();
  }
  Step begin_array() override { return open_ ? Step::delegate(*child_) : invalid_type("sequence", "a map"); }
  Step key(std::string& key) override {
    auto& slot = out_.insert_or_assign(std::move(key), typename Map::mapped_type{}).first->second;
    child_ = reader_for(slot);
    return Step::more();
  }
  Step end_object() override { return Step::done(); }

 private:
  Map& out_;
  bool open_ = false;
  std::unique_ptr<Reader> child_;
};

// A record declared with json_record(), from its object form or its array form.
template <Record T>
class RecordReader final : public Reader {
  static constexpr auto kInfo = T::json_record();
  static constexpr std::size_t kSize = decltype(kInfo)::size;
  static constexpr auto kKeys = kInfo.keys();
  static constexpr auto kRequired = kInfo.required();

 public:
  explicit RecordReader(T& out) : out_(out) {}

  Step scalar(Scalar& value) override {
    return form_ == Form::None ? invalid_type(describe(value), expected()) : next_value();
  }
  Step begin_object() override { return open(Form::Object); }
  Step begin_array() override { return open(Form::Array); }

  Step key(std::string& key) override {
    const auto* found = std::find(kKeys.begin(), kKeys.end(), key);
    if (found == kKeys.end()) {
      next_ = &skip_;
      return Step::more();
    }
    const auto index = static_cast<std::size_t>(found - kKeys.begin());
    if (seen_[index]) return Step::refuse("duplicate field `" + key + "`");
    seen_[index] = true;
    prepare(index);
    return Step::more();
  }

  Step end_object() override {
    for (std::size_t i = 0; i < kSize; ++i) {
      if (kRequired[i] && !seen_[i]) return Step::refuse("missing field `" + std::string(kKeys[i]) + "`");
    }
    return Step::done();
  }

  Step end_array() override {
    if (count_ != kSize) {
      return Step::refuse("invalid length " + std::to_string(count_) + ", expected struct " + std::string(kInfo.name) +
                          " with " + std::to_string(kSize) + (kSize == 1 ? " element" : " elements"));
    }
    return Step::done();
  }

 private:
  enum class Form { None, Object, Array };

  [[nodiscard]] static std::string expected() { return "struct " + std::string(kInfo.name); }

  Step open(Form form) {
    if (form_ != Form::None) return next_value();
    form_ = form;
    return Step::more();
  }

  // The value of the key just read (object form) or of the next element (array form). Elements
  // past the last field are read (they must be well-formed) and counted for the refusal.
  Step next_value() {
    if (form_ == Form::Array) {
      if (count_ < kSize) {
        prepare(count_);
      } else {
        next_ = &skip_;
      }
      ++count_;
    }
    return Step::delegate(*next_);
  }

  void prepare(std::size_t index) {
    visit_field(kInfo, index, [this](const auto& field) { child_ = reader_for(out_.*field.member); });
    next_ = child_.get();
  }

  T& out_;
  Form form_ = Form::None;
  std::array<bool, kSize> seen_{};
  std::size_t count_ = 0;  // elements of the array form so far
  std::unique_ptr<Reader> child_;
  SkipReader skip_;  // back at depth 0 after each skipped value, so it can be reused
  Reader* next_ = nullptr;
};

template <class T>
inline constexpr bool kIsStringMap = false;
template <class T, class Compare, class Allocator>
inline constexpr bool kIsStringMap<std::map<std::string, T, Compare, Allocator>> = true;

template <class T>
concept IntegerForm = std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
    std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>;

// The reader for a C++ value, chosen by its type.
template <class T>
std::unique_ptr<Reader> reader_for(T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    return std::make_unique<TextReader>(out);
  } else if constexpr (std::is_same_v<T, crypto::SecretBytes>) {
    return std::make_unique<SecretTextReader>(out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return std::make_unique<BoolReader>(out);
  } else if constexpr (IntegerForm<T>) {
    return std::make_unique<IntegerReader<T>>(out);
  } else if constexpr (std::is_same_v<T, Value>) {
    return std::make_unique<ValueReader>(out);
  } else if constexpr (kIsOptional<T>) {
    return std::make_unique<OptionalReader<typename T::value_type>>(out);
  } else if constexpr (kIsVector<T>) {
    static_assert(!std::is_same_v<T, std::vector<bool>>, "std::vector<bool> has no element references");
    return std::make_unique<ListReader<typename T::value_type>>(out);
  } else if constexpr (kIsStringMap<T>) {
    return std::make_unique<MapReader<T>>(out);
  } else if constexpr (CustomRead<T>) {
    return T::json_reader(out);
  } else {
    static_assert(Record<T>, "this type has no JSON form: declare json_record() for it");
    return std::make_unique<RecordReader<T>>(out);
  }
}

}  // namespace corvane::json
