#pragma once
// A text drawn as its QR code (QRImage.h): square, as large as the widget allows, centred, scaled
// without smoothing so that module edges stay sharp. The image is made when the text changes, not
// on each paint. Without a symbol it draws nothing.
#include <optional>

#include <QImage>
#include <QString>
#include <QWidget>

namespace corvane::app::desktop {

class QRCode final : public QWidget {
  Q_OBJECT

 public:
  explicit QRCode(QString text = {}, QWidget* parent = nullptr);

  void setText(const QString& text);
  const QString& text() const { return text_; }
  bool hasSymbol() const { return image_.has_value(); }
  // Where the code is drawn: the largest square centred in the widget.
  QRect codeRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  std::optional<QImage> image_;
};

}  // namespace corvane::app::desktop
