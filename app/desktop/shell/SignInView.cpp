#include "app/desktop/shell/SignInView.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>

#include <algorithm>
#include <QTimer>
#include <QVBoxLayout>

#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/shell/BrandPanel.h"
#include "app/desktop/shell/SignInRule.h"
#include "app/desktop/shell/UpdateAlertBoxes.h"
#include "app/look/Palette.h"
#include "app/look/SymbolPixmaps.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {
namespace {

constexpr int kSignInBrandWidth = 380;
constexpr int kSignInFormWidth = 400;  // at most
constexpr int kSignInFormPadding = 48;

}  // namespace

// Teal, half transparent while the address cannot go yet; a turning arc while the sign-in runs.
class SignInView::ContinueButton : public QAbstractButton {
 public:
  ContinueButton(const look::CurrentAppearance& appearance, QWidget* parent)
      : QAbstractButton(parent), appearance_(appearance) {
    setText(QStringLiteral("Continue"));
    setAccessibleName(QStringLiteral("Continue"));
    setFixedHeight(46);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }
  qreal opacity = 0.45;
  bool spinning = false;
  int angle = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    RoundedSurface{look::withOpacity(appearance_.resolve(look::Palette::teal), opacity), {}, 12}.paint(painter,
                                                                                                       QRectF(rect()));

    const QFont font = textFont(look::TextStyle::headline);
    const QFontMetricsF metrics(font);
    const qreal textWidth = metrics.horizontalAdvance(text());
    const qreal spinnerWidth = spinning ? 16 + 8 : 0;
    const qreal arrowWidth = 8 + 16;
    qreal x = (width() - spinnerWidth - textWidth - arrowWidth) / 2;
    const qreal middle = height() / 2.0;
    if (spinning) {
      painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
      painter.drawArc(QRectF(x + 1, middle - 7, 14, 14), -angle * 16, 270 * 16);
      x += spinnerWidth;
    }
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += textWidth + 8;
    painter.drawPixmap(QPointF(x, middle - 8), arrow_.pixmap("arrow.right", 16, QColor(Qt::white), kSymbolRatio));
  }

 private:
  const look::CurrentAppearance& appearance_;
  look::SymbolPixmaps arrow_{1};
};

