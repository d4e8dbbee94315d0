/*
 * Builds a StorageDump straight from JSON events, with the bounds checked before anything is
 * stored. Two flags and a counter track the position: open_ is set inside the outer array,
 * in_pair_ inside an entry, and texts_ counts the strings that entry has so far. For [["a","b"]]
 * the reader opens, starts a pair, takes the key and the value, closes the pair and is done.
 */
#include "groupbase/storage_reader.h"

#include <string>
#include <variant>

#include "crypto/secret_bytes.h"
#include "json/scalar_readers.h"

namespace corvane::groupbase {
namespace {

// Reads the whole dump itself, pairs included, so that each pair costs one StorageText and
// nothing else on the way.
class StorageReader final : public json::Reader {
 public:
  explicit StorageReader(StorageDump& out) : out_(out) {}

  json::Step scalar(json::Scalar& value) override {
    if (!in_pair_) return json::invalid_type(json::describe(value), open_ ? "a pair" : "a sequence");
    auto* text = std::get_if<std::string>(&value);
    if (text == nullptr || texts_ == 2) return json::Step::refuse("a storage entry is not a pair of strings");
    text_bytes_ += text->size();
    // The running total covers the whole dump and includes this text, so a total exactly at the
    // bound still passes.
    if (text_bytes_ > kMaxStorageText) return json::Step::refuse("storage holds too much text");
    StorageText& entry = out_.back();
    if (texts_ == 0) {
      entry.key = std::move(*text);
    } else {
      entry.value = crypto::SecretBytes(crypto::as_bytes(*text));
      // The wipe follows the construction of the value, which reads these bytes, and covers the
      // string's whole capacity, not just its length.
      crypto::wipe(text->data(), text->capacity());
    }
    ++texts_;
    return json::Step::more();
  }
  json::Step begin_object() override { return json::invalid_type("map", open_ ? "a pair" : "a sequence"); }
  json::Step begin_array() override {
    if (!open_) {
      open_ = true;
      return json::Step::more();
    }
    if (in_pair_) return json::Step::refuse("a storage entry is not a pair of strings");
    // Entry 65,536 is accepted and the next one is refused before it is added.
    if (out_.size() == kMaxStorageEntries) return json::Step::refuse("storage holds too many entries");
    out_.emplace_back();
    in_pair_ = true;
    texts_ = 0;
    return json::Step::more();
  }
  json::Step end_array() override {
    // Outside a pair, the array that ends can only be the outer one.
    if (!in_pair_) return json::Step::done();
    if (texts_ != 2) return json::Step::refuse("a storage entry is not a pair of strings");
    in_pair_ = false;
    return json::Step::more();
  }

 private:
  StorageDump& out_;
  bool open_ = false;
  bool in_pair_ = false;
  int texts_ = 0;
  size_t text_bytes_ = 0;
};

}  // namespace

std::unique_ptr<json::Reader> BoundedStorage::json_reader(BoundedStorage& out) {
  return std::make_unique<StorageReader>(out.dump);
}

}  // namespace corvane::groupbase
