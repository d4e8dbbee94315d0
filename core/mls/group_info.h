#pragma once

#include <vector>

#include "mls/codec.h"
#include "mls/extensions.h"
#include "mls/group_context.h"
#include "mls/types.h"

namespace corvane::mls {

// struct {
//     GroupContext group_context;
//     Extension extensions<V>;
//     MAC confirmation_tag;
//     uint32 signer;
//     /* SignWithLabel(., "GroupInfoTBS", GroupInfoTBS) */
//     opaque signature<V>;
// } GroupInfo;
struct GroupInfo {
  GroupContext group_context;
  std::vector<Extension> extensions;
  Bytes confirmation_tag;
  LeafIndex signer;
  Bytes signature;

  // struct {
  //     GroupContext group_context;
  //     Extension extensions<V>;
  //     MAC confirmation_tag;
  //     uint32 signer;
  // } GroupInfoTBS;
  void encode_tbs(Writer& writer) const;

  void encode(Writer& writer) const;
  static Result<GroupInfo> decode(Reader& reader);
  friend bool operator==(const GroupInfo&, const GroupInfo&) = default;
};

}  // namespace corvane::mls
