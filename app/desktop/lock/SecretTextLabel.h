#pragma once
// A label holding a secret to be written down (the recovery key): it is selected by keyboard only,
// and whatever of it leaves (Ctrl+C, the Edit menu, the primary selection where the desktop has
// one) goes marked for clipboard managers to keep out of their history. No context menu: the
// sheet's own Copy button is the other way out.
#include <QLabel>

namespace corvane::app::desktop {

class SecretTextLabel final : public QLabel {
 public:
  explicit SecretTextLabel(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The selection, if any, on the primary selection with the mark.
  void markPrimarySelection();
};

}  // namespace corvane::app::desktop
