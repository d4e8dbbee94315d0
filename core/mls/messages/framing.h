#pragma once

#include <cstdint>
#include <optional>
#include <tuple>
#include <variant>

#include "crypto/secret_bytes.h"
#include "mls/codec/codec.h"
#include "mls/codec/fields.h"
#include "mls/messages/commit.h"
#include "mls/messages/group_context.h"
#include "mls/messages/proposals.h"
#include "mls/types.h"

// The content of handshake and application messages, its authentication, and its public form.
// The encrypted form is in private_message.h; the wire envelope in mls_message.h.
namespace corvane::mls {

struct MemberSender {
  LeafIndex leaf_index;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.leaf_index);
  }
  friend bool operator==(const MemberSender&, const MemberSender&) = default;
};
// An index into the group's external_senders extension.
struct ExternalSenderIndex {
  uint32_t sender_index = 0;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.sender_index);
  }
  friend bool operator==(const ExternalSenderIndex&, const ExternalSenderIndex&) = default;
};
struct NewMemberProposalSender {
  template <class Self>
  static auto fields(Self&) {
    return std::tuple<>();
  }
  friend bool operator==(const NewMemberProposalSender&, const NewMemberProposalSender&) = default;
};
struct NewMemberCommitSender {
  template <class Self>
  static auto fields(Self&) {
    return std::tuple<>();
  }
  friend bool operator==(const NewMemberCommitSender&, const NewMemberCommitSender&) = default;
};

// struct {
//     SenderType sender_type;
//     select (Sender.sender_type) {
//         case member:
//             uint32 leaf_index;
//         case external:
//             uint32 sender_index;
//         case new_member_commit:
//         case new_member_proposal:
//             struct{};
//     };
// } Sender;
struct Sender {
  using Arms =
      Selector<SenderType::Member, SenderType::External, SenderType::NewMemberProposal, SenderType::NewMemberCommit>;
  std::variant<MemberSender, ExternalSenderIndex, NewMemberProposalSender, NewMemberCommitSender> value;

  [[nodiscard]] SenderType sender_type() const { return Arms::kTags[value.index()]; }

  template <class Self>
  static auto fields(Self& self) {
    return field_list(select_field<Arms>(self.value, "sender type"));
  }

  void encode(Writer& writer) const;
  static Result<Sender> decode(Reader& reader);
  friend bool operator==(const Sender&, const Sender&) = default;
};

// opaque application_data<V>: a plaintext, so it lives in wiped memory.
struct ApplicationData {
  crypto::SecretBytes data;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.data);
  }
  friend bool operator==(const ApplicationData&, const ApplicationData&) = default;
};

// The select on content_type shared by FramedContent and PrivateMessageContent:
//     select (content_type) {
//         case application:
//           opaque application_data<V>;
//         case proposal:
//           Proposal proposal;
//         case commit:
//           Commit commit;
//     };
// The content type itself is written by the enclosing structure, if at all.
struct ContentBody {
  using Arms = Selector<ContentType::Application, ContentType::Proposal, ContentType::Commit>;
  std::variant<ApplicationData, Proposal, Commit> value;

  [[nodiscard]] ContentType content_type() const { return Arms::kTags[value.index()]; }

  void encode(Writer& writer) const;
  static Result<ContentBody> decode(Reader& reader, ContentType type);
  friend bool operator==(const ContentBody&, const ContentBody&) = default;
};

// struct {
//     opaque group_id<V>;
//     uint64 epoch;
//     Sender sender;
//     opaque authenticated_data<V>;
//
//     ContentType content_type;
//     select (FramedContent.content_type) { ... as ContentBody ... };
// } FramedContent;
struct FramedContent {
  Bytes group_id;
  Epoch epoch;
  Sender sender;
  Bytes authenticated_data;
  ContentBody content;

  [[nodiscard]] ContentType content_type() const { return content.content_type(); }

  template <class Self>
  static auto fields(Self& self) {
    return field_list(self.group_id, self.epoch, self.sender, self.authenticated_data,
                      select_field<ContentBody::Arms>(self.content.value, "content type"));
  }

  void encode(Writer& writer) const;
  static Result<FramedContent> decode(Reader& reader);
  friend bool operator==(const FramedContent&, const FramedContent&) = default;
};

// opaque MAC<V>;
//
// struct {
//     /* SignWithLabel(., "FramedContentTBS", FramedContentTBS) */
//     opaque signature<V>;
//     select (FramedContent.content_type) {
//         case commit:
//             /* MAC(confirmation_key, GroupContext.confirmed_transcript_hash) */
//             MAC confirmation_tag;
//         case application:
//         case proposal:
//             struct{};
//     };
// } FramedContentAuthData;
//
// The content type comes from the content beside it. A commit without a tag encodes an empty
// one; a tag on other content is not encoded.
struct FramedContentAuthData {
  Bytes signature;
  std::optional<Bytes> confirmation_tag;

  void encode(Writer& writer, ContentType type) const;
  static Result<FramedContentAuthData> decode(Reader& reader, ContentType type);
  friend bool operator==(const FramedContentAuthData&, const FramedContentAuthData&) = default;
};

// struct {
//     WireFormat wire_format;
//     FramedContent content;
//     FramedContentAuthData auth;
// } AuthenticatedContent;
//
// Only the public and private message wire formats carry content; others are refused.
struct AuthenticatedContent {
  WireFormat wire_format = WireFormat::PublicMessage;
  FramedContent content;
  FramedContentAuthData auth;

  void encode(Writer& writer) const;
  static Result<AuthenticatedContent> decode(Reader& reader);
  friend bool operator==(const AuthenticatedContent&, const AuthenticatedContent&) = default;
};

// struct {
//     ProtocolVersion version = mls10;
//     WireFormat wire_format;
//     FramedContent content;
//     select (FramedContentTBS.content.sender.sender_type) {
//         case member:
//         case new_member_commit:
//             GroupContext context;
//         case external:
//         case new_member_proposal:
//             struct{};
//     };
// } FramedContentTBS;
//
// What a content's signature covers. `context` may be null for external and new member proposal
// senders; for the others its absence is an error. Also fails for a value too long to encode.
Result<crypto::SecretBytes> framed_content_tbs(WireFormat wire_format, const FramedContent& content,
                                               const GroupContext* context);

// struct {
//   FramedContentTBS content_tbs;
//   FramedContentAuthData auth;
// } AuthenticatedContentTBM;
//
// What a public message's membership tag covers, from the encoded FramedContentTBS.
Result<Bytes> authenticated_content_tbm(ByteView content_tbs, const FramedContentAuthData& auth, ContentType type);

// struct {
//     FramedContent content;
//     FramedContentAuthData auth;
//     select (PublicMessage.content.sender.sender_type) {
//         case member:
//             MAC membership_tag;
//         case external:
//         case new_member_commit:
//         case new_member_proposal:
//             struct{};
//     };
// } PublicMessage;
//
// A member's message without a tag encodes an empty one; a tag from another sender is not
// encoded.
struct PublicMessage {
  FramedContent content;
  FramedContentAuthData auth;
  std::optional<Bytes> membership_tag;

  void encode(Writer& writer) const;
  static Result<PublicMessage> decode(Reader& reader);
  friend bool operator==(const PublicMessage&, const PublicMessage&) = default;
};

}  // namespace corvane::mls
