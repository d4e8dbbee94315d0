/*
 * Encodes and decodes proposals and PSK identifiers. Structs with a plain field list go through
 * write_struct and read_struct. PreSharedKeyId and Proposal each hold a variant, so they write a
 * type tag and then the active arm; on decoding they read the tag first and switch on it to choose
 * what to parse. Types outside the switch are errors.
 */
#include "mls/proposals.h"

#include <string>

#include "mls/fields.h"

namespace corvane::mls {

void Add::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Add> Add::decode(Reader& reader) { return read_struct<Add>(reader); }

void Update::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Update> Update::decode(Reader& reader) { return read_struct<Update>(reader); }

void Remove::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Remove> Remove::decode(Reader& reader) { return read_struct<Remove>(reader); }

// Relies on the variant having exactly two arms: whatever is not external counts as resumption. A
// third arm would need its own case here and in decode.
PskType PreSharedKeyId::psk_type() const {
  return std::holds_alternative<ExternalPskId>(id) ? PskType::kExternal : PskType::kResumption;
}

void PreSharedKeyId::encode(Writer& writer) const {
  write_fields(writer, psk_type());
  // The arm is written without a tag or length of its own, so the type written just before it is
  // the reader's only clue to its layout.
  std::visit([&writer](const auto& arm) { write_struct(writer, arm); }, id);
  write_fields(writer, psk_nonce);
}

Result<PreSharedKeyId> PreSharedKeyId::decode(Reader& reader) {
  PskType type{};
  if (auto status = read_fields(reader, type); !status) return std::unexpected(status.error());
  PreSharedKeyId psk;
  // Collects the result of reading either arm, so that one test after the switch serves both.
  Status status;
  switch (type) {
    case PskType::kExternal: {
      ExternalPskId external;
      status = read_field_list(reader, ExternalPskId::fields(external));
      psk.id = std::move(external);
      break;
    }
    case PskType::kResumption: {
      ResumptionPskId resumption;
      status = read_field_list(reader, ResumptionPskId::fields(resumption));
      // The read status comes first because after a failed read the usage may not be what was
      // sent; that failure is left for the test after the switch. The range test counts on kBranch
      // being the highest defined usage.
      if (status && (resumption.usage == ResumptionPskUsage::kReserved ||
                     resumption.usage > ResumptionPskUsage::kBranch)) {
        return fail(ErrorKind::kMalformed, "unknown resumption PSK usage " + std::to_string(static_cast<unsigned>(resumption.usage)));
      }
      psk.id = std::move(resumption);
      break;
    }
    default:
      // The layout of an unknown arm is not known and no length precedes it, so there is no way to
      // skip ahead to the nonce.
      return fail(ErrorKind::kMalformed, "unknown PSK type " + std::to_string(static_cast<unsigned>(type)));
  }
  // Must precede the nonce read: after a failed arm the reader is not positioned at the nonce.
  if (!status) return std::unexpected(status.error());
  return decoded(read_fields(reader, psk.psk_nonce), std::move(psk));
}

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

// Add at index 0 gives 1 and GroupContextExtensions at index 6 gives 7. A new alternative can only
// go at the end, and only if its code is the next number.
ProposalType Proposal::proposal_type() const {
  // The alternatives are in the order of their type codes, starting at add = 1.
  return static_cast<ProposalType>(value.index() + 1);
}

// The tag and the body both come from the active alternative, so they cannot disagree.
void Proposal::encode(Writer& writer) const {
  write_fields(writer, proposal_type());
  std::visit([&writer](const auto& body) { write_fields(writer, body); }, value);
}

namespace {

// Shared by the cases of Proposal::decode. Constructing from a Body selects the matching
// alternative, so a decoded Remove sits at index 2 and proposal_type() returns 3, the code it was
// read with.
template <class Body>
Result<Proposal> decode_body(Reader& reader) {
  auto body = Body::decode(reader);
  if (!body) return std::unexpected(body.error());
  return Proposal{std::move(*body)};
}

}  // namespace

Result<Proposal> Proposal::decode(Reader& reader) {
  ProposalType type{};
  // After this read the reader stands at the body, where the chosen decoder takes over.
  if (auto status = read_fields(reader, type); !status) return std::unexpected(status.error());
  switch (type) {
    case ProposalType::kAdd:
      return decode_body<Add>(reader);
    case ProposalType::kUpdate:
      return decode_body<Update>(reader);
    case ProposalType::kRemove:
      return decode_body<Remove>(reader);
    case ProposalType::kPreSharedKey:
      return decode_body<PreSharedKey>(reader);
    case ProposalType::kReInit:
      return decode_body<ReInit>(reader);
    case ProposalType::kExternalInit:
      return decode_body<ExternalInit>(reader);
    case ProposalType::kGroupContextExtensions:
      return decode_body<GroupContextExtensions>(reader);
    default:
      return fail(ErrorKind::kMalformed, "unknown proposal type " + std::to_string(static_cast<unsigned>(type)));
  }
}

}  // namespace corvane::mls
