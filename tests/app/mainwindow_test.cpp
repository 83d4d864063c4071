// SPDX-License-Identifier: GPL-3.0-or-later
// The main window without a device: start-up, pages, "Telvo Enable", Default, keys, About,
// Load and Save.
#include "apptestutil.h"

#include "app/statusline.h"

#include "calibration/acccal.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

namespace telvo::testing {
namespace {

// Runs ApplyDefaults on a fresh GyroConfig. This is the record the window must hold at start-up
// and the one Default brings back, apart from the flags it keeps.
GyroConfig Defaults() {
    GyroConfig config;
    ApplyDefaults(config);
    return config;
}

// Reads the label's WindowText palette colour. That is where the tests expect the colour passed to
// ShowTip to end up, so it can be compared with StatusColour(kTipRed) or StatusColour(kTipGreen).
QColor TipColour(QLabel* statusLine) {
    return statusLine->palette().color(QPalette::WindowText);
}

// Each test gets a freshly started window from WindowTest::Start with no arguments. StatusLine
// looks up the label by its object name "statusLine".
class MainWindowTest : public WindowTest {
protected:
    void SetUp() override { Start({}); }
    QLabel* StatusLine() { return Find<QLabel>("statusLine"); }
};

// The tab labels are compared with their padding spaces, so a trimmed label fails. Read, Write and
// calCalibrate must start disabled while the rest of the row and the tabs are enabled.
TEST_F(MainWindowTest, StartsWithDefaultsTheFirstPageAndOnlyTheSafeControlsEnabled) {
    EXPECT_EQ(Config(), Defaults());
    EXPECT_EQ(Window().windowTitle(), QStringLiteral("Telvo Config Software V1.6"));

    auto* tabs = Find<QTabWidget>("tabs");
    ASSERT_EQ(tabs->count(), 5);
    const QStringList labels = {" Wing Type ", " Mounting Type ", " Gain Setting ",
                                " Offset Angle Setting ", " Accelerometer Calibration "};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tabs->tabText(i), labels[i]);
    }
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_TRUE(Find<QWidget>("wingTypePage")->isVisible());

    for (const char* enabled : {"openButton", "defaultButton", "loadButton", "saveButton",
                                "portBox", "enableCheck", "tabs"}) {
        EXPECT_TRUE(Find<QWidget>(enabled)->isEnabled()) << enabled;
    }
    for (const char* disabled : {"readButton", "writeButton", "calCalibrate"}) {
        EXPECT_FALSE(Find<QWidget>(disabled)->isEnabled()) << disabled;
    }
    EXPECT_TRUE(Find<QCheckBox>("enableCheck")->isChecked());
    EXPECT_EQ(Find<QPushButton>("openButton")->text(), QStringLiteral("Open"));
    EXPECT_TRUE(StatusLine()->text().isEmpty());
    EXPECT_FALSE(Find<QProgressBar>("progressBar")->isVisible());
    // Each timer id from 0 to kTimerCount - 1 is asked through the Runner, so any timer started
    // during construction fails here with its id.
    for (int id = 0; id < kTimerCount; ++id) {
        EXPECT_FALSE(Runner().isTimerRunning(id)) << "timer " << id;
    }
    // No port on the system: the box is empty and Open will try the first on-board port.
    EXPECT_EQ(Find<QComboBox>("portBox")->count(), 0);
    // With an empty port box, ChosenPort must still return a name, kFallbackPort, rather than an
    // empty string.
    EXPECT_EQ(Window().ChosenPort(), QString::fromLatin1(kFallbackPort));
}

