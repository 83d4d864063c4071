// SPDX-License-Identifier: GPL-3.0-or-later
// What the window knows the gyro holds, against the simulated gyro on a pseudo-terminal: the marks
// and the count of settings changed and not written, the questions before they are thrown away or
// a write is cut short, the backup before each write, the status line while an exchange makes no
// progress, and the message of a port that fails part-way.
#include "apptestutil.h"

#include "app/statusline.h"

#include "app/backups.h"
#include "files/configcsv.h"
#include "sim/ptyserver.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>

#include <optional>
#include <tuple>

namespace telvo::testing {
namespace {

// Generous on purpose: the waits below end as soon as their condition holds, and the deadline is
// reached only when a test fails.
constexpr int kExchangeDeadlineMs = 30000; // a deadline for failing, not a measurement

// Gives the table's name as a QString, for building and comparing the "changeMark_" object names.
QString RowName(const ParameterRow& row) {
    return QString::fromLatin1(row.name.data(), qsizetype(row.name.size()));
}

// A gyro whose values differ from the window's start-up values in a few rows.
GyroConfig GyroValues() {
    // Starts from the factory values, so every other row matches what the window starts with.
    // stabGain[1] is 70 here, so the tests' edit to 123 is always a change.
    GyroConfig gyro = DeviceFactoryConfig();
    gyro.INSTALL_DIR = 2;
    gyro.dirGain[0] = kDirectionMinus;
    gyro.stabGain[1] = 70;
    gyro.levelComp[1] = ByteFromAngle(-4);
    gyro.flagAux2EN = 1;
    return gyro;
}

// The rows whose bytes differ between two records, by name.
QStringList RowsThatDiffer(const GyroConfig& a, const GyroConfig& b) {
    // Walks the table in order, the same order MarkedRows uses, so the two lists compare with ==
    // directly.
    QStringList rows;
    for (const ParameterRow& row : kParameterTable) {
        if (WireValue(a, row) != WireValue(b, row)) {
            rows << RowName(row);
        }
    }
    return rows;
}

class GyroWindowTest : public WindowTest {
protected:
    // The window on a simulated gyro, its port open.
    void StartOnGyro(const Faults& faults = {}, const GyroConfig& gyro = GyroValues()) {
        // The server is opened and serving before the window starts, so the slave path exists by
        // the time Open is clicked.
        PtyServerOptions simOptions;
        simOptions.initial = gyro;
        simOptions.faults = faults;
        m_sim.emplace(simOptions);
        m_sim->Open();
        m_sim->Start();
        AppOptions options;
        options.port = m_sim->SlavePath();
        Start({}, options);
        Click("openButton");
        ASSERT_TRUE(Window().IsOpen());
    }
    // The window goes first, so the client has closed the slave side before the server thread is
    // stopped.
    void TearDown() override {
        WindowTest::TearDown();
        if (m_sim) {
            m_sim->Stop();
        }
    }

    QString Tip() { return Find<QLabel>("statusLine")->text(); }
    QColor TipColour() { return Find<QLabel>("statusLine")->palette().color(QPalette::WindowText); }
    // qWaitFor processes events while it polls, so the window's exchange keeps running during the
    // wait.
    bool WaitForTip(const QString& text) {
        return QTest::qWaitFor([&] { return Tip() == text; }, kExchangeDeadlineMs);
    }
    void ReadAll() {
        Click("readButton");
        ASSERT_TRUE(WaitForTip(QString::fromLatin1(kTipReadComplete))) << Tip().toStdString();
    }
    bool WaitForIdle() {
        return QTest::qWaitFor([&] { return Runner().state() == ExchangeRunner::State::Idle; },
                               kExchangeDeadlineMs);
    }

    // The marks shown, by row name.
    QStringList MarkedRows() {
        QStringList rows;
        for (const ParameterRow& row : kParameterTable) {
            QWidget* mark =
                Window().findChild<QWidget*>(QStringLiteral("changeMark_") + RowName(row));
            EXPECT_NE(mark, nullptr) << row.name;
            if (mark != nullptr && !mark->isHidden()) {
                rows << RowName(row);
            }
        }
        return rows;
    }
    void EditStabilizeElevator(int gain) {
        // The assert checks that moving the slider updates the window's record at once, with no
        // event loop in between.
        Find<QSlider>("gain_stabGain_1_slider")->setValue(gain);
        ASSERT_EQ(Config().stabGain[1], gain);
    }

