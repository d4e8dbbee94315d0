#pragma once
// One section of a grouped form, drawn the same way in every sheet, page and keys screen: an optional
// header over the rows on a rounded, outlined surface and an optional footer, both in the footnote
// style and the secondary text colour. The surface shows only while it holds a row.
#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QVBoxLayout>
#include <QWidget>

#include "app/desktop/components/NotNull.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

// How far the header and footer stand in from the surface's edge.
inline constexpr int kSectionTextInset = 12;
// A section header's font (also a menu's section title).
QFont sectionHeaderFont();

class FormSection final : public QWidget {
  Q_OBJECT

 public:
  // An empty header shows none.
  FormSection(NotNull<const look::CurrentAppearance> appearance, const QString& header, QWidget* parent = nullptr);

  QVBoxLayout* rows() const { return rows_; }
  QLabel* header() const { return header_; }
  QLabel* footer() const { return footer_; }
  // An empty text hides the header or footer.
  void setHeader(const QString& text);
  void setFooter(const QString& text);
  // A surface without its own fill (the preview row paints its own background).
  void setSurfaceFilled(bool filled);

  // A row of its own: it becomes the surface's child.
  void addRow(QWidget* row);
  // The same, at `index` among the rows (past the end: last).
  void insertRow(int index, QWidget* row);
  // Takes every row out and deletes it once the event loop comes round (it may be the one whose
  // menu or button is running).
  void clearRows();
  // The same for one row.
  void removeRow(QWidget* row);
  // Shows the rows' surface, or only the header and footer (a list with nothing in it yet).
  void showRows(bool shown);
  int rowCount() const;

 private:
  class Surface;
  QLabel* header_;
  Surface* surface_;
  QVBoxLayout* rows_;
  QLabel* footer_;
};

// A form row: the label (plain text) leading, the control trailing after a stretch, named by the
// label for accessibility; `controlStretch` lets the control take a share of the width.
QWidget* labelledRow(const QString& label, QWidget* control, int controlStretch = 0);

// A section with its footer, for a page's column, which does not space its sections itself: 12
// below it. An empty header or footer shows none.
FormSection* pageSection(NotNull<const look::CurrentAppearance> appearance, const QString& header,
                         const QString& footer, QWidget* parent = nullptr);

}  // namespace corvane::app::desktop
