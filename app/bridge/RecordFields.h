#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/bridge/SessionRecords.h"
#include "app/bridge/ValueReader.h"
#include "app/bridge/ValueWriter.h"
#include "app/secure/SecretBuffer.h"

// Field-by-field encoding of the records that cross the core boundary. A record lists its fields
// once, in encoding order, as a static member template
//   template <class Self>
//   static auto fields(Self& self) { return std::tie(self.a, self.b); }
// which writeRecord and readRecord walk, so that both directions read the same list. Each field's
// encoding follows from its C++ type: integers big-endian at their width, bool one byte, strings
// Bytes and SecretBuffer with their count, std::optional with a tag byte, std::vector with its count, and a
// record by its own list. Enumerations and the error have encodings of their own (RecordCodec.h).
namespace corvane::app::bridge {

template <class T>
concept FieldListed = requires(T& value) {
  T::fields(value);
};

// Writing. Declared first so that the templates find one another whatever the nesting.
inline void writeField(ValueWriter& writer, std::uint16_t value) { writer.writeU16(value); }
inline void writeField(ValueWriter& writer, std::uint32_t value) { writer.writeU32(value); }
inline void writeField(ValueWriter& writer, std::uint64_t value) { writer.writeU64(value); }
inline void writeField(ValueWriter& writer, std::int64_t value) { writer.writeI64(value); }
inline void writeField(ValueWriter& writer, bool value) { writer.writeBool(value); }
inline void writeField(ValueWriter& writer, const std::string& value) { writer.writeString(value); }
inline void writeField(ValueWriter& writer, const Bytes& value) { writer.writeBytes(value); }
inline void writeField(ValueWriter& writer, const secure::SecretBuffer& value) { writer.writeBytes(value.bytes()); }
template <class T>
void writeField(ValueWriter& writer, const std::optional<T>& value);
template <class T>
void writeField(ValueWriter& writer, const std::vector<T>& values);
template <FieldListed T>
void writeField(ValueWriter& writer, const T& record);

// Reading: each fills `value` or throws BoundaryError.
inline void readField(ValueReader& reader, std::uint16_t& value) { value = reader.readU16(); }
inline void readField(ValueReader& reader, std::uint32_t& value) { value = reader.readU32(); }
inline void readField(ValueReader& reader, std::uint64_t& value) { value = reader.readU64(); }
inline void readField(ValueReader& reader, std::int64_t& value) { value = reader.readI64(); }
inline void readField(ValueReader& reader, bool& value) { value = reader.readBool(); }
inline void readField(ValueReader& reader, std::string& value) { value = reader.readString(); }
inline void readField(ValueReader& reader, Bytes& value) { value = reader.readBytes(); }
// The read vector's buffer is taken over, so no unwiped copy of a secret is left behind.
inline void readField(ValueReader& reader, secure::SecretBuffer& value) {
  value = secure::SecretBuffer(reader.readBytes());
}
template <class T>
void readField(ValueReader& reader, std::optional<T>& value);
template <class T>
void readField(ValueReader& reader, std::vector<T>& values);
template <FieldListed T>
void readField(ValueReader& reader, T& record);

// A record's fields in list order.
template <FieldListed T>
void writeRecord(ValueWriter& writer, const T& record) {
  std::apply([&writer](const auto&... field) { (writeField(writer, field), ...); }, T::fields(record));
}

template <FieldListed T>
[[nodiscard]] T readRecord(ValueReader& reader) {
  T record;
  std::apply([&reader](auto&... field) { (readField(reader, field), ...); }, T::fields(record));
  return record;
}

template <class T>
void writeField(ValueWriter& writer, const std::optional<T>& value) {
  writer.writeOptional(value, [](ValueWriter& w, const T& present) { writeField(w, present); });
}

template <class T>
void writeField(ValueWriter& writer, const std::vector<T>& values) {
  writer.writeSequence(values, [](ValueWriter& w, const T& element) { writeField(w, element); });
}

template <FieldListed T>
void writeField(ValueWriter& writer, const T& record) {
  writeRecord(writer, record);
}

template <class T>
void readField(ValueReader& reader, std::optional<T>& value) {
  value = reader.readOptional([](ValueReader& r) {
    T present{};
    readField(r, present);
    return present;
  });
}

template <class T>
void readField(ValueReader& reader, std::vector<T>& values) {
  values = reader.readSequence([](ValueReader& r) {
    T element{};
    readField(r, element);
    return element;
  });
}

template <FieldListed T>
void readField(ValueReader& reader, T& record) {
  record = readRecord<T>(reader);
}

// Every record that lists its fields is written by its list.
template <FieldListed T>
void write(ValueWriter& writer, const T& record) {
  writeRecord(writer, record);
}

}  // namespace corvane::app::bridge
