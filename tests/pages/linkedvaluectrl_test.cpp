// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/linkedvaluectrl.h"

#include "config/gyroconfig.h"
#include "pages/anglecomp.h"
#include "pages/gainset.h"
#include "pagetestsupport.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace telvo {
namespace {

using testing::Find;
using testing::RecordingPrompts;

// Both texts are compared exactly; LinkedWarning(kind) must return the one for its kind.
const QString kGainWarning = QStringLiteral("Please enter the number range from 0 to 200");
const QString kAngleWarning = QStringLiteral("Please enter the number range from -20 to 20");

// expected is a long long so both widths of strtol's long fit.
struct ParseCase {
    const char* name;
    const char* text;
    long long expected;
};

// Like strtol: leading blanks are skipped, then an optional sign, then digits up to the first
// non-digit. No digits gives 0, and overflow saturates at long's limits.
TEST(ParseLeadingInteger, ReadsAsStrtolDoes) {
    const ParseCase cases[] = {
        {"plain", "125", 125},
        {"empty counts as zero", "", 0},
        {"lone minus counts as zero", "-", 0},
        {"letters count as zero", "abc", 0},
        {"negative", "-25", -25},
        {"explicit plus", "+7", 7},
        {"leading blanks", "  \t42", 42},
        {"stops at the first non-digit", "12ab3", 12},
        {"sign then blank is no number", "- 5", 0},
        {"leading zeros", "007", 7},
        // strtol's long: 64 bits on Linux, 32 on Windows.
        {"huge saturates high", "99999999999999999999999", std::numeric_limits<long>::max()},
        {"huge saturates low", "-99999999999999999999999", std::numeric_limits<long>::min()},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(ParseLeadingInteger(QString::fromUtf8(c.text)), c.expected) << c.name;
    }
}

// The range holds max - min + 1 values and the end wraps to the other end. For gain, 0 to 200 is
// 201 values, so 190 + 30 = 220 becomes 220 - 201 = 19. For angle, -20 to 20 is 41 values, so -18
// - 5 = -23 becomes 18.
TEST(WrapStep, WrapsAtBothEnds) {
    EXPECT_EQ(WrapStep(200, +1, 0, 200), 0);
    EXPECT_EQ(WrapStep(0, -1, 0, 200), 200);
    EXPECT_EQ(WrapStep(-20, -1, -20, 20), 20);
    EXPECT_EQ(WrapStep(20, +1, -20, 20), -20);
    EXPECT_EQ(WrapStep(100, +30, 0, 200), 130);
    EXPECT_EQ(WrapStep(190, +30, 0, 200), 19); // continues from the other end
    EXPECT_EQ(WrapStep(-18, -5, -20, 20), 18);
}

// The first argument is the kind and the second is milliseconds held. The step is 1 below 3000 ms;
// from exactly 3000 it is 30 for gain and 5 for angle.
TEST(SpinStep, OneThenTheKindsStepAfterThreeSeconds) {
    EXPECT_EQ(SpinStep(LinkedKind::Gain, 0), 1);
    EXPECT_EQ(SpinStep(LinkedKind::Gain, 2999), 1);
    EXPECT_EQ(SpinStep(LinkedKind::Gain, 3000), 30);
    EXPECT_EQ(SpinStep(LinkedKind::Angle, 2999), 1);
    EXPECT_EQ(SpinStep(LinkedKind::Angle, 3000), 5);
}

// An angle byte is position + 128: 108 is -20, 128 is 0, 148 is 20, and -5 is 123. A gain byte
// equals the position, and these functions leave even 255 unclamped.
TEST(KindEncoding, BytesAndPositions) {
    EXPECT_EQ(PositionFromByte(LinkedKind::Angle, 108), -20);
    EXPECT_EQ(PositionFromByte(LinkedKind::Angle, 128), 0);
    EXPECT_EQ(PositionFromByte(LinkedKind::Angle, 148), 20);
    EXPECT_EQ(ByteFromPosition(LinkedKind::Angle, -5), 123);
    EXPECT_EQ(PositionFromByte(LinkedKind::Gain, 255), 255);
    EXPECT_EQ(ByteFromPosition(LinkedKind::Gain, 200), 200);
}

// Builds a gain page over a defaulted record and picks out the first stabilize-gain row (aileron)
// by object name, with its slider, edit box, spin control and linked control.
class GainPage : public ::testing::Test {
protected:
    GainPage() {
        ApplyDefaults(config);
        page = std::make_unique<CGainSet>(config, prompts);
        slider = Find<QSlider>(*page, "gain_stabGain_0_slider");
        edit = Find<QLineEdit>(*page, "gain_stabGain_0_edit");
        spin = Find<CSpinControl>(*page, "gain_stabGain_0_spin");
        control = page->gains().at(0);
    }
    // config and prompts are declared before page, so page is destroyed before them.
    GyroConfig config;
    RecordingPrompts prompts;
    std::unique_ptr<CGainSet> page;
    QSlider* slider;
    QLineEdit* edit;
    CSpinControl* spin;
    CLinkedValueCtrl* control;
};

TEST_F(GainPage, TypedTwoHundredFiftyWarnsAndEndsAtTwoHundred) {
    edit->selectAll();
    // Three keystrokes give "2", "25" and then "250"; only the last is out of range, so there is
    // exactly one warning.
    QTest::keyClicks(edit, "250");
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].icon, IPrompts::Icon::Warning);
    EXPECT_EQ(prompts.messages[0].caption, "Tip");
    EXPECT_EQ(prompts.messages[0].text, kGainWarning);
    EXPECT_EQ(slider->value(), 200);
    EXPECT_EQ(edit->text(), "200");
    EXPECT_EQ(config.stabGain[0], 200);
}

