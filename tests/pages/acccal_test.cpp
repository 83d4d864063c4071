// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/acccal.h"

#include "pagetestsupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace telvo {
namespace {

using testing::Find;

// Compared exactly against what the page shows once Calibration is clicked.
const QString kPrompt =
    QStringLiteral("Calibrating, after the yellow light of Telvo flashes, click Next");

// A new page is at step 0 with its picture at (200,200). All four reading boxes show "0.000" and
// are read-only, and Calibration stays disabled until a port is opened.
TEST(CalibrationPage, StartsAtStepZeroWithZeroReadings) {
    CAccCal page;
    EXPECT_EQ(page.step(), 0);
    EXPECT_EQ(page.pictureOrigin(), QPoint(200, 200));
    for (const char* name : {"accX", "accY", "accZ", "accMod"}) {
        auto* box = Find<QLineEdit>(page, name);
        EXPECT_EQ(box->text(), "0.000") << name;
        EXPECT_TRUE(box->isReadOnly()) << name;
    }
    EXPECT_TRUE(page.prompt().isEmpty());
    EXPECT_EQ(page.calibrationButton(), Find<QPushButton>(page, "calCalibrate"));
    EXPECT_EQ(page.calibrationButton()->text(), "Calibration");
    EXPECT_FALSE(page.calibrationButton()->isEnabled()); // no port open yet
}

// There are six steps, 0 to 5. Next from 5 returns to 0, and Previous from 0 goes to 5.
TEST(CalibrationPage, NextAndPreviousMoveInARing) {
    CAccCal page;
    auto* next = Find<QPushButton>(page, "calNext");
    auto* previous = Find<QPushButton>(page, "calPrevious");
    const int forward[] = {1, 2, 3, 4, 5, 0};
    for (int expected : forward) {
        next->click();
        EXPECT_EQ(page.step(), expected);
    }
    const int backward[] = {5, 4, 3, 2, 1, 0};
    for (int expected : backward) {
        previous->click();
        EXPECT_EQ(page.step(), expected);
    }
}

// Step 5 is reached by Previous from 0; its picture moves 30 pixels down to y 230. Next then wraps
// to step 0 and back to y 200.
TEST(CalibrationPage, BackPictureSitsThirtyPixelsLower) {
    CAccCal page;
    page.Previous();
    EXPECT_EQ(page.step(), 5);
    EXPECT_EQ(page.pictureOrigin(), QPoint(200, 230));
    page.Next();
    EXPECT_EQ(page.pictureOrigin(), QPoint(200, 200));
}

TEST(CalibrationPage, CalibrationAsksForTheStepAndPromptsUntilNext) {
    CAccCal page;
    QSignalSpy requested(&page, &CAccCal::calibrationRequested);
    // A new page starts with the button disabled, so the test enables it by hand.
    page.calibrationButton()->setEnabled(true);
    for (int i = 0; i < 3; ++i) {
        page.Next();
    }
    page.calibrationButton()->click();
    ASSERT_EQ(requested.count(), 1);
    // After three Next the step is 3, and the signal carries that step as its only argument.
    EXPECT_EQ(requested[0][0].toInt(), 3);
    EXPECT_EQ(page.prompt(), kPrompt);
    auto* label = Find<QLabel>(page, "calPrompt");
    // The prompt is drawn in pure red.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // The same step again sends again; the step never changes through Calibration.
    page.calibrationButton()->click();
    ASSERT_EQ(requested.count(), 2);
    EXPECT_EQ(requested[1][0].toInt(), 3);
    EXPECT_EQ(page.step(), 3);
    // The prompt survives repaints and stays until Previous or Next.
    page.resize(page.sizeHint());
    page.grab();
    EXPECT_EQ(page.prompt(), kPrompt);
    page.Next();
    EXPECT_TRUE(page.prompt().isEmpty());
    page.calibrationButton()->click();
    page.Previous();
    EXPECT_TRUE(page.prompt().isEmpty());
}

TEST(CalibrationPage, DisabledButtonSendsNothing) {
    CAccCal page;
    QSignalSpy requested(&page, &CAccCal::calibrationRequested);
    // The page is shown so the click is a real mouse event; the disabled button must swallow it.
    page.show();
    QTest::mouseClick(page.calibrationButton(), Qt::LeftButton);
    EXPECT_EQ(requested.count(), 0);
}

TEST(CalibrationPage, ShowReadingsFormatsThreeDecimals) {
    CAccCal page;
    // Rounding, not truncation: 0.98765 becomes "0.988".
    page.ShowReadings(0.5f, -1.0f, 0.98765f, 12.0f);
    EXPECT_EQ(Find<QLineEdit>(page, "accX")->text(), "0.500");
    EXPECT_EQ(Find<QLineEdit>(page, "accY")->text(), "-1.000");
    EXPECT_EQ(Find<QLineEdit>(page, "accZ")->text(), "0.988");
    EXPECT_EQ(Find<QLineEdit>(page, "accMod")->text(), "12.000");
}

} // namespace
} // namespace telvo
