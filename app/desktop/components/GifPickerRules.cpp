/*
 * Works out a search's delay, the screen a picker state calls for, and whether a search's answer
 * may still change that state.
 */
#include "app/desktop/components/GifPickerRules.h"

namespace corvane::app::desktop {

std::chrono::milliseconds gifSearchDelay(const std::string& query) {
  return query.empty() ? std::chrono::milliseconds(0) : kGifSearchPause;
}

GifPickerScreen gifPickerScreen(const GifPickerState& state) {
  if (state.chosen) return GifPickerScreen::chosen;
  if (state.problem) return GifPickerScreen::problem;
  if (state.gifs) return state.gifs->empty() ? GifPickerScreen::noResults : GifPickerScreen::results;
  return GifPickerScreen::waiting;
}

bool storeGifResults(GifPickerState& state, const std::string& query, std::vector<model::GifRef> gifs) {
  if (query != state.query) return false;
  state.gifs = std::move(gifs);
  // Needed for the results to show: gifPickerScreen puts a problem before them.
  state.problem.reset();
  return true;
}

bool storeGifProblem(GifPickerState& state, const std::string& query, std::string message) {
  if (query != state.query) return false;
  // Earlier results stay stored behind the problem, until a search succeeds.
  state.problem = std::move(message);
  return true;
}

}  // namespace corvane::app::desktop
