#include "groupbase/proposal_rules.h"

#include "groupbase/certificate.h"

namespace corvane::groupbase {

uint64_t unix_seconds(int64_t now) noexcept { return now <= 0 ? 0 : static_cast<uint64_t>(now / 1000); }

mls::ProposalListRules room_proposal_rules(int64_t now) {
  mls::ProposalListRules rules;
  rules.now = unix_seconds(now);
  // A device keeps its id across certificate renewals; its certificate bytes do not.
  rules.same_client = [](const mls::Credential& removed, const mls::Credential& joiner) {
    const auto removed_cert = decode_credential_identity(credential_identity(removed));
    const auto joiner_cert = decode_credential_identity(credential_identity(joiner));
    return removed_cert && joiner_cert && removed_cert->cert.device == joiner_cert->cert.device;
  };
  return rules;
}

}  // namespace corvane::groupbase