TEST_F(GainPage, PastedTwoHundredFiftyWarnsOnceAndEndsAtTwoHundred) {
    edit->selectAll();
    // A single insert is one text change, so one warning.
    edit->insert("250"); // what a paste does
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, kGainWarning);
    EXPECT_EQ(slider->value(), 200);
    EXPECT_EQ(edit->text(), "200");
    EXPECT_EQ(config.stabGain[0], 200);
}

TEST_F(GainPage, OutOfRangeWhileAlreadyAtTheEndStillShowsTheEnd) {
    edit->selectAll();
    edit->insert("200");
    edit->end(false);
    // The slider already stands at 200, so clamping 2000 moves nothing. The box must still be
    // rewritten back to "200".
    QTest::keyClick(edit, Qt::Key_0); // "2000"
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(edit->text(), "200");
    EXPECT_EQ(config.stabGain[0], 200);
}

TEST_F(GainPage, TakesDigitsOnly) {
    edit->selectAll();
    // A gain box refuses letters, minus signs and points; only 1, 2 and 5 get through.
    QTest::keyClicks(edit, "1a-2.5");
    EXPECT_EQ(edit->text(), "125");
    EXPECT_EQ(config.stabGain[0], 125);
    EXPECT_TRUE(prompts.messages.empty());
}

// An emptied box shows "0" and stores 0 without a warning.
TEST_F(GainPage, DeletingEverythingCountsAsZero) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(edit->text(), "0");
    EXPECT_EQ(config.stabGain[0], 0);
    // Typing on goes after the 0 that replaced the empty text.
    QTest::keyClick(edit, Qt::Key_7);
    EXPECT_EQ(edit->text(), "7");
    EXPECT_EQ(config.stabGain[0], 7);
}

TEST_F(GainPage, CaretStaysWhereTheUserLeftIt) {
    // With the caret put after the second character on every change, a Backspace after
    // typing 125 would remove the 2. Here it removes the 5.
    edit->selectAll();
    QTest::keyClicks(edit, "125");
    EXPECT_EQ(edit->cursorPosition(), 3);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "12");
    EXPECT_EQ(config.stabGain[0], 12);
    // The caret at the front: typing 1 inserts there, and the caret ends just after it.
    edit->setCursorPosition(0);
    QTest::keyClick(edit, Qt::Key_1);
    EXPECT_EQ(edit->text(), "112");
    EXPECT_EQ(edit->cursorPosition(), 1);
}

