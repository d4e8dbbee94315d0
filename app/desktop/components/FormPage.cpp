/*
 * Builds a settings page as one zero-margin column around a scrolling form; the form's content is
 * made in a callback that adds the bold title when it is wanted, then lets the caller fill in the
 * sections.
 */
#include "app/desktop/components/FormPage.h"

#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Form.h"

namespace corvane::app::desktop {

QVBoxLayout* layOutFormPage(QWidget* page, const QString& title, PageTitle titled,
                            const std::function<void(QVBoxLayout* sections, QWidget* content)>& fill) {
  page->setAccessibleName(title);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  // The callback captures by reference, so the form has to run it before this function returns.
  column->addWidget(new look::Form([&]() -> QWidget* {
    auto* content = new QWidget;
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 0, 0, 0);
    if (titled == PageTitle::shown) sections->addWidget(pageTitle(title, content));
    fill(sections, content);
    return content;
  }));
  return column;
}

QLabel* pageTitle(const QString& text, QWidget* parent) {
  QLabel* title = plainLabel(text, parent);
  title->setObjectName(QStringLiteral("pageTitle"));
  title->setFont(textFont(look::TextStyle::title2, QFont::Bold));
  return title;
}

}  // namespace corvane::app::desktop
