/*
 * Turns a service group's id and storage dump into compact JSON and back. Writing goes token by
 * token through one writer, whose text leaves as secret bytes; reading is driven by the field
 * table of a private record type. The byte-view reader only wraps its input as a text source and
 * hands it to the other overload, so both report a failed read with the same single error.
 */
#include "service/saved_group.h"

#include <utility>
#include <vector>

#include "groupbase/storage_reader.h"
#include "json/read.h"
#include "json/record.h"
#include "json/write.h"
#include "keys/base64.h"

namespace corvane::service {
namespace {

struct SavedJson {
  std::string group_id;
  groupbase::BoundedStorage storage;

  static constexpr auto json_record() {
    return json::record("Saved", json::field("group_id", &SavedJson::group_id),
                        json::field("storage", &SavedJson::storage));
  }
};

constexpr std::string_view kServiceGroupStateText = "service group state";

}  // namespace

crypto::SecretBytes saved_group_json(crypto::ByteView group_id, const groupbase::StorageDump& storage) {
  json::Writer writer;
  writer.raw('{');
  writer.text("group_id");
  writer.raw(':');
  writer.text(keys::to_base64(group_id, keys::kBase64Standard));
  writer.raw(',');
  writer.text("storage");
  writer.raw(':');
  writer.raw('[');
  // Entries keep the dump's order, so equal groups give equal bytes only if the dump comes in
  // sorted. Keys and values go out as the dump holds them; only the group id is encoded here.
  for (size_t i = 0; i < storage.size(); ++i) {
    if (i != 0) writer.raw(',');
    writer.raw('[');
    writer.text(storage[i].key);
    writer.raw(',');
    writer.text(json::as_text(storage[i].value.view()));
    writer.raw(']');
  }
  writer.raw(']');
  writer.raw('}');
  return std::move(writer).take_secret();
}

groupbase::Result<SavedGroup> read_saved_group(crypto::ByteView json_text) {
  json::WholeText text(json::as_text(json_text));
  return read_saved_group(text);
}

groupbase::Result<SavedGroup> read_saved_group(json::TextSource& json_text) {
  auto read = json::read<SavedJson>(json_text);
  if (!read) return std::unexpected(groupbase::Error::text(kServiceGroupStateText));
  return SavedGroup{std::move(read->group_id), std::move(read->storage.dump)};
}

}  // namespace corvane::service
