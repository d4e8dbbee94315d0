#pragma once
// The GIF picker's state and what it shows: the last successful results, the last failure's
// sentence, the GIF chosen for sending. A search outcome is stored only while its query is still
// the field's, so a late answer for an earlier query never replaces newer results.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/model/values/MessageExtras.h"

namespace corvane::app::desktop {

// The pause after typing before a search; an empty query searches at once.
inline constexpr std::chrono::milliseconds kGifSearchPause{350};
std::chrono::milliseconds gifSearchDelay(const std::string& query);

struct GifPickerState {
  std::string query;
  std::optional<std::vector<model::GifRef>> gifs;  // none until a search succeeds
  std::optional<std::string> problem;
  std::optional<model::GifRef> chosen;
};

// In order of precedence.
enum class GifPickerScreen { chosen, problem, results, noResults, waiting };
GifPickerScreen gifPickerScreen(const GifPickerState& state);

// Each false, changing nothing, when `query` is no longer the state's query.
bool storeGifResults(GifPickerState& state, const std::string& query, std::vector<model::GifRef> gifs);
bool storeGifProblem(GifPickerState& state, const std::string& query, std::string message);

inline constexpr const char* kGifsUnavailableTitle = "GIFs aren't available";

}  // namespace corvane::app::desktop
