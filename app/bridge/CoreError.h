#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <utility>

// The declared error of the core's room and key-package objects and of its stateless functions.
namespace corvane::app::bridge {

// One case, failed, with the reason of the failure underneath; what() is the reason alone.
class CoreError final : public std::exception {
 public:
  enum class Kind : std::int32_t { failed = 1 };

  [[nodiscard]] static CoreError failed(std::string reason) { return CoreError(std::move(reason)); }

  [[nodiscard]] Kind kind() const noexcept { return Kind::failed; }
  [[nodiscard]] const std::string& reason() const noexcept { return reason_; }
  [[nodiscard]] const char* what() const noexcept override { return reason_.c_str(); }

  friend bool operator==(const CoreError& a, const CoreError& b) noexcept { return a.reason_ == b.reason_; }

 private:
  explicit CoreError(std::string reason) : reason_(std::move(reason)) {}

  std::string reason_;
};

// The ErrorLifter of CoreError (see callCore): its case index and reason, nothing left over.
[[nodiscard]] std::exception_ptr liftCoreError(std::span<const std::uint8_t> encoded);

}  // namespace corvane::app::bridge
