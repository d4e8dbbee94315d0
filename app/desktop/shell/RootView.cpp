#include "app/desktop/shell/RootView.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

#include "app/desktop/components/FocusReturn.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/shell/LockWindow.h"
#include "app/desktop/shell/UpdateAlertBoxes.h"
#include "app/look/Palette.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {

namespace {

// The connection's state and the failure's sentence, wrapped at this width, under the spinner.
constexpr int kConnectionWidth = 360;

}  // namespace

RootView::RootView(ShellScreenModel& model, RootViewFactories factories, async::Executor& mainThread,
                   const look::CurrentAppearance& appearance, QWidget* parent)
    : QWidget(parent),
      model_(model),
      factories_(std::move(factories)),
      mainThread_(mainThread),
      appearance_(appearance) {
  setAccessibleName(QStringLiteral("Corvane Chat"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_);

  // The loading state: a spinner, and the opening's words below it, centred on the canvas.
  loading_ = new QWidget(stack_);
  loading_->setAccessibleName(QStringLiteral("Loading"));
  loading_->setAutoFillBackground(true);
  auto* loadingLayout = new QVBoxLayout(loading_);
  loadingLayout->setSpacing(12);
  loadingLayout->addStretch(1);
  auto* spinner = new QProgressBar(loading_);
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedWidth(120);
  spinner->setAccessibleName(QStringLiteral("Progress"));
  loadingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
  loadingText_ = new QLabel(loading_);
  loadingText_->setTextFormat(Qt::PlainText);
  loadingText_->setAccessibleName(QStringLiteral("Loading text"));
  loadingLayout->addWidget(loadingText_, 0, Qt::AlignHCenter);
  buildConnection(loadingLayout);
  loadingLayout->addStretch(1);
  stack_->addWidget(loading_);
  appearance_.follow(loading_, [this] {
    QPalette canvas = loading_->palette();
    canvas.setColor(QPalette::Window, appearance_.resolve(look::Palette::canvas));
    loading_->setPalette(canvas);
    QPalette secondary = loadingText_->palette();
    secondary.setColor(QPalette::WindowText, appearance_.resolve(look::Palette::secondaryText));
    loadingText_->setPalette(secondary);
  });

  countdown_ = new QTimer(this);
  countdown_->setInterval(1000);
  connect(countdown_, &QTimer::timeout, this, &RootView::showPhase);
  connect(tryNow_, &QPushButton::clicked, this, [this] { model_.retryOpeningNow(); });
  connect(&model_, &ShellScreenModel::changed, this, &RootView::modelChanged);
  showPhase();
  showLinkPrompt();
  showSecurityAlert();
  showHeadsUp();
}

RootView::~RootView() = default;

QWidget* RootView::currentContent() const { return stack_->currentWidget(); }

void RootView::modelChanged(model::AppField field) {
  switch (field) {
    case model::AppField::phase:
    case model::AppField::openingRetry:
      showPhase();
      break;
    case model::AppField::linkPrompt:
      showLinkPrompt();
      break;
    case model::AppField::securityAlert:
      showSecurityAlert();
      break;
    case model::AppField::alert:
      showHeadsUp();
      break;
    default:
      break;
  }
}

kit::MonotonicInstant RootView::now() const {
  return factories_.now ? factories_.now() : std::chrono::steady_clock::now();
}

void RootView::buildConnection(QVBoxLayout* layout) {
  connection_ = new QWidget(loading_);
  connection_->setAccessibleName(QStringLiteral("Connection status"));
  auto* column = new QVBoxLayout(connection_);
  column->setContentsMargins(0, 12, 0, 0);
  column->setSpacing(8);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  connectionDot_ = new ConnectionDot(appearance_, connection_);
  connectionStatus_ =
      textLabel(appearance_, {}, pixelFont(12, QFont::DemiBold), look::Palette::secondaryText, connection_);
  row->addStretch(1);
  row->addWidget(connectionDot_, 0, Qt::AlignVCenter);
  row->addWidget(connectionStatus_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  column->addLayout(row);
  connectionDetail_ = wrappingLabel(appearance_, {}, pixelFont(12), look::Palette::secondaryText, connection_);
  connectionDetail_->setAlignment(Qt::AlignHCenter);
  column->addWidget(connectionDetail_);
  tryNow_ = new QPushButton(QStringLiteral("Try now"), connection_);
  tryNow_->setAccessibleName(QStringLiteral("Try now"));
  column->addWidget(tryNow_, 0, Qt::AlignHCenter);
  // A fixed width, so that the wrapped sentence gets the height its lines take.
  connection_->setFixedWidth(kConnectionWidth);
  connection_->hide();
  layout->addWidget(connection_, 0, Qt::AlignHCenter);
}

void RootView::showConnection() {
  const std::optional<OpeningConnection>& shown = screen_.connection;
  connection_->setVisible(shown.has_value());
  if (!shown) {
    countdown_->stop();
    return;
  }
  const QString status = QString::fromStdString(shown->status);
  connectionStatus_->setText(status);
  connectionStatus_->setAccessibleName(status);
  const QString detail = look::utf8Text(shown->detail);
  connectionDetail_->setPlainText(detail);
  connectionDetail_->setAccessibleName(detail);
  connectionDetail_->setVisible(!shown->detail.empty());
  tryNow_->setEnabled(shown->canTryNow);
  // The countdown ticks while it runs; an attempt under way says so until the model tells more.
  if (shown->canTryNow && !countdown_->isActive()) countdown_->start();
  if (!shown->canTryNow) countdown_->stop();
}

void RootView::showPhase() {
  const RootScreen next = rootScreenFor(model_.phase(), model_.openingRetry(), now());
  if (shown_ && next == screen_) return;
  // Only the connection's state changed: the content stays as it is.
  const bool sameContent = shown_ && next.content == screen_.content && next.loadingText == screen_.loadingText;
  shown_ = true;
  screen_ = next;
  showConnection();
  if (sameContent) return;
  if (phaseContent_) {
    stack_->removeWidget(phaseContent_);
    phaseContent_->deleteLater();
  }
  std::unique_ptr<QWidget> made;
  if (screen_.content == RootContent::signIn && factories_.signIn) made = factories_.signIn();
  if (screen_.content == RootContent::home && factories_.home) made = factories_.home();
  if (made) {
    phaseContent_ = made.release();
    stack_->addWidget(phaseContent_);
    stack_->setCurrentWidget(phaseContent_);
    return;
  }
  loadingText_->setVisible(screen_.loadingText.has_value());
  loadingText_->setText(QString::fromStdString(screen_.loadingText.value_or("")));
  stack_->setCurrentWidget(loading_);
}

void RootView::showLinkPrompt() {
  const std::optional<bridge::LinkPrompt>& prompt = model_.linkPrompt();
  if (!prompt) {
    if (linkSheet_) linkSheet_->close();
    return;
  }
  // An open sheet follows the model's prompt itself, another login's included.
  linkSession_ = prompt->session;
  if (linkSheet_) {
    if (linkSheet_->isVisible()) noteLinkPromptSeen();
    return;
  }
  if (!factories_.linkPrompt) return;
  QDialog* sheet = factories_.linkPrompt(*prompt, this);
  linkSheet_ = sheet;
  if (sheet == nullptr) return;
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->installEventFilter(this);
  // Approving or refusing gives the keys back to where they were, not to the first of the window.
  returnFocusWhenClosed(*sheet);
  connect(sheet, &QDialog::finished, this, [this, sheet] {
    // Gone from here on, though deleted later: a request that comes before must get a sheet.
    if (linkSheet_ == sheet) linkSheet_ = nullptr;
    // Closing forgets the request the sheet showed last, never one that came after it.
    model_.dismissLinkPrompt(linkSession_);
    showLinkPrompt();
  });
  sheet->open();
}

bool RootView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched == linkSheet_.data()) noteLinkPromptSeen();
  return QWidget::eventFilter(watched, event);
}