// Moving the slider updates the box and the record and emits edited exactly once.
TEST_F(GainPage, SliderIsTheMaster) {
    QSignalSpy edited(page.get(), &CGainSet::edited);
    slider->setValue(77);
    EXPECT_EQ(edit->text(), "77");
    EXPECT_EQ(config.stabGain[0], 77);
    EXPECT_EQ(edited.count(), 1);
}

// A received 255 is clamped to 200 and written back to the record during ShowGains itself. Nothing
// is warned because nobody typed it.
TEST_F(GainPage, ReceivedTwoHundredFiftyFiveShowsTwoHundredAndTheRecordFollowsAtOnce) {
    config.stabGain[0] = 255;
    page->ShowGains(config);
    EXPECT_EQ(slider->value(), 200);
    EXPECT_EQ(edit->text(), "200");
    EXPECT_EQ(config.stabGain[0], 200); // when shown, not when next painted
    EXPECT_TRUE(prompts.messages.empty());
}

// setValue(200) on a slider already at 200 changes nothing, yet the record must still be clamped
// from 230.
TEST_F(GainPage, ClampedAlsoWhenTheSliderAlreadyStandsAtTheEnd) {
    slider->setValue(200);
    config.stabGain[0] = 230;
    page->ShowGains(config);
    EXPECT_EQ(config.stabGain[0], 200);
}

// Row 1 is the second stabilize gain. ShowGains fills it without emitting edited.
TEST_F(GainPage, ShowingIsNotAnEdit) {
    QSignalSpy edited(page.get(), &CGainSet::edited);
    config.stabGain[1] = 12;
    page->ShowGains(config);
    EXPECT_EQ(Find<QLineEdit>(*page, "gain_stabGain_1_edit")->text(), "12");
    EXPECT_EQ(edited.count(), 0);
}

// Up from 200 wraps to 0, down from 0 wraps to 200, and down again gives 199.
TEST_F(GainPage, SpinWrapsAtTheEnds) {
    slider->setValue(200);
    spin->StepUp();
    EXPECT_EQ(edit->text(), "0");
    EXPECT_EQ(config.stabGain[0], 0);
    spin->StepDown();
    EXPECT_EQ(edit->text(), "200");
    spin->StepDown();
    EXPECT_EQ(config.stabGain[0], 199);
}

// The page must be shown and sized so the spin control has geometry. A click 2 pixels from its top
// steps up, and one 2 pixels from its bottom steps down.
TEST_F(GainPage, SpinArrowClickSteps) {
    page->resize(page->sizeHint());
    page->show();
    slider->setValue(50);
    QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, 2));
    EXPECT_EQ(config.stabGain[0], 51);
    QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, spin->height() - 2));
    EXPECT_EQ(config.stabGain[0], 50);
}

// The clock is injected. The press at 0 ms steps by 1, and the auto-repeat at 1500 ms still steps
// by 1. The repeat at 3000 ms steps by 30: 102 + 30 = 132. A fresh, non-repeat press starts
// counting again: 132 - 1 = 131.
TEST_F(GainPage, ArrowKeysStepByOneThenByThirtyAfterThreeSeconds) {
    qint64 now = 0;
    control->setClock([&now] { return now; });
    slider->setValue(100);
    QKeyEvent first(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(edit, &first);
    EXPECT_EQ(config.stabGain[0], 101);
    now = 1500;
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(edit, &held);
    EXPECT_EQ(config.stabGain[0], 102);
    now = 3000;
    QApplication::sendEvent(edit, &held);
    EXPECT_EQ(config.stabGain[0], 132);
    // A new press starts counting again.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(edit, &down);
    EXPECT_EQ(config.stabGain[0], 131);
}

// The repeat timer of a spin control, fired by the test.
class ManualRepeatTimer : public IRepeatTimer {
public:
    // Records every delay asked for; the callback is kept until Stop or Fire.
    void Start(int delayMs, std::function<void()> fire) override {
        delays.push_back(delayMs);
        m_fire = std::move(fire);
    }
    void Stop() override { m_fire = nullptr; }
    // Fires as the real timer would when its delay is up; false when it is not running.
    bool Fire() {
        // m_fire is cleared before the call, so a callback that calls Start again leaves its new
        // callback in place. One that does not restart leaves the timer stopped.
        auto fire = std::exchange(m_fire, nullptr);
        if (!fire) {
            return false;
        }
        fire();
        return true;
    }
    std::vector<int> delays;

private:
    std::function<void()> m_fire;
};

// The press steps to 11 at once and starts the timer at 400 ms. Each Fire steps and restarts it at
// 80 ms, so the delays read 400, 80, 80. With the clock at 3200 both fires step by 30, for example
// 11 + 30 + 30 = 71.
TEST_F(GainPage, HeldSpinArrowAcceleratesAfterThreeSeconds) {
    qint64 now = 0;
    control->setClock([&now] { return now; });
    auto timer = std::make_unique<ManualRepeatTimer>();
    // The reference is taken before ownership moves into the spin control.
    ManualRepeatTimer& repeat = *timer;
    spin->setRepeatTimer(std::move(timer));
    page->resize(page->sizeHint());
    page->show();
    slider->setValue(10);
    QTest::mousePress(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, 2));
    EXPECT_EQ(config.stabGain[0], 11);
    // The repeat timer fires while the arrow is held (after 400 ms, then every 80 ms); the clock
    // says how long.
    now = 3200;
    ASSERT_TRUE(repeat.Fire());
    ASSERT_TRUE(repeat.Fire());
    EXPECT_EQ(repeat.delays, (std::vector<int>{400, 80, 80}));
    QTest::mouseRelease(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, 2));
    EXPECT_FALSE(repeat.Fire()) << "the release stops the repeat";
    const int reached = config.stabGain[0];
    EXPECT_GE(reached, 41);            // at least one step of 30
    EXPECT_EQ((reached - 11) % 30, 0); // and only steps of 30 after 3 s
}

