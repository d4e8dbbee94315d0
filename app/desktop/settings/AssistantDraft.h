#pragma once
// The editable value of one assistant and what the assistant editor decides over it: completeness,
// the body it sends, and the items of its "Key" and "Model" pickers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/http/JSONValue.h"
#include "app/model/values/Assistant.h"

namespace corvane::app::desktop {

inline constexpr std::string_view kBuiltInProvider = "workers-ai";
inline constexpr std::int64_t kDailyLimitMin = 10;
inline constexpr std::int64_t kDailyLimitMax = 5000;
inline constexpr std::int64_t kDailyLimitStep = 10;

struct AssistantDraft {
  std::optional<std::string> id;  // none for an assistant not yet made
  std::string name;
  std::string handle;  // without the "@"
  std::string provider = std::string(kBuiltInProvider);
  std::string model = "@cf/deepseek-ai/deepseek-v4.1-flash-1017";
  std::optional<std::string> connection;
  bool enabled = true;
  std::int64_t dailyLimit = 300;
  bool builtIn = false;  // the service's own: its handle and provider stay as they are
  bool operator==(const AssistantDraft&) const = default;

  // A new assistant's draft is the default value; this one copies an existing assistant.
  static AssistantDraft of(const model::Assistant& assistant);
};

// A name, a handle of at least 2 user-perceived characters, a model, and a key unless the provider
// is the built-in one. Nothing is trimmed.
bool isComplete(const AssistantDraft& draft);

// "name" as typed, "handle" in lower case, "provider", "model", "enabled", "dailyLimit" (an
// integer), and "connection" only for a provider other than the built-in one with a key chosen.
kit::JSONValue::Object assistantBody(const AssistantDraft& draft);

struct PickerItem {
  std::string label;
  std::optional<std::string> tag;
  bool operator==(const PickerItem&) const = default;
};

bool showsKeyPicker(const AssistantDraft& draft);
// "Choose a saved key" (no tag), then the provider's keys in the list's order.
std::vector<PickerItem> keyItems(const AssistantDraft& draft, const std::vector<model::AiConnection>& connections);
// The provider's models in catalogue order, then the draft's model when none of them is it; empty
// (no "Model" picker) for a provider without catalogue models.
std::vector<PickerItem> modelItems(const AssistantDraft& draft);

// The limit moved by `steps` steps of 10, held within 10…5000.
std::int64_t steppedLimit(std::int64_t limit, int steps);

// The number of user-perceived characters.
std::size_t graphemeCount(std::string_view text);

}  // namespace corvane::app::desktop
