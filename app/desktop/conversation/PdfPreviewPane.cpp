/*
 * Shows one PDF preview as a status label that later gains a scrollable column of page images. The
 * constructor starts a PdfPreviewRun whose callback is present(), which sets the final state,
 * fills the widgets and only then emits settled(). The run is a child of the pane, so the callback
 * cannot outlive it.
 */
#include "app/desktop/conversation/PdfPreviewPane.h"

#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/conversation/PdfPreviewTexts.h"

namespace corvane::app::desktop {

PdfPreviewPane::PdfPreviewPane(const PdfRenderer& renderer, const QByteArray& bytes, QWidget* parent)
    : QWidget(parent) {
  setAccessibleName(QStringLiteral("PDF"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  status_ = new QLabel(QStringLiteral("Preparing the preview…"), this);
  status_->setTextFormat(Qt::PlainText);
  status_->setAccessibleName(QStringLiteral("Page count"));
  status_->setAlignment(Qt::AlignCenter);
  status_->setWordWrap(true);
  column_->addWidget(status_, 1);
  run_ = new PdfPreviewRun(
      renderer, bytes, [this](std::expected<PdfPreview, PdfPreviewFailure> result) { present(std::move(result)); },
      this);
}

qint64 PdfPreviewPane::rendererId() const { return run_ ? run_->rendererId() : 0; }

// Deleting the run drops its callback too: state_ stays `rendering` and settled() is not emitted.
// With no run left this does nothing.
void PdfPreviewPane::stop() { delete run_.data(); }

void PdfPreviewPane::present(std::expected<PdfPreview, PdfPreviewFailure> result) {
  // present() is called from inside the run's own finish(), so the run must not be deleted until
  // control is back in the event loop.
  run_->deleteLater();
  if (!result) {
    // The kind of failure only: nothing of the file.
    qCWarning(lcDesktop) << "a PDF preview failed:" << static_cast<int>(result.error());
    state_ = PdfPaneState::failed;
    status_->setAccessibleName(QStringLiteral("No preview"));
    status_->setText(pdfNoPreviewText());
    emit settled();
    return;
  }
  state_ = PdfPaneState::shown;
  status_->setText(pdfPageCountText(result->pageCount, static_cast<std::uint32_t>(result->pages.size())));
  // The label gives up the stretch it had while alone, so the scroll area takes the spare height.
  column_->setStretchFactor(status_, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setAccessibleName(QStringLiteral("Pages"));
  scroll->setWidgetResizable(true);
  auto* pages = new QWidget(scroll);
  auto* list = new QVBoxLayout(pages);
  list->setAlignment(Qt::AlignHCenter);
  for (qsizetype index = 0; index < result->pages.size(); ++index) {
    auto* page = new QLabel(pages);
    page->setPixmap(QPixmap::fromImage(result->pages[index]));
    page->setAccessibleName(QStringLiteral("Page %1").arg(index + 1));
    list->addWidget(page);
  }
  scroll->setWidget(pages);
  column_->addWidget(scroll, 1);
  emit settled();
}

}  // namespace corvane::app::desktop
