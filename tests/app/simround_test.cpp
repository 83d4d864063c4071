// SPDX-License-Identifier: GPL-3.0-or-later
// One full round against the simulated gyro over a pseudo-terminal, as a user makes it: Open,
// Read shows the device's values, Write sends the edited ones, the device holds them. And the
// program's end in the middle of an exchange.
#include "apptestutil.h"

#include "tests/support/records.h"

#include "app/statusline.h"

#include "sim/ptyserver.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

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
};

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

} // namespace
} // namespace telvo::testing
