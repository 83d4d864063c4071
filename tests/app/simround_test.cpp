// SPDX-License-Identifier: GPL-3.0-or-later
// One full round against the simulated gyro, as a user makes it: Open, Read shows the device's
// values, Write sends the edited ones, the device holds them. Over a pseudo-terminal on POSIX
// systems; on Windows over the COM port named by TELVO_TEST_PORT, behind which telvo-sim runs
// with the values of TELVO_TEST_DEVICE_STATE (scripts/windows-check.sh). On every system also
// against the simulated gyro inside the program, which --simulate uses on Windows. And the
// program's end in the middle of an exchange.
#include "apptestutil.h"

#include "tests/support/records.h"

#include "app/statusline.h"
#include "files/configcsv.h"
#include "sim/simulatedline.h"
#ifndef _WIN32
#include "sim/ptyserver.h"
#endif

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include <cstdlib>
#include <optional>

namespace telvo::testing {
namespace {

constexpr int kExchangeDeadlineMs = 30000; // a deadline for failing, not a measurement

// Every value that travels on the wire is the same on both sides.
void ExpectSameOnTheWire(const GyroConfig& host, const GyroConfig& device) {
    for (const ParameterRow& row : kParameterTable) {
        EXPECT_EQ(WireValue(host, row), WireValue(device, row)) << row.name;
    }
}

class SimRoundTest : public WindowTest {
protected:
    QString Tip() { return Find<QLabel>("statusLine")->text(); }
    bool WaitForTip(const char* text) {
        return QTest::qWaitFor([&] { return Tip() == QLatin1String(text); }, kExchangeDeadlineMs);
    }
    // Open, then Read until it completes.
    void OpenAndRead() {
        Click("openButton");
        ASSERT_TRUE(Window().IsOpen());
        Click("readButton");
        ASSERT_TRUE(WaitForTip("Tip: Complete read configuration")) << Tip().toStdString();
        EXPECT_EQ(Runner().state(), ExchangeRunner::State::Idle);
    }
    // Edits on three pages, then Write until it completes; returns what the pages held.
    GyroConfig EditAndWrite() {
        Click("wingType2");
        Click("installDir1");
        Find<QSlider>("gain_stabGain_1_slider")->setValue(123);
        EXPECT_EQ(Config().stabGain[1], 123);
        Click("writeButton");
        EXPECT_TRUE(WaitForTip("Tip: Complete write configuration")) << Tip().toStdString();
        return Config();
    }

