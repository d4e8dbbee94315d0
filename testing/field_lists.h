#pragma once

#include <cstddef>
#include <tuple>
#include <utility>

// For tests of records that list their fields once (a static fields(self) of std::tie): how many
// members a record has, and how many its list names. A member added to a record but not to its
// list shows as a difference.
namespace corvane::testing {

// Converts to any member type, so that a record can be brace-initialised with as many as it has.
struct AnyMember {
  template <class T>
  operator T() const;  // never called: only used unevaluated
};

// The number of members of an aggregate: the most AnyMembers it can be brace-initialised from.
template <class Record, class... Members>
constexpr std::size_t member_count() {
  if constexpr (requires { Record{std::declval<Members>()..., AnyMember{}}; }) {
    return member_count<Record, Members..., AnyMember>();
  } else {
    return sizeof...(Members);
  }
}

template <class Record>
constexpr std::size_t listed_field_count() {
  return std::tuple_size_v<decltype(Record::fields(std::declval<Record&>()))>;
}

}  // namespace corvane::testing
