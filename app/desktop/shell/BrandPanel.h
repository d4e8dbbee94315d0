#pragma once
// The decorative left half of the sign-in screen: the brand mark, the product's name and tag line
// and, in the regular form, three feature rows, on the sign-in backdrop with two teal glows.
#include <QString>
#include <QWidget>

#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

// One feature row: a teal symbol in a faint tile, a title and a detail.
class Feature : public QWidget {
  Q_OBJECT

 public:
  Feature(const look::CurrentAppearance& appearance, const char* symbol, const QString& title, const QString& detail,
          QWidget* parent = nullptr);
};

class BrandPanel : public QWidget {
  Q_OBJECT

 public:
  BrandPanel(bool compact, const look::CurrentAppearance& appearance, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool compact_;
  const look::CurrentAppearance& appearance_;
};

}  // namespace corvane::app::desktop