TEST_F(GainPage, AccessibleNamesAreGroupAndRow) {
    // The name is the group, a colon, then the row; the edit box adds " value".
    EXPECT_EQ(slider->accessibleName(), "Gyro Gain: Stabilize Mode Aileron");
    EXPECT_EQ(edit->accessibleName(), "Gyro Gain: Stabilize Mode Aileron value");
    EXPECT_EQ(spin->accessibleName(), "Gyro Gain: Stabilize Mode Aileron");
    EXPECT_EQ(Find<QSlider>(*page, "gain_sideGain_2_slider")->accessibleName(),
              "Angle Gain: Knife Edge Mode Rudder");
}

// Same as the gain fixture, on the offset angle page's first level compensation row.
class AnglePage : public ::testing::Test {
protected:
    AnglePage() {
        ApplyDefaults(config);
        page = std::make_unique<CAngleComp>(config, prompts);
        slider = Find<QSlider>(*page, "angle_levelComp_0_slider");
        edit = Find<QLineEdit>(*page, "angle_levelComp_0_edit");
        spin = Find<CSpinControl>(*page, "angle_levelComp_0_spin");
    }
    GyroConfig config;
    RecordingPrompts prompts;
    std::unique_ptr<CAngleComp> page;
    QSlider* slider;
    QLineEdit* edit;
    CSpinControl* spin;
};

TEST_F(AnglePage, MinusTwentyFiveWarnsAndEndsAtMinusTwentyAndByte108) {
    edit->selectAll();
    // -25 is clamped to -20, stored as -20 + 128 = 108.
    edit->insert("-25");
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].icon, IPrompts::Icon::Warning);
    EXPECT_EQ(prompts.messages[0].caption, "Tip");
    EXPECT_EQ(prompts.messages[0].text, kAngleWarning);
    EXPECT_EQ(slider->value(), -20);
    EXPECT_EQ(edit->text(), "-20");
    EXPECT_EQ(config.levelComp[0], 108);
}

TEST_F(AnglePage, TypedMinusTwentyFiveAlsoEndsAtMinusTwenty) {
    edit->selectAll();
    // "-" and "-2" are in range; only "-25" warns.
    QTest::keyClicks(edit, "-25");
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(edit->text(), "-20");
    EXPECT_EQ(config.levelComp[0], 108);
}

// Keys typed into the real edit box; the box must end showing the number the record holds.
struct TypingCase {
    const char* name;
    LinkedKind kind;
    int start;        // the value shown before the keys
    int caret;        // where the caret is put first; kSelectAll selects the whole text
    const char* keys; // '\b' is Backspace
    const char* shown;
    // The byte the record must hold afterwards.
    uint8_t stored;
    // Whether exactly one warning, rather than none, is expected.
    bool warned;
};
// -1 cannot be a caret position, so it marks select-all.
constexpr int kSelectAll = -1;

