/*
 * Seals a room key to one membership key and opens it again through HPKE, and prepares the member
 * lists for doing so. Sealing and opening build their associated data with the same helper, so an
 * envelope opens only under the context it was sealed with.
 */
#include "room/envelope.h"

#include <utility>

#include "keys/frame.h"
#include "keys/hpke_seal.h"

namespace corvane::room {
namespace {

// The order of the fields is part of the format: after a swap, envelopes sealed earlier would no
// longer open.
crypto::Bytes associated_data(const EnvelopeContext& context) {
  return keys::frame({context.room, context.generation, context.user, context.version});
}

}  // namespace

std::map<std::string, Member, std::less<>> members_by_user(std::span<const Member> members) {
  std::map<std::string, Member, std::less<>> by_user;
  // A plain insert would keep a user's first entry instead.
  for (const Member& member : members) by_user.insert_or_assign(member.user, member);
  return by_user;
}

std::vector<Member> members_in_roster(std::span<const Member> members,
                                      const std::set<std::string, std::less<>>& roster_users) {
  std::vector<Member> kept;
  // Keeps the order of the input, and repeated entries for one user as well.
  for (const Member& member : members) {
    if (roster_users.contains(member.user)) kept.push_back(member);
  }
  return kept;
}

Result<crypto::Bytes> seal_envelope(crypto::ByteView public_key, const EnvelopeContext& context,
                                    crypto::ByteView room_key) {
  auto sealed = keys::hpke_seal(public_key, kEnvelopeInfo, associated_data(context), room_key);
  if (!sealed) return std::unexpected(Error(std::move(sealed.error())));
  return std::move(*sealed);
}

Result<crypto::SecretBytes> open_envelope(crypto::ByteView private_key, crypto::ByteView public_key,
                                          const EnvelopeContext& context, crypto::ByteView sealed) {
  auto opened = keys::hpke_open(private_key, public_key, kEnvelopeInfo, associated_data(context), sealed);
  if (!opened) return std::unexpected(Error(std::move(opened.error())));
  return std::move(*opened);
}

}  // namespace corvane::room