    // Optional, so a test can destroy the server and build a new one on a fresh pseudo-terminal.
    std::optional<PtyServer> m_sim;
};

// ---------------------------------------------------------------------------------------------
// Marks and count

TEST_F(GyroWindowTest, EveryRowHasAMarkFramingItsControlsOnItsPage) {
    // No port at all: only the layout is checked here.
    Start({});
    auto* tabs = Find<QTabWidget>("tabs");
    const std::pair<const char*, std::vector<const char*>> rows[] = {
        {"WING_TYPE", {"wingType0", "wingType1", "wingType2"}},
        {"INSTALL_DIR", {"installDir0", "installDir3"}},
        {"dirGain[0]", {"dir_dirGain_0_plus", "dir_dirGain_0_minus"}},
        {"dirGain2[1]", {"dir_dirGain2_1_plus", "dir_dirGain2_1_minus"}},
        {"stabGain[1]", {"gain_stabGain_1_slider", "gain_stabGain_1_edit", "gain_stabGain_1_spin"}},
        {"sideGain[2]", {"gain_sideGain_2_slider", "gain_sideGain_2_spin"}},
        {"levelComp[1]", {"angle_levelComp_1_slider", "angle_levelComp_1_spin"}},
        {"sideComp[2]", {"angle_sideComp_2_slider", "angle_sideComp_2_edit"}},
        {"flagAux1EN", {"aux1"}},
        {"simpleMode", {"convenientMode"}},
        {"flagTelvoEN", {"enableCheck"}},
    };
    // Each page is shown in turn, and a control is checked only on the page where it is visible. A
    // control hidden on every page is never measured.
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        QApplication::processEvents();
        for (const auto& [name, controls] : rows) {
            auto* mark = Find<QWidget>((std::string("changeMark_") + name).c_str());
            ASSERT_NE(mark, nullptr);
            EXPECT_TRUE(mark->isHidden()) << name << ": nothing is known of the gyro yet";
            for (const char* controlName : controls) {
                QWidget* control = Find<QWidget>(controlName);
                if (!control->isVisible()) {
                    continue; // on another page
                }
                // The control's rectangle, mapped into the mark's parent, must lie wholly inside
                // the mark. The mark must also pass mouse events through, or it would swallow
                // clicks on the control it frames.
                const QRect at(control->mapTo(mark->parentWidget(), QPoint(0, 0)), control->size());
                EXPECT_TRUE(mark->geometry().contains(at)) << name << " " << controlName;
                EXPECT_TRUE(mark->testAttribute(Qt::WA_TransparentForMouseEvents));
            }
        }
    }
    // Every table row needs a mark, not only the rows sampled above.
    for (const ParameterRow& row : kParameterTable) {
        EXPECT_NE(Window().findChild<QWidget*>(QStringLiteral("changeMark_") + RowName(row)),
                  nullptr)
            << row.name;
    }
}

TEST_F(GyroWindowTest, BeforeAnyReadNothingIsMarkedAndNoCountIsShown) {
    // Nothing is known of the gyro before a read, so an edit has nothing to be compared with.
    StartOnGyro();
    EditStabilizeElevator(123);
    Click("aux1");
    EXPECT_TRUE(MarkedRows().isEmpty());
    EXPECT_EQ(Window().ChangedCount(), 0);
    EXPECT_TRUE(Tip().isEmpty());
    EXPECT_FALSE(Find<QWidget>("gain_stabGain_1_slider")
                     ->accessibleDescription()
                     .contains(QStringLiteral("changed")));
    // The edits differ from what the window started with: Default asks before replacing them.
    Prompts().answers = {IPrompts::Answer::Discard};
    // One question, answered Discard, lets Default go ahead. It still marks nothing, because there
    // is still no gyro to compare with.
    Click("defaultButton");
    EXPECT_EQ(Prompts().questions.size(), 1u);
    EXPECT_TRUE(MarkedRows().isEmpty());
    EXPECT_EQ(Tip(), QStringLiteral("Tip: Please click the write button"));
}

TEST_F(GyroWindowTest, AnEditAfterAReadIsMarkedAndCountedUntilTheWriteCompletes) {
    StartOnGyro();
    // After a read, the pages equal what the gyro holds, so nothing is marked yet.
    ReadAll();
    EXPECT_TRUE(MarkedRows().isEmpty());
    EXPECT_TRUE(Window().Device().Known());

    EditStabilizeElevator(123);
    EXPECT_EQ(MarkedRows(), QStringList{"stabGain[1]"});
    for (const char* control :
         {"gain_stabGain_1_slider", "gain_stabGain_1_edit", "gain_stabGain_1_spin"}) {
        EXPECT_TRUE(Find<QWidget>(control)->accessibleDescription().contains(
            QStringLiteral("changed, not written")))
            << control;
    }
    EXPECT_FALSE(Find<QWidget>("gain_stabGain_0_slider")
                     ->accessibleDescription()
                     .contains(QStringLiteral("changed")));
    EXPECT_EQ(Tip(), QStringLiteral("Tip: 1 setting changed, not written: Write sends it"));
    EXPECT_EQ(TipColour(), StatusColour(kTipRed));
    auto* tabs = Find<QTabWidget>("tabs");
    // A page holding a changed row gets the U+25CF circle in its tab text; the other pages keep
    // their plain text.
    EXPECT_EQ(tabs->tabText(2), QStringLiteral(" Gain Setting \u25CF "));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral(" Wing Type "));

