#pragma once

#include <cstdint>

#include "mls/publicgroup/proposal_apply.h"

// The rules for proposal lists that members and the service apply alike.
namespace corvane::groupbase {

// The room's rules for proposal lists: key-package lifetimes against `now` (Unix ms), and two
// credentials name the same client when their certificates name the same device.
mls::ProposalListRules room_proposal_rules(int64_t now);

// Seconds since the Unix epoch of a time in Unix ms; 0 before the epoch.
uint64_t unix_seconds(int64_t now) noexcept;

}  // namespace corvane::groupbase
