/*
 * Turns the modal driver's complaints into gtest failures and waits on Qt events through QTest's
 * polling wait.
 */
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <QTest>

namespace quensel::qtui::testing {

void ComplainOfModalWindows(const std::string& what) { ADD_FAILURE() << what; }

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  return QTest::qWaitFor(done, timeoutMs);
}

}  // namespace quensel::qtui::testing
