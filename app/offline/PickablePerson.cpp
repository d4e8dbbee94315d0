/*
 * Orders the people for the picker and hashes a person from the same four fields that equality
 * compares.
 */
#include "app/offline/PickablePerson.h"

#include <algorithm>

namespace corvane::app::offline {

std::vector<PickablePerson> pickerOrder(std::vector<PickablePerson> people) {
  std::ranges::stable_partition(people, [](const PickablePerson& person) { return person.highlighted; });
  return people;
}

}  // namespace corvane::app::offline

std::size_t std::hash<corvane::app::offline::PickablePerson>::operator()(
    const corvane::app::offline::PickablePerson& person) const noexcept {
  // Boost's combine: each field shifts what came before, so equal texts in other fields differ.
  std::size_t seed = 0;
  const auto combine = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  combine(std::hash<std::string>{}(person.id));
  combine(std::hash<std::string>{}(person.name));
  // An absent detail adds a fixed number in place of a text hash; the next line also mixes in
  // whether a detail was there, so a text hashing to that number still differs.
  combine(person.detail ? std::hash<std::string>{}(*person.detail) : 0x51ed27u);
  combine(person.detail ? 1u : 0u);
  combine(person.highlighted ? 1u : 0u);
  return seed;
}