    // A direction keeps its own description beside the note.
    tabs->setCurrentIndex(2); // a click reaches only what is on screen
    Click("dir_dirGain_0_plus");
    tabs->setCurrentIndex(0);
    Click("aux1");
    EXPECT_EQ(MarkedRows(), (QStringList{"dirGain[0]", "stabGain[1]", "flagAux1EN"}));
    EXPECT_EQ(Find<QWidget>("dir_dirGain_0_minus")->accessibleDescription(),
              QStringLiteral("Compensation Direction AIL, changed, not written"));
    EXPECT_EQ(Tip(), QStringLiteral("Tip: 3 settings changed, not written: Write sends them"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral(" Wing Type \u25CF "));
    // Going back to the gyro's value removes the mark, the count and the circle on its tab.
    Click("aux1"); // back to what the gyro holds
    EXPECT_EQ(tabs->tabText(0), QStringLiteral(" Wing Type "));
    EXPECT_EQ(MarkedRows(), (QStringList{"dirGain[0]", "stabGain[1]"}));
    EXPECT_EQ(Find<QCheckBox>("aux1")->accessibleDescription(), QString());

    Click("writeButton");
    ASSERT_TRUE(WaitForTip(QString::fromLatin1(kTipWriteComplete))) << Tip().toStdString();
    EXPECT_TRUE(MarkedRows().isEmpty());
    EXPECT_EQ(Window().ChangedCount(), 0);
    EXPECT_EQ(tabs->tabText(2), QStringLiteral(" Gain Setting "));
    EXPECT_EQ(Find<QWidget>("dir_dirGain_0_minus")->accessibleDescription(),
              QStringLiteral("Compensation Direction AIL"));
    // Read once the write has completed, so the server's record holds every written value.
    EXPECT_EQ(m_sim->Config().stabGain[1], 123);
    EXPECT_EQ(m_sim->Config().dirGain[0], kDirectionPlus);
}

TEST_F(GyroWindowTest, DefaultAndLoadMarkWhatTheyChanged) {
    StartOnGyro();
    ReadAll();
    Click("defaultButton");
    // The expected marks come from applying the same defaults to the gyro's own values, so the
    // test does not hard-code which rows differ.
    GyroConfig defaults = GyroValues();
    ApplyDefaults(defaults);
    const QStringList expected = RowsThatDiffer(defaults, GyroValues());
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(MarkedRows(), expected);
    EXPECT_EQ(Tip(), QStringLiteral("Tip: %1 settings changed, not written: Write sends them")
                         .arg(expected.size()));

    // Load, from the gyro's own values with one gain changed: only that one stays marked.
    QTemporaryDir dir;
    // The file matches the gyro in every row but one. Marks are measured against the gyro, not
    // against the defaults shown before the load, so only sideGain[2] is marked.
    GyroConfig file = GyroValues();
    file.sideGain[2] = 33;
    const QString path = dir.filePath(QStringLiteral("one.csv"));
    ASSERT_TRUE(SaveConfigCsv(file, path.toStdString()));
    Prompts().openAnswer = path;
    Prompts().answers = {IPrompts::Answer::Discard}; // Load replaces the defaults just restored
    Click("loadButton");
    ASSERT_EQ(Prompts().openAsks.size(), 1u);
    EXPECT_EQ(MarkedRows(), QStringList{"sideGain[2]"});
    EXPECT_EQ(Tip(), QStringLiteral("Tip: 1 setting changed, not written: Write sends it"));
}

TEST_F(GyroWindowTest, AValueShownOtherThanTheGyroHoldsIsMarkedAfterTheRead) {
    GyroConfig gyro = GyroValues();
    gyro.levelGain[0] = 230; // the page shows 200, and a write would send 200
    StartOnGyro({}, gyro);
    // WaitForTip cannot be used here: after this read the status line names the changed setting
    // instead of the read-complete tip.
    Click("readButton");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Window().Device().Known() && Runner().state() == ExchangeRunner::State::Idle;
        },
        kExchangeDeadlineMs));
    EXPECT_EQ(MarkedRows(), QStringList{"levelGain[0]"});
    EXPECT_EQ(Tip(), QStringLiteral("Tip: 1 setting changed, not written: Write sends it"));
}

// ---------------------------------------------------------------------------------------------
// Questions before changes are thrown away

struct QuestionCase {
    const char* name;
    // The Escape path is how the CloseWindow case is pressed.
    const char* button; // nullptr: Escape on the window
    const char* writeLabel;
    const char* discardLabel;
    const char* detail;
};

