#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "groupbase/error.h"
#include "json/text_source.h"

// The packed form of a saved room and of the key-package store: "CZ1", a zero byte, then the raw
// DEFLATE stream (RFC 1951, no zlib or gzip wrapper) of the JSON. States saved before packing
// existed are plain JSON and are passed through unchanged.
namespace corvane::groupbase::state {

// The largest JSON that unpack inflates: a damaged or hostile blob cannot claim more memory.
inline constexpr size_t kUnpackLimit = size_t{256} * 1024 * 1024;

// The magic, then the input deflated at level 2 (a fast level: states are saved often).
crypto::SecretBytes pack(crypto::ByteView json);

// The JSON of a packed state, or the input itself when it does not start with the magic. A stream
// that is malformed, ends early, is followed by other bytes or inflates past `limit` bytes fails
// with "saved state"; inflation stops there, so the output never grows beyond the limit.
Result<crypto::SecretBytes> unpack(crypto::ByteView state, size_t limit = kUnpackLimit);

// The JSON of a state as a reader asks for it, a piece at a time: inflation goes no further than
// reading, so a reader that refuses a hostile state early also stops its inflation early.
class UnpackedText final : public json::TextSource {
 public:
  explicit UnpackedText(crypto::ByteView state, size_t limit = kUnpackLimit);
  ~UnpackedText() override;

  std::string_view next() override;
  // Once reading is done: whether the packing is whole (it ends its stream within the limit,
  // nothing follows it). What the reader left unread is inflated to tell, a piece at a time and
  // kept nowhere, so that a damaged stream is told apart from a whole one that the reader refused.
  [[nodiscard]] bool whole();

 private:
  class Stream;
  enum class Phase { Reading, Ended, Damaged };

  crypto::ByteView plain_;  // a state without the magic: handed over as it is
  std::unique_ptr<Stream> stream_;
  crypto::ByteView input_;
  crypto::SecretBytes piece_;
  size_t inflated_ = 0;
  size_t limit_;
  Phase phase_ = Phase::Reading;
};

// Reads a state with `read` (a function of a json::TextSource& that gives a Result) while it
// unpacks. A damaged packing fails with "saved state", as unpack does, whatever the reader made of
// the text before the damage; otherwise the reader's result stands.
template <class Read>
auto read_unpacked(crypto::ByteView state, Read read) -> decltype(read(std::declval<json::TextSource&>())) {
  UnpackedText text(state);
  auto result = read(static_cast<json::TextSource&>(text));
  if (!text.whole()) return std::unexpected(Error::text(kSavedStateText));
  return result;
}

}  // namespace corvane::groupbase::state
