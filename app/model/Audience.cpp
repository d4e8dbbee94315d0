/*
 * Sorts addresses and stored settings into the two audiences, and derives the client id and owner
 * key that go with each. The functions keep no state; audienceForEmail builds on isStaffEmail, and
 * ownerKey on rawValue.
 */
#include "app/model/Audience.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace corvane::app::model {

namespace {

// Spaces and tabs only: the staff rule keeps line breaks, so an address with one is no match.
bool isStaffRuleBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimmedLowerAddress(std::string_view text) {
  while (!text.empty() && isStaffRuleBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isStaffRuleBlank(text.back())) text.remove_suffix(1);
  std::string lowered(text);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
  // above 127 can be.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return lowered;
}

}  // namespace

std::string_view rawValue(Audience audience) { return audience == Audience::staff ? "staff" : "customer"; }

std::optional<Audience> audienceFromRaw(std::string_view raw) {
  if (raw == "customer") return Audience::customer;
  if (raw == "staff") return Audience::staff;
  return std::nullopt;
}

Audience storedAudience(const std::optional<std::string>& raw) {
  return raw && *raw == "staff" ? Audience::staff : Audience::customer;
}

// Returns a reference into `deployment`, so the result must not outlive it.
const std::string& clientId(Audience audience, const kit::AuthDeployment& deployment) {
  return audience == Audience::staff ? deployment.chatStaffClientId : deployment.chatClientId;
}

bool isStaffEmail(std::string_view email, std::string_view staffDomain) {
  if (staffDomain.empty()) return false;
  std::string address = trimmedLowerAddress(email);
  const std::size_t firstKept = address.find_first_not_of('@');
  if (firstKept == std::string::npos) return false;
  const std::string_view rest = std::string_view(address).substr(firstKept);
  const std::size_t at = rest.find('@');
  if (at == std::string_view::npos) return false;
  const std::string_view local = rest.substr(0, at);
  const std::string_view domain = rest.substr(at + 1);
  // A `staffDomain` of blanks passes the first check but trims to nothing, which "ann@" would
  // otherwise match.
  if (domain.empty()) return false;
  return domain == trimmedLowerAddress(staffDomain) && local.rfind("apps+", 0) != 0;
}

Audience audienceForEmail(std::string_view email, const kit::AuthDeployment& deployment) {
  const bool staff = isStaffEmail(email, deployment.staffEmailDomain) && !deployment.chatStaffClientId.empty();
  return staff ? Audience::staff : Audience::customer;
}

std::string ownerKey(Audience audience, const kit::Principal& principal) {
  return std::string(rawValue(audience)) + ":" + principal.key();
}

}  // namespace corvane::app::model
