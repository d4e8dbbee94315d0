/*
 * Decides when a typed provider key is complete, which providers it may be for and whether a base
 * URL belongs to it.
 */
#include "app/desktop/settings/ConnectionEntry.h"

#include "app/desktop/settings/AssistantDraft.h"
#include "app/model/values/Assistant.h"

namespace corvane::app::desktop {

bool isComplete(const ConnectionEntry& entry) {
  // With a label set, a key of 7 characters fails and one of 8 passes for "anthropic";
  // "openai-compatible" also needs the base URL.
  return !entry.label.empty() && graphemeCount(entry.key) >= 8 && (!showsBaseUrl(entry) || !entry.baseUrl.empty());
}

bool showsBaseUrl(const ConnectionEntry& entry) { return entry.provider == kCompatibleProvider; }

std::string sentBaseUrl(const ConnectionEntry& entry) { return showsBaseUrl(entry) ? entry.baseUrl : std::string(); }

std::vector<ProviderItem> keyProviderItems() {
  std::vector<ProviderItem> items;
  for (const model::ProviderRow& row : model::providerCatalogue()) {
    if (row.id != kBuiltInProvider) items.push_back({row.id, row.label});
  }
  return items;
}

}  // namespace corvane::app::desktop
