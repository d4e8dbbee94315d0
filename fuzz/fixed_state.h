#pragma once

// The fixed states that the group targets start from, saved once by fuzz_make_seeds into
// fuzz/fixtures: every run, and every replay of a kept input, meets the same group.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/bytes.h"
#include "keys/frame.h"
#include "testing/build_paths.h"

namespace corvane::fuzzing {

inline crypto::Bytes fixture(std::string_view name) {
  const auto path = std::filesystem::path(corvane::build_paths::fuzz_fixtures) / name;
  std::ifstream in(path, std::ios::binary);
  crypto::Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.empty()) {
    std::cerr << path.string() << ": missing fixture\n";
    std::abort();
  }
  return bytes;
}

// The parts of an input made of several messages: its frame's parts, or the whole input as one
// part when it is no frame.
inline std::vector<crypto::Bytes> parts_of(crypto::ByteView input) {
  if (auto framed = keys::unframe(input); framed && !framed->empty()) return std::move(*framed);
  return {crypto::Bytes(input.begin(), input.end())};
}

}  // namespace corvane::fuzzing