void RootView::noteLinkPromptSeen() {
  // While locked every window waits hidden, the sheet too: it shows, and is seen, after the unlock.
  if (lockWindowWanted(model_.phase(), model_.locked())) return;
  model_.linkPromptSeen(linkSession_);
}

void RootView::showSecurityAlert() {
  const std::optional<model::SecurityAlert>& alert = model_.securityAlert();
  if (SecurityAlertView* shown = securityView_.data()) {
    // A sheet holding a new key, or waiting for one, stays until "I saved it".
    if (shown->code() || shown->busy()) return;
    if (alert && shown->alert().identity() == alert->identity()) return;
    shown->deleteLater();
    securityView_ = nullptr;
  }
  if (!alert) return;
  // One presentation at a time: the sheet waits for the notice's OK.
  if (headsUp_) return;
  auto* view = new SecurityAlertView(*alert, factories_.lockDown, mainThread_, appearance_, this);
  securityView_ = view;
  connect(view, &QDialog::finished, this, [this, view] {
    // Only this sheet's alert is cleared: one that came meanwhile waits for its own sheet.
    model_.dismissSecurityAlert(view->alert().identity());
    if (view->busy()) return;
    view->deleteLater();
    if (securityView_ == view) securityView_ = nullptr;
    showSecurityAlert();
    showHeadsUp();
  });
  connect(view, &SecurityAlertView::lockDownEnded, this, [this, view] {
    if (view->code() || view->isVisible()) return;
    // Closed while it ran and failed: nothing more to show from it.
    view->deleteLater();
    if (securityView_ == view) securityView_ = nullptr;
    showSecurityAlert();
    showHeadsUp();
  });
  view->open();
}

void RootView::showHeadsUp() {
  const std::optional<std::string>& alert = model_.alert();
  if (!alert) {
    if (headsUp_) headsUp_->close();
    return;
  }
  if (headsUp_) {
    setPlainInformativeText(*headsUp_, QString::fromStdString(*alert));
    return;
  }
  // One presentation at a time: the notice waits for a security alert's sheet to close.
  if (securityView_) return;
  QMessageBox* box = makePlainMessageBox(this, QStringLiteral("Heads up"), QStringLiteral("Heads up"),
                                         QString::fromStdString(*alert));
  headsUp_ = box;
  QPushButton* ok = box->addButton(QMessageBox::Ok);
  ok->setAccessibleName(QStringLiteral("OK"));
  connect(box, &QMessageBox::finished, this, [this] {
    headsUp_ = nullptr;
    model_.dismissAlert();
    showSecurityAlert();
  });
  box->open();
}

}  // namespace corvane::app::desktop
