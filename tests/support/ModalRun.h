#pragma once
// Runs a dialog's modal loop for a test: `during` runs inside the loop once the box is up and
// active. A guard ends a box that a failed test left open, so a failure never hangs the suite.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "platform/afx/Dialog.h"
#include "platform/afx/private/WndPrivate.h"

namespace lumastra_test {

inline INT_PTR RunModal(CDialog& dlg, const std::function<void(QWidget* box)>& during) {
  QTimer::singleShot(0, [&] {
    QWidget* box = platform::WindowWidget(&dlg);
    if (!box) {
      ADD_FAILURE() << "the box is not up inside its modal loop";
      return;
    }
    EXPECT_TRUE(QTest::qWaitForWindowActive(box));
    during(box);
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    ADD_FAILURE() << "the box was still open";
    dlg.EndDialog(-2);
  });
  guard.start(30000);
  return dlg.DoModal();
}

}  // namespace lumastra_test
