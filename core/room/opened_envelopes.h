#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "room/envelope.h"

namespace corvane::room {

// The envelopes a room has already tried to open, each remembered by a short digest, so that an
// answer that lists them again costs a digest apiece instead of an HPKE opening. In memory only
// and bounded: once full it remembers nothing more, and later envelopes are opened each time they
// come, as before.
class OpenedEnvelopes {
 public:
  // A few honest rooms' worth of envelopes, at 8 bytes each (128 KiB).
  static constexpr std::size_t kMaxRemembered = 16'384;

  // What identifies an envelope of this room's person: its generation, version and sealed bytes.
  // The first 8 bytes of a SHA-256: nobody can make another envelope pass for one they cannot see.
  [[nodiscard]] static std::uint64_t digest_of(const Envelope& envelope);

  // Whether the envelope was tried, in an earlier pass or this one.
  [[nodiscard]] bool tried(std::uint64_t digest) const;
  // Notes an envelope tried in this pass.
  void note(std::uint64_t digest);
  // Ends a pass: what it noted is remembered, as far as the bound allows.
  void end_pass();
  [[nodiscard]] std::size_t size() const noexcept { return remembered_.size(); }

 private:
  std::vector<std::uint64_t> remembered_;         // sorted
  std::unordered_set<std::uint64_t> this_pass_;  // emptied by end_pass
};

}  // namespace corvane::room