// Checks the left-to-right order of the bottom row, that its widgets are vertically aligned within
// 4 pixels, and that the row sits below the tabs.
TEST_F(MainWindowTest, BottomRowStandsInItsOrderLevelWithTheStatusLine) {
    Window().resize(Window().sizeHint()); // the size it opens at on a screen it fits
    // qWait(0) processes pending events so the layout applies the resize before any geometry is
    // read.
    QTest::qWait(0);
    // Maps each widget's origin into window coordinates, so widgets inside nested layouts can be
    // compared on one scale.
    const auto placed = [this](const QWidget* widget) {
        return QRect(widget->mapTo(&Window(), QPoint(0, 0)), widget->size());
    };
    // The colon is the full-width U+FF1A character, so an ASCII colon fails this check.
    EXPECT_EQ(Find<QLabel>("portLabel")->text(), QStringLiteral("Serial\uFF1A"));
    const char* order[] = {"statusLine",  "portLabel",    "portBox",    "enableCheck",
                           "loadButton",  "saveButton",   "openButton", "readButton",
                           "writeButton", "defaultButton"};
    const QWidget* previous = nullptr;
    for (const char* name : order) {
        QWidget* widget = Find<QWidget>(name);
        if (previous != nullptr) {
            EXPECT_GE(placed(widget).left(), placed(previous).right()) << name;
            EXPECT_NEAR(placed(widget).center().y(), placed(previous).center().y(), 4) << name;
        }
        previous = widget;
    }
    EXPECT_GT(placed(StatusLine()).top(), placed(Find<QWidget>("tabs")).bottom());
}

// The pairs give object name and expected accessible name. A control renamed on screen but not for
// assistive tools fails here, and the failure names the control.
TEST_F(MainWindowTest, EveryControlHasAnAccessibleName) {
    const std::pair<const char*, const char*> names[] = {
        {"portBox", "Serial"},    {"enableCheck", "Telvo Enable"}, {"loadButton", "Load"},
        {"saveButton", "Save"},   {"openButton", "Open"},          {"readButton", "Read"},
        {"writeButton", "Write"}, {"defaultButton", "Default"},
    };
    for (const auto& [object, name] : names) {
        EXPECT_EQ(Find<QWidget>(object)->accessibleName(), QString::fromLatin1(name)) << object;
    }
    // The status line is named by the text it shows; its description says what it is.
    EXPECT_EQ(Find<QWidget>("statusLine")->accessibleDescription(), QStringLiteral("Status"));
}

// Besides checking the palette of the window and every page, it grabs the painted window and
// samples a pixel two pixels in from the bottom-left corner. That proves the background is
// actually filled, not only set in the palette.
TEST_F(MainWindowTest, HasBackgroundColourAndAnIcon) {
    EXPECT_TRUE(Window().windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(Window().windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(Window().windowIcon().isNull());
    // The RGB value every listed widget's Window role must hold.
    const QColor background(160, 180, 220);
    for (const char* name : {"mainWindow", "portLabel", "enableCheck", "statusLine", "wingTypePage",
                             "installDirPage", "gainPage", "anglePage", "calibrationPage"}) {
        QWidget* widget = name == std::string("mainWindow") ? &Window() : Find<QWidget>(name);
        EXPECT_EQ(widget->palette().color(QPalette::Window), background) << name;
    }
    const QImage shot = Window().grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(2, shot.height() - 2)), background);
}

TEST_F(MainWindowTest, SelectingATabShowsExactlyItsPage) {
    auto* tabs = Find<QTabWidget>("tabs");
    const char* pages[] = {"wingTypePage", "installDirPage", "gainPage", "anglePage",
                           "calibrationPage"};
    // The order 3, 1, 4, 0, 2 visits every tab once and never moves to a neighbour, so stale
    // visibility from the previous page is caught. Clicks land on the centre of each tab's
    // rectangle, as a user's would.
    for (int tab : {3, 1, 4, 0, 2}) {
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {},
                          tabs->tabBar()->tabRect(tab).center());
        for (int page = 0; page < 5; ++page) {
            EXPECT_EQ(Find<QWidget>(pages[page])->isVisible(), page == tab)
                << "tab " << tab << " page " << page;
        }
    }
    // Switching pages alone must not start the idle timer.
    EXPECT_FALSE(Runner().isTimerRunning(kIdleTimer));
}

