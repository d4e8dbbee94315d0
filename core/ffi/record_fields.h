#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "ffi/codec.h"
#include "ffi_types/core_records.h"

// Field-by-field encoding of the exported records. A record lists its fields once, in wire order,
// as a static member template
//   template <class Self>
//   static auto fields(Self& self) { return std::tie(self.a, self.b); }
// which write_record and read_record walk, so that both directions read the same list. Each field's
// encoding follows from its C++ type:
//   std::uint16_t … std::int64_t   big-endian integers of that width
//   bool                           one byte, 0 or 1
//   std::string, SecretText        a string (a secret text is read into wiping memory)
//   crypto::Bytes, SecretBytes     a byte string (a secret one is read into wiping memory)
//   std::optional<T>               a tag byte, then T when present
//   std::vector<T>                 a count, then each T
//   a record                       its own field list
// Enumerations and the errors have encodings of their own (records.h).
namespace corvane::ffi {

template <class T>
concept FieldListed = requires(T& value) {
  T::fields(value);
};

// Writing. Declared first so that the templates find one another whatever the nesting.
inline void write_field(Writer& out, std::uint16_t value) { out.u16(value); }
inline void write_field(Writer& out, std::uint32_t value) { out.u32(value); }
inline void write_field(Writer& out, std::uint64_t value) { out.u64(value); }
inline void write_field(Writer& out, std::int64_t value) { out.i64(value); }
inline void write_field(Writer& out, bool value) { out.boolean(value); }
inline void write_field(Writer& out, const std::string& value) { out.string(value); }
inline void write_field(Writer& out, const ffi_types::SecretText& value) {
  out.string(std::string_view(value.data(), value.size()));
}
inline void write_field(Writer& out, const crypto::Bytes& value) { out.bytes(value); }
inline void write_field(Writer& out, const crypto::SecretBytes& value) { out.bytes(value.view()); }
template <class T>
void write_field(Writer& out, const std::optional<T>& value);
template <class T>
void write_field(Writer& out, const std::vector<T>& values);
template <FieldListed T>
void write_field(Writer& out, const T& record);

// Reading: each fills `value` or throws LiftError.
inline void read_field(Reader& in, std::uint16_t& value) { value = in.u16(); }
inline void read_field(Reader& in, std::uint32_t& value) { value = in.u32(); }
inline void read_field(Reader& in, std::uint64_t& value) { value = in.u64(); }
inline void read_field(Reader& in, std::int64_t& value) { value = in.i64(); }
inline void read_field(Reader& in, bool& value) { value = in.boolean(); }
inline void read_field(Reader& in, std::string& value) { value = in.string(); }
void read_field(Reader& in, ffi_types::SecretText& value);
inline void read_field(Reader& in, crypto::Bytes& value) { value = in.bytes(); }
inline void read_field(Reader& in, crypto::SecretBytes& value) { value = in.secret_bytes(); }
template <class T>
void read_field(Reader& in, std::optional<T>& value);
template <class T>
void read_field(Reader& in, std::vector<T>& values);
template <FieldListed T>
void read_field(Reader& in, T& record);

// A record's fields in list order.
template <FieldListed T>
void write_record(Writer& out, const T& record) {
  std::apply([&out](const auto&... field) { (write_field(out, field), ...); }, T::fields(record));
}

template <FieldListed T>
T read_record(Reader& in) {
  T record;
  std::apply([&in](auto&... field) { (read_field(in, field), ...); }, T::fields(record));
  return record;
}

template <class T>
void write_field(Writer& out, const std::optional<T>& value) {
  out.option_tag(value.has_value());
  if (value) write_field(out, *value);
}

template <class T>
void write_field(Writer& out, const std::vector<T>& values) {
  out.count(values.size());
  for (const T& value : values) write_field(out, value);
}

template <FieldListed T>
void write_field(Writer& out, const T& record) {
  write_record(out, record);
}

template <class T>
void read_field(Reader& in, std::optional<T>& value) {
  if (!in.option_tag()) {
    value.reset();
    return;
  }
  T present{};
  read_field(in, present);
  value = std::move(present);
}

// The vector grows with what was actually read, never reserved from the count.
template <class T>
void read_field(Reader& in, std::vector<T>& values) {
  const std::size_t count = in.count();
  values.clear();
  for (std::size_t i = 0; i < count; ++i) {
    T value{};
    read_field(in, value);
    values.push_back(std::move(value));
  }
}

template <FieldListed T>
void read_field(Reader& in, T& record) {
  record = read_record<T>(in);
}

// Every record that lists its fields is written by its list.
template <FieldListed T>
void write(Writer& out, const T& record) {
  write_record(out, record);
}

}  // namespace corvane::ffi
