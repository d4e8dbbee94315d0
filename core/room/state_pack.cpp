#include "room/state_pack.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

namespace corvane::room::state {
namespace {

constexpr uint8_t kMagic[] = {'C', 'Z', '1', 0};
constexpr int kLevel = 2;
constexpr int kRawDeflateWindowBits = -15;  // negative: no zlib header or trailer
constexpr int kMemLevel = 8;
constexpr size_t kInflateChunk = 64 * 1024;

// zlib's window and hash tables hold the JSON (and so the keys it carries) while it works, so its
// memory is wiped before it goes back; each block remembers its size in front of it.
constexpr size_t kHeader = alignof(std::max_align_t);

voidpf wiping_alloc(voidpf, uInt items, uInt size) {
  const size_t bytes = size_t{items} * size_t{size};
  auto* block = static_cast<uint8_t*>(std::malloc(kHeader + bytes));
  if (block == nullptr) return Z_NULL;
  std::memcpy(block, &bytes, sizeof bytes);
  return block + kHeader;
}

void wiping_free(voidpf, voidpf address) {
  if (address == Z_NULL) return;
  auto* block = static_cast<uint8_t*>(address) - kHeader;
  size_t bytes = 0;
  std::memcpy(&bytes, block, sizeof bytes);
  crypto::wipe(block, kHeader + bytes);
  std::free(block);
}

z_stream new_stream() {
  z_stream stream{};
  stream.zalloc = wiping_alloc;
  stream.zfree = wiping_free;
  stream.opaque = Z_NULL;
  return stream;
}

// Hands zlib at most UINT_MAX input bytes at a time.
void feed(z_stream& stream, crypto::ByteView& input) {
  if (stream.avail_in != 0 || input.empty()) return;
  const size_t size = std::min<size_t>(input.size(), UINT_MAX);
  // zlib takes non-const input pointers but never writes through them.
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(size);
  input = input.subspan(size);
}

class Deflater {
 public:
  Deflater() : stream_(new_stream()) {
    // Fails only without memory, and then nothing else works either.
    if (deflateInit2(&stream_, kLevel, Z_DEFLATED, kRawDeflateWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
      std::abort();
    }
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  z_stream& stream() noexcept { return stream_; }

 private:
  z_stream stream_;
};

class Inflater {
 public:
  Inflater() : stream_(new_stream()) { ok_ = inflateInit2(&stream_, kRawDeflateWindowBits) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  [[nodiscard]] bool ok() const noexcept { return ok_; }
  z_stream& stream() noexcept { return stream_; }

 private:
  z_stream stream_;
  bool ok_ = false;
};

}  // namespace

crypto::SecretBytes pack(crypto::ByteView json) {
  Deflater deflater;
  z_stream& stream = deflater.stream();
  crypto::SecretBytes out;
  out.append(kMagic);
  crypto::SecretBytes chunk(kInflateChunk);
  crypto::ByteView input = json;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    feed(stream, input);
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    status = deflate(&stream, input.empty() ? Z_FINISH : Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) std::abort();  // misuse only
    out.append(chunk.view().first(chunk.size() - stream.avail_out));
  }
  return out;
}

Result<crypto::SecretBytes> unpack(crypto::ByteView state, size_t limit) {
  if (state.size() < sizeof kMagic || !std::equal(std::begin(kMagic), std::end(kMagic), state.begin())) {
    return crypto::SecretBytes(state);
  }
  const auto refused = std::unexpected(Error::text(kSavedStateText));
  Inflater inflater;
  if (!inflater.ok()) return refused;
  z_stream& stream = inflater.stream();
  crypto::ByteView input = state.subspan(sizeof kMagic);
  crypto::SecretBytes out;
  crypto::SecretBytes chunk(kInflateChunk);
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    feed(stream, input);
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&stream, Z_NO_FLUSH);
    // Z_BUF_ERROR with fresh output space: the input ran out before the final block.
    if (status != Z_OK && status != Z_STREAM_END) return refused;
    const size_t produced = chunk.size() - stream.avail_out;
    if (produced > limit - out.size()) return refused;
    out.append(chunk.view().first(produced));
  }
  // Bytes after the final block are not part of any state we write.
  if (stream.avail_in != 0 || !input.empty()) return refused;
  return out;
}

}  // namespace corvane::room::state
