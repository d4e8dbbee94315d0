#include "app/desktop/components/FormSection.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

// The rounded surface behind the rows.
class FormSection::Surface final : public QWidget {
 public:
  Surface(NotNull<const look::CurrentAppearance> appearance, bool bordered, QWidget* parent)
      : QWidget(parent), appearance_(appearance), bordered_(bordered) {}
  void setFilled(bool filled) {
    filled_ = filled;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    if (!filled_) return;
    QPainter painter(this);
    RoundedSurface surface;
    surface.fill = resolved(appearance_, look::Palette::surface);
    surface.radius = 10;
    QRectF area(rect());
    if (bordered_) {
      surface.border = QPen(resolved(appearance_, look::Palette::line), 1);
      area.adjust(0.5, 0.5, -0.5, -0.5);
    }
    surface.paint(painter, area);
  }

 private:
  const look::CurrentAppearance* appearance_;
  bool bordered_;
  bool filled_ = true;
};

SectionLook sheetSectionLook() {
  SectionLook look;
  look.headerFont = textFont(look::TextStyle::footnote, QFont::DemiBold);
  look.footerFont = textFont(look::TextStyle::footnote);
  return look;
}

SectionLook pageSectionLook() {
  SectionLook look;
  look.textInset = 0;
  look.wrapHeader = true;
  look.rowMargins = QMargins(12, 6, 12, 6);
  look.rowSpacing = 0;
  look.bordered = true;
  look.bottomMargin = 12;
  look.minimumRowHeight = 34;
  look.surfaceWithRowsOnly = true;
  return look;
}

FormSection* pageSection(NotNull<const look::CurrentAppearance> appearance, const QString& header,
                         const QString& footer, QWidget* parent) {
  auto* section = new FormSection(appearance, header, parent, pageSectionLook());
  section->setFooter(footer);
  return section;
}

QWidget* labelledRow(const QString& label, QWidget* control, int controlStretch) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(plainLabel(label, row));
  line->addStretch(1);
  control->setParent(row);
  control->setAccessibleName(label);
  line->addWidget(control, controlStretch);
  return row;
}

namespace {

QLabel* sectionText(const std::optional<QFont>& font, int inset, bool wrap, QWidget* parent) {
  // The program's own headers and footers: they break between words only.
  QLabel* label = plainLabel({}, parent);
  label->setWordWrap(wrap);
  // Inside a button a label would draw in the button's text colour.
  label->setForegroundRole(QPalette::WindowText);
  if (font) label->setFont(*font);
  label->setContentsMargins(inset, 0, inset, 0);
  return label;
}

void setSectionText(QLabel* label, const QString& text) {
  label->setText(text);
  label->setAccessibleName(text);
  label->setVisible(!text.isEmpty());
}

}  // namespace

FormSection::FormSection(NotNull<const look::CurrentAppearance> appearance, const QString& header, QWidget* parent,
                         SectionLook look)
    : QWidget(parent), look_(std::move(look)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, look_.bottomMargin);
  column->setSpacing(6);
  header_ = sectionText(look_.headerFont, look_.textInset, look_.wrapHeader, this);
  if (!look_.headerFont) {
    QFont bold = header_->font();
    bold.setBold(true);
    header_->setFont(bold);
  }
  column->addWidget(header_);
  surface_ = new Surface(appearance, look_.bordered, this);
  rows_ = new QVBoxLayout(surface_);
  rows_->setContentsMargins(look_.rowMargins);
  rows_->setSpacing(look_.rowSpacing);
  column->addWidget(surface_);
  footer_ = sectionText(look_.footerFont, look_.textInset, true, this);
  column->addWidget(footer_);
  setHeader(header);
  setFooter({});
  surface_->setVisible(!look_.surfaceWithRowsOnly);
  followAppearance(appearance, this, [this, appearance] {
    const QColor secondary = resolved(appearance, look::Palette::secondaryText);
    setTextColor(header_, secondary);
    setTextColor(footer_, secondary);
    surface_->update();
  });
}

void FormSection::setHeader(const QString& text) { setSectionText(header_, text); }

void FormSection::setFooter(const QString& text) { setSectionText(footer_, text); }

void FormSection::setSurfaceFilled(bool filled) { surface_->setFilled(filled); }

void FormSection::addRow(QWidget* row) { insertRow(rows_->count(), row); }

void FormSection::insertRow(int index, QWidget* row) {
  row->setParent(surface_);
  row->setMinimumHeight(std::max(row->minimumHeight(), look_.minimumRowHeight));
  rows_->insertWidget(std::clamp(index, 0, rows_->count()), row);
  // Reparenting hides a widget; a row shows unless its page hides it afterwards.
  row->setVisible(true);
  surface_->setVisible(true);
}

namespace {

void takeOutRow(QWidget* row) {
  row->hide();
  row->setParent(nullptr);
  row->deleteLater();
}

}  // namespace

void FormSection::clearRows() {
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* widget = item->widget()) takeOutRow(widget);
    delete item;
  }
  surface_->setVisible(!look_.surfaceWithRowsOnly);
}

void FormSection::removeRow(QWidget* row) {
  rows_->removeWidget(row);
  takeOutRow(row);
}

void FormSection::showRows(bool shown) { surface_->setVisible(shown && rows_->count() > 0); }

int FormSection::rowCount() const { return rows_->count(); }

}  // namespace corvane::app::desktop