// Each entry is an action that would throw changes away, with the button labels and detail its
// question must carry.
const QuestionCase kQuestionCases[] = {
    {"CloseWindow", nullptr, "Write, then close", "Close without writing",
     "Closing the window throws them away."},
    {"ClosePort", "openButton", "Write, then close the port", "Close the port without writing",
     "Closing the port leaves them on the pages only: the gyro keeps its old settings."},
    {"Read", "readButton", "Write, then read", "Read without writing",
     "Reading replaces them with the gyro's values."},
    {"Load", "loadButton", "Write, then load", "Load without writing",
     "Loading a file replaces them."},
    {"Default", "defaultButton", "Write, then restore the defaults",
     "Restore the defaults without writing", "Default replaces them with the factory settings."},
};

// An answer to the question with its name, which the test listing shows.
struct AnswerCase {
    IPrompts::Answer answer;
    const char* name;
};

// The names become part of each test's name.
const AnswerCase kAnswerCases[] = {{IPrompts::Answer::Write, "Write"},
                                   {IPrompts::Answer::Discard, "Discard"},
                                   {IPrompts::Answer::Cancel, "Cancel"}};

// Combined below into every action with every answer: five actions times three answers makes
// fifteen tests.
class QuestionTest : public GyroWindowTest,
                     public ::testing::WithParamInterface<std::tuple<QuestionCase, AnswerCase>> {
protected:
    void Press(const QuestionCase& action) {
        if (action.button != nullptr) {
            Click(action.button);
        } else {
            // Escape goes to a focused child of the window. ActionTookPlace expects the window to
            // end up hidden.
            QWidget* focus = Find<QWidget>("loadButton");
            focus->setFocus();
            QTest::keyClick(focus, Qt::Key_Escape);
        }
    }
    // Whether the action happened, from what the user sees.
    bool ActionTookPlace(const QuestionCase& action, const GyroConfig& before) {
        // Judged only by what is visible. Default is the case left over once no other name
        // matched.
        const std::string name = action.name;
        if (name == "CloseWindow") {
            return !Window().isVisible();
        }
        if (name == "ClosePort") {
            return !Window().IsOpen();
        }
        if (name == "Read") {
            // Read must replace the edit with the server's value, 70, and end with the
            // read-complete tip.
            return WaitForIdle() && Config().stabGain[1] == m_sim->Config().stabGain[1] &&
                   Tip() == QLatin1String(kTipReadComplete);
        }
        if (name == "Load") {
            // For Load, the file prompt being reached once counts as the action.
            return Prompts().openAsks.size() == 1;
        }
        // The expected defaults are applied to the record as it was before the question, matching
        // what Default does to the pages.
        GyroConfig defaults = before;
        ApplyDefaults(defaults);
        return Config() == defaults;
    }
};

TEST_P(QuestionTest, AsksAndDoesWhatTheAnswerSays) {
    // Not a structured binding: clang 14, which clang-tidy uses, cannot capture one in a lambda.
    const QuestionCase& action = std::get<0>(GetParam());
    const IPrompts::Answer answer = std::get<1>(GetParam()).answer;
    StartOnGyro();
    ReadAll();
    EditStabilizeElevator(123);
    const GyroConfig before = Config();
    // Exactly one answer is queued, so a second question would have no answer ready.
    Prompts().answers = {answer};

    Press(action);

    ASSERT_EQ(Prompts().questions.size(), 1u);
    const IPrompts::Question& question = Prompts().questions[0];
    EXPECT_EQ(question.caption, QStringLiteral("Telvo Config Software"));
    EXPECT_EQ(question.text,
              QStringLiteral("1 setting on the pages is changed and not written to the gyro."));
    EXPECT_EQ(question.detail, QString::fromLatin1(action.detail));
    EXPECT_EQ(question.writeLabel, QString::fromLatin1(action.writeLabel));
    EXPECT_EQ(question.discardLabel, QString::fromLatin1(action.discardLabel));
    EXPECT_EQ(question.cancelLabel, QStringLiteral("Cancel"));

    // Cancel must leave everything as it was. Discard must act without writing. Write must send
    // the edit first and then act.
    switch (answer) {
    case IPrompts::Answer::Cancel:
        EXPECT_EQ(Config(), before);
        EXPECT_TRUE(Window().isVisible());
        EXPECT_TRUE(Window().IsOpen());
        EXPECT_EQ(Runner().state(), ExchangeRunner::State::Idle);
        EXPECT_TRUE(Prompts().openAsks.empty());
        EXPECT_EQ(MarkedRows(), QStringList{"stabGain[1]"});
        EXPECT_EQ(m_sim->Config().stabGain[1], GyroValues().stabGain[1]);
        break;
    case IPrompts::Answer::Discard:
        EXPECT_TRUE(ActionTookPlace(action, before));
        EXPECT_EQ(m_sim->Config().stabGain[1], GyroValues().stabGain[1]) << "nothing was written";
        break;
    case IPrompts::Answer::Write:
        // The write runs first; the action follows once every value is confirmed.
        EXPECT_EQ(Runner().state(), ExchangeRunner::State::Writing);
        EXPECT_TRUE(Window().isVisible());
        // The server takes 123 before the action runs. For Read, the value read back is therefore
        // the written one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_sim->Config().stabGain[1] == 123; },
                                    kExchangeDeadlineMs));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return ActionTookPlace(action, before); }, kExchangeDeadlineMs));
        // After the write nothing is at stake any more, so the action runs without asking again.
        EXPECT_EQ(Prompts().questions.size(), 1u);
        break;
    }
    // No case may end in a message box; an error during the exchange would show up here.
    EXPECT_TRUE(Prompts().messages.empty());
}

