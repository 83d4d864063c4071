// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/gyroconfig.h"
#include "pages/acccal.h"
#include "pages/anglecomp.h"
#include "pages/gainset.h"
#include "pages/installdir.h"
#include "pages/picturepanel.h"
#include "pages/wingtype.h"
#include "pagetestsupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPushButton>
#include <QRadioButton>

namespace telvo {
namespace {

using testing::Find;
using testing::PictureNames;
using testing::RecordingPrompts;
using testing::WorkingDirectory;

// The installed-pictures folder of this program (it is not built into bin/) holds none of the
// pictures, so each test decides through its working directory what is found.
void ExpectNoInstalledPictures() {
    // ASSERT is used so a test stops here if the installed folder already holds a picture.
    // Otherwise the lookup could find files outside the working directory.
    for (const QString& name : PictureNames()) {
        ASSERT_FALSE(
            QFileInfo::exists(QDir(CPicturePanel::InstalledPicturesFolder()).filePath(name)))
            << name.toStdString();
    }
}

// True when the page, rendered, shows picture index of the panel at its point.
bool ShowsPicture(QWidget& page, const CPicturePanel& panel, int index) {
    // Both images are converted to RGB32 so pixel values compare equal whatever format each came
    // in.
    const QImage shot = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage picture = panel.picture(index).toImage().convertToFormat(QImage::Format_RGB32);
    const QRect at = panel.rect(index);
    // A missing picture or an empty rectangle counts as not shown rather than as a match.
    if (picture.isNull() || at.isEmpty()) {
        return false;
    }
    // Every seventh pixel is sampled in both directions, e.g. a 100 x 60 picture is checked at 15
    // x 9 = 135 points. One mismatch returns false.
    for (int y = 0; y < picture.height(); y += 7) {
        for (int x = 0; x < picture.width(); x += 7) {
            if (shot.pixel(at.x() + x, at.y() + y) != picture.pixel(x, y)) {
                return false;
            }
        }
    }
    return true;
}

TEST(PictureFiles, ThirteenDecodableFilesOfTheRightFormatThatFitThePages) {
    const struct {
        const char* prefix;
        QPoint at;
        int yExtra;
    } placement[] = {{"BITMAP_WING", {100, 150}, 0},
                     {"BITMAP_NOR", {50, 100}, 0},
                     {"BITMAP_REV", {50, 100}, 0},
                     {"BITMAP_BACK", {200, 230}, 0},
                     {"BITMAP_", {200, 200}, 0}};
    for (const QString& name : PictureNames()) {
        const QString path = QStringLiteral(TELVO_PICTURES_SOURCE_DIR "/") + name;
        const QImage image(path);
        // QImage decoding the file is the first check; the QImageReader check below then reads the
        // format from the content, not the suffix.
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        // The content, not only the name, is of the format the name says.
        EXPECT_EQ(QImageReader::imageFormat(path),
                  name.endsWith(".bmp") ? QByteArray("bmp") : QByteArray("jpeg"))
            << name.toStdString();
        // A name matching no prefix keeps the point (0, 0).
        QPoint at;
        for (const auto& p : placement) {
            if (name.startsWith(QLatin1String(p.prefix))) {
                at = p.at;
                break;
            }
        }
        // Inside a page area of about 720 x 400 pixels.
        EXPECT_LE(at.x() + image.width(), 720) << name.toStdString();
        EXPECT_LE(at.y() + image.height(), 400) << name.toStdString();
    }
}

// With an empty working directory, every picture slot is empty: 3 on the wing page, 4 on mounting
// and 6 on calibration.
TEST(PicturePanel, PagesWorkWithNoPicturesFound) {
    ExpectNoInstalledPictures();
    WorkingDirectory cwd; // empty
    GyroConfig config;
    ApplyDefaults(config);
    RecordingPrompts prompts;
    CWingType wing(config, prompts);
    CInstallDir mounting(config, prompts);
    CGainSet gains(config, prompts);
    CAngleComp angles(config, prompts);
    CAccCal calibration;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(wing.pictures().isEmpty(i));
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(mounting.pictures().isEmpty(i));
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(calibration.pictures().isEmpty(i));
    }
    // Each page still renders at its size hint with no pictures loaded.
    for (QWidget* page :
         std::initializer_list<QWidget*>{&wing, &mounting, &gains, &angles, &calibration}) {
        page->resize(page->sizeHint());
        EXPECT_FALSE(page->grab().isNull());
    }
    Find<QRadioButton>(wing, "wingType2")->click();
    EXPECT_EQ(config.WING_TYPE, 2);
    Find<QRadioButton>(mounting, "installDir3")->click();
    EXPECT_EQ(config.INSTALL_DIR, 3);
    // Navigation and the radio buttons keep working, and no prompt is raised about the missing
    // files.
    calibration.Next();
    EXPECT_EQ(calibration.step(), 1);
    wing.resize(wing.sizeHint());
    EXPECT_FALSE(wing.grab().isNull());
    EXPECT_TRUE(prompts.messages.empty());
}

TEST(PicturePanel, DrawnAtNaturalSizeAtTheirPoints) {
    ExpectNoInstalledPictures();
    WorkingDirectory cwd;
    cwd.CopyPictures();
    GyroConfig config;
    ApplyDefaults(config);
    RecordingPrompts prompts;

    CWingType wing(config, prompts);
    wing.resize(wing.sizeHint());
    ASSERT_FALSE(wing.pictures().isEmpty(0));
    // Pictures are drawn at natural size; the wing picture's top-left is at (100, 150).
    EXPECT_EQ(wing.pictures().rect(0).topLeft(), QPoint(100, 150));
    EXPECT_TRUE(ShowsPicture(wing, wing.pictures(), 0));
    Find<QRadioButton>(wing, "wingType2")->click();
    EXPECT_TRUE(ShowsPicture(wing, wing.pictures(), 2));
    // Switching to wing 2 replaces the drawing at that point, so picture 0 no longer matches
    // there.
    EXPECT_FALSE(ShowsPicture(wing, wing.pictures(), 0));

    CInstallDir mounting(config, prompts);
    mounting.resize(mounting.sizeHint());
    EXPECT_EQ(mounting.pictures().rect(0).topLeft(), QPoint(50, 100));
    EXPECT_TRUE(ShowsPicture(mounting, mounting.pictures(), 0));
    Find<QRadioButton>(mounting, "installDir2")->click(); // "Right up"
    EXPECT_TRUE(ShowsPicture(mounting, mounting.pictures(), 2));
    // The out-of-range value 7 keeps picture 2, following the selection rule of the mounting page.
    config.INSTALL_DIR = 7;
    mounting.ShowInstallDir(config);
    EXPECT_TRUE(ShowsPicture(mounting, mounting.pictures(), 2));

    CAccCal calibration;
    calibration.resize(calibration.sizeHint());
    EXPECT_TRUE(ShowsPicture(calibration, calibration.pictures(), 0));
    // From the first step, Previous is expected to show picture 5, the last of the six, at (200,
    // 230).
    calibration.Previous();
    EXPECT_EQ(calibration.pictures().rect(5).topLeft(), QPoint(200, 230));
    EXPECT_TRUE(ShowsPicture(calibration, calibration.pictures(), 5));
}

TEST(PicturePanel, ThePagesSizeHintsHoldThePicturesAndTheControlsBelow) {
    ExpectNoInstalledPictures();
    WorkingDirectory cwd;
    cwd.CopyPictures();
    GyroConfig config;
    ApplyDefaults(config);
    RecordingPrompts prompts;
    CAccCal calibration;
    // At its minimum size hint, each of the three calibration buttons must start below the lowest
    // picture.
    calibration.resize(calibration.minimumSizeHint());
    calibration.show();
    const QRect lowest = calibration.pictures().rect(5);
    for (const char* name : {"calPrevious", "calCalibrate", "calNext"}) {
        EXPECT_GT(Find<QPushButton>(calibration, name)->geometry().top(), lowest.bottom()) << name;
    }
    CWingType wing(config, prompts);
    wing.resize(wing.minimumSizeHint());
    wing.show();
    // Every child of the wing page must lie outside the area the pictures cover. On the mounting
    // page only the radio buttons are checked.
    for (QWidget* child : wing.findChildren<QWidget*>()) {
        EXPECT_FALSE(child->geometry().intersects(wing.pictures().extent()))
            << child->objectName().toStdString();
    }
    CInstallDir mounting(config, prompts);
    mounting.resize(mounting.minimumSizeHint());
    mounting.show();
    for (QWidget* child : mounting.findChildren<QRadioButton*>()) {
        EXPECT_FALSE(child->geometry().intersects(mounting.pictures().extent()))
            << child->objectName().toStdString();
    }
}

TEST(PicturePanel, ABrokenFileLeavesOnlyThatPictureEmpty) {
    ExpectNoInstalledPictures();
    WorkingDirectory cwd;
    cwd.CopyPictures();
    // UP is replaced with bytes that do not decode and DOWN is removed. Only slots 0 and 1 end up
    // empty, and the page still renders.
    QFile::remove(QDir(cwd.path()).filePath("BITMAP_UP.jpg"));
    cwd.Write("BITMAP_UP.jpg", QByteArray("not a picture at all"));
    QFile::remove(QDir(cwd.path()).filePath("BITMAP_DOWN.jpg"));
    CAccCal calibration;
    EXPECT_TRUE(calibration.pictures().isEmpty(0));
    EXPECT_TRUE(calibration.pictures().isEmpty(1));
    for (int i = 2; i < 6; ++i) {
        EXPECT_FALSE(calibration.pictures().isEmpty(i)) << i;
    }
    calibration.resize(calibration.sizeHint());
    EXPECT_FALSE(calibration.grab().isNull());
}

TEST(PicturePanel, DecodedOnceAtPageStart) {
    ExpectNoInstalledPictures();
    WorkingDirectory cwd;
    cwd.CopyPictures();
    GyroConfig config;
    ApplyDefaults(config);
    RecordingPrompts prompts;
    CInstallDir mounting(config, prompts);
    // The files are deleted after the page is built, yet picture 0 is still drawn, so decoding
    // happens once at construction.
    for (const QString& name : PictureNames()) {
        QFile::remove(QDir(cwd.path()).filePath(name));
    }
    mounting.resize(mounting.sizeHint());
    EXPECT_TRUE(ShowsPicture(mounting, mounting.pictures(), 0));
}

TEST(PicturePanel, WorkingDirectoryFirstThenTheInstalledFolder) {
    const QString probe = QStringLiteral("telvo-lookup-probe.png");
    QDir installed(CPicturePanel::InstalledPicturesFolder());
    // This records whether the installed folder already existed, so the cleanup removes only
    // folders this test created.
    const bool made = !installed.exists();
    ASSERT_TRUE(QDir().mkpath(installed.path()));
    {
        QFile file(installed.filePath(probe));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    WorkingDirectory cwd;
    // With no copy in the working directory, the lookup falls back to the installed folder and
    // returns an absolute path.
    EXPECT_EQ(CPicturePanel::FindPicture(probe),
              QFileInfo(installed.filePath(probe)).absoluteFilePath());
    // A copy in the working directory takes precedence over the installed one.
    cwd.Write(probe, QByteArray("x"));
    EXPECT_EQ(CPicturePanel::FindPicture(probe), QDir(cwd.path()).filePath(probe));
    EXPECT_TRUE(CPicturePanel::FindPicture("telvo-no-such-picture.png").isEmpty());
    QFile::remove(installed.filePath(probe));
    if (made) {
        // Remove what this test made: pictures, telvo-config, share.
        QDir share = installed;
        // rmdir succeeds only on empty folders. The loop climbs at most three levels and stops at
        // the first folder that still holds something.
        for (int i = 0; i < 3 && share.rmdir(share.path()); ++i) {
            share.cdUp();
        }
    }
}

// On Windows the pictures sit in the program's folder; elsewhere they sit in
// ../share/telvo-config/pictures, normalized by cleanPath.
TEST(PicturePanel, InstalledFolderIsBesideTheProgramFolder) {
#ifdef _WIN32
    const QString expected = QCoreApplication::applicationDirPath() + "/pictures";
#else
    const QString expected =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/telvo-config/pictures");
#endif
    EXPECT_EQ(CPicturePanel::InstalledPicturesFolder(), expected);
}

} // namespace
} // namespace telvo
