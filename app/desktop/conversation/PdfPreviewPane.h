#pragma once
// The pages of a PDF in the file preview: "Preparing the preview…" while the renderer runs, then the
// page count and the first pages, or the sentence that there is no preview (the file can still be
// saved). The pane never waits for the renderer; stopping it, or destroying the pane, kills it.
#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include "app/desktop/conversation/PdfPreviewRun.h"

class QLabel;
class QVBoxLayout;

namespace corvane::app::desktop {

enum class PdfPaneState { rendering, shown, failed };

class PdfPreviewPane final : public QWidget {
  Q_OBJECT

 public:
  PdfPreviewPane(const PdfRenderer& renderer, const QByteArray& bytes, QWidget* parent = nullptr);

  PdfPaneState state() const { return state_; }
  // The renderer's process id while it runs, else 0.
  qint64 rendererId() const;
  // Ends a rendering under way (its renderer is killed) and shows nothing more.
  void stop();

 signals:
  void settled();

 private:
  void present(std::expected<PdfPreview, PdfPreviewFailure> result);

  PdfPaneState state_ = PdfPaneState::rendering;
  QVBoxLayout* column_ = nullptr;
  QLabel* status_ = nullptr;
  QPointer<PdfPreviewRun> run_;
};

}  // namespace corvane::app::desktop
