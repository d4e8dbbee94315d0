#pragma once
// A found message as a search result shows it: plain text (never markup) in at most two lines, the
// second cut with "…" when the text goes on, its emoji in colour. The lines are broken once per
// width and kept, so that painting a result again lays out nothing.
#include <memory>

#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QString>
#include <QStringList>

namespace corvane::app::desktop {

class SearchResultText final {
 public:
  static constexpr int kMaxLines = 2;

  SearchResultText(const QString& text, const QFont& font);
  ~SearchResultText();
  SearchResultText(const SearchResultText&) = delete;
  SearchResultText& operator=(const SearchResultText&) = delete;

  const QString& text() const { return text_; }
  const QFont& font() const { return font_; }
  // The lines shown at `width`, the last one ending in "…" when the text was cut.
  QStringList shownLines(int width) const;
  // The height of the lines shown at `width`; one line's for an empty text.
  int heightForWidth(int width) const;
  // Paints the lines shown at `width` from `topLeft` down, in `color`.
  void paint(QPainter& painter, const QPointF& topLeft, int width, const QColor& color) const;
  // How often the text was broken into lines, for tests.
  int layouts() const { return layouts_; }

 private:
  struct Laid;
  const Laid& laidOut(int width) const;

  QString text_;
  QFont font_;
  mutable std::unique_ptr<Laid> laid_;
  mutable int layouts_ = 0;
};

}  // namespace corvane::app::desktop