// A tip is shown first so that toggling the check box can be proven to leave the status line
// untouched. Each click flips only flagTelvoEN between 0 and 1.
TEST_F(MainWindowTest, TelvoEnableStoresItsFlagAndNothingElse) {
    Window().ShowTip(QColor(0, 255, 0), QStringLiteral("Tip: Complete read configuration"));
    GyroConfig expected = Config();
    Click("enableCheck");
    expected.flagTelvoEN = 0;
    EXPECT_EQ(Config(), expected);
    Click("enableCheck");
    expected.flagTelvoEN = 1;
    EXPECT_EQ(Config(), expected);
    EXPECT_EQ(StatusLine()->text(), QStringLiteral("Tip: Complete read configuration"));
}

TEST_F(MainWindowTest, DefaultRestoresTheRecordButKeepsTheThreeWingPageFlags) {
    Click("aux1");
    Click("convenientMode");
    Click("wingType2");
    Click("installDir3");
    // These fields are written straight into the record, bypassing the pages, so Default must
    // reset them too.
    Config().stabGain[1] = 170;
    Config().sideComp[2] = 140;
    Click("enableCheck");
    ASSERT_EQ(Config().flagAux1EN, 1);
    ASSERT_EQ(Config().simpleMode, 1);

    // Those edits were never written: Default asks first, and goes on when told to.
    Prompts().answers = {IPrompts::Answer::Discard};
    Click("defaultButton");
    EXPECT_EQ(Prompts().questions.size(), 1u);

    // Expected result: every field back to its default except flagAux1EN and simpleMode. Aux2 was
    // never set, so it stays clear. Wing type, mounting direction and Telvo Enable return to their
    // defaults.
    GyroConfig expected = Defaults();
    expected.flagAux1EN = 1;
    expected.simpleMode = 1;
    EXPECT_EQ(Config(), expected);
    EXPECT_TRUE(Find<QCheckBox>("aux1")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("aux2")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("convenientMode")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>("wingType0")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>("installDir0")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("enableCheck")->isChecked());
    // After Default, the red tip asks for a write, since the device has not received the restored
    // record.
    EXPECT_EQ(StatusLine()->text(), QStringLiteral("Tip: Please click the write button"));
    EXPECT_EQ(TipColour(StatusLine()), StatusColour(kTipRed));
    EXPECT_TRUE(Prompts().messages.empty());
}

// Minimising, restoring and repainting must not clear the tip or its green colour. A later ShowTip
// with an empty string is the way to clear it.
TEST_F(MainWindowTest, StatusLineKeepsItsTextAcrossRepaintsAndMinimise) {
    Window().ShowTip(QColor(0, 255, 0), QStringLiteral("Tip: Complete write configuration"));
    Window().showMinimized();
    Window().showNormal();
    Window().repaint();
    EXPECT_EQ(StatusLine()->text(), QStringLiteral("Tip: Complete write configuration"));
    EXPECT_EQ(TipColour(StatusLine()), StatusColour(kTipGreen));
    Window().ShowTip(QColor(0, 0, 0), QString());
    EXPECT_TRUE(StatusLine()->text().isEmpty());
}

// Return and Enter are sent from each focused control. The window must stay open and nothing may
// act: Open would leave a message, Save an ask, and Default a tip.
TEST_F(MainWindowTest, ReturnPressesNothingAndClosesNothing) {
    const GyroConfig before = Config();
    for (const char* focus :
         {"openButton", "defaultButton", "saveButton", "portBox", "enableCheck"}) {
        QWidget* widget = Find<QWidget>(focus);
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_Return);
        QTest::keyClick(widget, Qt::Key_Enter);
        EXPECT_TRUE(Window().isVisible()) << focus;
    }
    EXPECT_EQ(Config(), before);
    EXPECT_TRUE(Prompts().messages.empty()) << "Open was pressed";
    EXPECT_TRUE(Prompts().saveAsks.empty()) << "Save was pressed";
    EXPECT_TRUE(StatusLine()->text().isEmpty()) << "Default was pressed";
}

// The window is a dialog. Escape must reject it and hide it, with result Rejected.
TEST_F(MainWindowTest, EscapeClosesTheWindow) {
    QWidget* focus = Find<QWidget>("loadButton");
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_FALSE(Window().isVisible());
    EXPECT_EQ(Window().result(), QDialog::Rejected);
}

