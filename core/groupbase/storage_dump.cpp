/*
 * Turns MLS storage into a sorted list of base64 pairs and back, and that list into JSON and back.
 * Saving runs dump_storage, then storage_dump_json or, inside a larger state, write_storage_dump.
 * Loading runs read_storage_dump, then fill_storage. Reading checks only the JSON shape and its
 * bounds, so text that is not base64 first fails in fill_storage.
 */
#include "groupbase/storage_dump.h"

#include <algorithm>

#include "groupbase/storage_reader.h"
#include "json/read.h"
#include "keys/base64.h"

namespace corvane::groupbase {
namespace {

using crypto::ByteView;
using crypto::SecretBytes;

bool text_less(ByteView a, ByteView b) { return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()); }

}  // namespace

void write_storage_dump(json::Writer& writer, const StorageDump& dump) {
  writer.raw('[');
  for (size_t i = 0; i < dump.size(); ++i) {
    if (i != 0) writer.raw(',');
    writer.raw('[');
    writer.text(dump[i].key);
    writer.raw(',');
    writer.text(json::as_text(dump[i].value.view()));
    writer.raw(']');
  }
  writer.raw(']');
}

StorageDump dump_storage(const mls::Storage& storage) {
  StorageDump dump;
  dump.reserve(storage.entries().size());
  for (const auto& [key, value] : storage.entries())
    dump.push_back(
        {keys::to_base64(key, keys::kBase64Standard), keys::to_base64_secret(value.view(), keys::kBase64Standard)});
  // Base64 texts do not sort like the bytes they carry.
  std::sort(dump.begin(), dump.end(), [](const StorageText& a, const StorageText& b) {
    // Byte FF encodes as "/w==" and byte 00 as "AA==", so the entry for FF comes first here. The
    // value decides only between equal keys.
    if (a.key != b.key) return a.key < b.key;
    return text_less(a.value.view(), b.value.view());
  });
  return dump;
}

Result<void> fill_storage(mls::Storage& storage, const StorageDump& dump) {
  for (const auto& entry : dump) {
    auto key = keys::from_base64(entry.key, keys::kBase64Standard);
    auto value = keys::from_base64_secret(entry.value.view(), keys::kBase64Standard);
    // Both halves are decoded before the put, so a bad pair adds nothing itself, while the pairs
    // before it stay in the storage.
    if (!key || !value) return std::unexpected(Error::text(kStateText));
    storage.put(std::move(*key), std::move(*value));
  }
  return {};
}

SecretBytes storage_dump_json(const StorageDump& dump) {
  json::Writer writer;
  write_storage_dump(writer, dump);
  return std::move(writer).take_secret();
}

std::optional<StorageDump> read_storage_dump(ByteView json) {
  json::WholeText text(json::as_text(json));
  return read_storage_dump(text);
}

std::optional<StorageDump> read_storage_dump(json::TextSource& json) {
  auto read = json::read<BoundedStorage>(json);
  if (!read) return std::nullopt;
  return std::move(read->dump);
}

}  // namespace corvane::groupbase
