// SPDX-License-Identifier: GPL-3.0-or-later
// What the user can reach and read in the window: the wheel changes only the control being
// worked in, the status line is legible and readable by screen readers, the window fits small
// screens, and every setting explains itself in a tip.
#include "apptestutil.h"

#include "app/statusline.h"
#include "app/wrappingrow.h"
#include "pages/linkedvaluectrl.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <algorithm>
#include <cmath>

namespace telvo::testing {
namespace {

// Turns the wheel over the middle of widget (notches below 0 turn it towards the user), as the
// window system does: its events go on to the parents of a widget that does not take them.
void TurnWheel(QWidget* widget, int notches) {
    const QPointF at = QRectF(widget->rect()).center();
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(widget, &wheel); // sendEvent would take away the mark of the window system
}

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double Luminance(const QColor& colour) {
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}
double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class WindowReachTest : public WindowTest {
protected:
    void SetUp() override {
        Start({});
        Window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    }
    QScrollArea* PageArea(const char* pageName) {
        return qobject_cast<QScrollArea*>(Find<QWidget>(pageName)->parentWidget()->parentWidget());
    }
    // A small window: the pages scroll and the bottom row takes more than one line.
    void MakeSmall() {
        Window().resize(300, 200); // held at its minimum size
        QTest::qWait(0);
        QApplication::processEvents();
    }
};

TEST_F(WindowReachTest, TheWheelOverAControlWithoutFocusScrollsThePageAndChangesNothing) {
    Find<QTabWidget>("tabs")->setCurrentIndex(2);
    MakeSmall();
    QScrollBar* scroll = PageArea("gainPage")->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "the gain page does not scroll in a small window";
    Find<QWidget>("defaultButton")->setFocus();
    const GyroConfig before = Config();
    for (const char* name : {"gain_stabGain_0_slider", "gain_stabGain_0_edit",
                             "gain_stabGain_0_spin", "gain_levelGain_1_slider"}) {
        QWidget* control = Find<QWidget>(name);
        const int scrolled = scroll->value();
        TurnWheel(control, -3);
        EXPECT_EQ(Config(), before) << name;
        EXPECT_GT(scroll->value(), scrolled) << name << ": the page did not scroll";
        scroll->setValue(0);
    }
    EXPECT_EQ(Find<QLineEdit>("gain_stabGain_0_edit")->text(), QStringLiteral("50"));
    EXPECT_EQ(Find<QSlider>("gain_stabGain_0_slider")->value(), 50);
}

TEST_F(WindowReachTest, TheWheelOverTheFocusedControlStillChangesIt) {
    Find<QTabWidget>("tabs")->setCurrentIndex(3);
    auto* slider = Find<QSlider>("angle_levelComp_0_slider");
    auto* edit = Find<QLineEdit>("angle_levelComp_0_edit");
    slider->setFocus();
    TurnWheel(slider, 1);
    EXPECT_GT(slider->value(), 0);
    EXPECT_EQ(Config().levelComp[0], ByteFromPosition(LinkedKind::Angle, slider->value()));

    slider->setValue(0);
    edit->setFocus();
    TurnWheel(edit, -2); // one step per notch, as the arrow keys
    EXPECT_EQ(edit->text(), QStringLiteral("-2"));
    EXPECT_EQ(Config().levelComp[0], 126);
    TurnWheel(Find<QWidget>("angle_levelComp_0_spin"), 1); // its box has the focus
    EXPECT_EQ(edit->text(), QStringLiteral("-1"));
    EXPECT_EQ(Config().levelComp[0], 127);
}

TEST_F(WindowReachTest, TheWheelOverThePortBoxChoosesNoOtherPort) {
    Watcher().Arrive(QStringLiteral("/dev/ttyTELVO1"));
    Watcher().Arrive(QStringLiteral("/dev/ttyTELVO2"));
    Window().AddPortAndChoose(QStringLiteral("/dev/ttyTELVO1"));
    auto* box = Find<QComboBox>("portBox");
    Find<QWidget>("defaultButton")->setFocus();
    TurnWheel(box, -1);
    EXPECT_EQ(box->currentText(), QStringLiteral("/dev/ttyTELVO1"));
    EXPECT_EQ(Window().ChosenPort(), QStringLiteral("/dev/ttyTELVO1"));
}

TEST_F(WindowReachTest, StatusColoursKeepTheirHueAndReadWellOnTheBackground) {
    auto* line = Find<QLabel>("statusLine");
    const QColor background = Window().palette().color(QPalette::Window);
    ASSERT_EQ(background, QColor(160, 180, 220));
    struct Case {
        QColor requested;
        const char* text;
    };
    for (const Case& c :
         {Case{kTipRed, kTipReading}, Case{kTipGreen, kTipReadComplete}, Case{kTipBlack, ""}}) {
        Window().ShowTip(c.requested, QString::fromLatin1(c.text));
        const QColor shown = line->palette().color(QPalette::WindowText);
        EXPECT_GE(Contrast(shown, background), kLegibleContrast) << shown.name().toStdString();
        EXPECT_EQ(shown, StatusColour(c.requested));
        // The same hue: only the channels that were lit stay lit, in the same proportions.
        const int brightest =
            std::max({c.requested.red(), c.requested.green(), c.requested.blue()});
        const int shownBrightest = std::max({shown.red(), shown.green(), shown.blue()});
        for (const auto& [asked, got] : {std::pair{c.requested.red(), shown.red()},
                                         std::pair{c.requested.green(), shown.green()},
                                         std::pair{c.requested.blue(), shown.blue()}}) {
            EXPECT_NEAR(double(got),
                        brightest == 0 ? 0.0 : double(asked) * shownBrightest / brightest, 1.0)
                << shown.name().toStdString();
        }
    }
    // The pure colours themselves fail; the shades are as bright as the rule allows.
    EXPECT_LT(Contrast(QColor(255, 0, 0), background), kLegibleContrast);
    EXPECT_LT(Contrast(QColor(0, 255, 0), background), kLegibleContrast);
    const QColor red = StatusColour(kTipRed);
    EXPECT_LT(Contrast(QColor(red.red() + 1, 0, 0), background), kLegibleContrast);
}

std::vector<std::pair<QObject*, QAccessible::Event>> g_accessibilityEvents;

TEST_F(WindowReachTest, ScreenReadersReadTheStatusLineAndHearEachChange) {
    auto* line = Find<CStatusLine>("statusLine");
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(line);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->role(), QAccessible::StatusBar);
    EXPECT_EQ(status->text(QAccessible::Description), QStringLiteral("Status"));
    QAccessibleTextInterface* textInterface = status->textInterface();
    ASSERT_NE(textInterface, nullptr) << "the status line offers no text to screen readers";