SignInView::SignInView(SignInSetup setup, const look::CurrentAppearance& appearance, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), spinner_(new QTimer(this)) {
  if (!setup_.cancelSignIn) setup_.cancelSignIn = [&model = setup_.model] { model.cancelSignIn(); };
  setFocusPolicy(Qt::ClickFocus);
  auto* columns = new QHBoxLayout(this);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);
  auto* brand = new BrandPanel(false, appearance, this);
  brand->setFixedWidth(kSignInBrandWidth);
  columns->addWidget(brand);

  auto* surface = new QFrame(this);
  surface->setObjectName(QStringLiteral("signInSurface"));
  appearance.follow(surface, [surface, &appearance] {
    surface->setStyleSheet(
        QStringLiteral("#signInSurface { background: %1; }").arg(appearance.resolve(look::Palette::surface).name()));
  });
  columns->addWidget(surface, 1);
  auto* centring = new QVBoxLayout(surface);
  centring->setContentsMargins(kSignInFormPadding, kSignInFormPadding, kSignInFormPadding, kSignInFormPadding);
  auto* form = new QWidget(surface);
  form_ = form;
  form->setFixedWidth(kSignInFormWidth);
  centring->addStretch(1);
  // Centred by stretches rather than an alignment, which would lose the wrapped texts' heights.
  auto* across = new QHBoxLayout;
  across->addStretch(1);
  across->addWidget(form);
  across->addStretch(1);
  centring->addLayout(across);
  centring->addStretch(1);

  auto* items = new QVBoxLayout(form);
  items->setContentsMargins(0, 0, 0, 0);
  items->setSpacing(18);
  const look::DynamicColor& text = look::Palette::text;
  const look::DynamicColor& secondary = look::Palette::secondaryText;

  auto* titles = new QVBoxLayout;
  titles->setSpacing(6);
  titles->addWidget(textLabel(appearance, QStringLiteral("Log in"), pixelFont(26, QFont::Bold), text, form));
  auto* intro =
      textLabel(appearance, QStringLiteral("Use your work email. Corvane Chat opens your organization's sign-in."),
                textFont(look::TextStyle::callout), secondary, form);
  intro->setWordWrap(true);
  titles->addWidget(intro);
  items->addLayout(titles);

  auto* field = new QVBoxLayout;
  field->setSpacing(6);
  field->addWidget(textLabel(appearance, QStringLiteral("Work email"),
                             textFont(look::TextStyle::subheadline, QFont::Medium), text, form));
  email_ = new QLineEdit(form);
  email_->setAccessibleName(QStringLiteral("Work email"));
  email_->setPlaceholderText(QStringLiteral("name@company.com"));
  email_->setFixedHeight(46);
  appearance.follow(email_, [field = email_, &appearance] {
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 12px; padding: 0 14px; }"
                       " QLineEdit:focus { border: 2px solid %4; }")
            .arg(appearance.resolve(look::Palette::fill).name(), appearance.resolve(look::Palette::text).name(),
                 look::withOpacity(appearance.resolve(look::Palette::secondaryText), 0.25).name(QColor::HexArgb),
                 appearance.resolve(look::Palette::teal).name()));
  });
  field->addWidget(email_);
  items->addLayout(field);

  errorLine_ = new QWidget(form);
  auto* errorRow = new QHBoxLayout(errorLine_);
  errorRow->setContentsMargins(0, 0, 0, 0);
  errorRow->setSpacing(6);
  auto* errorSymbol = symbolLabel(appearance, "exclamationmark.circle.fill", 14, look::Palette::danger, errorLine_);
  errorText_ = wrappingLabel(appearance, {}, textFont(look::TextStyle::callout), look::Palette::danger, errorLine_);
  errorRow->addWidget(errorSymbol, 0, Qt::AlignTop);
  errorRow->addWidget(errorText_, 1);
  items->addWidget(errorLine_);
  // Offered while the device's store cannot be read: every sign-in would stop on it again.
  reset_ = new QPushButton(QString::fromUtf8(kResetDeviceButton.data(), kResetDeviceButton.size()), form);
  reset_->setAccessibleName(QStringLiteral("Reset this device"));
  items->addWidget(reset_, 0, Qt::AlignLeft);
  // Offered while another program holds the store: nothing is wrong with it, and once that program
  // lets go the opening goes on.
  tryAgain_ = new QPushButton(QString::fromUtf8(kTryAgainButton.data(), kTryAgainButton.size()), form);
  tryAgain_->setAccessibleName(QString::fromUtf8(kTryAgainButton.data(), kTryAgainButton.size()));
  items->addWidget(tryAgain_, 0, Qt::AlignLeft);

  continue_ = new ContinueButton(appearance, form);
  items->addWidget(continue_);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), form);
  cancel_->setAccessibleName(QStringLiteral("Cancel"));
  cancel_->setFlat(true);
  items->addWidget(cancel_, 0, Qt::AlignHCenter);

  noClient_ = textLabel(appearance, QStringLiteral("This build has no sign-in client (CHAT_CLIENT_ID)."),
                        textFont(look::TextStyle::footnote), secondary, form);
  items->addWidget(noClient_);

  auto* divider = new QFrame(form);
  divider->setFrameShape(QFrame::HLine);
  appearance.follow(divider, [divider, &appearance] {
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(appearance.resolve(look::Palette::line).name()));
  });
  items->addWidget(divider);
  auto* invited = textLabel(appearance,
                            QStringLiteral("New to Corvane Chat? Your organization's administrator invites you, "
                                           "and the invitation brings you here."),
                            textFont(look::TextStyle::footnote), secondary, form);
  invited->setWordWrap(true);
  items->addWidget(invited);

  auto* links = new QHBoxLayout;
  links->setSpacing(14);
  const auto addLink = [&](const QString& title, const QUrl& base, const QString& path) {
    auto* link = new QPushButton(title, form);
    link->setAccessibleName(title);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setFont(textFont(look::TextStyle::footnote, QFont::Medium));
    appearance.follow(link, [link, &appearance] {
      link->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; }")
                              .arg(appearance.resolve(look::Palette::teal).name()));
    });
    connect(link, &QPushButton::clicked, this, [this, base, path] { openPage(base, path); });
    links->addWidget(link);
  };
  addLink(QStringLiteral("Terms"), setup_.siteUrl, QStringLiteral("/terms"));
  addLink(QStringLiteral("Privacy"), setup_.siteUrl, QStringLiteral("/privacy"));
  addLink(QStringLiteral("Security"), setup_.serviceWebUrl, QStringLiteral("/security"));
  links->addStretch(1);
  items->addLayout(links);

  connect(email_, &QLineEdit::textChanged, this, [this] { refresh(); });
  connect(email_, &QLineEdit::returnPressed, this, [this] { submit(); });
  connect(continue_, &QAbstractButton::clicked, this, [this] { submit(); });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (busy_ && setup_.cancelSignIn) setup_.cancelSignIn();
  });
  connect(spinner_, &QTimer::timeout, this, [this] {
    continue_->angle = (continue_->angle + 30) % 360;
    continue_->update();
  });
  connect(reset_, &QPushButton::clicked, this, [this] { askToResetDevice(); });
  connect(tryAgain_, &QPushButton::clicked, this, [this] { openAgain(); });
  connect(&setup_.model, &ShellScreenModel::changed, this, [this](model::AppField changed) {
    if (changed == model::AppField::error || changed == model::AppField::storeUnreadable ||
        changed == model::AppField::storeInUse) {
      showError();
    }
  });
  setAccessibleName(QStringLiteral("Sign in"));
  repaintOnAppearanceChange(appearance, this);
  showError();
  refresh();
}

