// SPDX-License-Identifier: GPL-3.0-or-later
// Port selection and connection on real pseudo-terminals: the scan, Open and Close, the
// connection states through Read and Write, and ports that come and go.
#include "apptestutil.h"

#include "app/statusline.h"

#include "serial/serialport.h"
#include "tests/support/ptypair.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <set>
#include <utility>

namespace telvo::testing {
namespace {

// Converts the std::string paths that PtyPair and CSerialPort use into the QString form the
// window's widgets hold.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// What the user sees of the connection, and the timers behind it.
struct ConnectionView {
    QString caption;
    bool portBoxEnabled;
    bool readEnabled;
    bool writeEnabled;
    bool calibrationEnabled;
    std::set<int> timers;
    QString tip;
    QString chosen;
    QStringList entries;
    // The defaulted comparison checks every field, so a single EXPECT_EQ against Disconnected or
    // Connected covers the caption, every enabled flag, the running timers, the tip, the choice
    // and the list.
    bool operator==(const ConnectionView&) const = default;
};

// Lets GoogleTest print both views when an EXPECT_EQ on ConnectionView fails.
std::ostream& operator<<(std::ostream& out, const ConnectionView& v) {
    out << "{" << v.caption.toStdString() << " box:" << v.portBoxEnabled << " R:" << v.readEnabled
        << " W:" << v.writeEnabled << " C:" << v.calibrationEnabled << " timers:";
    for (int id : v.timers) {
        out << id;
    }
    return out << " tip:'" << v.tip.toStdString() << "' chosen:" << v.chosen.toStdString()
               << " entries:" << v.entries.join(QLatin1Char(',')).toStdString() << "}";
}

class PortTest : public WindowTest {
protected:
    QComboBox* PortBox() { return Find<QComboBox>("portBox"); }
    QStringList Entries() {
        QStringList entries;
        for (int i = 0; i < PortBox()->count(); ++i) {
            entries << PortBox()->itemText(i);
        }
        return entries;
    }
    // Takes a snapshot of every control the tests compare; chosen comes from the window's own
    // record of the port, which can differ from the text the combo box shows.
    ConnectionView View() {
        ConnectionView view{Find<QPushButton>("openButton")->text(),
                            PortBox()->isEnabled(),
                            Find<QWidget>("readButton")->isEnabled(),
                            Find<QWidget>("writeButton")->isEnabled(),
                            Find<QWidget>("calCalibrate")->isEnabled(),
                            {},
                            Find<QLabel>("statusLine")->text(),
                            Window().ChosenPort(),
                            Entries()};
        // Timer ids are probed from 0 up to kTimerCount, so the set holds exactly the runner's
        // timers that are running at this moment.
        for (int id = 0; id < kTimerCount; ++id) {
            if (Runner().isTimerRunning(id)) {
                view.timers.insert(id);
            }
        }
        return view;
    }
    // A pick from the drop-down list, as the user makes it.
    void Pick(const QString& name) {
        // findText matches the displayed text, which for a shortened long path is not the port's
        // full path.
        const int index = PortBox()->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        // setCurrentIndex does not emit activated, because Qt raises that signal only for user
        // interaction, so it is emitted by hand to run the same handler a real pick would run.
        PortBox()->setCurrentIndex(index);
        emit PortBox()->activated(index);
    }
    // The expected view with no connection: caption "Open", the port box usable, and read, write
    // and calibration disabled with no timer running.
    ConnectionView Disconnected(const QString& chosen, QStringList entries,
                                const QString& tip = {}) {
        return {"Open", true, false, false, false, {}, tip, chosen, std::move(entries)};
    }
    // The expected view of an open port: caption "Close", the port box locked, and the three
    // action controls enabled.
    ConnectionView Connected(std::set<int> timers, const QString& tip, const QString& chosen,
                             QStringList entries) {
        return {"Close",           false, true, true, true, std::move(timers), tip, chosen,
                std::move(entries)};
    }
};

TEST_F(PortTest, ScanListsThePortsThatOpenSortedAndChoosesTheFirst) {
    PtyPair a, b;
    QStringList openable = {Q(a.path()), Q(b.path())};
    openable.sort();
    // The path that does not exist cannot be opened, so the expected list holds only the two
    // pseudo-terminals, sorted, with the first one chosen.
    Start({Q(b.path()), QStringLiteral("/dev/telvo-no-such-port"), Q(a.path())});

    EXPECT_EQ(View(), Disconnected(openable[0], openable));
    EXPECT_EQ(PortBox()->currentText(), openable[0]);
    EXPECT_TRUE(Prompts().messages.empty()) << "the scan tells nobody about ports that fail";
    // Probing closed each port again: another program may have it now.
    for (const PtyPair* pty : {&a, &b}) {
        CSerialPort other;
        EXPECT_NO_THROW(other.Open(pty->path()));
    }
}

TEST_F(PortTest, OpenAndCloseFollowTheConnectionStates) {
    PtyPair pty;
    const QString path = Q(pty.path());
    Start({path});

    Click("openButton");
    // Right after opening, only the idle timer runs and the tip is empty.
    EXPECT_EQ(View(), Connected({kIdleTimer}, {}, path, {path}));
    EXPECT_TRUE(Prompts().messages.empty());

    Click("openButton");
    EXPECT_EQ(View(), Disconnected(path, {path}));
    // The port is free again.
    CSerialPort other;
    EXPECT_NO_THROW(other.Open(pty.path()));
}

TEST_F(PortTest, AFailedOpenTellsWhyAndLeavesEveryControlAsItWas) {
    PtyPair busy;
    CSerialPort holder;
    // The holder keeps this port open, so the window's attempt to open it fails as if the port
    // were occupied.
    holder.Open(busy.path());
    const QString missing = QStringLiteral("/dev/telvo-no-such-port");
    Start({});
    Watcher().Arrive(missing);
    Watcher().Arrive(Q(busy.path()));
    // A tip is set before the attempts so the comparison with the snapshot also shows that a
    // failed open leaves the status line untouched.
    Window().ShowTip(QColor(255, 0, 0), QStringLiteral("Tip: Please click the write button"));

    for (const QString& port : {missing, Q(busy.path())}) {
        Pick(port);
        const ConnectionView before = View();
        // Clearing the prompts on each pass makes the count of one hold per failed attempt, not in
        // total.
        Prompts().messages.clear();
        Click("openButton");
        EXPECT_EQ(View(), before) << port.toStdString();
        ASSERT_EQ(Prompts().messages.size(), 1u);
        const RecordingPrompts::Shown& box = Prompts().messages[0];
        EXPECT_EQ(box.icon, IPrompts::Icon::Warning);
        EXPECT_EQ(box.caption, QStringLiteral("Tip"));
        EXPECT_EQ(
            box.text,
            QStringLiteral("This serial port is not found or occupied or state change failed !"));
        EXPECT_TRUE(box.detail.contains(port)) << box.detail.toStdString();
    }
}

TEST_F(PortTest, ATypedPortIsTakenAsTypedNeverSwappedForTheOldChoice) {
    PtyPair listed, unlisted;
    const QString path = Q(listed.path());
    Start({path});

    // A name that does not open: the user is told about that name, and nothing else changes.
    PortBox()->setEditText(QStringLiteral("/dev/typed-by-hand"));
    Click("openButton");
    EXPECT_EQ(View().caption, QStringLiteral("Open"));
    ASSERT_EQ(Prompts().messages.size(), 1u);
    EXPECT_TRUE(Prompts().messages[0].detail.contains(QStringLiteral("/dev/typed-by-hand")))
        << Prompts().messages[0].detail.toStdString();
    EXPECT_EQ(Entries(), QStringList{path});

    // A port the list does not show: Open connects to it, and it joins the list, chosen.
    PortBox()->setEditText(Q(unlisted.path()));
    Click("openButton");
    EXPECT_EQ(View().caption, QStringLiteral("Close"));
    EXPECT_EQ(Window().ChosenPort(), Q(unlisted.path()));
    EXPECT_EQ(PortBox()->currentText(), Q(unlisted.path()));
    EXPECT_TRUE(Entries().contains(Q(unlisted.path())));
    CSerialPort other;
    // The window holds the port it opened, so a second opener is refused; the click that follows
    // closes it again before the next phase.
    EXPECT_THROW(other.Open(unlisted.path()), CSerialException) << "the window holds it";
    Click("openButton");

    // A listed entry typed out chooses that entry.
    PortBox()->setEditText(path);
    Click("openButton");
    EXPECT_EQ(Window().ChosenPort(), path);
    EXPECT_EQ(View().caption, QStringLiteral("Close"));
}

TEST_F(PortTest, ThePortOpenedLastIsChosenAgainWhenItIsThere) {
    PtyPair a, b;
    QStringList ports = {Q(a.path()), Q(b.path())};
    ports.sort();
    Start(ports);
    Pick(ports[1]);
    Click("openButton");
    ASSERT_EQ(View().caption, QStringLiteral("Close"));
    // Destroying the app before the second Start gives a fresh window, which must still pick
    // ports[1] because that port was opened last.
    m_app.reset();

    Start(ports);
    EXPECT_EQ(Window().ChosenPort(), ports[1]);
    EXPECT_EQ(PortBox()->currentText(), ports[1]);
    m_app.reset();

    // Gone from the system: the choice falls back to the first port.
    Start({ports[0]});
    EXPECT_EQ(Window().ChosenPort(), ports[0]);
}

TEST_F(PortTest, AUsbAdapterIsPreferredToABuiltInPort) {
    PtyPair pty;
    const QString path = Q(pty.path());
    Start({path});
    // Arrivals are listed without being probed; the removal of the chosen port chooses anew.
    Watcher().Arrive(QStringLiteral("/dev/ttyS0"));
    Watcher().Arrive(QStringLiteral("/dev/ttyUSB3"));
    // Removing the chosen port forces a new choice between two ports that only arrived and were
    // never probed, and the USB one wins.
    Watcher().Remove(path);
    EXPECT_EQ(Window().ChosenPort(), QStringLiteral("/dev/ttyUSB3"));
    // The item's UserRole data holds the full path, so this checks the entry actually selected,
    // not only its text.
    EXPECT_EQ(PortBox()->itemData(PortBox()->currentIndex(), Qt::UserRole).toString(),
              QStringLiteral("/dev/ttyUSB3"));
}

TEST_F(PortTest, ALongStableNameKeepsBothEndsAndItsWholePathInTheTooltip) {
    const QString byId =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    Start({});
    Watcher().Arrive(byId);
    ASSERT_EQ(PortBox()->count(), 1);
    const QString shown = PortBox()->itemText(0);
    // Shorter, yet keeping the leading directory and the trailing interface part, while the
    // tooltip carries the whole path.
    EXPECT_LT(shown.size(), byId.size());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/dev/serial/"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("-if00-port0"))) << shown.toStdString();
    EXPECT_EQ(PortBox()->itemData(0, Qt::ToolTipRole).toString(), byId);

    Pick(shown);
    EXPECT_EQ(Window().ChosenPort(), byId) << "the whole path is the port, not the text shown";
}

// One click in the state walk, with the runner state, timers, tip text, tip colour and progress
// bar visibility expected after it.
struct StateStep {
    const char* button;
    ExchangeRunner::State state;
    std::set<int> timers;
    const char* tip;
    QColor colour;
    bool progressShown;
};

TEST_F(PortTest, ReadWriteAndCloseMoveThroughTheStateTable) {
    PtyPair pty;
    const QString path = Q(pty.path());
    Start({path});
    using S = ExchangeRunner::State;
    const StateStep steps[] = {
        {"openButton", S::Idle, {kIdleTimer}, "", QColor(0, 0, 0), false},
        {"readButton",
         S::Reading,
         {kRequestTimer, kResponseTimer},
         "Tip: Reading configuration",
         QColor(255, 0, 0),
         true},
        {"writeButton",
         S::Writing,
         {kWriteTimer, kConfirmTimer},
         "Tip: Writing configuration",
         QColor(255, 0, 0),
         true},
        {"readButton",
         S::Reading,
         {kRequestTimer, kResponseTimer},
         "Tip: Reading configuration",
         QColor(255, 0, 0),
         true},
        {"readButton",
         S::Reading,
         {kRequestTimer, kResponseTimer},
         "Tip: Reading configuration",
         QColor(255, 0, 0),
         true},
        {"openButton", S::Disconnected, {}, "", QColor(0, 0, 0), false},
    };
    for (const StateStep& step : steps) {
        SCOPED_TRACE(step.button);
        Click(step.button);
        EXPECT_EQ(Runner().state(), step.state);
        const ConnectionView expected =
            step.state == S::Disconnected
                ? Disconnected(path, {path})
                : Connected(step.timers, QString::fromLatin1(step.tip), path, {path});
        EXPECT_EQ(View(), expected);
        EXPECT_EQ(Find<QLabel>("statusLine")->palette().color(QPalette::WindowText),
                  StatusColour(step.colour));
        EXPECT_EQ(Find<QProgressBar>("progressBar")->isVisible(), step.progressShown);
    }
}

TEST_F(PortTest, RemovalOfTheChosenPortDisconnectsAndChoosesTheFirstLeft) {
    PtyPair a, b;
    QStringList ports = {Q(a.path()), Q(b.path())};
    ports.sort();
    Start(ports);
    Click("openButton");
    Click("readButton");
    ASSERT_EQ(Runner().state(), ExchangeRunner::State::Reading);

    // The connection is on ports[0] and mid-read when it goes, so the window must drop the
    // connection, hide the progress bar and choose ports[1] without a prompt.
    Watcher().Remove(ports[0]);
    EXPECT_EQ(View(), Disconnected(ports[1], {ports[1]}));
    EXPECT_EQ(PortBox()->currentText(), ports[1]);
    EXPECT_FALSE(Find<QProgressBar>("progressBar")->isVisible());
    EXPECT_TRUE(Prompts().messages.empty());
    // The port object let go of the removed port.
    CSerialPort other;
    EXPECT_NO_THROW(other.Open(ports[0].toStdString()));

    // One click opens the remaining port: the window is not left half-connected.
    Click("openButton");
    EXPECT_EQ(View(), Connected({kIdleTimer}, {}, ports[1], {ports[1]}));
}

TEST_F(PortTest, RemovalOfTheChosenPortWhileDisconnectedStillClearsTheStatusLine) {
    PtyPair a, b;
    QStringList ports = {Q(a.path()), Q(b.path())};
    ports.sort();
    Start(ports);
    // The default button is clicked before the removal, and the expected empty tip shows that the
    // removal of the chosen port clears the status line even with no connection open.
    Click("defaultButton");
    Watcher().Remove(ports[0]);
    EXPECT_EQ(View(), Disconnected(ports[1], {ports[1]}));
}

TEST_F(PortTest, RemovalOfAnotherPortLeavesTheConnectionAlone) {
    PtyPair a, b;
    QStringList ports = {Q(a.path()), Q(b.path())};
    ports.sort();
    Start(ports);
    Click("openButton");
    Click("readButton");

    Watcher().Remove(ports[1]);
    EXPECT_EQ(View(),
              Connected({kRequestTimer, kResponseTimer},
                        QStringLiteral("Tip: Reading configuration"), ports[0], {ports[0]}));
    EXPECT_EQ(PortBox()->currentText(), ports[0]);
    // Removing a name that was never listed changes nothing.
    Watcher().Remove(QStringLiteral("/dev/never-listed"));
    EXPECT_EQ(View().entries, QStringList{ports[0]});
}

TEST_F(PortTest, WhenTheLastPortGoesTheWindowKeepsWorking) {
    PtyPair pty;
    const QString path = Q(pty.path());
    Start({path});
    Watcher().Remove(path);
    // With no ports left, the chosen port falls back to kFallbackPort while the box shows no
    // selection at index -1 and empty text.
    EXPECT_EQ(View(), Disconnected(QString::fromLatin1(kFallbackPort), {}));
    EXPECT_EQ(PortBox()->currentIndex(), -1);
    EXPECT_EQ(PortBox()->currentText(), QString()) << "the vanished port is not shown as chosen";

    Watcher().Arrive(path);
    EXPECT_EQ(View().entries, QStringList{path});
    Pick(path);
    Click("openButton");
    EXPECT_EQ(View(), Connected({kIdleTimer}, {}, path, {path}));
}

TEST_F(PortTest, ArrivalsAreListedInTextOrderOnceWithoutBeingChosenOrProbed) {
    Start({});
    const QStringList arrivals = {"/dev/ttyUSB2", "/dev/ttyACM0", "/dev/ttyUSB10", "/dev/rfcomm0",
                                  "/dev/ttyUSB2"};
    for (const QString& name : arrivals) {
        Watcher().Arrive(name);
    }
    // Sorting is plain text order, so "/dev/ttyUSB10" comes before "/dev/ttyUSB2" because '1'
    // sorts before '2', and the repeated ttyUSB2 is listed once.
    const QStringList expected = {"/dev/rfcomm0", "/dev/ttyACM0", "/dev/ttyUSB10", "/dev/ttyUSB2"};
    EXPECT_EQ(View(), Disconnected(QString::fromLatin1(kFallbackPort), expected));
    EXPECT_EQ(PortBox()->currentIndex(), -1);

    Pick("/dev/ttyUSB10");
    // ttyACM1 sorts ahead of the chosen entry and moves its index, and ttyUSB10 arrives a second
    // time; the choice and the shown text must still follow ttyUSB10, listed once.
    Watcher().Arrive(QStringLiteral("/dev/ttyACM1"));
    Watcher().Arrive(QStringLiteral("/dev/ttyUSB10"));
    EXPECT_EQ(View().entries.count(QStringLiteral("/dev/ttyUSB10")), 1);
    EXPECT_EQ(View().chosen, QStringLiteral("/dev/ttyUSB10"));
    EXPECT_EQ(PortBox()->currentText(), QStringLiteral("/dev/ttyUSB10"));
}

TEST_F(PortTest, APortThatFailsDuringAnExchangeDisconnectsWithOneError) {
    PtyPair pty;
    const QString path = Q(pty.path());
    Start({path});
    Click("openButton");
    Click("readButton");
    // HangUp makes the open pseudo-terminal fail in the middle of the read exchange.
    pty.HangUp(); // the cable is pulled

    // The failure surfaces through the exchange timers, so the test waits up to 10 seconds for the
    // first prompt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Prompts().messages.empty(); }, 10000));
    EXPECT_EQ(View(), Disconnected(path, {path}));
    EXPECT_EQ(Prompts().messages[0].icon, IPrompts::Icon::Stop);
    EXPECT_FALSE(Prompts().messages[0].text.isEmpty());
    // Several timer periods later there is still only the one box.
    QTest::qWait(1200);
    EXPECT_EQ(Prompts().messages.size(), 1u);
}

TEST_F(PortTest, PortOptionAddsThePathAndChoosesIt) {
    PtyPair listed, extra;
    AppOptions options;
    options.port = extra.path();
    // The --port path is not in the scanned list; it is expected to be added to the list and
    // chosen, which gives two entries.
    Start({Q(listed.path())}, options);
    EXPECT_EQ(Window().ChosenPort(), Q(extra.path()));
    EXPECT_EQ(PortBox()->currentText(), Q(extra.path()));
    EXPECT_EQ(Entries().size(), 2);
    Click("openButton");
    EXPECT_EQ(View().caption, QStringLiteral("Close"));
}

} // namespace
} // namespace telvo::testing