    // The toolkit hands announcements on only while a screen reader listens, which no test
    // machine has: the line's announcements are recorded where they would go.
    struct Announced {
        QObject* object;
        QAccessible::Event type;
        QString removed, inserted;
    };
    std::vector<Announced> announced;
    line->setAnnouncer([&announced](QAccessibleEvent* event) {
        Announced said{event->object(), event->type(), {}, {}};
        if (event->type() == QAccessible::TextUpdated) {
            const auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
            said.removed = update->textRemoved();
            said.inserted = update->textInserted();
        }
        announced.push_back(said);
    });
    QString before;
    for (const char* text : {kTipReading, kTipReadComplete, ""}) {
        const QString shown = QString::fromLatin1(text);
        SCOPED_TRACE(text);
        announced.clear();
        Window().ShowTip(QColor(255, 0, 0), shown);
        EXPECT_EQ(status->text(QAccessible::Name), shown);
        EXPECT_EQ(status->text(QAccessible::Value), shown);
        EXPECT_EQ(textInterface->characterCount(), int(shown.size()));
        EXPECT_EQ(textInterface->text(0, textInterface->characterCount()), shown);
        ASSERT_EQ(announced.size(), 2u);
        EXPECT_EQ(announced[0].object, line);
        EXPECT_EQ(announced[0].type, QAccessible::TextUpdated);
        EXPECT_EQ(announced[0].removed, before);
        EXPECT_EQ(announced[0].inserted, shown);
        EXPECT_EQ(announced[1].object, line);
        EXPECT_EQ(announced[1].type, QAccessible::NameChanged);
        before = shown;
    }
    // The same text again is no change, and is not announced again.
    announced.clear();
    Window().ShowTip(QColor(0, 0, 0), QString());
    EXPECT_TRUE(announced.empty());
    line->setAnnouncer({});
}

TEST_F(WindowReachTest, AWindowTooLargeForItsScreenOpensInsideIt) {
    // The offscreen screen (800 wide) is narrower than the window's natural width.
    const QRect room = Window().screen()->availableGeometry();
    ASSERT_GT(Window().sizeHint().width(), room.width());
    EXPECT_TRUE(room.contains(Window().frameGeometry()))
        << Window().frameGeometry().width() << "x" << Window().frameGeometry().height();
}

TEST_F(WindowReachTest, InASmallWindowTheBottomRowStaysWholeAndThePagesScroll) {
    MakeSmall();
    const QRect inside = Window().rect();
#ifdef _WIN32
    // Wine's fonts are wider than Linux's; the bound is then what a 1024x768 screen at 150 %
    // leaves (682 by 512).
    EXPECT_LT(Window().width(), 682);
#else
    EXPECT_LT(Window().width(), 600);
#endif
    EXPECT_LT(Window().height(), 400);
    EXPECT_GE(Find<CWrappingRow>("bottomRow")->lineCount(), 2);
    std::vector<QRect> placed;
    for (const char* name :
         {"statusLine", "portLabel", "portBox", "enableCheck", "loadButton", "saveButton",
          "openButton", "readButton", "writeButton", "defaultButton"}) {
        QWidget* control = Find<QWidget>(name);
        const QRect at(control->mapTo(&Window(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(control->isVisible()) << name;
        EXPECT_TRUE(inside.contains(at)) << name;
        const int needed = std::max(control->minimumWidth(),
                                    std::min(control->sizeHint().width(), control->maximumWidth()));
        EXPECT_GE(at.width(), needed) << name << " is cut";
        for (const QRect& other : placed) {
            EXPECT_FALSE(at.intersects(other)) << name << " overlaps another control";
        }
        placed.push_back(at);
    }
    // Each page keeps at least its smallest size and scrolls where the tab area is smaller.
    auto* tabs = Find<QTabWidget>("tabs");
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        QApplication::processEvents();
        auto* area = qobject_cast<QScrollArea*>(tabs->widget(tab));
        ASSERT_NE(area, nullptr) << "tab " << tab;
        const QWidget* page = area->widget();
        EXPECT_GE(page->width(), page->minimumSizeHint().width()) << "tab " << tab;
        EXPECT_GE(page->height(), page->minimumSizeHint().height()) << "tab " << tab;
        EXPECT_EQ(area->verticalScrollBar()->maximum(),
                  std::max(0, page->height() - area->viewport()->height()))
            << "tab " << tab;
        EXPECT_GT(area->verticalScrollBar()->maximum() + area->horizontalScrollBar()->maximum(), 0)
            << "tab " << tab << " does not scroll";
    }
}

TEST_F(WindowReachTest, EverySettingHasATipWithItsValues) {
    std::vector<QWidget*> settings;
    for (QAbstractButton* button : Window().findChildren<QAbstractButton*>()) {
        if (qobject_cast<QRadioButton*>(button) || qobject_cast<QCheckBox*>(button)) {
            settings.push_back(button);
        }
    }
    for (QSlider* slider : Window().findChildren<QSlider*>()) {
        settings.push_back(slider);
    }
    for (CSpinControl* spin : Window().findChildren<CSpinControl*>()) {
        settings.push_back(spin);
    }
    for (QLineEdit* edit : Window().findChildren<QLineEdit*>()) {
        if (!edit->isReadOnly() && !qobject_cast<QComboBox*>(edit->parentWidget())) {
            settings.push_back(edit);
        }
    }
    // 3 wing types, 3 options, 4 mountings, 10 directions, Telvo Enable; 15 rows of three.
    EXPECT_EQ(settings.size(), 21u + 45u);
    for (QWidget* setting : settings) {
        EXPECT_TRUE(setting->toolTip().endsWith(QStringLiteral("Sent to the gyro by Write.")))
            << setting->objectName().toStdString() << ": " << setting->toolTip().toStdString();
    }
    EXPECT_EQ(Find<QWidget>("gain_stabGain_1_edit")->toolTip(),
              QStringLiteral("Gyro gain in stabilize mode, elevator: 0 to 200 %, in whole "
                             "percent; factory default 80 %. Sent to the gyro by Write."));
    EXPECT_EQ(Find<QWidget>("angle_sideComp_2_slider")->toolTip(),
              QStringLiteral("Offset angle of knife edge, rudder: -20\u00B0 to +20\u00B0, in "
                             "whole degrees; factory default 0\u00B0. Sent to the gyro by "
                             "Write."));
    EXPECT_TRUE(Find<QWidget>("dir_dirGain2_1_minus")
                    ->toolTip()
                    .contains(QStringLiteral("second elevator channel (ELE2): + or -")));
}

} // namespace
} // namespace telvo::testing
