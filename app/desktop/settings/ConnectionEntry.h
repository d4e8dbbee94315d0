#pragma once
// What the provider key editor holds while it is open and what it decides over it. The key is a
// secret: it stays in this value, in the editor, and in the one request that carries it.
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app::desktop {

inline constexpr std::string_view kCompatibleProvider = "openai-compatible";

struct ConnectionEntry {
  std::string provider = "anthropic";
  std::string label;
  std::string key;
  std::string baseUrl;  // kept while another provider is chosen, but neither needed nor sent
};

// A label, a key of at least 8 user-perceived characters, and a base URL for the OpenAI-compatible
// provider. Nothing is trimmed: white space counts.
bool isComplete(const ConnectionEntry& entry);
bool showsBaseUrl(const ConnectionEntry& entry);
// The base URL sent: the typed one for the OpenAI-compatible provider, else empty (none is sent).
std::string sentBaseUrl(const ConnectionEntry& entry);

struct ProviderItem {
  std::string_view id;
  std::string_view label;
};
// The catalogue's providers but the built-in one, in catalogue order.
std::vector<ProviderItem> keyProviderItems();

inline constexpr const char* kKeyNotice =
    "The key is encrypted on Corvane's servers and never shown again; only its last four characters are.";

}  // namespace corvane::app::desktop
