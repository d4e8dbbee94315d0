#pragma once
// A device store in memory whose writes fail with the error a test sets, as a full disk makes them.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/HostInterfaces.h"

namespace corvane::app::model::testing {

class ScriptedStore final : public bridge::NativeStore {
 public:
  std::optional<bridge::Bytes> get(const std::string& key) override {
    const auto found = values.find(key);
    return found == values.end() ? std::nullopt : std::optional<bridge::Bytes>(found->second);
  }
  void put(const std::string& key, const bridge::Bytes& value) override {
    if (failure) throw *failure;
    values[key] = value;
  }
  void deleteKey(const std::string& key) override {
    if (failure) throw *failure;
    values.erase(key);
  }
  std::vector<std::string> list(const std::string&) override { return {}; }

  std::map<std::string, bridge::Bytes> values;
  std::optional<bridge::NativeError> failure;
};

}  // namespace corvane::app::model::testing