// The About action must be reachable both through F1 and through the window's context menu, which
// lists the window's actions. The box shows exactly three non-empty labels and no buttons, and
// Return closes it without closing the main window.
TEST_F(MainWindowTest, AboutBoxFromF1AndTheContextMenu) {
    auto* action = Window().findChild<QAction*>(QStringLiteral("aboutAction"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("About Telvo Config Software(&A)..."));
    EXPECT_EQ(Window().contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_TRUE(Window().actions().contains(action));

    QTest::keyClick(&Window(), Qt::Key_F1);
    auto* about = Window().findChild<QDialog*>(QStringLiteral("aboutDialog"));
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Telvo Config"));
    QStringList lines;
    for (QLabel* label : about->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            lines << label->text();
        }
    }
    EXPECT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.contains(QStringLiteral("Telvo Config V1.3")));
    EXPECT_TRUE(about->findChildren<QPushButton*>().isEmpty());
    QTest::keyClick(about, Qt::Key_Return);
    EXPECT_FALSE(about->isVisible());
    EXPECT_TRUE(Window().isVisible());
}

// ---------------------------------------------------------------------------------------------
// Load and Save

class ConfigFileTest : public MainWindowTest {
protected:
    // PathOf builds a path inside the per-test temporary folder. WriteFile fails the test if the
    // file cannot be opened for writing; a fatal assertion in this void helper returns only from
    // the helper.
    QString PathOf(const char* name) { return m_dir.filePath(QLatin1String(name)); }
    void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The per-test folder is deleted when the fixture is destroyed, unless a test removes it
    // earlier.
    QTemporaryDir m_dir;
};

// Save must ask for a .csv name using the shared filters and starting in the working directory,
// then write the record as KEY,value lines.
TEST_F(ConfigFileTest, SaveAsksForACsvFileInTheWorkingDirectoryAndWritesTheRecord) {
    Prompts().saveAnswer = PathOf("saved.csv");
    Click("saveButton");
    ASSERT_EQ(Prompts().saveAsks.size(), 1u);
    EXPECT_EQ(Prompts().saveAsks[0].defaultSuffix, QStringLiteral("csv"));
    EXPECT_EQ(Prompts().saveAsks[0].nameFilters, ConfigFileNameFilters());
    EXPECT_EQ(Prompts().saveAsks[0].folder, QDir::currentPath());
    EXPECT_TRUE(Prompts().messages.empty());

    QFile file(PathOf("saved.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_TRUE(saved.startsWith("WING_TYPE,0\r\nINSTALL_DIR,0\r\nflagTelvoEN,1\r\n"))
        << saved.constData();
    // Every line, including the last, ends in CRLF, so 33 line ends means 33 lines.
    EXPECT_EQ(saved.count("\r\n"), 33);
}

// Both filter labels begin with non-ASCII text, and each keeps its pattern inside parentheses.
TEST_F(ConfigFileTest, TheFileDialogListsBothTypesUnderTheirTextsAndFiltersByThem) {
    WriteFile(PathOf("saved.csv"), "");
    WriteFile(PathOf("notes.txt"), "");
    const QStringList filters = ConfigFileNameFilters();
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters[0], QStringLiteral("Config文件(*.csv)"));
    EXPECT_EQ(filters[1], QStringLiteral("所有文件(*.*)"));

    // The toolkit's own dialog must read the patterns out of those texts.
    QFileDialog dialog(nullptr, QStringLiteral("Open"), m_dir.path());
    // Forcing the toolkit's own dialog guarantees the child widgets named fileTypeCombo and
    // listView exist and can be inspected.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(filters);
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->count(), 2);
    EXPECT_EQ(types->itemText(0), filters[0]);
    EXPECT_EQ(types->itemText(1), filters[1]);
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    // Collects the names listed under the current root folder, sorted so the comparison ignores
    // listing order.
    const auto listed = [&] {
        QStringList names;
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
            names << list->model()->index(row, 0, list->rootIndex()).data().toString();
        }
        names.sort();
        return names;
    };
    dialog.selectNameFilter(filters[0]);
    // qWaitFor is needed because the dialog's file model fills its rows asynchronously after a
    // filter change.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == QStringList{"saved.csv"}; }))
        << listed().join(u',').toStdString();
    dialog.selectNameFilter(filters[1]);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return listed() == QStringList{"notes.txt", "saved.csv"};
    })) << listed().join(u',').toStdString();
}

