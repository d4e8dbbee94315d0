#pragma once
// Which sign-in the application uses: the organisations' ("customer") or the operator's own staff's
// ("staff"). The raw value is what the "audience" setting holds and the first part of an owner key.
#include <optional>
#include <string>
#include <string_view>

#include "app/kit/signin/AuthConfiguration.h"
#include "app/kit/secrets/TokenSet.h"

namespace corvane::app::model {

using Audience = kit::AuthAudience;

std::string_view rawValue(Audience audience);
// Only the exact raw values give an audience: "Staff" and "" give none.
std::optional<Audience> audienceFromRaw(std::string_view raw);
// The audience a stored setting stands for: staff only for "staff", customer for anything else or
// nothing.
Audience storedAudience(const std::optional<std::string>& raw);

// The sign-in client of an audience; empty when the deployment names none.
const std::string& clientId(Audience audience, const kit::AuthDeployment& deployment);

// The staff rule: white space (not line breaks) trimmed at both ends and lower-cased, the address
// split once at the first at sign that has something before it (leading at signs dropped, an empty
// rest dropped); staff when that gives two pieces, the second is exactly `staffDomain` (no
// sub-domain) and the first does not begin with "apps+". An empty `staffDomain` makes nobody staff.
bool isStaffEmail(std::string_view email, std::string_view staffDomain);

// The audience a sign-in with `email` uses: staff when the rule says so and the deployment has a
// staff client; customer otherwise.
Audience audienceForEmail(std::string_view email, const kit::AuthDeployment& deployment);

// The owner key of a signed-in person's device store and push registration: the audience's raw
// value, ":", and the principal's key.
std::string ownerKey(Audience audience, const kit::Principal& principal);

}  // namespace corvane::app::model
