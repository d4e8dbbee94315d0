#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// Declaring a record once for both reading and writing. A record type T declares its fields in
// table order with a static member function:
//
//   struct OrgPin {
//     std::uint64_t version = 0;
//     std::string public_key;
//     static constexpr auto json_record() {
//       return json::record("OrgPin", json::field("version", &OrgPin::version),
//                           json::field("publicKey", &OrgPin::public_key));
//     }
//   };
//
// A field's form follows from its C++ type (std::string: text, crypto::SecretBytes: a text that
// holds a secret, std::uint64_t and std::uint8_t: unsigned integers, bool, json::Value,
// std::vector: list, std::map from text: object by key, another record: nested record).
// Its presence when read: std::optional is absent when the key is missing or null; a list marked
// kEmptyWhenMissing is empty when the key is missing; every other field is required.
// When written, fields come out in declared order and an absent optional as null, unless marked
// kOmitWhenAbsent.
namespace corvane::json {

enum class FieldRule {
  Plain,
  EmptyWhenMissing,  // a list that reads as empty when its key is missing (null is still refused)
  OmitWhenAbsent,    // an optional whose key is left out when written without a value
};

template <FieldRule R>
struct FieldRuleTag {};
inline constexpr FieldRuleTag<FieldRule::EmptyWhenMissing> kEmptyWhenMissing;
inline constexpr FieldRuleTag<FieldRule::OmitWhenAbsent> kOmitWhenAbsent;

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class T>
inline constexpr bool kIsVector = false;
template <class T, class A>
inline constexpr bool kIsVector<std::vector<T, A>> = true;

template <class Owner, class Member>
struct Field {
  using OwnerType = Owner;
  using MemberType = Member;

  std::string_view key;
  Member Owner::*member;
  FieldRule rule;

  [[nodiscard]] constexpr bool required() const noexcept {
    return !kIsOptional<Member> && rule != FieldRule::EmptyWhenMissing;
  }
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view key, Member Owner::*member) {
  return {key, member, FieldRule::Plain};
}

template <class Owner, class Member>
requires kIsVector<Member>
constexpr Field<Owner, Member> field(std::string_view key, Member Owner::*member,
                                     FieldRuleTag<FieldRule::EmptyWhenMissing>) {
  return {key, member, FieldRule::EmptyWhenMissing};
}

template <class Owner, class Member>
requires kIsOptional<Member>
constexpr Field<Owner, Member> field(std::string_view key, Member Owner::*member,
                                     FieldRuleTag<FieldRule::OmitWhenAbsent>) {
  return {key, member, FieldRule::OmitWhenAbsent};
}

// A record's name and fields. The reading name "struct {name} with {size} elements" ("1 element" for
// one field) appears in the refusal of an array form of the wrong length.
template <class... Fields>
struct RecordInfo {
  static constexpr std::size_t size = sizeof...(Fields);

  std::string_view name;
  std::tuple<Fields...> fields;

  [[nodiscard]] constexpr std::array<std::string_view, size> keys() const {
    return std::apply([](const auto&... f) { return std::array<std::string_view, size>{f.key...}; }, fields);
  }
  [[nodiscard]] constexpr std::array<bool, size> required() const {
    return std::apply([](const auto&... f) { return std::array<bool, size>{f.required()...}; }, fields);
  }
};

template <class... Fields>
constexpr RecordInfo<Fields...> record(std::string_view name, Fields... fields) {
  return {name, {fields...}};
}

// A type that declares its fields with json_record().
template <class T>
concept Record = requires {
  T::json_record();
};

// A type that brings its own reader (a record with a reading rule of its own):
//   static std::unique_ptr<json::Reader> json_reader(T& out);
template <class T>
concept CustomRead = requires(T& out) {
  T::json_reader(out);
};

// Calls fn(field) on field number `index` of `info` (a runtime index into the declared fields).
template <class Info, class Fn>
constexpr void visit_field(const Info& info, std::size_t index, Fn&& fn) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    // Stops at the field whose position is `index`.
    (void)((index == I && (fn(std::get<I>(info.fields)), true)) || ...);
  }
  (std::make_index_sequence<Info::size>{});
}

}  // namespace corvane::json
