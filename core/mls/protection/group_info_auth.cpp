/*
 * Signs a group info and checks such signatures, both over the bytes that group_info_tbs encodes
 * and under one label, so a change to either breaks signatures already made.
 */
#include "mls/protection/group_info_auth.h"

#include <utility>

#include "mls/codec/codec.h"

namespace corvane::mls {
namespace {

constexpr std::string_view kGroupInfoTbsLabel = "GroupInfoTBS";

Result<Bytes> group_info_tbs(const GroupInfo& group_info) {
  Writer tbs;
  group_info.encode_tbs(tbs);
  if (!tbs.ok()) return fail(ErrorKind::Internal, "group info is too long to sign");
  return tbs.take();
}

}  // namespace

Status sign_group_info(const SuiteProvider& suite, GroupInfo& group_info, const SigningKey& signer) {
  auto tbs = group_info_tbs(group_info);
  if (!tbs) return std::unexpected(tbs.error());
  auto signature = suite.sign_with_label(signer, kGroupInfoTbsLabel, *tbs);
  if (!signature) return std::unexpected(signature.error());
  group_info.signature = std::move(*signature);
  return {};
}

// An encoding failure gives false, just like a bad signature; the short circuit keeps the missing
// bytes from being dereferenced.
bool verify_group_info_signature(const SuiteProvider& suite, const GroupInfo& group_info, ByteView signer_public_key) {
  auto tbs = group_info_tbs(group_info);
  return tbs && suite.verify_with_label(signer_public_key, kGroupInfoTbsLabel, *tbs, group_info.signature);
}

}  // namespace corvane::mls
