#pragma once
// An optional payload held on the heap: a line stays small (a pointer instead of a thousand bytes
// of payload fields), so merging a page into a long log moves little memory. Copies are deep, so it
// behaves as a plain optional value.
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "app/model/values/Payload.h"

namespace corvane::app::model {

class PayloadBox {
 public:
  PayloadBox() = default;
  PayloadBox(std::nullopt_t) {}  // NOLINT(google-explicit-constructor): reads as an optional
  PayloadBox(Payload payload) : value_(std::make_unique<Payload>(std::move(payload))) {}  // NOLINT
  PayloadBox(std::optional<Payload> payload) {                                            // NOLINT
    if (payload) value_ = std::make_unique<Payload>(std::move(*payload));
  }
  // Takes a payload already on the heap (none when null).
  explicit PayloadBox(std::unique_ptr<Payload> payload) : value_(std::move(payload)) {}
  PayloadBox(const PayloadBox& other) : value_(other.value_ ? std::make_unique<Payload>(*other.value_) : nullptr) {}
  PayloadBox(PayloadBox&&) noexcept = default;
  PayloadBox& operator=(const PayloadBox& other) {
    if (this != &other) value_ = other.value_ ? std::make_unique<Payload>(*other.value_) : nullptr;
    return *this;
  }
  PayloadBox& operator=(PayloadBox&&) noexcept = default;
  ~PayloadBox() = default;

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  // Like std::optional, these require a value.
  Payload& operator*() { return *value_; }
  const Payload& operator*() const { return *value_; }
  Payload* operator->() { return value_.get(); }
  const Payload* operator->() const { return value_.get(); }
  void reset() { value_.reset(); }

  friend bool operator==(const PayloadBox& a, const PayloadBox& b) {
    if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
    return *a.value_ == *b.value_;
  }
  friend bool operator==(const PayloadBox& a, std::nullopt_t) { return !a.value_; }

 private:
  std::unique_ptr<Payload> value_;
};

// decodePayload's payload read straight onto the heap, for a line that keeps it; none when the
// text does not decode.
PayloadBox decodePayloadBox(std::string_view text);

}  // namespace corvane::app::model
