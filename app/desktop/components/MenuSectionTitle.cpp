#include "app/desktop/components/MenuSectionTitle.h"

#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

QWidgetAction* addMenuSectionTitle(QMenu& menu, const QString& title,
                                   NotNull<const look::CurrentAppearance> appearance) {
  auto* label = plainLabel(title);
  label->setFont(sectionHeaderFont());
  label->setContentsMargins(kSectionTextInset, 6, kSectionTextInset, 2);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* action = new QWidgetAction(&menu);
  action->setText(title);
  action->setDefaultWidget(label);
  // Not an item to choose: the keyboard's moves pass over it.
  action->setEnabled(false);
  menu.addAction(action);
  // The colour is set for every state, the disabled one too.
  tintLabel(appearance, label, look::Palette::secondaryText);
  return action;
}

}  // namespace corvane::app::desktop