// For example, -15 with the caret at 2 and a Backspace removes the 1, giving "-5" and 123. 100
// with the caret at 2 and a typed 5 gives "1050", which warns and ends at 200. A lone "-" stays on
// screen and stores 0 + 128 = 128.
TEST(Typing, TheBoxShowsWhatWasTypedAndTheRecordHoldsIt) {
    using K = LinkedKind;
    const TypingCase cases[] = {
        {"minus five over seven", K::Angle, 7, kSelectAll, "-5", "-5", 123, false},
        {"minus twenty-five over ten warns", K::Angle, 10, kSelectAll, "-25", "-20", 108, true},
        {"twenty-five warns", K::Angle, 0, kSelectAll, "25", "20", 148, true},
        {"a minus put before the number", K::Angle, 7, 0, "-", "-7", 121, false},
        {"a lone minus stays and counts as 0", K::Angle, -5, kSelectAll, "-", "-", 128, false},
        {"a digit removed in the middle", K::Angle, -15, 2, "\b", "-5", 123, false},
        {"a digit put in the middle", K::Angle, 5, 0, "1", "15", 143, false},
        {"minus, Backspace, then a number", K::Angle, 3, kSelectAll, "-\b-4", "-4", 124, false},
        {"letters are refused", K::Angle, 7, kSelectAll, "abc", "7", 135, false},
        {"letters among digits are refused", K::Angle, 0, kSelectAll, "1a2", "12", 140, false},
        {"a second minus is refused", K::Angle, 0, kSelectAll, "-1-", "-1", 127, false},
        {"select all then type", K::Gain, 55, kSelectAll, "64", "64", 64, false},
        {"typed in the middle past the end warns", K::Gain, 100, 2, "5", "200", 200, true},
        {"a minus is refused in a gain box", K::Gain, 55, kSelectAll, "-6", "6", 6, false},
        {"emptied with Backspace, then typed", K::Gain, 80, 2, "\b\b7", "7", 7, false},
        {"a zero put in front stays on screen", K::Gain, 5, 0, "0", "05", 5, false},
    };
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.name);
        GyroConfig config;
        ApplyDefaults(config);
        RecordingPrompts prompts;
        // The control is built directly over the chosen byte of the record, with no page around
        // it.
        uint8_t& element = c.kind == K::Gain ? config.stabGain[0] : config.levelComp[0];
        CLinkedValueCtrl control(c.kind, element, prompts, "row", "Row");
        control.slider()->setValue(c.start);
        QLineEdit* edit = control.edit();
        if (c.caret == kSelectAll) {
            edit->selectAll();
        } else {
            edit->setCursorPosition(c.caret);
        }
        // Keys go one at a time so each makes its own change; '\b' becomes a Backspace press.
        for (const char* key = c.keys; *key != 0; ++key) {
            if (*key == '\b') {
                QTest::keyClick(edit, Qt::Key_Backspace);
            } else {
                QTest::keyClicks(edit, QString(QLatin1Char(*key)));
            }
        }
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(int(element), int(c.stored));
        // The control's value decodes the stored byte, so box, record and value must all agree.
        EXPECT_EQ(control.value(), PositionFromByte(c.kind, c.stored));
        EXPECT_EQ(prompts.messages.size(), c.warned ? 1u : 0u);
        // The guard keeps a missing warning from indexing an empty vector.
        if (c.warned && !prompts.messages.empty()) {
            EXPECT_EQ(prompts.messages[0].text, LinkedWarning(c.kind));
        }
    }
}

