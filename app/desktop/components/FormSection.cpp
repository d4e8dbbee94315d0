/*
 * Builds a grouped form's section as a column of header, rounded surface and footer, with the rows
 * in a layout on the surface. The surface shows itself when a widget becomes its child, while
 * hiding it again is up to the section's calls that take rows out or hide them. Appearance changes
 * recolour the two labels and repaint the surface, which looks up its colours as it paints. Rows
 * taken out are unparented at once and deleted later.
 */
#include "app/desktop/components/FormSection.h"

#include <algorithm>

#include <QChildEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

// The rounded surface behind the rows. It shows once a widget joins it, however the row was added
// (addRow or the rows' layout itself); the section hides it again when its rows are taken out.
class FormSection::Surface final : public QWidget {
 public:
  Surface(NotNull<const look::CurrentAppearance> appearance, QWidget* parent)
      : QWidget(parent), appearance_(appearance) {}
  void setFilled(bool filled) {
    filled_ = filled;
    update();
  }

 protected:
  // ChildAdded also comes for the rows' layout, which is no widget, so an empty surface stays
  // hidden. A widget joining after showRows(false) shows the surface again.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
      setVisible(true);
    }
    return QWidget::event(event);
  }

  void paintEvent(QPaintEvent* /*event*/) override {
    if (!filled_) return;
    QPainter painter(this);
    RoundedSurface surface;
    surface.fill = resolved(appearance_, look::Palette::surface);
    surface.radius = 10;
    // The outline keeps the surface apart from a page that is itself the surface colour.
    surface.border = QPen(resolved(appearance_, look::Palette::line), 1);
    // A pen 1 wide straddles its path, so the path runs half a unit inside: at width 100 it goes
    // from 0.5 to 99.5 and the line fills 0 to 1 and 99 to 100, unclipped.
    surface.paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }

 private:
  NotNull<const look::CurrentAppearance> appearance_;
  bool filled_ = true;
};

QFont sectionHeaderFont() { return textFont(look::TextStyle::footnote, QFont::DemiBold); }

FormSection* pageSection(NotNull<const look::CurrentAppearance> appearance, const QString& header,
                         const QString& footer, QWidget* parent) {
  auto* section = new FormSection(appearance, header, parent);
  section->setFooter(footer);
  section->layout()->setContentsMargins(0, 0, 0, 12);
  return section;
}

QWidget* labelledRow(const QString& label, QWidget* control, int controlStretch) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(plainLabel(label, row));
  // With a controlStretch of 0 this spacer takes the spare width; with 1 the control and the
  // spacer share it, as far as the control's size limits allow.
  line->addStretch(1);
  control->setParent(row);
  control->setAccessibleName(label);
  line->addWidget(control, controlStretch);
  return row;
}

namespace {

QLabel* sectionText(const QFont& font, QWidget* parent) {
  // The program's own headers and footers: they break between words only.
  QLabel* label = plainLabel({}, parent);
  label->setWordWrap(true);
  // Inside a button a label would draw in the button's text colour.
  label->setForegroundRole(QPalette::WindowText);
  label->setFont(font);
  label->setContentsMargins(kSectionTextInset, 0, kSectionTextInset, 0);
  return label;
}

void setSectionText(QLabel* label, const QString& text) {
  label->setText(text);
  label->setAccessibleName(text);
  // A hidden label takes neither height nor spacing in the column, so an empty text leaves no gap.
  label->setVisible(!text.isEmpty());
}

}  // namespace

FormSection::FormSection(NotNull<const look::CurrentAppearance> appearance, const QString& header, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  header_ = sectionText(sectionHeaderFont(), this);
  column->addWidget(header_);
  surface_ = new Surface(appearance, this);
  surface_->setVisible(false);
  rows_ = new QVBoxLayout(surface_);
  rows_->setContentsMargins(12, 8, 12, 8);
  rows_->setSpacing(8);
  column->addWidget(surface_);
  footer_ = sectionText(textFont(look::TextStyle::footnote), this);
  column->addWidget(footer_);
  setHeader(header);
  setFooter({});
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
  // The clamp matters below zero too: insertWidget puts a negative index last, while here -2 goes
  // first; with three rows, 7 becomes 3.
  rows_->insertWidget(std::clamp(index, 0, rows_->count()), row);
  // Reparenting hides a widget; a row shows unless its page hides it afterwards.
  row->setVisible(true);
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
    // takeAt hands the item over to the caller; deleting it leaves its widget alone, which goes by
    // takeOutRow.
    delete item;
  }
  surface_->setVisible(false);
}

void FormSection::removeRow(QWidget* row) {
  rows_->removeWidget(row);
  takeOutRow(row);
  // Rows are counted by the layout, so one its page has hidden still counts and keeps the surface
  // up.
  if (rows_->count() == 0) surface_->setVisible(false);
}

void FormSection::showRows(bool shown) { surface_->setVisible(shown && rows_->count() > 0); }

int FormSection::rowCount() const { return rows_->count(); }

}  // namespace corvane::app::desktop
