#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/bridge/CoreCall.h"
#include "app/bridge/CoreError.h"
#include "app/bridge/RecordCodec.h"
#include "app/bridge/RoomRecordCodec.h"

// The pieces of ChatRoom's and ChatKeyPackages' wrappers: argument encoders (run before the
// receiver is cloned, so that an oversized argument is refused first) and result lifters.
namespace corvane::app::bridge::room_calls {

inline EncodedArgument text(std::string_view value) { return EncodedArgument::string(value); }

template <class Write>
EncodedArgument encodedWith(Write write) {
  ValueWriter writer;
  write(writer);
  return EncodedArgument::value(writer.take());
}

template <class T>
EncodedArgument encoded(const T& value) {
  return encodedWith([&value](ValueWriter& writer) { write(writer, value); });
}

inline EncodedArgument byteString(const Bytes& value) {
  return encodedWith([&value](ValueWriter& writer) { writer.writeBytes(value); });
}

inline EncodedArgument bytesList(const std::vector<Bytes>& values) {
  return encodedWith([&values](ValueWriter& writer) {
    writer.writeSequence(values, [](ValueWriter& w, const Bytes& value) { w.writeBytes(value); });
  });
}

inline EncodedArgument optionalBytes(const std::optional<Bytes>& value) {
  return encodedWith([&value](ValueWriter& writer) {
    writer.writeOptional(value, [](ValueWriter& w, const Bytes& bytes) { w.writeBytes(bytes); });
  });
}

template <class T>
EncodedArgument list(const std::vector<T>& values) {
  return encodedWith([&values](ValueWriter& writer) {
    writer.writeSequence(values, [](ValueWriter& w, const T& value) { write(w, value); });
  });
}

inline Bytes readBytesValue(ValueReader& reader) { return reader.readBytes(); }
inline std::optional<Bytes> readOptionalBytes(ValueReader& reader) { return reader.readOptional(readBytesValue); }

// Lifting in an operation without a declared error: a malformed result stops the application.
template <class Lift>
auto liftOrStop(Lift lift) {
  try {
    return lift();
  } catch (const BoundaryError& error) {
    detail::stopOnBoundaryError(error);
  }
}

}  // namespace corvane::app::bridge::room_calls
