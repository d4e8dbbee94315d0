#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>

#include "crypto/secret_bytes.h"
#include "mls/codec/codec.h"
#include "mls/messages/framing.h"
#include "mls/types.h"

// The encrypted form of framed content, and the plaintexts and associated data around it.
namespace corvane::mls {

// struct {
//     opaque group_id<V>;
//     uint64 epoch;
//     ContentType content_type;
//     opaque authenticated_data<V>;
//     opaque encrypted_sender_data<V>;
//     opaque ciphertext<V>;
// } PrivateMessage;
struct PrivateMessage {
  Bytes group_id;
  Epoch epoch;
  ContentType content_type = ContentType::Application;
  Bytes authenticated_data;
  Bytes encrypted_sender_data;
  Bytes ciphertext;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.group_id, self.epoch, self.content_type, self.authenticated_data, self.encrypted_sender_data,
                    self.ciphertext);
  }
  void encode(Writer& writer) const;
  // Refuses a content type outside application, proposal and commit.
  static Result<PrivateMessage> decode(Reader& reader);
  friend bool operator==(const PrivateMessage&, const PrivateMessage&) = default;
};

// struct {
//     select (PrivateMessage.content_type) { ... as ContentBody ... };
//     FramedContentAuthData auth;
//     opaque padding[length_of_padding];
// } PrivateMessageContent;
//
// The plaintext of a PrivateMessage's ciphertext. The padding is all zero bytes up to the end of
// the plaintext.
struct PrivateMessageContent {
  ContentBody content;
  FramedContentAuthData auth;
  size_t padding_size = 0;

  void encode(Writer& writer) const;
  // Reads the whole plaintext; refuses padding with a nonzero byte.
  static Result<PrivateMessageContent> decode(ByteView plaintext, ContentType type);
  friend bool operator==(const PrivateMessageContent&, const PrivateMessageContent&) = default;
};

// struct {
//     opaque group_id<V>;
//     uint64 epoch;
//     ContentType content_type;
//     opaque authenticated_data<V>;
// } PrivateContentAAD;
struct PrivateContentAad {
  Bytes group_id;
  Epoch epoch;
  ContentType content_type = ContentType::Application;
  Bytes authenticated_data;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.group_id, self.epoch, self.content_type, self.authenticated_data);
  }
  void encode(Writer& writer) const;
  static Result<PrivateContentAad> decode(Reader& reader);
  friend bool operator==(const PrivateContentAad&, const PrivateContentAad&) = default;
};

inline constexpr size_t kReuseGuardSize = 4;

// struct {
//     uint32 leaf_index;
//     uint32 generation;
//     opaque reuse_guard[4];
// } SenderData;
struct SenderData {
  LeafIndex leaf_index;
  uint32_t generation = 0;
  std::array<uint8_t, kReuseGuardSize> reuse_guard{};

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.leaf_index, self.generation, self.reuse_guard);
  }
  void encode(Writer& writer) const;
  static Result<SenderData> decode(Reader& reader);
  friend bool operator==(const SenderData&, const SenderData&) = default;
};

// struct {
//     opaque group_id<V>;
//     uint64 epoch;
//     ContentType content_type;
// } SenderDataAAD;
struct SenderDataAad {
  Bytes group_id;
  Epoch epoch;
  ContentType content_type = ContentType::Application;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.group_id, self.epoch, self.content_type);
  }
  void encode(Writer& writer) const;
  static Result<SenderDataAad> decode(Reader& reader);
  friend bool operator==(const SenderDataAad&, const SenderDataAad&) = default;
};

}  // namespace corvane::mls