// Google Test calls these to print a parameter when a test fails.
void PrintTo(const QuestionCase& action, std::ostream* out) {
    *out << action.name;
}

void PrintTo(const AnswerCase& answer, std::ostream* out) {
    *out << answer.name;
}

std::string QuestionCaseName(const ::testing::TestParamInfo<QuestionTest::ParamType>& info) {
    // Joins the two names, such as "ReadDiscard". Both parts are plain letters, which Google Test
    // requires of test names.
    return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(EachActionAndAnswer, QuestionTest,
                         ::testing::Combine(::testing::ValuesIn(kQuestionCases),
                                            ::testing::ValuesIn(kAnswerCases)),
                         QuestionCaseName);

TEST_F(GyroWindowTest, NothingAtStakeNothingIsAsked) {
    StartOnGyro();
    ReadAll();
    EditStabilizeElevator(123);
    // Changing a value and changing it back leaves nothing unwritten.
    EditStabilizeElevator(GyroValues().stabGain[1]); // back to what the gyro holds
    Click("readButton");
    ASSERT_TRUE(WaitForTip(QString::fromLatin1(kTipReadComplete)));
    // The defaults replace nothing that differs from the gyro, so no question is asked.
    Click("defaultButton"); // nothing changed since the read: no question
    Prompts().answers = {IPrompts::Answer::Cancel};
    // Now the pages hold the defaults, which differ from the gyro, so the read asks. The queued
    // Cancel keeps the defaults.
    Click("readButton"); // the defaults differ from the gyro: asked
    EXPECT_EQ(Prompts().questions.size(), 1u);
}

TEST_F(GyroWindowTest, WhileDisconnectedWriteIsNotOfferedAndTheWindowStillAsks) {
    // No port was opened: the window knows no gyro, but the edits still differ from its start
    // values.
    Start({});
    EditStabilizeElevator(123);
    Prompts().answers = {IPrompts::Answer::Cancel, IPrompts::Answer::Discard};
    QWidget* focus = Find<QWidget>("loadButton");
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Escape);
    ASSERT_EQ(Prompts().questions.size(), 1u);
    // With no gyro the question gives no count. It offers no Write button, only closing or Cancel.
    EXPECT_EQ(Prompts().questions[0].text,
              QStringLiteral("Settings on the pages are changed and not written to the gyro."));
    EXPECT_TRUE(Prompts().questions[0].writeLabel.isEmpty());
    EXPECT_EQ(Prompts().questions[0].discardLabel, QStringLiteral("Close without writing"));
    EXPECT_TRUE(Window().isVisible());

    // The second question is answered by the queued Discard, so this close goes through.
    Window().close(); // the close button or Alt+F4
    EXPECT_EQ(Prompts().questions.size(), 2u);
    EXPECT_FALSE(Window().isVisible());
}

TEST_F(GyroWindowTest, ClosingDuringAWriteAsksBecauseItLeavesAMix) {
    StartOnGyro();
    // Clicked before any read, so every row is written. The write has already started when the
    // click returns.
    Click("writeButton");
    ASSERT_EQ(Runner().state(), ExchangeRunner::State::Writing);
    Prompts().answers = {IPrompts::Answer::Cancel, IPrompts::Answer::Write};

    QWidget* focus = Find<QWidget>("writeButton");
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Escape);
    ASSERT_EQ(Prompts().questions.size(), 1u);
    const IPrompts::Question& question = Prompts().questions[0];
    EXPECT_TRUE(question.text.startsWith(QStringLiteral("The gyro is being written: ")))
        << question.text.toStdString();
    // The question reports progress as a count of confirmed settings out of 26.
    EXPECT_TRUE(question.text.endsWith(QStringLiteral(" of 26 settings confirmed so far.")));
    EXPECT_EQ(question.detail, QStringLiteral("Closing the window now stops the write and leaves "
                                              "the gyro with a mix of old and new settings."));
    EXPECT_EQ(question.writeLabel, QStringLiteral("Finish writing, then close"));
    EXPECT_EQ(question.discardLabel, QStringLiteral("Close now"));
    EXPECT_TRUE(Window().isVisible());
    // Cancel leaves the write running.
    EXPECT_EQ(Runner().state(), ExchangeRunner::State::Writing) << "Cancel: the write goes on";

    // The queued Write answer keeps the window open until the write has finished, then closes it.
    // The loop below checks that every row really reached the server.
    Window().close();
    ASSERT_EQ(Prompts().questions.size(), 2u);
    EXPECT_TRUE(Window().isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Window().isVisible(); }, kExchangeDeadlineMs));
    EXPECT_EQ(Find<QLabel>("statusLine")->text(), QString::fromLatin1(kTipWriteComplete));
    for (const ParameterRow& row : kParameterTable) {
        EXPECT_EQ(WireValue(m_sim->Config(), row), WireValue(Config(), row)) << row.name;
    }
}

