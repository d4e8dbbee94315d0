// The interop "messages" vectors: every wire structure decodes and re-encodes to the same bytes.
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "mls/codec/fields.h"
#include "mls/messages/commit.h"
#include "mls/messages/mls_message.h"
#include "mls/messages/proposals.h"
#include "mls/messages/ratchet_tree.h"
#include "mls/messages/welcome.h"
#include "testing/hex.h"
#include "testing/vectors.h"

namespace corvane::mls {
namespace {

using testing::from_hex;
using testing::to_hex;

// Decoding alone could drop or normalise something unnoticed; returning the new encoding lets the
// caller compare it with the input. A decoding error is passed on as it is.
template <class T>
Result<Bytes> round_trip(ByteView bytes) {
  auto value = decode_bytes<T>(bytes);
  if (!value) return std::unexpected(value.error());
  return encode_bytes(*value);
}

// Also checks that the message is of the kind the field names.
Result<Bytes> round_trip_message(ByteView bytes, WireFormat format, std::optional<ContentType> content_type) {
  auto message = decode_mls_message(bytes);
  if (!message) return std::unexpected(message.error());
  // This check comes before the std::get below, which would throw if the body were of another
  // kind.
  if (message->wire_format() != format) {
    return fail("wire format " + std::to_string(static_cast<unsigned>(message->wire_format())));
  }
  // Only meaningful together with WireFormat::PublicMessage; with another format the std::get
  // throws. An empty value skips the check, as for private_message, whose content type is not
  // compared.
  if (content_type) {
    const auto& content = std::get<PublicMessage>(message->body).content;
    if (content.content_type() != *content_type) {
      return fail("content type " + std::to_string(static_cast<unsigned>(content.content_type())));
    }
  }
  return encode_bytes(*message);
}

// Pairs a JSON key with the function that re-encodes its value. A plain function pointer is enough
// because the lambdas in the table capture nothing.
struct Field {
  const char* name;
  Result<Bytes> (*round_trip)(ByteView);
};

// Entries using round_trip_message expect a whole MLSMessage with its header, the others a bare
// structure. A key added to the vectors needs an entry here, or the test reports it as unchecked.
const Field kFields[] = {
    {"mls_welcome", [](ByteView b) { return round_trip_message(b, WireFormat::Welcome, {}); }},
    {"mls_group_info", [](ByteView b) { return round_trip_message(b, WireFormat::GroupInfo, {}); }},
    {"mls_key_package", [](ByteView b) { return round_trip_message(b, WireFormat::KeyPackage, {}); }},
    {"ratchet_tree", round_trip<RatchetTreeNodes>},
    {"group_secrets", round_trip<GroupSecrets>},
    {"add_proposal", round_trip<Add>},
    {"update_proposal", round_trip<Update>},
    {"remove_proposal", round_trip<Remove>},
    {"pre_shared_key_proposal", round_trip<PreSharedKey>},
    {"re_init_proposal", round_trip<ReInit>},
    {"external_init_proposal", round_trip<ExternalInit>},
    {"group_context_extensions_proposal", round_trip<GroupContextExtensions>},
    {"commit", round_trip<Commit>},
    {"public_message_application",
     [](ByteView b) { return round_trip_message(b, WireFormat::PublicMessage, ContentType::Application); }},
    {"public_message_proposal",
     [](ByteView b) { return round_trip_message(b, WireFormat::PublicMessage, ContentType::Proposal); }},
    {"public_message_commit",
     [](ByteView b) { return round_trip_message(b, WireFormat::PublicMessage, ContentType::Commit); }},
    {"private_message", [](ByteView b) { return round_trip_message(b, WireFormat::PrivateMessage, {}); }},
};

TEST(MessagesVectors, EveryStructureRoundTrips) {
  size_t checked = 0;
  for (const auto& path : testing::vector_files("mls", "messages", ".json")) {
    const auto cases = testing::read_json(path);
    const std::string file = path.filename().string();
    for (size_t index = 0; index < cases.size(); ++index) {
      const auto& test_case = cases[index];
      const std::string where = file + " case " + std::to_string(index);
      // A field this test does not know would be a structure left unchecked.
      std::set<std::string> unread;
      for (const auto& item : test_case.items()) unread.insert(item.key());
      for (const Field& field : kFields) {
        SCOPED_TRACE(where + " field " + field.name);
        // Fatal in the test body itself, so a missing key ends the whole test, not just this case.
        ASSERT_TRUE(test_case.contains(field.name));
        unread.erase(field.name);
        const Bytes encoded = from_hex(test_case[field.name].get<std::string>());
        const auto reencoded = field.round_trip(encoded);
        ASSERT_TRUE(reencoded.has_value()) << reencoded.error().message();
        EXPECT_EQ(to_hex(*reencoded), to_hex(encoded));
        ++checked;
      }
      // The streamed message is evaluated only when the expectation fails, so begin() is
      // dereferenced only on a set that has an element.
      EXPECT_TRUE(unread.empty()) << where << ": unchecked field " << *unread.begin();
    }
  }
  // Without vector files the loops would run zero times and pass. Each complete case adds one per
  // table entry, so two cases give 34.
  EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace corvane::mls
