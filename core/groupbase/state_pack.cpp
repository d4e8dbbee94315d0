#include "groupbase/state_pack.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

namespace corvane::groupbase::state {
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

bool has_magic(crypto::ByteView state) {
  return state.size() >= sizeof kMagic && std::equal(std::begin(kMagic), std::end(kMagic), state.begin());
}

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
  if (!has_magic(state)) return crypto::SecretBytes(state);
  const auto refused = std::unexpected(Error::text(kSavedStateText));
  Inflater inflater;
  if (!inflater.ok()) return refused;
  z_stream& stream = inflater.stream();
  crypto::ByteView input = state.subspan(sizeof kMagic);
  // Inflated straight into the output, which grows geometrically up to the limit. Once it is
  // full, one byte more means the stream goes on past the limit.
  crypto::SecretBytes out;
  size_t filled = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (filled == out.size() && filled < limit) {
      out.resize(std::min(limit, std::max(kInflateChunk, filled > SIZE_MAX / 2 ? SIZE_MAX : 2 * filled)));
    }
    const bool at_limit = filled == out.size();
    uint8_t probe = 0;
    feed(stream, input);
    stream.next_out = at_limit ? &probe : out.data() + filled;
    stream.avail_out = at_limit ? 1 : static_cast<uInt>(std::min<size_t>(out.size() - filled, UINT_MAX));
    const uInt space = stream.avail_out;
    status = inflate(&stream, Z_NO_FLUSH);
    // Z_BUF_ERROR with fresh output space: the input ran out before the final block.
    if (status != Z_OK && status != Z_STREAM_END) return refused;
    const size_t produced = space - stream.avail_out;
    if (at_limit && produced != 0) return refused;
    filled += produced;
  }
  // Bytes after the final block are not part of any state we write.
  if (stream.avail_in != 0 || !input.empty()) return refused;
  out.resize(filled);
  return out;
}

class UnpackedText::Stream {
 public:
  Inflater inflater;
};

UnpackedText::UnpackedText(crypto::ByteView state, size_t limit) : limit_(limit) {
  if (!has_magic(state)) {
    plain_ = state;
    return;
  }
  stream_ = std::make_unique<Stream>();
  if (!stream_->inflater.ok()) phase_ = Phase::Damaged;
  input_ = state.subspan(sizeof kMagic);
  piece_ = crypto::SecretBytes(kInflateChunk);
}

UnpackedText::~UnpackedText() = default;

std::string_view UnpackedText::next() {
  if (stream_ == nullptr) {
    const std::string_view piece(reinterpret_cast<const char*>(plain_.data()), plain_.size());
    plain_ = {};
    return piece;
  }
  z_stream& stream = stream_->inflater.stream();
  while (phase_ == Phase::Reading) {
    feed(stream, input_);
    stream.next_out = piece_.data();
    stream.avail_out = static_cast<uInt>(piece_.size());
    const int status = inflate(&stream, Z_NO_FLUSH);
    const size_t produced = piece_.size() - stream.avail_out;
    if ((status != Z_OK && status != Z_STREAM_END) || produced > limit_ - inflated_) {
      phase_ = Phase::Damaged;
      break;
    }
    inflated_ += produced;
    if (status == Z_STREAM_END) {
      phase_ = stream.avail_in != 0 || !input_.empty() ? Phase::Damaged : Phase::Ended;
      // The last piece of a damaged packing is not handed over: the reader must not accept it.
      if (phase_ == Phase::Damaged) break;
    }
    if (produced != 0) return {reinterpret_cast<const char*>(piece_.data()), produced};
  }
  return {};
}

bool UnpackedText::whole() {
  if (stream_ == nullptr) return true;
  while (phase_ == Phase::Reading) static_cast<void>(next());
  return phase_ == Phase::Ended;
}

}  // namespace corvane::groupbase::state
