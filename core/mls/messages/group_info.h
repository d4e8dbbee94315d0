#pragma once

#include <tuple>
#include <vector>

#include "mls/codec/codec.h"
#include "mls/messages/extensions.h"
#include "mls/messages/group_context.h"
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
  template <class Self>
  static auto signed_fields(Self& self) {
    return std::tie(self.group_context, self.extensions, self.confirmation_tag, self.signer);
  }
  void encode_tbs(Writer& writer) const;

  template <class Self>
  static auto fields(Self& self) {
    return std::tuple_cat(signed_fields(self), std::tie(self.signature));
  }
  void encode(Writer& writer) const;
  static Result<GroupInfo> decode(Reader& reader);
  friend bool operator==(const GroupInfo&, const GroupInfo&) = default;
};

}  // namespace corvane::mls
