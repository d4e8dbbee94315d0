#pragma once

#include <tuple>
#include <vector>

#include "mls/codec/codec.h"
#include "mls/messages/extensions.h"
#include "mls/types.h"

namespace corvane::mls {

// struct {
//     ProtocolVersion version = mls10;
//     CipherSuite cipher_suite;
//     opaque group_id<V>;
//     uint64 epoch;
//     opaque tree_hash<V>;
//     opaque confirmed_transcript_hash<V>;
//     Extension extensions<V>;
// } GroupContext;
struct GroupContext {
  ProtocolVersion version = ProtocolVersion::Mls10;
  CipherSuite cipher_suite{};
  Bytes group_id;
  Epoch epoch;
  Bytes tree_hash;
  Bytes confirmed_transcript_hash;
  std::vector<Extension> extensions;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.version, self.cipher_suite, self.group_id, self.epoch, self.tree_hash,
                    self.confirmed_transcript_hash, self.extensions);
  }
  void encode(Writer& writer) const;
  static Result<GroupContext> decode(Reader& reader);
  friend bool operator==(const GroupContext&, const GroupContext&) = default;
};

}  // namespace corvane::mls
