/*
 * Finds loaded messages by text. The query is trimmed and measured first, then each room's log is
 * scanned in turn, and the hits are sorted by time before the list is cut.
 */
#include "app/model/values/MessageSearch.h"

#include <algorithm>

#include <QString>
#include <QTextBoundaryFinder>

namespace corvane::app::model {

namespace {

constexpr qsizetype kMinSearchCharacters = 2;

std::string_view trimmedSearchQuery(std::string_view text) {
  // Both blanks are ASCII, so trimming byte by byte cannot split a UTF-8 sequence.
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

qsizetype searchCharacterCount(const QString& text) {
  // Counts graphemes, not UTF-16 units: an e with a combining accent is one character, so alone it
  // is too short a query.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  qsizetype count = 0;
  while (graphemes.toNextBoundary() > 0) ++count;
  return count;
}

}  // namespace

std::vector<SearchHit> searchLoadedMessages(const std::map<std::string, RoomLog>& logs, std::string_view query) {
  std::vector<SearchHit> hits;
  const QString wanted = QString::fromUtf8(trimmedSearchQuery(query));
  if (searchCharacterCount(wanted) < kMinSearchCharacters) return hits;
  for (const auto& [room, log] : logs) {
    for (const Line& entry : log.lines()) {
      if (entry.deleted || !entry.payload || !entry.payload->text) continue;
      if (QString::fromStdString(*entry.payload->text).contains(wanted, Qt::CaseInsensitive))
        hits.emplace_back(room, entry);
    }
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const SearchHit& left, const SearchHit& right) { return left.second.at > right.second.at; });
  // Cutting after the sort keeps the newest across all rooms: of 130 hits, the 30 oldest go.
  if (hits.size() > kMaxSearchHits) hits.resize(kMaxSearchHits);
  return hits;
}

}  // namespace corvane::app::model
