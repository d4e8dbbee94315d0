#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/secret_bytes.h"
#include "mls/codec/codec.h"
#include "mls/types.h"

// Field-by-field encoding of RFC 9420 structures. Every structure writes and reads its fields in
// the order of its RFC definition through write_fields / read_fields, which pick the encoding
// from the C++ type of each field:
//   uintN, enums, StrongInt      fixed-width big-endian integers
//   Bytes, SecretBytes           opaque data<V>
//   std::array<uint8_t, N>       opaque data[N]
//   std::vector<T>               T items<V>
//   std::optional<T>             optional<T>
//   select_field<Selector<...>>  a select union: its tag, then the chosen arm
//   a structure                  its own encode / decode, or else its own field list
//
// A structure lists its fields once, beside its RFC definition, as a static member template
//   template <class Self>
//   static auto fields(Self& self) { return std::tie(self.a, self.b); }
// which write_struct and read_struct walk, so that both directions read the same list. A list that
// holds a select union is made with field_list, which keeps the select's descriptor by value:
//   return field_list(self.a, select_field<Arms>(self.value, "arm type"));
namespace corvane::mls {

template <class T>
concept Encodable = requires(const T& value, Writer& writer) {
  value.encode(writer);
};

template <class T>
concept Decodable = requires(Reader& reader) {
  { T::decode(reader) } -> std::same_as<Result<T>>;
};

template <class T>
concept Enum = std::is_enum_v<T>;

template <class T>
concept FieldListed = requires(T& value) {
  T::fields(value);
};

// The tag of each arm of a select union, in the order of the alternatives of the std::variant
// that holds the arms.
template <auto... Tags>
struct Selector {
  using Tag = std::common_type_t<decltype(Tags)...>;
  static constexpr std::array<Tag, sizeof...(Tags)> kTags{Tags...};
};

// A select union in a field list: the tag of the arm that `arms` holds, then that arm. Reading
// refuses a tag of no arm as "unknown <tag_name> <tag>".
template <class Arms, class Variant>
struct SelectField {
  Variant& arms;
  const char* tag_name;
};

template <class Arms, class Variant>
SelectField<Arms, Variant> select_field(Variant& arms, const char* tag_name) {
  static_assert(Arms::kTags.size() == std::variant_size_v<std::remove_cv_t<Variant>>);
  return {arms, tag_name};
}

// A field list whose named fields are references and whose descriptors (select_field) are values.
template <class... Fields>
std::tuple<Fields...> field_list(Fields&&... fields) {
  return std::tuple<Fields...>(std::forward<Fields>(fields)...);
}

// Writing. Declared first so that the templates can find one another whatever the nesting.
template <std::unsigned_integral Int>
void write_field(Writer& writer, Int value);
template <Enum E>
void write_field(Writer& writer, E value);
template <class Tag, class Int>
void write_field(Writer& writer, StrongInt<Tag, Int> value);
inline void write_field(Writer& writer, const Bytes& value);
inline void write_field(Writer& writer, const crypto::SecretBytes& value);
template <size_t N>
void write_field(Writer& writer, const std::array<uint8_t, N>& value);
template <class T>
void write_field(Writer& writer, const std::vector<T>& items);
template <class T>
void write_field(Writer& writer, const std::optional<T>& value);
template <Encodable T>
void write_field(Writer& writer, const T& value);
template <FieldListed T>
requires(!Encodable<T>) void write_field(Writer& writer, const T& value);
template <class Arms, class Variant>
void write_field(Writer& writer, const SelectField<Arms, Variant>& select);

// Reading. Each fills `out` only when the read succeeds.
template <std::unsigned_integral Int>
Status read_field(Reader& reader, Int& out);
template <Enum E>
Status read_field(Reader& reader, E& out);
template <class Tag, class Int>
Status read_field(Reader& reader, StrongInt<Tag, Int>& out);
inline Status read_field(Reader& reader, Bytes& out);
inline Status read_field(Reader& reader, crypto::SecretBytes& out);
template <size_t N>
Status read_field(Reader& reader, std::array<uint8_t, N>& out);
template <class T>
Status read_field(Reader& reader, std::vector<T>& out);
template <class T>
Status read_field(Reader& reader, std::optional<T>& out);
template <Decodable T>
Status read_field(Reader& reader, T& out);
// A structure without a decode of its own is read into `out` field by field: on failure `out`
// holds what was read so far.
template <FieldListed T>
requires(!Decodable<T>) Status read_field(Reader& reader, T& out);
// The arm is read in place, into the alternative that the tag names: on failure `arms` holds
// that alternative as far as it was read.
template <class Arms, class Variant>
Status read_field(Reader& reader, SelectField<Arms, Variant>& select);

template <class... Fields>
void write_fields(Writer& writer, const Fields&... fields) {
  (write_field(writer, fields), ...);
}

// Stops at the first field that fails and returns its error.
template <class... Fields>
Status read_fields(Reader& reader, Fields&... fields) {
  Status status;
  static_cast<void>(((status = read_field(reader, fields)) && ...));
  return status;
}

// The fields of a tuple of references, such as a structure's field list.
template <class Tuple>
void write_field_list(Writer& writer, const Tuple& fields) {
  std::apply([&writer](const auto&... field) { write_fields(writer, field...); }, fields);
}

template <class Tuple>
Status read_field_list(Reader& reader, Tuple fields) {
  return std::apply([&reader](auto&... field) { return read_fields(reader, field...); }, fields);
}

template <FieldListed T>
void write_struct(Writer& writer, const T& value) {
  write_field_list(writer, T::fields(value));
}

// `value` once `status` says that all of its fields were read; the error otherwise.
template <class T>
Result<std::remove_cvref_t<T>> decoded(const Status& status, T&& value) {
  if (!status) return std::unexpected(status.error());
  return std::forward<T>(value);
}

// A structure read field by field through its field list.
template <FieldListed T>
Result<T> read_struct(Reader& reader) {
  T value{};
  return decoded(read_field_list(reader, T::fields(value)), std::move(value));
}

// A select union's arm without its tag, for a union whose tag is written elsewhere.
template <class Variant>
void write_select_arm(Writer& writer, const Variant& arms) {
  std::visit([&writer](const auto& arm) { write_field(writer, arm); }, arms);
}

// Reads into `arms` the arm that `tag` names, for a union whose tag was read elsewhere; refuses a
// tag of no arm as "unknown <tag_name> <tag>".
template <class Arms, class Variant>
Status read_select_arm(Reader& reader, Variant& arms, typename Arms::Tag tag, const char* tag_name) {
  return [&]<size_t... Index>(std::index_sequence<Index...>)->Status {
    Status status;
    const bool known =
        ((Arms::kTags[Index] == tag && (status = read_field(reader, arms.template emplace<Index>()), true)) || ...);
    if (!known) {
      return fail(ErrorKind::Malformed,
                  std::string("unknown ") + tag_name + " " + std::to_string(static_cast<uint64_t>(tag)));
    }
    return status;
  }
  (std::make_index_sequence<std::variant_size_v<Variant>>{});
}

// A structure's whole encoding. Fails only for a value too long for a variable-length size.
template <Encodable T>
Result<Bytes> encode_bytes(const T& value) {
  Writer writer;
  value.encode(writer);
  if (!writer.ok()) return fail(ErrorKind::Internal, "value is too long to encode");
  return writer.take();
}

// A structure's whole encoding, handed on in wiped memory: for values that hold a secret.
template <Encodable T>
Result<crypto::SecretBytes> encode_secret_bytes(const T& value) {
  Writer writer;
  value.encode(writer);
  return writer.take_secret();
}

// A structure read from exactly `bytes`; trailing bytes are an error.
template <Decodable T>
Result<T> decode_bytes(ByteView bytes) {
  return decode_all<T>(bytes, [](Reader& reader) { return T::decode(reader); });
}

// --- definitions -------------------------------------------------------------------------------

namespace fields_detail {

template <class T, class U>
Status assign(Result<U> value, T& out) {
  if (!value) return std::unexpected(value.error());
  out = static_cast<T>(*value);
  return {};
}

}  // namespace fields_detail

template <std::unsigned_integral Int>
void write_field(Writer& writer, Int value) {
  static_assert(sizeof(Int) == 1 || sizeof(Int) == 2 || sizeof(Int) == 4 || sizeof(Int) == 8);
  if constexpr (sizeof(Int) == 1) {
    writer.u8(static_cast<uint8_t>(value));
  } else if constexpr (sizeof(Int) == 2) {
    writer.u16(static_cast<uint16_t>(value));
  } else if constexpr (sizeof(Int) == 4) {
    writer.u32(static_cast<uint32_t>(value));
  } else {
    writer.u64(static_cast<uint64_t>(value));
  }
}

template <Enum E>
void write_field(Writer& writer, E value) {
  write_field(writer, static_cast<std::underlying_type_t<E>>(value));
}

template <class Tag, class Int>
void write_field(Writer& writer, StrongInt<Tag, Int> value) {
  write_field(writer, value.value);
}

inline void write_field(Writer& writer, const Bytes& value) { writer.opaque(value); }

inline void write_field(Writer& writer, const crypto::SecretBytes& value) { writer.opaque(value.view()); }

template <size_t N>
void write_field(Writer& writer, const std::array<uint8_t, N>& value) {
  writer.raw(value);
}

template <class T>
void write_field(Writer& writer, const std::vector<T>& items) {
  writer.vector([&items](Writer& inner) {
    for (const T& item : items) write_field(inner, item);
  });
}

template <class T>
void write_field(Writer& writer, const std::optional<T>& value) {
  writer.optional(value, [](Writer& inner, const T& present) { write_field(inner, present); });
}

template <Encodable T>
void write_field(Writer& writer, const T& value) {
  value.encode(writer);
}

template <FieldListed T>
requires(!Encodable<T>) void write_field(Writer& writer, const T& value) { write_struct(writer, value); }

template <class Arms, class Variant>
void write_field(Writer& writer, const SelectField<Arms, Variant>& select) {
  write_field(writer, Arms::kTags[select.arms.index()]);
  write_select_arm(writer, select.arms);
}

template <std::unsigned_integral Int>
Status read_field(Reader& reader, Int& out) {
  static_assert(sizeof(Int) == 1 || sizeof(Int) == 2 || sizeof(Int) == 4 || sizeof(Int) == 8);
  if constexpr (sizeof(Int) == 1) {
    return fields_detail::assign(reader.u8(), out);
  } else if constexpr (sizeof(Int) == 2) {
    return fields_detail::assign(reader.u16(), out);
  } else if constexpr (sizeof(Int) == 4) {
    return fields_detail::assign(reader.u32(), out);
  } else {
    return fields_detail::assign(reader.u64(), out);
  }
}

template <Enum E>
Status read_field(Reader& reader, E& out) {
  std::underlying_type_t<E> value{};
  if (auto status = read_field(reader, value); !status) return status;
  out = static_cast<E>(value);
  return {};
}

template <class Tag, class Int>
Status read_field(Reader& reader, StrongInt<Tag, Int>& out) {
  return read_field(reader, out.value);
}

inline Status read_field(Reader& reader, Bytes& out) { return fields_detail::assign(reader.opaque(), out); }

inline Status read_field(Reader& reader, crypto::SecretBytes& out) {
  auto view = reader.opaque_view();
  if (!view) return std::unexpected(view.error());
  out = crypto::SecretBytes(*view);
  return {};
}

template <size_t N>
Status read_field(Reader& reader, std::array<uint8_t, N>& out) {
  auto view = reader.raw(N);
  if (!view) return std::unexpected(view.error());
  std::copy(view->begin(), view->end(), out.begin());
  return {};
}

template <class T>
Status read_field(Reader& reader, std::vector<T>& out) {
  std::vector<T> items;
  Status status = reader.vector([&items](Reader& inner) -> Status {
    T item{};
    if (auto read = read_field(inner, item); !read) return read;
    items.push_back(std::move(item));
    return {};
  });
  if (!status) return status;
  out = std::move(items);
  return {};
}

template <class T>
Status read_field(Reader& reader, std::optional<T>& out) {
  auto value = reader.optional<T>([](Reader& inner) -> Result<T> {
    T present{};
    if (auto read = read_field(inner, present); !read) return std::unexpected(read.error());
    return present;
  });
  if (!value) return std::unexpected(value.error());
  out = std::move(*value);
  return {};
}

template <Decodable T>
Status read_field(Reader& reader, T& out) {
  auto value = T::decode(reader);
  if (!value) return std::unexpected(value.error());
  out = std::move(*value);
  return {};
}

template <FieldListed T>
requires(!Decodable<T>) Status read_field(Reader& reader, T& out) { return read_field_list(reader, T::fields(out)); }

template <class Arms, class Variant>
Status read_field(Reader& reader, SelectField<Arms, Variant>& select) {
  typename Arms::Tag tag{};
  if (auto status = read_field(reader, tag); !status) return status;
  return read_select_arm<Arms>(reader, select.arms, tag, select.tag_name);
}

}  // namespace corvane::mls