TEST_F(AnglePage, PastedLettersAreRefused) {
    slider->setValue(7);
    edit->selectAll();
    // A paste containing letters is refused whole, leaving 7 (stored as 135).
    edit->insert("abc"); // what a paste does
    EXPECT_EQ(edit->text(), "7");
    EXPECT_EQ(config.levelComp[0], 135);
    edit->selectAll();
    // -12 is stored as 116.
    edit->insert("-12");
    EXPECT_EQ(edit->text(), "-12");
    EXPECT_EQ(config.levelComp[0], 116);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(AnglePage, LeavingTheBoxShowsTheNumberInItsUsualForm) {
    auto* other = Find<QLineEdit>(*page, "angle_sideComp_2_edit");
    page->show();
    page->activateWindow();
    // The window must be active for the focus moves to deliver focus-out to the box.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    const struct {
        const char* typed;
        const char* left;
        uint8_t stored;
    } cases[] = {{"-", "0", 128}, {"-07", "-7", 121}, {"-0", "0", 128}};
    for (const auto& c : cases) {
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.typed));
        other->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.left)) << c.typed;
        EXPECT_EQ(config.levelComp[0], c.stored) << c.typed;
    }
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(AnglePage, ShowsBytesAsAnglesWithoutPlusSign) {
    const struct {
        uint8_t stored;
        const char* shown;
        uint8_t after;
    } cases[] = {{128, "0", 128}, {108, "-20", 108}, {148, "20", 148},
                 {0, "-20", 108}, {160, "20", 148},  {255, "20", 148}};
    for (const auto& c : cases) {
        config.levelComp[0] = c.stored;
        page->ShowOffsets(config);
        EXPECT_EQ(edit->text(), c.shown) << int(c.stored);
        EXPECT_EQ(config.levelComp[0], c.after) << int(c.stored);
    }
}

TEST_F(AnglePage, HoverElevatorSliderToMinusFiveStores123) {
    // Hover elevator is row 1 of the vertical compensation: -5 + 128 = 123.
    Find<QSlider>(*page, "angle_verticalComp_1_slider")->setValue(-5);
    EXPECT_EQ(config.verticalComp[1], 123);
    EXPECT_EQ(Find<QLineEdit>(*page, "angle_verticalComp_1_edit")->text(), "-5");
}

TEST_F(AnglePage, SpinWrapsAtTheEnds) {
    slider->setValue(-20);
    // Down from -20 wraps to 20, stored as 148, and up wraps back to -20.
    spin->StepDown();
    EXPECT_EQ(edit->text(), "20");
    EXPECT_EQ(config.levelComp[0], 148);
    spin->StepUp();
    EXPECT_EQ(edit->text(), "-20");
}

TEST_F(AnglePage, AccessibleNamesDropTheTrailingBlankOfTheGroup) {
    // The group text ends in a blank, which is dropped before the row is joined on.
    EXPECT_EQ(Find<QSlider>(*page, "angle_verticalComp_1_slider")->accessibleName(),
              "Offset Angle of Hover Elevator");
    EXPECT_EQ(Find<QLineEdit>(*page, "angle_sideComp_2_edit")->accessibleName(),
              "Offset Angle of Knife Edge Rudder value");
}

// Enter and Escape on the gain and offset angle pages: nothing closes, nothing is pressed.
template <typename Page> void ExpectEnterAndEscapeDoNothing(const char* editName) {
    GyroConfig config;
    ApplyDefaults(config);
    RecordingPrompts prompts;
    // In a dialog Enter would normally press the default button and Escape would close it. The
    // test checks that neither happens and that nothing in the record changes.
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    // The page and button are parented to the dialog and freed with it.
    auto* page = new Page(config, prompts, &dialog);
    auto* button = new QPushButton("Default", &dialog);
    button->setDefault(true);
    layout->addWidget(page);
    layout->addWidget(button);
    QSignalSpy pressed(button, &QPushButton::clicked);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    auto* edit = Find<QLineEdit>(*page, editName);
    edit->setFocus();
    const GyroConfig before = config;
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(edit, key);
    }
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_EQ(config, before);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST(PageKeys, EnterAndEscapeDoNothingOnTheGainPage) {
    // Row 1 of the level gains.
    ExpectEnterAndEscapeDoNothing<CGainSet>("gain_levelGain_1_edit");
}

TEST(PageKeys, EnterAndEscapeDoNothingOnTheOffsetAnglePage) {
    // Row 0 of the knife edge offsets.
    ExpectEnterAndEscapeDoNothing<CAngleComp>("angle_sideComp_0_edit");
}

} // namespace
} // namespace telvo