bool SignInView::canContinue() const { return desktop::canContinue(email_->text().toStdString(), setup_.clientId); }

qreal SignInView::continueOpacity() const { return canContinue() ? 1.0 : 0.45; }

void SignInView::submit() {
  if (!canContinue() || busy_) return;
  setBusy(true);
  // The model shows a sign-in's own failures; anything thrown past it is logged.
  tasks_.run<void>("sign-in", setup_.model.signIn(email_->text().toStdString()), [this] { setBusy(false); },
                   [this](const std::exception_ptr&) { setBusy(false); });
}

void SignInView::setBusy(bool busy) {
  busy_ = busy;
  continue_->spinning = busy;
  if (busy) {
    spinner_->start(80);
  } else {
    spinner_->stop();
  }
  refresh();
}

void SignInView::refresh() {
  const bool ready = canContinue();
  continue_->opacity = continueOpacity();
  continue_->setEnabled(ready && !busy_);
  continue_->update();
  cancel_->setVisible(busy_);
  noClient_->setVisible(setup_.clientId.empty());
}

void SignInView::showError() {
  const auto& error = setup_.model.error();
  const QString text = error ? look::utf8Text(*error) : QString();
  errorText_->setPlainText(text);
  errorText_->setAccessibleName(text);
  errorLine_->setVisible(error.has_value());
  reset_->setVisible(setup_.model.storeUnreadable());
  tryAgain_->setVisible(setup_.model.storeInUse());
  if (!setup_.model.storeUnreadable() && resetQuestion_) resetQuestion_->close();
}

void SignInView::askToResetDevice() {
  if (resetQuestion_ || !setup_.model.storeUnreadable()) return;
  QMessageBox* question = makePlainMessageBox(this, QStringLiteral("Reset this device"),
                                              QString::fromUtf8(kResetDeviceTitle.data(), kResetDeviceTitle.size()),
                                              QString::fromUtf8(kResetDeviceText.data(), kResetDeviceText.size()));
  question->setIcon(QMessageBox::Warning);
  question->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* confirm = question->addButton(QString::fromUtf8(kResetDeviceConfirm.data(), kResetDeviceConfirm.size()),
                                             QMessageBox::DestructiveRole);
  confirm->setAccessibleName(QStringLiteral("Reset this device"));
  QPushButton* cancel = question->addButton(QMessageBox::Cancel);
  cancel->setAccessibleName(QStringLiteral("Cancel"));
  question->setDefaultButton(cancel);
  question->setEscapeButton(cancel);
  connect(question, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
    if (clicked == confirm) resetDevice();
  });
  resetQuestion_ = question;
  question->open();
}

void SignInView::resetDevice() {
  // The model shows what the opening after the reset runs into; anything thrown past it is logged.
  tasks_.run<void>("device reset", setup_.model.resetDevice());
}

void SignInView::openAgain() {
  // The model shows what the new opening runs into; anything thrown past it is logged.
  tasks_.run<void>("opening again", setup_.model.openAgain());
}

void SignInView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  if (email_->text().isEmpty() && setup_.defaults) {
    email_->setText(look::utf8Text(setup_.defaults->lastEmail().value_or(std::string())));
  }
  // A returning user sees the address without the field taking focus; a new one types at once.
  if (email_->text().isEmpty()) {
    email_->setFocus(Qt::OtherFocusReason);
  } else {
    setFocus(Qt::OtherFocusReason);
  }
}

void SignInView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The form keeps its width up to 400 and narrows with the window below that.
  const int room = width() - kSignInBrandWidth - 2 * kSignInFormPadding;
  form_->setFixedWidth(std::clamp(room, 240, kSignInFormWidth));
}

void SignInView::openPage(const QUrl& base, const QString& path) {
  QUrl page = base;
  page.setPath(path);
  if (setup_.openUrl) {
    setup_.openUrl(page);
  } else if (!QDesktopServices::openUrl(page)) {
    qCWarning(lcDesktop).noquote() << "opening a web page failed:" << page.toString();
  }
}

}  // namespace corvane::app::desktop