// The file names only three keys. Those three replace the current values; every other field keeps
// its value, and the pages and the Telvo Enable box follow the loaded record.
TEST_F(ConfigFileTest, LoadShowsTheFileOnEveryPage) {
    WriteFile(PathOf("mount.csv"), "INSTALL_DIR,2\r\nflagTelvoEN,0\r\nflagAux2EN,1\r\n");
    Prompts().openAnswer = PathOf("mount.csv");
    GyroConfig expected = Config();
    expected.INSTALL_DIR = 2;
    expected.flagTelvoEN = 0;
    expected.flagAux2EN = 1;

    Click("loadButton");

    ASSERT_EQ(Prompts().openAsks.size(), 1u);
    EXPECT_EQ(Prompts().openAsks[0].defaultSuffix, QStringLiteral("csv"));
    EXPECT_EQ(Prompts().openAsks[0].nameFilters, ConfigFileNameFilters());
    EXPECT_EQ(Prompts().openAsks[0].folder, QDir::currentPath());
    EXPECT_EQ(Config(), expected);
    EXPECT_TRUE(Find<QRadioButton>("installDir2")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("aux2")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("enableCheck")->isChecked());
    EXPECT_TRUE(Prompts().messages.empty());
    EXPECT_TRUE(StatusLine()->text().isEmpty());
}

// After a Load from the temporary folder, the next dialog starts there. A clear save answer stands
// for a cancelled dialog, so only the folder asked with is checked.
TEST_F(ConfigFileTest, TheFileDialogsStartInTheFolderUsedLast) {
    WriteFile(PathOf("mount.csv"), "INSTALL_DIR,2\r\n");
    Prompts().openAnswer = PathOf("mount.csv");
    Click("loadButton");
    Prompts().saveAnswer.clear(); // cancelled: nothing is saved, the ask is what counts
    Click("saveButton");
    ASSERT_EQ(Prompts().saveAsks.size(), 1u);
    EXPECT_EQ(Prompts().saveAsks[0].folder, m_dir.path());

    // Remembered for the next run too, while the folder is still there.
    m_app.reset();
    Start({});
    Click("loadButton");
    ASSERT_EQ(Prompts().openAsks.size(), 1u);
    EXPECT_EQ(Prompts().openAsks[0].folder, m_dir.path());
    m_app.reset();
    m_dir.remove();
    Start({});
    Click("loadButton");
    EXPECT_EQ(Prompts().openAsks[0].folder, QDir::currentPath());
}

// Three inputs with no configuration line: an empty file, a line of unrelated text, and binary
// bytes. Each must produce exactly one Stop message naming the file, and leave the record
// unchanged.
TEST_F(ConfigFileTest, LoadRefusesAFileWithoutAConfigurationLineAndChangesNothing) {
    const GyroConfig before = Config();
    // The binary literal is split after \x7f so the following letters are not read as more hex
    // digits. The explicit length 10 keeps the embedded zero bytes that would otherwise end the
    // array.
    for (const QByteArray& junk : {QByteArray(), QByteArray("root:x:0:0:root:/root:/bin/bash\n"),
                                   QByteArray("\x7f"
                                              "ELF\x02\x01\x01\0\0\0",
                                              10)}) {
        WriteFile(PathOf("junk.csv"), junk);
        Prompts().openAnswer = PathOf("junk.csv");
        Prompts().messages.clear();
        Click("loadButton");
        ASSERT_EQ(Prompts().messages.size(), 1u) << junk.toStdString();
        EXPECT_EQ(Prompts().messages[0].icon, IPrompts::Icon::Stop);
        EXPECT_TRUE(Prompts().messages[0].text.contains(
            QStringLiteral("junk.csv holds no configuration line")))
            << Prompts().messages[0].text.toStdString();
        EXPECT_EQ(Config(), before);
    }
}

