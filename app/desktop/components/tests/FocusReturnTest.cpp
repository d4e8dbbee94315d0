// Where the keyboard goes when a sheet closes.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/desktop/components/FocusReturn.h"

namespace corvane::app::desktop {
namespace {

// A window with four focusable children, which it owns. It must stay the first member, since the
// others' initialisers take its address as their parent.
struct SheetBench {
  QWidget window;
  QPushButton* logo = new QPushButton(QStringLiteral("Logo"), &window);  // first in the chain
  QLineEdit* search = new QLineEdit(&window);
  QPushButton* chip = new QPushButton(QStringLiteral("👍 1"), &window);
  QLineEdit* composer = new QLineEdit(&window);

  SheetBench() {
    auto* column = new QVBoxLayout(&window);
    for (QWidget* widget : {static_cast<QWidget*>(logo), static_cast<QWidget*>(search), static_cast<QWidget*>(chip),
                            static_cast<QWidget*>(composer)}) {
      column->addWidget(widget);
    }
    window.show();
  }
  QDialog* openSheet(QWidget* fallback) {
    auto* sheet = new QDialog(&window);
    // The sheet deletes itself once closed, so callers must not use the returned pointer after
    // accept() or reject().
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    returnFocusWhenClosed(*sheet, fallback);
    sheet->open();
    return sheet;
  }
};

// The search field is neither the fallback nor first in the chain, so only a true return can pass.
TEST(FocusReturn, AClosedSheetGivesTheFocusBackToWhereItWas) {
  SheetBench bench;
  bench.search->setFocus();
  QDialog* sheet = bench.openSheet(bench.composer);
  sheet->accept();
  EXPECT_EQ(bench.window.focusWidget(), bench.search);
}

TEST(FocusReturn, AWidgetGoneOrHiddenMeanwhileGivesItToTheFallbackNeverTheFirstOfTheChain) {
  for (const bool remove : {true, false}) {
    SheetBench bench;
    bench.chip->setFocus();
    QDialog* sheet = bench.openSheet(bench.composer);
    if (remove) {
      // Deleting the chip also takes it out of the window's children, so the window does not
      // delete it again.
      delete bench.chip;
    } else {
      bench.chip->hide();
    }
    sheet->reject();
    // This asks for the window's own focus child, which does not depend on the window being
    // active.
    EXPECT_EQ(bench.window.focusWidget(), bench.composer) << (remove ? "removed" : "hidden");
  }
}

}  // namespace
}  // namespace corvane::app::desktop
