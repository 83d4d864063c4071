// SPDX-License-Identifier: GPL-3.0-or-later
// Renders each page with its pictures to a PNG. With TELVO_SCREENSHOT_DIR set the images go
// there (docs/ holds the committed ones):
//   TELVO_SCREENSHOT_DIR=$PWD/docs build/.../tests/pages/pages_tests --gtest_filter='Screenshots.*'
#include "config/gyroconfig.h"
#include "pages/acccal.h"
#include "pages/anglecomp.h"
#include "pages/gainset.h"
#include "pages/installdir.h"
#include "pages/wingtype.h"
#include "pagetestsupport.h"

#include <QPushButton>

namespace telvo {
namespace {

using testing::RecordingPrompts;
using testing::WorkingDirectory;

TEST(Screenshots, EachPageWithItsPictures) {
    QTemporaryDir scratch;
    const QString folder = qEnvironmentVariableIsSet("TELVO_SCREENSHOT_DIR")
                               ? qEnvironmentVariable("TELVO_SCREENSHOT_DIR")
                               : scratch.path();
    ASSERT_TRUE(QDir().mkpath(folder));
    WorkingDirectory cwd;
    cwd.CopyPictures();
    GyroConfig config;
    ApplyDefaults(config);
    RecordingPrompts prompts;
    CWingType wing(config, prompts);
    CInstallDir mounting(config, prompts);
    CGainSet gains(config, prompts);
    CAngleComp angles(config, prompts);
    CAccCal calibration;
    calibration.calibrationButton()->setEnabled(true); // as with a port open

    // One size for all, as in the window's tab control.
    const std::pair<QWidget*, const char*> pages[] = {{&wing, "page-wingtype.png"},
                                                      {&mounting, "page-mounting.png"},
                                                      {&gains, "page-gains.png"},
                                                      {&angles, "page-angles.png"},
                                                      {&calibration, "page-calibration.png"}};
    QSize size;
    for (const auto& [page, name] : pages) {
        size = size.expandedTo(page->sizeHint());
        std::printf("%s size hint %dx%d\n", name, page->sizeHint().width(),
                    page->sizeHint().height());
    }
    std::printf("page size %dx%d\n", size.width(), size.height());
    for (const auto& [page, name] : pages) {
        page->resize(size);
        const QImage shot = page->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(QDir(folder).filePath(name))) << name;
    }
    // The calibration page with its red prompt, after Calibration at step 3.
    for (int i = 0; i < 3; ++i) {
        calibration.Next();
    }
    calibration.Calibrate();
    EXPECT_TRUE(
        calibration.grab().toImage().save(QDir(folder).filePath("page-calibration-prompt.png")));
}

} // namespace
} // namespace telvo
