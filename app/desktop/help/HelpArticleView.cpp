#include "app/desktop/help/HelpArticleView.h"

#include <QBuffer>
#include <QImageReader>
#include <QScrollArea>

#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/help/HelpRules.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop::help {

namespace {

// Decodes an article image under the allocation limit and fits it to `width`; a null image for
// anything that is not one.
QImage decodedImage(const QByteArray& bytes, int width) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  constexpr qint64 maxPixels = qint64{16} << 20;  // 64 MiB of 32-bit pixels
  if (!size.isValid() || qint64{size.width()} * size.height() > maxPixels) return {};
  QImage image = reader.read();
  if (image.isNull()) return {};
  if (width > 0 && image.width() > width) image = image.scaledToWidth(width, Qt::SmoothTransformation);
  return image;
}

}  // namespace

HelpArticleView::HelpArticleView(const HelpContext& context, std::string slug, QWidget* parent)
    : HelpScrollPage(context, parent),
      slug_(std::move(slug)),
      progress_(plainLabel(QStringLiteral("Loading\u2026"))),
      unavailable_(new QWidget),
      content_(new QWidget),
      summary_(plainLabel(QString())),
      browser_(new ArticleBrowser(context.model->site())),
      related_(new QWidget) {
  progress_->setAccessibleName(QStringLiteral("Loading"));
  progress_->setAlignment(Qt::AlignCenter);
  setHelpColor(progress_, look::Palette::secondaryText);
  body()->addWidget(progress_);

  auto* unavailableLayout = new QVBoxLayout(unavailable_);
  QLabel* unavailableTitle = plainLabel(QStringLiteral("Not available"));
  unavailableTitle->setAccessibleName(QStringLiteral("Not available"));
  QFont big = unavailableTitle->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.3);
  unavailableTitle->setFont(big);
  unavailableTitle->setAlignment(Qt::AlignCenter);
  QLabel* description = plainLabel(QStringLiteral("This article couldn't be loaded."));
  description->setAlignment(Qt::AlignCenter);
  setHelpColor(description, look::Palette::secondaryText);
  unavailableLayout->addSpacing(60);
  unavailableLayout->addWidget(unavailableTitle);
  unavailableLayout->addWidget(description);
  unavailable_->hide();
  body()->addWidget(unavailable_);

  auto* contentLayout = new QVBoxLayout(content_);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->setSpacing(12);
  summary_->setAccessibleName(QStringLiteral("Summary"));
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setHelpColor(summary_, look::Palette::secondaryText);
  contentLayout->addWidget(summary_);
  contentLayout->addWidget(browser_);
  new QVBoxLayout(related_);
  related_->layout()->setContentsMargins(0, 0, 0, 0);
  contentLayout->addWidget(related_);
  content_->hide();
  body()->addWidget(content_);

  connect(browser_, &ArticleBrowser::linkDecided, this, &HelpArticleView::follow);
  if (context.appearance) {
    context.appearance->follow(browser_, [this] { browser_->setAppearance(this->context().appearance->appearance()); });
  }
}

QString HelpArticleView::title() const {
  return page_ ? qtText(page_->article.title) : QStringLiteral("Help");
}

void HelpArticleView::load() {
  const std::uint64_t generation = loads_.next();
  tasks_.run<model::Outcome<app::help::HelpArticlePage>>(
      *context().main, context().model->desk().helpArticle(slug_),
      [this, generation](model::Outcome<app::help::HelpArticlePage> answer) {
        if (!loads_.isLatest(generation)) return;
        if (answer && app::help::sanitizeArticleHtml(answer->html)) {
          show(std::move(*answer));
          return;
        }
        if (!answer) logFailure("help article", answer.error());
        // A page shown once stays when a later load fails.
        failed_ = true;
        progress_->setVisible(false);
        unavailable_->setVisible(!page_);
      });
}

void HelpArticleView::show(app::help::HelpArticlePage page) {
  auto sanitized = app::help::sanitizeArticleHtml(page.html);
  page_ = std::move(page);
  progress_->hide();
  unavailable_->hide();
  content_->show();
  summary_->setText(page_->article.summary ? qtText(*page_->article.summary) : QString());
  summary_->setVisible(page_->article.summary.has_value());
  const look::Appearance appearance =
      context().appearance ? context().appearance->appearance() : windowAppearance(*this);
  browser_->setArticle(std::move(*sanitized), appearance);

  QLayout* layout = related_->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  if (!page_->article.related.empty()) {
    QLabel* header = plainLabel(QStringLiteral("Related"));
    QFont font = header->font();
    font.setBold(true);
    header->setFont(font);
    layout->addWidget(header);
    for (const app::help::HelpArticle& article : page_->article.related) {
      auto* row = new HelpRow(qtText(article.title), QString());
      const std::string slug = article.slug;
      connect(row, &HelpRow::clicked, this, [this, slug] {
        if (stack()) stack()->push(new HelpArticleView(context(), slug));
      });
      layout->addWidget(row);
    }
  }
  related_->setVisible(!page_->article.related.empty());
  emit titleChanged();
  restyle();
  fetchImages();
}

void HelpArticleView::fetchImages() {
  std::size_t asked = 0;
  const app::help::HelpSite site = context().model->site();
  for (const app::help::ArticleImage& image : browser_->article().images) {
    if (asked == maxArticleImages) break;
    const auto url = app::help::fetchableImageURL(image.src, site);
    if (!url) continue;
    ++asked;
    const std::string address = *url;
    tasks_.run<std::optional<QByteArray>>(*context().main, context().model->fetchImage(address),
                                          [this, address](std::optional<QByteArray> bytes) {
                                            if (!bytes) return;
                                            QImage decoded = decodedImage(*bytes, browser_->viewport()->width() - 16);
                                            if (!decoded.isNull()) browser_->addImage(address, std::move(decoded));
                                          });
  }
}

void HelpArticleView::follow(const app::help::LinkDecision& decision) {
  using Kind = app::help::LinkDecision::Kind;
  switch (decision.kind) {
    case Kind::scrollTo: {
      const auto top = browser_->anchorTop(qtText(decision.target));
      auto* scroll = findChild<QScrollArea*>();
      if (top && scroll) scroll->ensureVisible(0, browser_->mapTo(scroll->widget(), QPoint(0, *top)).y() + 40, 0, 40);
      break;
    }
    case Kind::openArticle:
      if (stack()) stack()->push(new HelpArticleView(context(), decision.target));
      break;
    case Kind::openExternal:
      context().model->openExternal(decision.target);
      break;
    case Kind::ignore:
      break;
  }
}

}  // namespace corvane::app::desktop::help
