/*
 * Switches one stack between a list of entry buttons and a holder with a Back button over the
 * opened page. The constructor gathers the entries, the area's own before the caller's, and builds
 * the list from them once. Opening an entry finds it by title, runs its maker and shows the result
 * in the holder; going back shows the list and deletes the page. The guarded page pointer clears
 * itself on that deletion.
 */
#include "app/desktop/settings/SettingsStandInSheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/desktop/settings/SettingsGroup.h"
#include "app/desktop/settings/SettingsPages.h"

namespace corvane::app::desktop {

SettingsStandInSheet::SettingsStandInSheet(SettingsContext context, std::vector<SettingsEntry> extra, QWidget* parent)
    : QDialog(parent), stack_(new QStackedWidget(this)), pageHolder_(new QWidget), pageColumn_(nullptr) {
  setWindowTitle(QStringLiteral("Settings"));
  setAccessibleName(QStringLiteral("Settings"));
  setMinimumSize(520, 600);
  for (const SettingsPage page : settingsAreaPages()) {
    // The context is copied into the maker, which runs long after the constructor's parameter is
    // gone.
    entries_.push_back({settingsPageTitle(page), [page, context](QWidget* holder) {
                          return makeSettingsPage(page, context, holder);
                        }});
  }
  for (SettingsEntry& entry : extra) entries_.push_back(std::move(entry));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(stack_);

  auto* list = new QWidget;
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(20, 20, 20, 20);
  listColumn->addWidget(pageTitle(QStringLiteral("Settings"), list));
  auto* group = new SettingsGroup(context.components.appearance, {}, {}, list);
  for (const SettingsEntry& entry : entries_) {
    QPushButton* open = settingsButton(entry.title);
    open->setFlat(true);
    // The title is copied and looked up again at the click, so of two entries with the same title
    // the first that has a maker opens.
    connect(open, &QPushButton::clicked, this, [this, title = entry.title] { openEntry(title); });
    group->addRow(open);
  }
  listColumn->addWidget(group);
  listColumn->addStretch(1);
  auto* buttons = new QDialogButtonBox(list);
  QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
  close->setAccessibleName(QStringLiteral("Close"));
  close->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  listColumn->addWidget(buttons);
  stack_->addWidget(list);

  pageColumn_ = new QVBoxLayout(pageHolder_);
  pageColumn_->setContentsMargins(8, 8, 8, 0);
  QPushButton* backButton = settingsButton(QStringLiteral("Back"));
  backButton->setFlat(true);
  connect(backButton, &QPushButton::clicked, this, &SettingsStandInSheet::back);
  pageColumn_->addWidget(backButton, 0, Qt::AlignLeft);
  stack_->addWidget(pageHolder_);
}

void SettingsStandInSheet::openEntry(const QString& title) {
  for (const SettingsEntry& entry : entries_) {
    if (entry.title != title || !entry.makePage) continue;
    // Only one page lives at a time. Deleting it also takes it out of the holder's layout, and
    // deleting null does nothing.
    delete page_.data();
    page_ = entry.makePage(pageHolder_);
    if (!page_) return;
    pageColumn_->addWidget(page_, 1);
    stack_->setCurrentWidget(pageHolder_);
    page_->show();
    return;
  }
}

void SettingsStandInSheet::back() {
  // The list is at index 0 because it was added first. It is shown before the page is deleted, so
  // the holder is not seen empty.
  stack_->setCurrentIndex(0);
  delete page_.data();
}

}  // namespace corvane::app::desktop
