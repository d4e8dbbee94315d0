/*
 * Turns a typed query and its hits into what the results list shows. The query's length in
 * grapheme clusters decides whether results show at all; each hit then becomes one row, in the
 * order of the hits.
 */
#include "app/desktop/shell/MessageSearch.h"

#include <algorithm>

#include <QString>
#include <QTextBoundaryFinder>

#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {

std::size_t visibleLength(std::string_view text) {
  const QString string = look::utf8Text(text);
  // The finder starts at 0 and gives -1 once past the end, so each step is one cluster: "e" with a
  // combining accent counts 1, empty text 0.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
  std::size_t count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

bool showsSearchResults(std::string_view query) { return visibleLength(query) >= kMinSearchLength; }

std::string nothingFoundText(std::string_view query) {
  return std::string("Nothing found for \u201C").append(query).append("\u201D.");
}

std::vector<SearchRow> searchRows(const std::vector<model::SearchHit>& hits, const SearchRowSources& sources) {
  std::vector<SearchRow> rows;
  rows.reserve(hits.size());
  for (const auto& [room, line] : hits) {
    const auto listed = std::find_if(sources.rooms.begin(), sources.rooms.end(),
                                     [&](const model::RoomSummary& summary) { return summary.roomId == room; });
    const std::string title = listed != sources.rooms.end() ? sources.roomTitle(*listed) : std::string("Chat");
    // A hit without a payload or text keeps its row, whose message then ends after "<name>: ".
    const std::string text = line.payload && line.payload->text ? *line.payload->text : std::string();
    rows.push_back(SearchRow{room, line.id(), line.user, title, line.at, sources.personName(line.user) + ": " + text});
  }
  return rows;
}

}  // namespace corvane::app::desktop