TEST_F(GyroWindowTest, AWriteThatCompletesWhileTheQuestionIsOpenLetsTheWindowClose) {
    StartOnGyro();
    Click("writeButton");
    Prompts().answers = {IPrompts::Answer::Write};
    // Runs while the question is open and waits there until the write ends. The Write answer then
    // has nothing left to wait for, so the window closes at once.
    Prompts().whileAsking = [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return Runner().state() == ExchangeRunner::State::Idle; },
                                    kExchangeDeadlineMs));
    };
    Window().close();
    EXPECT_EQ(Prompts().questions.size(), 1u);
    EXPECT_FALSE(Window().isVisible());
}

TEST_F(GyroWindowTest, CloseNowDuringAWriteEndsAtOnce) {
    StartOnGyro();
    Click("writeButton");
    Prompts().answers = {IPrompts::Answer::Discard};
    // Discard closes at once, mid-write, and the dialog ends rejected.
    Window().close();
    EXPECT_EQ(Prompts().questions.size(), 1u);
    EXPECT_FALSE(Window().isVisible());
    EXPECT_EQ(Window().result(), QDialog::Rejected);
}

// ---------------------------------------------------------------------------------------------
// Backups

GyroConfig NumberedConfig(uint8_t gain) {
    // Defaults with one gain set, so configurations built from different numbers differ in a
    // single byte.
    GyroConfig config;
    ApplyDefaults(config);
    config.stabGain[0] = gain;
    return config;
}

QByteArray FileBytes(const QString& path) {
    // An unreadable file yields empty bytes, which no expected content matches.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Backups, NamedByTheirTimeAndNotRepeatedWhenTheNewestIsTheSame) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("backups"));
    // Named from the time to the second: 2024-03-09 14:05:07 becomes telvo-20240309-140507.csv.
    const QDateTime at(QDate(2024, 3, 9), QTime(14, 5, 7));

    const BackupResult first = SaveBackup(NumberedConfig(60), folder, at);
    ASSERT_TRUE(first) << first.error.toStdString();
    EXPECT_TRUE(first.written);
    EXPECT_EQ(first.path, folder + QStringLiteral("/telvo-20240309-140507.csv"));
    EXPECT_EQ(FileBytes(first.path),
              QByteArray::fromStdString(FormatConfigCsv(NumberedConfig(60))));

    // The same content five seconds later writes nothing and returns the existing path.
    const BackupResult same = SaveBackup(NumberedConfig(60), folder, at.addSecs(5));
    EXPECT_TRUE(same);
    EXPECT_FALSE(same.written);
    EXPECT_EQ(same.path, first.path);

    // Another within the same second gets a number, and counts as the newer one.
    const BackupResult second = SaveBackup(NumberedConfig(61), folder, at);
    EXPECT_EQ(second.path, folder + QStringLiteral("/telvo-20240309-140507-2.csv"));
    const BackupResult third = SaveBackup(NumberedConfig(62), folder, at);
    EXPECT_EQ(third.path, folder + QStringLiteral("/telvo-20240309-140507-3.csv"));
    EXPECT_EQ(BackupFiles(folder), (QStringList{first.path, second.path, third.path}));
    // Content equal to the newest backup, the numbered -3 file, is not written again.
    EXPECT_FALSE(SaveBackup(NumberedConfig(62), folder, at.addSecs(1)).written);
}

TEST(Backups, OnlyTheNewestFiftyAreKeptAndOtherFilesAreLeftAlone) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0, 0));
    // Fifty-five backups, one per day from 1 January. Only the newest fifty are kept, so days 0 to
    // 4 go. The oldest kept is 6 January, and the newest is day 54, 24 February.
    for (int i = 0; i < 55; ++i) {
        ASSERT_TRUE(SaveBackup(NumberedConfig(uint8_t(i)), folder, start.addDays(i)));
    }
    QFile notes(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();

    QStringList kept = BackupFiles(folder);
    ASSERT_EQ(kept.size(), kBackupsKept);
    EXPECT_TRUE(kept.first().endsWith(QStringLiteral("telvo-20240106-000000.csv")));
    EXPECT_TRUE(kept.last().endsWith(QStringLiteral("telvo-20240224-000000.csv")));

    // A clock set back: the new backup sorts first, and is still the one kept.
    const BackupResult early = SaveBackup(NumberedConfig(200), folder, start);
    ASSERT_TRUE(early.written);
    kept = BackupFiles(folder);
    EXPECT_EQ(kept.size(), kBackupsKept);
    EXPECT_TRUE(kept.contains(early.path));
    EXPECT_FALSE(kept.contains(folder + QStringLiteral("/telvo-20240106-000000.csv")));
    EXPECT_TRUE(notes.exists());
}

