/*
 * Turns group proposals, and the PSK identifiers they carry, into wire bytes and back. Each method
 * hands the whole struct to write_struct or read_struct, which work from the struct's fields()
 * list, so one list sets the wire order for both directions. The choices by proposal type and PSK
 * type also sit in fields(), through select_field, which is why no method here switches on a tag.
 * ResumptionPskId alone adds a check after reading.
 */
#include "mls/messages/proposals.h"

#include <string>

#include "mls/codec/fields.h"

namespace corvane::mls {

void Add::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Add> Add::decode(Reader& reader) { return read_struct<Add>(reader); }

void Update::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Update> Update::decode(Reader& reader) { return read_struct<Update>(reader); }

void Remove::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Remove> Remove::decode(Reader& reader) { return read_struct<Remove>(reader); }

void ResumptionPskId::encode(Writer& writer) const { write_struct(writer, *this); }

Result<ResumptionPskId> ResumptionPskId::decode(Reader& reader) {
  auto resumption = read_struct<ResumptionPskId>(reader);
  // The enum can arrive holding a number that has no enumerator. Reserved is refused by name and
  // larger values by order, which relies on Branch being the highest defined usage. A failed read
  // skips the test, because there is no value to look at, and is returned unchanged.
  if (resumption &&
      (resumption->usage == ResumptionPskUsage::Reserved || resumption->usage > ResumptionPskUsage::Branch)) {
    return fail(ErrorKind::Malformed,
                "unknown resumption PSK usage " + std::to_string(static_cast<unsigned>(resumption->usage)));
  }
  return resumption;
}

void PreSharedKeyId::encode(Writer& writer) const { write_struct(writer, *this); }

Result<PreSharedKeyId> PreSharedKeyId::decode(Reader& reader) { return read_struct<PreSharedKeyId>(reader); }

void PreSharedKey::encode(Writer& writer) const { write_struct(writer, *this); }

Result<PreSharedKey> PreSharedKey::decode(Reader& reader) { return read_struct<PreSharedKey>(reader); }

void ReInit::encode(Writer& writer) const { write_struct(writer, *this); }

Result<ReInit> ReInit::decode(Reader& reader) { return read_struct<ReInit>(reader); }

void ExternalInit::encode(Writer& writer) const { write_struct(writer, *this); }

Result<ExternalInit> ExternalInit::decode(Reader& reader) { return read_struct<ExternalInit>(reader); }

void GroupContextExtensions::encode(Writer& writer) const { write_struct(writer, *this); }

Result<GroupContextExtensions> GroupContextExtensions::decode(Reader& reader) {
  return read_struct<GroupContextExtensions>(reader);
}

// The tag follows from the variant's index: a Remove is at index 2, and Arms::kTags[2] is
// ProposalType::Remove. Arms and the variant must therefore list the types in the same order.
void Proposal::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Proposal> Proposal::decode(Reader& reader) { return read_struct<Proposal>(reader); }

}  // namespace corvane::mls
