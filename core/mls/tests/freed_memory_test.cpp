// Whether buffers freed while growing secrets hold any byte that was not wiped. This executable
// replaces operator new and delete: each block carries its size in a header, so that a delete
// can inspect the whole block while an inspection is running. Blocks are handed out zeroed, so a
// nonzero byte in a freed block is one the program wrote and left there; spare capacity it never
// touched needs no wiping.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/secret_bytes.h"
#include "mls/codec/codec.h"
#include "mls/messages/welcome.h"

namespace {

constexpr size_t kHeader = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
static_assert(kHeader >= sizeof(size_t));

struct FreedBlocks {
  std::atomic<bool> inspecting{false};
  std::atomic<size_t> freed{0};
  std::atomic<size_t> unwiped{0};
};

FreedBlocks& freed_blocks() {
  static FreedBlocks blocks;
  return blocks;
}

void* allocate(size_t size) {
  void* block = std::calloc(1, kHeader + size);
  if (block == nullptr) throw std::bad_alloc();
  std::memcpy(block, &size, sizeof size);
  return static_cast<unsigned char*>(block) + kHeader;
}

void release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
  FreedBlocks& blocks = freed_blocks();
  if (blocks.inspecting.load()) {
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    const unsigned char* bytes = block + kHeader;
    bool wiped = true;
    for (size_t i = 0; i < size; ++i) wiped = wiped && bytes[i] == 0;
    ++blocks.freed;
    if (!wiped) ++blocks.unwiped;
  }
  std::free(block);
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, size_t) noexcept { release(pointer); }

namespace corvane::mls {
namespace {

struct Frees {
  size_t freed = 0;
  size_t unwiped = 0;
};

// Counts the blocks freed while `body` runs and those among them that held a nonzero byte.
// Nothing in `body` may free memory other than what is under test.
template <class Body>
Frees inspect_frees(Body&& body) {
  FreedBlocks& blocks = freed_blocks();
  blocks.freed = 0;
  blocks.unwiped = 0;
  blocks.inspecting = true;
  body();
  blocks.inspecting = false;
  return {blocks.freed.load(), blocks.unwiped.load()};
}

// Growing one byte at a time from empty passes through at least this many buffers.
constexpr size_t kGrowth = 100'000;
constexpr size_t kReallocations = 16;

TEST(FreedMemory, TheInspectionSeesAPlainVectorsUnwipedBuffers) {
  const Frees frees = inspect_frees([] {
    std::vector<uint8_t> plain;
    for (size_t i = 0; i < kGrowth; ++i) plain.push_back(0xa5);
  });
  EXPECT_GE(frees.freed, kReallocations);
  EXPECT_EQ(frees.unwiped, frees.freed);
}

TEST(FreedMemory, GrowingSecretBytesLeavesEveryFreedBufferWiped) {
  const std::vector<uint8_t> chunk(1000, 0x5a);
  const Frees frees = inspect_frees([&chunk] {
    crypto::SecretBytes secret;
    for (size_t i = 0; i < kGrowth; ++i) {
      const uint8_t byte = 0xa5;
      secret.append(crypto::ByteView(&byte, 1));
    }
    for (int i = 0; i < 100; ++i) secret.append(chunk);
    secret.append(secret.view());  // from inside the buffer that grows
    secret.resize(4 * secret.size());
    secret.reserve(2 * secret.capacity());
    // A value that shrinks leaves its tail behind its size, to be wiped all the same.
    secret.append(chunk);
    secret.resize(1);
    secret.reserve(secret.capacity() + 1);
    secret.append(chunk);
    secret.resize(0);
  });
  EXPECT_GE(frees.freed, kReallocations);
  EXPECT_EQ(frees.unwiped, 0u);
}

TEST(FreedMemory, AWriterLeavesEveryFreedBufferWiped) {
  const std::vector<uint8_t> secret(5000, 0x5a);
  const Frees frees = inspect_frees([&secret] {
    Writer writer;
    for (size_t i = 0; i < kGrowth / 10; ++i) {
      writer.u8(0xa5);
      writer.u16(0xa5a5);
      writer.u32(0xa5a5a5a5);
      writer.u64(0xa5a5a5a5a5a5a5a5);
    }
    writer.vector([&secret](Writer& items) {
      for (int i = 0; i < 50; ++i) {
        items.opaque(secret);
        items.vector([&secret](Writer& inner) { inner.raw(secret); });
        items.optional(std::optional<uint8_t>(0xa5), [](Writer& value, uint8_t byte) { value.u8(byte); });
      }
    });
    auto encoded = writer.take_secret();
    ASSERT_TRUE(encoded.has_value());
  });
  // Nested vectors share the writer's buffer, which starts with room to spare: growing it to
  // over 500,000 bytes still moves it at least ten times.
  EXPECT_GE(frees.freed, 10u);
  EXPECT_EQ(frees.unwiped, 0u);
}

TEST(FreedMemory, EncodingGroupSecretsLeavesEveryFreedBufferWiped) {
  GroupSecrets secrets;
  secrets.joiner_secret = crypto::SecretBytes(std::vector<uint8_t>(32, 0x11));
  secrets.path_secret = PathSecret{crypto::SecretBytes(std::vector<uint8_t>(32, 0x22))};
  secrets.psks.resize(40);
  for (PreSharedKeyId& psk : secrets.psks) psk.psk_nonce.assign(32, 0x33);
  const Frees frees = inspect_frees([&secrets] {
    Writer writer;
    secrets.encode(writer);
    auto encoded = writer.take_secret();
    ASSERT_TRUE(encoded.has_value());
    ASSERT_GT(encoded->size(), 40u * 32u);
  });
  EXPECT_GE(frees.freed, 3u);
  EXPECT_EQ(frees.unwiped, 0u);
}

}  // namespace
}  // namespace corvane::mls
