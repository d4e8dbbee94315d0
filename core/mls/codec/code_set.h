#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

// A sorted copy of a list of protocol codes (extension, proposal or credential types), so that
// checking one list against another costs n log m rather than n times m: a peer chooses the
// lengths of both.
namespace corvane::mls {

template <class Code>
requires std::is_enum_v<Code>
class CodeSet {
 public:
  explicit CodeSet(const std::vector<Code>& codes) : sorted_(codes) { std::sort(sorted_.begin(), sorted_.end()); }

  [[nodiscard]] bool contains(Code code) const { return std::binary_search(sorted_.begin(), sorted_.end(), code); }

 private:
  std::vector<Code> sorted_;
};

// The first item of `items`, in their order, whose code occurs more than once; null when every
// code is unique.
template <class Item, class CodeOf>
const Item* first_repeated(const std::vector<Item>& items, CodeOf code_of) {
  using Code = std::decay_t<decltype(code_of(items.front()))>;
  std::vector<Code> sorted;
  sorted.reserve(items.size());
  for (const Item& item : items) sorted.push_back(code_of(item));
  std::sort(sorted.begin(), sorted.end());
  std::vector<Code> repeated;
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i] == sorted[i - 1] && (repeated.empty() || repeated.back() != sorted[i])) repeated.push_back(sorted[i]);
  }
  if (repeated.empty()) return nullptr;
  for (const Item& item : items) {
    if (std::binary_search(repeated.begin(), repeated.end(), code_of(item))) return &item;
  }
  return nullptr;
}

}  // namespace corvane::mls