// Line numbers in the message are the file's own, starting at 1. Bad lines do not stop later good
// lines from being applied. Everything rejected is gathered into one Warning message.
TEST_F(ConfigFileTest, LoadListsWhatItCouldNotTakeAsItStandsInOneMessage) {
    WriteFile(PathOf("odd.csv"), "stabGain[1],250\r\n"  // out of range: the page shows 200
                                 "levelComp[0],300\r\n" // does not fit a byte
                                 "rudderTrim,5\r\n"     // no such key
                                 "INSTALL_DIR,2\r\n");  // fine; other keys are missing
    Prompts().openAnswer = PathOf("odd.csv");
    Click("loadButton");

    ASSERT_EQ(Prompts().messages.size(), 1u);
    const QString text = Prompts().messages[0].text;
    EXPECT_EQ(Prompts().messages[0].icon, IPrompts::Icon::Warning);
    EXPECT_TRUE(text.contains(QStringLiteral("odd.csv:1: stabGain[1] = 250")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("odd.csv:2: levelComp[0] = 300")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("odd.csv:3: \"rudderTrim\" = 5: unknown key")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("missing"))) << "a shorter file is merged, not wrong";
    EXPECT_EQ(Config().stabGain[1], 200) << "the page pulled the gain into range";
    EXPECT_EQ(Config().INSTALL_DIR, 2);
    EXPECT_TRUE(Find<QRadioButton>("installDir2")->isChecked());
}

// With no path answered, both dialogs count as cancelled. Neither may change the record, report
// anything, or create a file in the folder.
TEST_F(ConfigFileTest, CancelledDialogsDoNothing) {
    const GyroConfig before = Config();
    Click("loadButton");
    Click("saveButton");
    EXPECT_EQ(Config(), before);
    EXPECT_TRUE(Prompts().messages.empty());
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
}

// Four failures, two loading and two saving, must each leave the record unchanged and produce
// exactly one Stop message with text. The last failure, saving over the protected file, must
// mention read-only.
TEST_F(ConfigFileTest, FailuresChangeNothingAndSayWhyWithAStopIcon) {
    // An unsaved edit, so Load asks its question first. The queued Discard answer must be consumed
    // in the load cases.
    Config().stabGain[0] = 77;
    const GyroConfig before = Config();
    // Every write bit clear: the owner asked to keep this file.
    WriteFile(PathOf("kept.csv"), "INSTALL_DIR,3\r\n");
    // Only owner-read and group-read remain, so writing this file has to fail.
    ASSERT_TRUE(QFile::setPermissions(PathOf("kept.csv"), QFile::ReadOwner | QFile::ReadGroup));
    struct Failure {
        const char* button;
        QString path;
    };
    const Failure failures[] = {
        {"loadButton", PathOf("missing.csv")},
        {"loadButton", m_dir.path()}, // a folder cannot be read as a file
        {"saveButton", PathOf("no-such-folder/saved.csv")},
        {"saveButton", PathOf("kept.csv")},
    };
    for (const Failure& failure : failures) {
        Prompts().messages.clear();
        Prompts().openAnswer = failure.path;
        Prompts().saveAnswer = failure.path;
        // The 77 was never written: Load asks first, and is told to go on.
        if (failure.button == std::string("loadButton")) {
            Prompts().answers = {IPrompts::Answer::Discard};
        }
        Click(failure.button);
        // Load must take the queued answer. Save must not ask at all, so the queue is empty in
        // either case.
        EXPECT_TRUE(Prompts().answers.empty()) << failure.button;
        EXPECT_EQ(Config(), before) << failure.button;
        ASSERT_EQ(Prompts().messages.size(), 1u) << failure.button;
        EXPECT_EQ(Prompts().messages[0].icon, IPrompts::Icon::Stop);
        EXPECT_FALSE(Prompts().messages[0].text.isEmpty());
    }
    // A failed save must neither create the missing folder's file nor alter the protected one.
    EXPECT_FALSE(QFile::exists(PathOf("no-such-folder/saved.csv")));
    EXPECT_TRUE(Prompts().messages.back().text.contains(QStringLiteral("read-only")));
    QFile kept(PathOf("kept.csv"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("INSTALL_DIR,3\r\n"));
}

} // namespace
} // namespace telvo::testing
