#pragma once
// What the room sheets' widgets share: the text styles' fonts, the grouped sections of their forms
// (a header, rows on a rounded surface, a footer) and the buttons at their foot ("Cancel" and the
// confirming button, which Return presses while it is enabled).
#include <string>
#include <string_view>

#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/SheetButtons.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"

class QDialog;
class QDialogButtonBox;
class QLineEdit;
class QVBoxLayout;

namespace corvane::app::desktop {

// The sheet titled `title` (window title and accessible name) with its column of sections, the
// centred headline first.
QVBoxLayout* sheetColumn(QDialog* sheet, const QString& title);
// The people sheets' "Search people" field, in its own row of the column.
QLineEdit* addPeopleSearch(QVBoxLayout* column, QWidget* parent);
// "Cancel" and the confirming button (makeSheetButtons) in their own row at the column's foot,
// inset as the search field is; the confirming button, for the caller to connect.
QPushButton* addSheetButtons(QVBoxLayout* column, QDialog* sheet, const QString& confirmText);

// A one-line plain-text label, elided at its end when narrower than its text.
class LineLabel final : public QLabel {
  Q_OBJECT

 public:
  explicit LineLabel(QString text = {}, QWidget* parent = nullptr);
  void setFullText(QString text);
  const QString& fullText() const { return full_; }
  // The whole text's width; it may be narrowed to nothing, elided.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();
  QString full_;
};

// An on/off switch: a capsule in the accent colour when on, the fill colour when off, with a round
// knob; its colours resolved at paint. Named by its accessible name.
class SwitchBox final : public QCheckBox {
  Q_OBJECT

 public:
  SwitchBox(const look::CurrentAppearance* appearance, const QString& accessibleName, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& position) const override;

 private:
  const look::CurrentAppearance* appearance_;
};

// A button of a form row: its symbol and text, leading, in the accent colour (the danger colour
// for a destructive one, the muted one while disabled), resolved at paint. Named by its text.
class FormButton final : public QPushButton {
  Q_OBJECT

 public:
  enum class Role { normal, destructive };
  FormButton(const look::CurrentAppearance* appearance, const QString& text, Role role = Role::normal,
             std::string_view symbol = {}, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const look::CurrentAppearance* appearance_;
  Role role_;
  std::string symbol_;
};

// A form row of the label (plain text, elided) leading and its switch trailing; the switch.
SwitchBox* addSwitchRow(QVBoxLayout* rows, const look::CurrentAppearance* appearance, const QString& label,
                        QWidget* parent);

}  // namespace corvane::app::desktop
