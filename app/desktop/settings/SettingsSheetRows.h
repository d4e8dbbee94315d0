#pragma once
// The blocks the settings sheet's home page is built from: a titled section whose rows sit on one
// rounded card, a row's title and subtitle, a page row (the whole row a button, with a value and
// a chevron), a control row (text and a control at its right), the divider between rows, and the
// round icon buttons of the sheet's headers. All paint from the current appearance.
#include <optional>
#include <string_view>

#include <QDialog>
#include <QSize>
#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "app/desktop/components/NotNull.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class SettingsSection final : public QWidget {
  Q_OBJECT

 public:
  SettingsSection(NotNull<const look::CurrentAppearance> appearance, const QString& title, std::string_view symbol,
                  QWidget* parent = nullptr);

  // A row of the card; `divided` puts a divider above it.
  void addRow(QWidget* row, bool divided = false);
  int dividerCount() const { return dividers_; }
  QWidget* card() const { return card_; }

 private:
  NotNull<const look::CurrentAppearance> appearance_;
  QWidget* card_;
  QVBoxLayout* rows_;
  int dividers_ = 0;
};

// The title (13.5 semibold) and, when not empty, the subtitle (12, secondary), wrapping.
QWidget* rowText(NotNull<const look::CurrentAppearance> appearance, const QString& title, const QString& subtitle,
                 QWidget* parent = nullptr);

class PageRow final : public QAbstractButton {
  Q_OBJECT

 public:
  PageRow(NotNull<const look::CurrentAppearance> appearance, const QString& title, const QString& subtitle,
          QWidget* parent = nullptr);

  // The value beside the chevron; empty shows none.
  void setValue(const QString& value);
  QString value() const;
  QSize sizeHint() const override;
  // As narrow as its text allows (a long title wraps), at least as tall as its guess.
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NotNull<const look::CurrentAppearance> appearance_;
  QLabel* value_;
  QLabel* chevron_;
};

// Title and subtitle, then `control` at the right.
QWidget* controlRow(NotNull<const look::CurrentAppearance> appearance, const QString& title, const QString& subtitle,
                    QWidget* control, QWidget* parent = nullptr);

// A round 30 × 30 button of a header: the symbol on the fill colour, named `name`.
QAbstractButton* headerIconButton(NotNull<const look::CurrentAppearance> appearance, std::string_view symbol,
                                  const QString& name, QWidget* parent = nullptr);

// The least size of the sheets presented over the settings sheet (the keys sheet, the cropper).
inline constexpr QSize kPresentedMinimum(460, 520);
// Opens `sheet` window-modal over its parent, deleted when closed, at least `minimum` large.
void presentSheet(QDialog* sheet, std::optional<QSize> minimum = std::nullopt);

}  // namespace corvane::app::desktop
