#pragma once
// One section of a grouped form, as every sheet and page lays its forms out: an optional header,
// the rows on a rounded surface, an optional footer, both in the secondary text colour. The areas
// differ only in its metrics (SectionLook): the room sheets take the default, settings and the keys
// screens their own.
#include <optional>

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QVBoxLayout>
#include <QWidget>

#include "app/desktop/components/NotNull.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

struct SectionLook {
  std::optional<QFont> headerFont;  // none: the inherited font, bold
  std::optional<QFont> footerFont;  // none: the inherited font
  int textInset = 12;               // of the header and footer from the surface's edge
  bool wrapHeader = false;
  QMargins rowMargins{12, 8, 12, 8};
  int rowSpacing = 8;
  bool bordered = false;             // a hairline in the line colour round the surface
  int bottomMargin = 0;              // below the footer
  int minimumRowHeight = 0;          // of a row added with addRow
  bool surfaceWithRowsOnly = false;  // the surface shows once a row is added with addRow
};

// The room sheets' sections: footnote headers and footers, inset 12, rows 8 apart.
SectionLook sheetSectionLook();
// The settings and help pages' sections: the header bold in the inherited font, rows at least 34
// tall on a bordered surface that shows once a row is added (FormSection::addRow), 12 below.
SectionLook pageSectionLook();

class FormSection final : public QWidget {
  Q_OBJECT

 public:
  // An empty header shows none. A context always carries the appearance; a bare widget in a test
  // paints light.
  FormSection(NotNull<const look::CurrentAppearance> appearance, const QString& header, QWidget* parent = nullptr,
              SectionLook look = sheetSectionLook());

  QVBoxLayout* rows() const { return rows_; }
  QLabel* header() const { return header_; }
  QLabel* footer() const { return footer_; }
  // An empty text hides the header or footer.
  void setHeader(const QString& text);
  void setFooter(const QString& text);
  // A surface without its own fill (the preview row paints its own background).
  void setSurfaceFilled(bool filled);

  // A row of its own: it becomes the surface's child and at least the look's row height tall.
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
  SectionLook look_;
  QLabel* header_;
  Surface* surface_;
  QVBoxLayout* rows_;
  QLabel* footer_;
};

// A form row: the label (plain text) leading, the control trailing after a stretch, named by the
// label for accessibility; `controlStretch` lets the control take a share of the width.
QWidget* labelledRow(const QString& label, QWidget* control, int controlStretch = 0);

// A section of a settings or help page with its footer; an empty header or footer shows none.
FormSection* pageSection(NotNull<const look::CurrentAppearance> appearance, const QString& header,
                         const QString& footer, QWidget* parent = nullptr);

}  // namespace corvane::app::desktop