    // Destroyed after the window (TearDown), which may still be connected to it.
    std::optional<SimulatedLine> m_line;
};

TEST_F(SimRoundTest, TheGyroInsideTheProgramAnswersReadAndKeepsWhatWriteSends) {
    m_line.emplace(NonDefaultRecord());
    Start({});
    Window().AddSimulatedGyro(*m_line);
    EXPECT_EQ(Window().ChosenPort(), QLatin1String(kSimulatedGyroPort));

    OpenAndRead();
    ExpectSameOnTheWire(Config(), m_line->Config());
    EXPECT_TRUE(Find<QRadioButton>("wingType1")->isChecked());

    const GyroConfig written = EditAndWrite();
    const GyroConfig device = m_line->Config();
    ExpectSameOnTheWire(written, device);
    EXPECT_EQ(device.WING_TYPE, 2);
    EXPECT_EQ(device.INSTALL_DIR, 1);
    EXPECT_EQ(device.stabGain[1], 123);

    Click("openButton"); // Close
    EXPECT_FALSE(Window().IsOpen());
    EXPECT_EQ(Runner().state(), ExchangeRunner::State::Disconnected);
    EXPECT_TRUE(Prompts().messages.empty());
}

#ifdef _WIN32

TEST_F(SimRoundTest, SimulateChoosesTheGyroInsideTheProgram) {
    AppOptions options;
    options.simulate = true;
    Start({}, options);
    ASSERT_NE(m_app->Simulator(), nullptr);
    EXPECT_EQ(Window().ChosenPort(), QLatin1String(kSimulatedGyroPort));
    OpenAndRead();
    ExpectSameOnTheWire(Config(), m_app->Simulator()->Config());
    EXPECT_EQ(Config().WING_TYPE, DeviceFactoryConfig().WING_TYPE);
}

// telvo-sim behind a Wine COM port: the real Win32 serial calls, the real simulator. A second
// window, started afresh, reads back what the first one wrote. The calibration frame of step 3
// is checked in the simulator's log by the script that runs this test.
TEST_F(SimRoundTest, ReadAndWriteOnAComPortWithTheSimulatorBehindIt) {
    const char* port = std::getenv("TELVO_TEST_PORT");
    const char* statePath = std::getenv("TELVO_TEST_DEVICE_STATE");
    if (port == nullptr || statePath == nullptr) {
        GTEST_SKIP() << "TELVO_TEST_PORT and TELVO_TEST_DEVICE_STATE name no simulator";
    }
    GyroConfig state = DeviceFactoryConfig();
    ASSERT_TRUE(LoadConfigCsv(state, statePath)) << statePath;
    AppOptions options;
    options.port = port;
    Start({}, options);
    EXPECT_EQ(Find<QComboBox>("portBox")->currentText(), QString::fromLatin1(port));
    OpenAndRead();
    ExpectSameOnTheWire(Config(), state);

    const GyroConfig written = EditAndWrite();

    // Step 3 (right) after three Nexts.
    for (int i = 0; i < 3; ++i) {
        Click("calNext");
    }
    Click("calCalibrate");
    QTest::qWait(500);   // lets the frame leave before the port closes
    Click("openButton"); // Close
    EXPECT_FALSE(Window().IsOpen());
    EXPECT_TRUE(Prompts().messages.empty());

    m_app.reset();
    Start({}, options);
    EXPECT_EQ(Config().stabGain[1], DeviceFactoryConfig().stabGain[1]) << "a fresh window";
    OpenAndRead();
    ExpectSameOnTheWire(Config(), written);
    EXPECT_EQ(Config().WING_TYPE, 2);
    EXPECT_EQ(Config().stabGain[1], 123);
    Click("openButton");
}

#else

TEST_F(SimRoundTest, ReadShowsTheDevicesValuesAndWriteLeavesTheEditsOnTheDevice) {
    PtyServerOptions simOptions;
    simOptions.initial = NonDefaultRecord(); // differs everywhere the pages show
    PtyServer sim(simOptions);
    sim.Open();
    sim.Start();
    AppOptions options;
    options.port = sim.SlavePath();
    Start({}, options);

    Click("openButton");
    Click("readButton");
    EXPECT_TRUE(Find<QProgressBar>("progressBar")->isVisible());
    ASSERT_TRUE(WaitForTip("Tip: Complete read configuration")) << Tip().toStdString();
    EXPECT_EQ(Find<QLabel>("statusLine")->palette().color(QPalette::WindowText),
              StatusColour(kTipGreen));
    EXPECT_FALSE(Find<QProgressBar>("progressBar")->isVisible());
    EXPECT_EQ(Find<QProgressBar>("progressBar")->value(), int(kParameterCount));
    EXPECT_EQ(Runner().state(), ExchangeRunner::State::Idle);

    ExpectSameOnTheWire(Config(), sim.Config());
    EXPECT_TRUE(Find<QRadioButton>("wingType1")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>("installDir3")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("aux1")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("convenientMode")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("enableCheck")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("gain_stabGain_1_edit")->text(), QStringLiteral("70"));
    EXPECT_EQ(Find<QLineEdit>("gain_sideGain_2_edit")->text(), QStringLiteral("140"));
    EXPECT_TRUE(Find<QRadioButton>("dir_dirGain_1_minus")->isChecked());

    // The user edits on the pages, then writes.
    Click("wingType2");
    Click("installDir1");
    Click("aux1");
    Click("enableCheck");
    Find<QSlider>("gain_stabGain_1_slider")->setValue(123);
    ASSERT_EQ(Config().stabGain[1], 123);
    Click("writeButton");
    ASSERT_TRUE(WaitForTip("Tip: Complete write configuration")) << Tip().toStdString();
    EXPECT_EQ(Find<QLabel>("statusLine")->palette().color(QPalette::WindowText),
              StatusColour(QColor(0, 255, 0)));
    EXPECT_EQ(Runner().state(), ExchangeRunner::State::Idle);

    const GyroConfig device = sim.Config();
    ExpectSameOnTheWire(Config(), device);
    EXPECT_EQ(device.WING_TYPE, 2);
    EXPECT_EQ(device.INSTALL_DIR, 1);
    EXPECT_EQ(device.flagAux1EN, 0);
    EXPECT_EQ(device.flagTelvoEN, 1);
    EXPECT_EQ(device.stabGain[1], 123);

    // The calibration page's button sends its step through the same open port.
    Click("calCalibrate");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sim.Calibrations().empty(); }, kExchangeDeadlineMs));
    EXPECT_EQ(sim.Calibrations()[0].step, 0);

    // Step 3 (right) after three Nexts: exactly its ten bytes reach the device.
    for (int i = 0; i < 3; ++i) {
        Click("calNext");
    }
    Click("calCalibrate");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return sim.Calibrations().size() == 2; }, kExchangeDeadlineMs));
    EXPECT_EQ(sim.Calibrations()[1].step, 3);
    const std::vector<uint8_t> stepThree = {0x7E, 0xBA, 0x31, 0x30, 0x0C,
                                            0x9D, 0x03, 0x00, 0x00, 0xF1};
    bool seen = false;
    for (const LogEntry& entry : sim.Log()) {
        seen = seen || (entry.event == LogEvent::Received && entry.bytes == stepThree);
    }
    EXPECT_TRUE(seen) << "the calibration frame for step 3 is not in the simulator's log";
    EXPECT_TRUE(Prompts().messages.empty());
}

TEST_F(SimRoundTest, SimulateChoosesTheSimulatorAndEscapeEndsTheProgramDuringAnExchange) {
    AppOptions options;
    options.simulate = true;
    Start({}, options);
    ASSERT_NE(m_app->Simulator(), nullptr);
    EXPECT_EQ(Window().ChosenPort(), QString::fromStdString(m_app->Simulator()->SlavePath()));

    Click("openButton");
    Click("readButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Find<QProgressBar>("progressBar")->value() > 0; },
                                kExchangeDeadlineMs));
    ExchangeRunner::State stateAtEscape = ExchangeRunner::State::Disconnected;
    QTimer::singleShot(0, &Window(), [&] {
        stateAtEscape = Runner().state();
        QTest::keyClick(Find<QWidget>("readButton"), Qt::Key_Escape);
    });
    EXPECT_EQ(m_app->Run(), 0);
    EXPECT_EQ(stateAtEscape, ExchangeRunner::State::Reading);
    EXPECT_FALSE(Window().isVisible());
}

#endif

} // namespace
} // namespace telvo::testing
