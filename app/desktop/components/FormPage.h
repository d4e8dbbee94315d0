#pragma once
// The frame of every settings page: the page named for its title, its sections in a scrolling form
// on the canvas, the large bold page title first.
#include <functional>

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace corvane::app::desktop {

enum class PageTitle { shown, none };

// Lays `page` out as a settings page named `title`: `fill` adds the sections to the form's column
// (`content` is their parent). Answers the page's own column, for what stays below the form. The
// settings sheet hides the page title: its header names the page already.
QVBoxLayout* layOutFormPage(QWidget* page, const QString& title, PageTitle titled,
                            const std::function<void(QVBoxLayout* sections, QWidget* content)>& fill);

// The page title of a settings page, in the large bold style (its object name is "pageTitle").
QLabel* pageTitle(const QString& text, QWidget* parent = nullptr);

}  // namespace corvane::app::desktop
