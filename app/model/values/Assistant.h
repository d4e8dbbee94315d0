#pragma once
// The organisation's assistants and its stored AI provider connections as the service lists them,
// and the fixed catalogues that name providers and models for display.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/values/DecodeError.h"

namespace corvane::app::model {

struct Assistant {
  std::string id;
  std::string userId;  // the user id it takes part under
  std::string name;
  std::string handle;
  std::string provider;
  std::string model;
  std::optional<std::string> connection{};
  std::optional<std::string> keyHint{};
  std::int64_t dailyLimit = 0;
  bool enabled = false;
  bool builtIn = false;
  bool operator==(const Assistant&) const = default;
};

// The assistant list and whether the user may manage the organisation's assistants.
struct AssistantList {
  std::vector<Assistant> assistants;
  bool canManage = false;
  bool operator==(const AssistantList&) const = default;
};

// A connection never carries its API key: only the service's hint of it.
struct AiConnection {
  std::string id;
  std::string provider;
  std::string label;
  std::optional<std::string> baseUrl{};  // for an OpenAI-compatible provider
  std::string keyHint;
  std::string createdAt;
  bool operator==(const AiConnection&) const = default;
};

// {"assistants": [Assistant], "canManage": bool}, both required.
Decoded<AssistantList> decodeAssistantList(std::string_view text);
// {"connections": [AiConnection]}, the key required.
Decoded<std::vector<AiConnection>> decodeAiConnections(std::string_view text);

struct ProviderRow {
  std::string_view id;
  std::string_view label;
};
struct ModelRow {
  std::string_view provider;
  std::string_view id;
  std::string_view label;
};
// In the order the settings pages offer them; a provider's models are the rows with its id.
std::span<const ProviderRow> providerCatalogue();
std::span<const ModelRow> modelCatalogue();

// The catalogue's label, else the id itself.
std::string providerLabel(std::string_view id);
// The catalogue's label (whatever the provider), else the id's last non-empty "/" piece, else the
// id itself.
std::string modelLabel(std::string_view id);

}  // namespace corvane::app::model
