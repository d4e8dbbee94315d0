#pragma once
// The order of a list's text keys (room ids, user ids) found without moving the list: a sort of
// positions by each key's first eight bytes read as one number, the texts themselves compared only
// where those tie. Sorting a thousand room ids this way compares mostly numbers, where a sort or a
// tree of the texts calls a text comparison some ten thousand times.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::app::model {

// The key's first eight bytes as a number, zeros past its end. Two keys whose leads differ are in
// the order of their leads: the first byte that differs decides both, and a key that ends there
// comes first either way.
inline std::uint64_t keyLead(std::string_view key) {
  std::uint64_t lead = 0;
  for (std::size_t at = 0; at < 8; ++at) {
    lead = (lead << 8) | (at < key.size() ? static_cast<unsigned char>(key[at]) : 0U);
  }
  return lead;
}

// The positions 0 to count - 1 ordered by `keyAt(position)` (a text), equal keys by position.
template <class KeyAt>
std::vector<std::size_t> keyOrder(std::size_t count, KeyAt keyAt) {
  std::vector<std::pair<std::uint64_t, std::size_t>> leads;
  leads.reserve(count);
  for (std::size_t at = 0; at < count; ++at) leads.emplace_back(keyLead(keyAt(at)), at);
  std::sort(leads.begin(), leads.end(), [&keyAt](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    const std::string_view first = keyAt(a.second);
    const std::string_view second = keyAt(b.second);
    if (first != second) return first < second;
    return a.second < b.second;
  });
  std::vector<std::size_t> order;
  order.reserve(count);
  for (const auto& [lead, at] : leads) order.push_back(at);
  return order;
}

}  // namespace corvane::app::model
