#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Reading JSON as a stream of events. The parser (or a kept value, see value_events.h) produces
// events; a stack of readers consumes them, each reader filling one C++ value. Records are read in
// one pass this way, without first building a generic value.
namespace corvane::json {

// Deeper nesting is refused: a hostile answer must not make any reader, writer or destructor
// that walks the value recursively run out of stack.
inline constexpr std::size_t kMaxDepth = 128;

// A number with a fraction or an exponent, or an integer beyond the 64-bit ranges. `text` is its
// spelling in the input when there is one (empty for a value fed from memory); it is only shown
// in refusals.
struct Float {
  double value = 0;
  std::string_view text;
};

// One JSON scalar. Negative integers are signed, all others unsigned.
using Scalar = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, Float, std::string>;

class Reader;

// What a reader does with an event.
class Step {
 public:
  enum class Kind { More, Done, Delegate, HandOver, Refuse };

  // The event is taken and this reader's value goes on.
  static Step more() { return Step(Kind::More, nullptr, {}); }
  // The event is taken and completes this reader's value.
  static Step done() { return Step(Kind::Done, nullptr, {}); }
  // The event starts a value that `child` reads (a member or an element); it gets this event too.
  static Step delegate(Reader& child) { return Step(Kind::Delegate, &child, {}); }
  // The event starts this reader's value, but `child` reads all of it: this reader is finished.
  // (A wrapper such as an optional field, once it knows the value is not null.)
  static Step hand_over(Reader& child) { return Step(Kind::HandOver, &child, {}); }
  // The text is refused; `description` says why (without the position).
  static Step refuse(std::string description) { return Step(Kind::Refuse, nullptr, std::move(description)); }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] Reader* child() const noexcept { return child_; }
  [[nodiscard]] std::string& description() noexcept { return description_; }

 private:
  Step(Kind kind, Reader* child, std::string description)
      : kind_(kind), child_(child), description_(std::move(description)) {}

  Kind kind_;
  Reader* child_;
  std::string description_;
};

// Reads one JSON value from events. A reader first receives the event that starts its value
// (scalar, begin_object or begin_array). A reader that opened a container then receives the
// events inside it until its own end event, except for the values it delegates to children.
class Reader {
 public:
  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  virtual ~Reader() = default;

  virtual Step scalar(Scalar& value) = 0;
  virtual Step begin_object() = 0;
  virtual Step begin_array() = 0;
  // Only a reader inside its own object or array receives these.
  virtual Step key(std::string& key);
  virtual Step end_object();
  virtual Step end_array();
};

// Dispatches events to the reader whose value they belong to, and enforces the depth limit.
// Each call gives false once the text is refused; refusal() then says why.
class ReadStack {
 public:
  explicit ReadStack(Reader& root) { open_.push_back(&root); }

  bool scalar(Scalar& value);
  bool begin_object();
  bool key(std::string& key);
  bool end_object();
  bool begin_array();
  bool end_array();

  // True once the root reader has its whole value.
  [[nodiscard]] bool finished() const noexcept { return open_.empty(); }
  [[nodiscard]] const std::string& refusal() const noexcept { return refusal_; }

 private:
  template <class Deliver>
  bool start_value(Deliver deliver);
  bool apply(Step step);
  bool refuse(std::string description);

  std::vector<Reader*> open_;
  std::size_t depth_ = 0;
  std::string refusal_;
};

}  // namespace corvane::json
