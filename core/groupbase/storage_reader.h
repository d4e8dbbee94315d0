#pragma once

#include <cstddef>
#include <memory>

#include "groupbase/storage_dump.h"
#include "json/events.h"

// Reading the storage dump of a saved state ([[key, value], ...], base64 texts) under bounds. The
// unpacking limit caps the JSON's bytes, not what reading builds from them: a pair ["",""] takes 7
// bytes of JSON and a hundred times that in memory. A real storage holds a group state or a key
// package per entry (hundreds of bytes at least) and a few hundred entries at most.
namespace corvane::groupbase {

// The most entries a saved storage may hold.
inline constexpr size_t kMaxStorageEntries = 65'536;
// The most base64 text (keys and values together) a saved storage may hold: 96 MiB once decoded.
inline constexpr size_t kMaxStorageText = size_t{128} << 20;

// A storage dump read as a JSON field: an array of two-element arrays of strings. Reading stops
// with a refusal as soon as the entries or the text pass their bound.
struct BoundedStorage {
  StorageDump dump;

  static std::unique_ptr<json::Reader> json_reader(BoundedStorage& out);
};

}  // namespace corvane::groupbase
