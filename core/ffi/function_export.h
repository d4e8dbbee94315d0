#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "crypto/secret_bytes.h"
#include "ffi/function_lowering.h"
#include "ffi_types/core_records.h"

// One wrapper for every stateless function export: it takes the export's arguments as descriptors
// that adopt their buffers when they are made (so that every buffer is released whatever fails),
// lifts them in order by name, calls the function and lowers its result: a bool as 0 or 1, a text
// as bare UTF-8, anything else encoded (a CoreError as the declared error). An export reads
//   return function_export(status, session::aead_open, Bytes{"key", key}, Bytes{"aad", aad}, ...);
// Plain numbers pass through as they came.
namespace corvane::ffi::functions {

// A byte string, lifted into wiping memory whatever it holds and passed as a view.
struct Bytes {
  Bytes(const char* arg_name, CoreBuffer handed) noexcept : name(arg_name), buffer(OwnedBuffer::adopt(handed)) {}
  [[nodiscard]] crypto::SecretBytes lift() const { return lift_bytes(name, buffer); }
  static crypto::ByteView pass(const crypto::SecretBytes& value) noexcept { return value.view(); }

  const char* name;
  OwnedBuffer buffer;
};

// A UTF-8 text.
struct Text {
  Text(const char* arg_name, CoreBuffer handed) noexcept : name(arg_name), buffer(OwnedBuffer::adopt(handed)) {}
  [[nodiscard]] std::string lift() const { return lift_text(name, buffer); }

  const char* name;
  OwnedBuffer buffer;
};

// A text that holds a secret (a recovery key written out), kept in wiping memory.
struct SecretText {
  SecretText(const char* arg_name, CoreBuffer handed) noexcept : name(arg_name), buffer(OwnedBuffer::adopt(handed)) {}
  [[nodiscard]] ffi_types::SecretText lift() const {
    return lift_arg(name, [this] {
      const crypto::ByteView bytes = buffer.bytes();
      ffi_types::SecretText text;
      text.reserve(std::max<std::size_t>(bytes.size(), 32));  // past the inline buffer, into wiping memory
      text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return text;
    });
  }
  static std::string_view pass(const ffi_types::SecretText& value) noexcept {
    return std::string_view(value.data(), value.size());
  }

  const char* name;
  OwnedBuffer buffer;
};

// A buffer holding exactly one record, read by its field list.
template <class Record>
struct RecordOf {
  RecordOf(const char* arg_name, CoreBuffer handed) noexcept : name(arg_name), buffer(OwnedBuffer::adopt(handed)) {}
  [[nodiscard]] Record lift() const { return lift_value(name, buffer, read_named<Record>); }

  const char* name;
  OwnedBuffer buffer;
};

// A boolean as the host passes it (0 or 1).
struct Flag {
  [[nodiscard]] bool lift() const { return lift_bool(name, value); }

  const char* name;
  std::int8_t value;
};

template <class Arg>
concept LiftedArgument = requires(const Arg& arg) {
  arg.lift();
};

// The value an argument lifts to; a plain number is its own value.
template <class Arg>
auto lifted_argument(const Arg& arg) {
  if constexpr (LiftedArgument<Arg>) {
    return arg.lift();
  } else {
    return arg;
  }
}

// The form the function takes a lifted value in.
template <class Arg, class Value>
decltype(auto) passed_argument(const Value& value) {
  if constexpr (requires { Arg::pass(value); }) {
    return Arg::pass(value);
  } else {
    return (value);
  }
}

// Calls `function` with the lifted values, each in the form its argument passes.
template <class... Args, class Function, class Lifted, std::size_t... Index>
decltype(auto) call_lifted(Function& function, const Lifted& lifted, std::index_sequence<Index...>) {
  return function(passed_argument<Args>(std::get<Index>(lifted))...);
}

template <class Function, class... Args>
auto function_export(CallStatus* status, Function function, const Args&... args) noexcept {
  const auto call = [&] {
    // A braced list lifts left to right: a failure names the first argument that does not lift.
    const auto lifted = std::tuple{lifted_argument(args)...};
    return call_lifted<Args...>(function, lifted, std::index_sequence_for<Args...>());
  };
  using Result = decltype(call());
  if constexpr (std::same_as<Result, bool>) {
    return bool_export(status, call);
  } else if constexpr (std::same_as<Result, std::string>) {
    return buffer_export(status, [&] { return bare_text(call()); });
  } else {
    return buffer_export(status, [&] { return encoded(call()); });
  }
}

}  // namespace corvane::ffi::functions