TEST(Backups, AFolderThatCannotBeMadeIsAnErrorNamingIt) {
    QTemporaryDir dir;
    // A plain file stands where a folder must be made, so making the folder under it fails.
    const QString blocker = dir.filePath(QStringLiteral("file"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const BackupResult result =
        SaveBackup(NumberedConfig(1), blocker + QStringLiteral("/backups"), QDateTime());
    EXPECT_FALSE(result);
    EXPECT_TRUE(result.error.contains(blocker)) << result.error.toStdString();
}

class BackupWindowTest : public GyroWindowTest {
protected:
    void SetUp() override {
        // Test mode keeps the default folder under the test locations. Both the folder and a plain
        // file at its place are removed, before and after each test, because the failing-backup
        // test leaves such a file there.
        ASSERT_TRUE(QStandardPaths::isTestModeEnabled());
        QDir(DefaultBackupFolder()).removeRecursively();
        QFile::remove(DefaultBackupFolder());
    }
    void TearDown() override {
        GyroWindowTest::TearDown();
        QDir(DefaultBackupFolder()).removeRecursively();
        QFile::remove(DefaultBackupFolder());
    }
    void WriteAll() {
        Click("writeButton");
        ASSERT_TRUE(WaitForTip(QString::fromLatin1(kTipWriteComplete))) << Tip().toStdString();
    }
};

TEST_F(BackupWindowTest, EachWriteKeepsWhatTheGyroHeldUnlessTheNewestBackupHoldsItAlready) {
    StartOnGyro();
    // Nothing was read, so there is nothing known to back up.
    WriteAll(); // nothing was known of the gyro: nothing to keep
    EXPECT_TRUE(BackupFiles(DefaultBackupFolder()).isEmpty());

    // Another gyro on another port; the backups stay, so not this fixture's own TearDown.
    GyroWindowTest::TearDown(); // NOLINT(bugprone-parent-virtual-call)
    // Destroying the server closes its pseudo-terminal. StartOnGyro then serves a fresh gyro
    // holding the original values again.
    m_sim.reset();
    StartOnGyro();
    ReadAll();
    EditStabilizeElevator(123);
    WriteAll();
    QStringList backups = BackupFiles(DefaultBackupFolder());
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(QFileInfo(backups[0])
                    .fileName()
                    .contains(QRegularExpression(QStringLiteral("^telvo-\\d{8}-\\d{6}\\.csv$"))));
    // LoadConfigCsv fills a record that already exists. The backup must hold the gyro's values
    // from before the write, not the edit.
    GyroConfig saved = Config();
    ASSERT_TRUE(LoadConfigCsv(saved, backups[0].toStdString()));
    EXPECT_TRUE(RowsThatDiffer(saved, GyroValues()).isEmpty())
        << RowsThatDiffer(saved, GyroValues()).join(u',').toStdString();

    // The gyro now holds the edit: the next write keeps that; a third finds it kept already.
    WriteAll();
    backups = BackupFiles(DefaultBackupFolder());
    ASSERT_EQ(backups.size(), 2);
    ASSERT_TRUE(LoadConfigCsv(saved, backups[1].toStdString()));
    EXPECT_EQ(saved.stabGain[1], 123);
    WriteAll();
    EXPECT_EQ(BackupFiles(DefaultBackupFolder()).size(), 2);
    // Writing again with no change makes no backup and asks nothing.
    EXPECT_TRUE(Prompts().questions.empty());
}

TEST_F(BackupWindowTest, ABackupThatFailsAsksBeforeWriting) {
    // A file where the folder should be: the folder cannot be made.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(DefaultBackupFolder()).path()));
    QFile blocker(DefaultBackupFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    StartOnGyro();
    ReadAll();
    EditStabilizeElevator(123);
    Prompts().answers = {IPrompts::Answer::Cancel, IPrompts::Answer::Write};

    Click("writeButton");
    // The first click is answered Cancel, so nothing has been written yet.
    ASSERT_EQ(Prompts().questions.size(), 1u);
    const IPrompts::Question& question = Prompts().questions[0];
    EXPECT_EQ(question.text, QStringLiteral("The gyro's present settings could not be backed up "
                                            "before the write."));
    EXPECT_TRUE(question.detail.contains(DefaultBackupFolder())) << question.detail.toStdString();
    EXPECT_EQ(question.writeLabel, QStringLiteral("Write without a backup"));
    EXPECT_TRUE(question.discardLabel.isEmpty());
    EXPECT_EQ(Runner().state(), ExchangeRunner::State::Idle) << "Cancel: nothing is written";

    // The second click is answered Write, and the write goes ahead without a backup.
    Click("writeButton");
    EXPECT_EQ(Prompts().questions.size(), 2u);
    ASSERT_TRUE(WaitForTip(QString::fromLatin1(kTipWriteComplete)));
    EXPECT_EQ(m_sim->Config().stabGain[1], 123);
}

// ---------------------------------------------------------------------------------------------
// An exchange that makes no progress, and a port that fails part-way

TEST_F(GyroWindowTest, AfterTwoRoundsWithoutANewValueTheMissingSettingIsNamed) {
    struct Case {
        const char* button;
        Faults faults;
        const char* tip;
        const char* waiting;
    };
    Faults silent;
    // 0x86 never gets an answer. The three wrong-echo ids are never confirmed. A stop after zero
    // frames leaves the whole device mute.
    silent.silentIds = {0x86};
    Faults neverTakes;
    neverTakes.wrongEchoIds = {0x9C, 0xA8, 0x8E};
    Faults mute;
    mute.stopAfterFrames = 0;
    const Case cases[] = {
        {"readButton", mute, kTipReading,
         "Tip: No answer from the gyro: asking again for all 26 settings"},
        {"readButton", silent, kTipReading,
         "Tip: Still waiting for Gyro Gain: Stabilize Mode Elevator"},
        {"writeButton", neverTakes, kTipWriting,
         "Tip: Still waiting for the gyro to confirm Angle Gain: Knife Edge Mode Aileron, AUX1 and "
         "1 "
         "more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Each case restarts from scratch: the window closes, the old server is destroyed, and a
        // new one starts with the case's faults.
        TearDown();
        m_sim.reset();
        StartOnGyro(c.faults);
        // What the status line says as each round is queued, and the values done by then.
        std::vector<std::pair<QString, int>> rounds;
        // Records the status line and the number of values done at the moment each round is
        // queued, before that round can change either.
        QObject::connect(&Runner(), &ExchangeRunner::roundQueued, &Window(),
                         [&] { rounds.emplace_back(Tip(), Runner().exchanges().DoneCount()); });
        Click(c.button);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rounds.size() >= 7; }, kExchangeDeadlineMs));
        // Named exactly when neither of the last two rounds brought a new value.
        int named = 0;
        for (std::size_t i = 0; i < rounds.size(); ++i) {
            // Stalled when this round and the two before it were queued with the same done count.
            // With counts 0, 25, 25, 25, the first stalled round is round 3; with 0, 0, 0, a mute
            // device stalls from round 2.
            const bool stalled = i >= 2 && rounds[i].second == rounds[i - 1].second &&
                                 rounds[i - 1].second == rounds[i - 2].second;
            EXPECT_EQ(rounds[i].first, QLatin1String(stalled ? c.waiting : c.tip)) << "round " << i;
            named += stalled ? 1 : 0;
        }
        // Seven rounds leave room for at least two stalled ones in every case.
        EXPECT_GE(named, 2);
        EXPECT_EQ(TipColour(), StatusColour(kTipRed));
        EXPECT_TRUE(Runner().isConnected());
        // A stalled exchange keeps the port and goes on asking; it does not give up.
        EXPECT_NE(Runner().state(), ExchangeRunner::State::Idle) << "the exchange goes on";
    }
}

TEST_F(GyroWindowTest, APortThatFailsPartWaySaysWhatWasCutShortAndWhatItMeans) {
    struct Case {
        const char* button;
        uint64_t hangUpAfterFrames;
        const char* text;
        const char* meaning;
    };
    const Case cases[] = {
        {"readButton", 12,
         "The gyro's port stopped answering during the read: the cable may have been pulled or "
         "the adapter unplugged.",
         "settings received: the pages show those from the gyro and, for the rest, what they "
         "showed before. Plug the gyro in again, press Open, then Read."},
        {"writeButton", 30,
         "The gyro's port stopped answering during the write: the cable may have been pulled or "
         "the adapter unplugged.",
         "settings confirmed: the gyro may now hold a mix of old and new settings. Plug the gyro "
         "in again, press Open, then Write again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        TearDown();
        m_sim.reset();
        Faults faults;
        // The server closes the port when this frame arrives: part-way through the read, or
        // part-way through the write after twelve reads.
        faults.hangUpAfterFrames = c.hangUpAfterFrames;
        StartOnGyro(faults);
        Click(c.button);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !Prompts().messages.empty(); }, kExchangeDeadlineMs));
        const RecordingPrompts::Shown& box = Prompts().messages[0];
        EXPECT_EQ(box.icon, IPrompts::Icon::Stop);
        EXPECT_EQ(box.text, QLatin1String(c.text));
        EXPECT_TRUE(box.detail.contains(QLatin1String(c.meaning))) << box.detail.toStdString();
        EXPECT_TRUE(box.detail.contains(QStringLiteral("The system said: ")));
        // After the failure the window has closed its port, so the user must press Open again, as
        // the message says.
        EXPECT_FALSE(Window().IsOpen());
    }
}

} // namespace
} // namespace telvo::testing
