#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app::offline {

// One entry of the shared device's person picker. Equality and hashing cover all four fields:
// the same id with another highlight is another value.
struct PickablePerson {
  std::string id;
  std::string name;
  std::optional<std::string> detail;
  bool highlighted = false;

  bool operator==(const PickablePerson&) const = default;
};

// The highlighted entries first, then the others, each group in the order given. Nothing is
// dropped, merged or sorted.
std::vector<PickablePerson> pickerOrder(std::vector<PickablePerson> people);

}  // namespace corvane::app::offline

template <>
struct std::hash<corvane::app::offline::PickablePerson> {
  std::size_t operator()(const corvane::app::offline::PickablePerson& person) const noexcept;
};
