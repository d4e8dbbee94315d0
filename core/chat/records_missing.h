#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "account/records_status.h"
#include "json/events.h"

namespace corvane::chat {

// A member who lacks room keys: the generations it lacks, with that member's published
// membership key given in the same object. Read only from an object; the key's fields are read
// as a PublishedKey once the object has ended, so a key given twice anywhere refuses it.
struct Missing {
  std::vector<std::uint64_t> generations;  // may be empty
  account::PublishedKey key;

  static std::unique_ptr<json::Reader> json_reader(Missing& out);

  friend bool operator==(const Missing&, const Missing&) = default;
};

}  // namespace corvane::chat
