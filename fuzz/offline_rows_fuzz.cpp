// Feeds arbitrary bytes to the offline queue's readers of what it stores: paths with their query,
// header and presign field objects, name lists, bodies with placeholders, file names and whole
// rows. Nothing may crash; whatever the queue writes must read back as it was.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/http/JSONValue.h"
#include "app/kit/service/ChatSocket.h"
#include "app/offline/QueueRecords.h"
#include "app/offline/QueueText.h"

using namespace corvane::app;
using namespace corvane::app::offline;

namespace {

// The input cut at each zero byte.
std::vector<std::string> pieces(std::string_view text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const auto at = text.find('\0', from);
    out.emplace_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return out;
    from = at + 1;
  }
}

void queryRoundTrip(const std::vector<std::string>& parts) {
  std::string path = parts.front().substr(0, parts.front().find('?'));
  std::vector<kit::URLQueryItem> items;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // Odd pieces are names; a name whose value piece starts with "!" has no value.
    if (i % 2 == 1) {
      items.push_back({parts[i], std::nullopt});
    } else if (!parts[i].starts_with("!")) {
      items.back().value = parts[i];
    }
  }
  const std::string stored = storedPath(path, items);
  const auto [readPath, readItems] = splitPath(stored);
  if (readPath != path) std::abort();
  // One nameless item without a value writes nothing after "?": that alone reads back as none.
  const bool blank = items.size() == 1 && items.front().name.empty() && !items.front().value;
  if (!blank && readItems != items) std::abort();
}

void objectsAndLists(const std::string& text) {
  const auto headers = decodeHeaders(text);
  if (decodeHeaders(encodeHeaders(headers)) != headers) std::abort();
  const auto fields = decodeFields(text);
  if (decodeFields(encodeFields(fields)) != fields) std::abort();
  const auto names = splitNames(text);
  for (const auto& name : names) {
    if (name.empty() || name.find(',') != std::string::npos) std::abort();
  }
  if (splitNames(joinNames(names)) != names) std::abort();
  (void)splitPath(text);
  (void)percentDecode(text);
  (void)isJSONContentType(text);
}

void placeholders(const std::vector<std::string>& parts) {
  const std::string& name = parts.front();
  const std::string value = parts.size() > 1 ? parts[1] : std::string();
  const std::string body = parts.size() > 2 ? parts[2] : std::string();
  const std::vector<std::pair<std::string, std::optional<std::string>>> refs{{name, value}};
  (void)fillPlaceholders(body, refs, true);
  (void)fillPlaceholders(body, refs, false);
  // A placeholder that is a whole JSON string gives that string holding the value.
  if (name.find("}}") == std::string::npos && kit::isValidUTF8(value)) {
    const std::string filled = fillPlaceholders("\"" + referencePlaceholder(name) + "\"", refs, true);
    const auto read = kit::JSONValue::tryParse(filled);
    if (!read || read->stringValue() != value) std::abort();
  }
}

void fileNames(const std::vector<std::string>& parts) {
  const std::string& key = parts.front();
  const std::string name = parts.size() > 1 ? parts[1] : std::string();
  if (isPlainFileName(key) && isPlainFileName(name)) {
    const std::string stored = queuedFileName(key, name);
    if (!isPlainFileName(stored) || announcedFileName(stored, key) != name) std::abort();
  }
}

// A row of the columns the readers look at, each taking a kind and a value from the input.
void rows(std::string_view text) {
  static const char* const columns[] = {"id",       "owner", "kind",       "lane",       "method",
                                        "path",     "body",  "idempotency_key", "label", "created_at",
                                        "attempts", "last_error", "code", "message", "refused_at"};
  SQLiteDatabase::Row row;
  std::size_t at = 0;
  for (const char* column : columns) {
    if (at >= text.size()) break;
    const auto kind = static_cast<unsigned char>(text[at++]) % 6;
    const std::size_t length = at < text.size() ? static_cast<unsigned char>(text[at++]) % 16 : 0;
    const std::string bytes(text.substr(std::min(at, text.size()), length));
    at += length;
    std::uint64_t hash = 0;
    for (const char c : bytes) hash = hash * 31 + static_cast<unsigned char>(c);
    const auto number = static_cast<std::int64_t>(hash);
    switch (kind) {
      case 0: row[column] = number; break;
      case 1: row[column] = static_cast<double>(number) / 7.0; break;
      case 2: row[column] = bytes; break;
      case 3: row[column] = SQLiteDatabase::Blob(bytes.begin(), bytes.end()); break;
      case 4: row[column] = SQLiteDatabase::Null{}; break;
      default: break;  // the column is missing
    }
  }
  if (const auto item = decodeQueuedItem(row)) {
    if (item->id != std::get<std::int64_t>(row.at("id"))) std::abort();
  }
  (void)decodeRefusedItem(row);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> parts = pieces(text);
  queryRoundTrip(parts);
  objectsAndLists(std::string(text));
  placeholders(parts);
  fileNames(parts);
  rows(text);
  return 0;
}
