// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/gyroconfig.h"
#include "pages/anglecomp.h"
#include "pages/gainset.h"
#include "pages/installdir.h"
#include "pages/wingtype.h"
#include "pagetestsupport.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace telvo {
namespace {

using testing::Find;
using testing::RecordingPrompts;

// ---- wing type page ---------------------------------------------------------------------------

class WingPage : public ::testing::Test {
protected:
    // ApplyDefaults runs before the page is built, so every test starts from the default record.
    // config and prompts are declared before page, so C++ destroys the page first and they outlive
    // it.
    WingPage() {
        ApplyDefaults(config);
        page = std::make_unique<CWingType>(config, prompts);
    }
    // Radio buttons are looked up by object name wingType0 to wingType2. Find records a test
    // failure and returns null when no child has that name.
    QRadioButton* Wing(int i) { return Find<QRadioButton>(*page, QString("wingType%1").arg(i)); }
    GyroConfig config;
    RecordingPrompts prompts;
    std::unique_ptr<CWingType> page;
};

// Captions are compared exactly, including the trailing space in "AUX1 ". A defaulted record shows
// wing 0 with AUX1 unchecked.
TEST_F(WingPage, CaptionsAndDefaultSelection) {
    EXPECT_EQ(Wing(0)->text(), "Wing_Rud_Ele_Ail");
    EXPECT_EQ(Wing(1)->text(), "Wing_Delta_Ail  /  Wing_Flying");
    EXPECT_EQ(Wing(2)->text(), "Wing_Vtail_Ail");
    EXPECT_EQ(Find<QCheckBox>(*page, "aux1")->text(), "AUX1 ");
    EXPECT_EQ(Find<QCheckBox>(*page, "aux2")->text(), "AUX2");
    EXPECT_EQ(Find<QCheckBox>(*page, "convenientMode")->text(), "Convenient Mode");
    EXPECT_TRUE(Wing(0)->isChecked());
    EXPECT_EQ(page->selection(), 0);
    EXPECT_FALSE(Find<QCheckBox>(*page, "aux1")->isChecked());
}

// A click writes WING_TYPE at once, with no separate apply step, and emits edited once per click:
// two clicks give a count of 2.
TEST_F(WingPage, ClickStoresAtOnce) {
    QSignalSpy edited(page.get(), &CWingType::edited);
    Wing(2)->click();
    EXPECT_EQ(config.WING_TYPE, 2);
    EXPECT_EQ(page->selection(), 2);
    Wing(1)->click();
    EXPECT_EQ(config.WING_TYPE, 1);
    EXPECT_EQ(edited.count(), 2);
}

// Values outside 0 to 2 leave the last valid selection in place. 256 would pick wing 0 if it were
// cut to its low byte, so it checks that no such cut happens.
TEST_F(WingPage, OutOfRangeWingTypeKeepsTheSelection) {
    Wing(2)->click();
    for (int32_t received : {3, -1, 256, 0x102}) {
        config.WING_TYPE = received;
        page->ShowWingType(config);
        EXPECT_TRUE(Wing(2)->isChecked()) << received;
        EXPECT_EQ(page->selection(), 2) << received;
        EXPECT_EQ(config.WING_TYPE, received); // the record holds what arrived
    }
    // A valid value afterwards still moves the selection, so the page only ignores bad values and
    // is not stuck.
    config.WING_TYPE = 0;
    page->ShowWingType(config);
    EXPECT_TRUE(Wing(0)->isChecked());
}

// Each click toggles the box; a checked box stores 1 and an unchecked box stores 0.
TEST_F(WingPage, CheckBoxesStoreOneOrZero) {
    auto* aux2 = Find<QCheckBox>(*page, "aux2");
    aux2->click();
    EXPECT_EQ(config.flagAux2EN, 1);
    aux2->click();
    EXPECT_EQ(config.flagAux2EN, 0);
    Find<QCheckBox>(*page, "aux1")->click();
    EXPECT_EQ(config.flagAux1EN, 1);
    Find<QCheckBox>(*page, "convenientMode")->click();
    EXPECT_EQ(config.simpleMode, 1);
    EXPECT_EQ(page->selection(), 0); // no change of picture
}

// Each Show function sets only its own box from the record: 1 checks it and 0 unchecks it.
TEST_F(WingPage, ShowFlagsSetsTheBoxes) {
    config.flagAux1EN = 1;
    config.flagAux2EN = 0;
    config.simpleMode = 1;
    page->ShowAux1(config);
    page->ShowAux2(config);
    page->ShowConvenientMode(config);
    EXPECT_TRUE(Find<QCheckBox>(*page, "aux1")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(*page, "aux2")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(*page, "convenientMode")->isChecked());
}

// After ApplyDefaults the wing returns to 0 but aux1 stays checked. So the defaults reset the wing
// type without clearing flagAux1EN as the click set it.
TEST_F(WingPage, DefaultKeepsTheCheckBoxes) {
    Find<QCheckBox>(*page, "aux1")->click();
    Wing(2)->click();
    ApplyDefaults(config);
    page->ShowWingType(config);
    page->ShowAux1(config);
    EXPECT_TRUE(Wing(0)->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(*page, "aux1")->isChecked());
}

// ---- mounting page ----------------------------------------------------------------------------

class MountingPage : public ::testing::Test {
protected:
    // Same setup as the wing fixture: defaults first, then the page.
    MountingPage() {
        ApplyDefaults(config);
        page = std::make_unique<CInstallDir>(config, prompts);
    }
    GyroConfig config;
    RecordingPrompts prompts;
    std::unique_ptr<CInstallDir> page;
};

// The page is resized and shown so its layout gives the buttons real positions, because x() means
// nothing before layout.
TEST_F(MountingPage, RadioButtonsInPlaceOrderStoreTheirPlace) {
    page->resize(page->sizeHint());
    page->show();
    QList<QRadioButton*> buttons = page->findChildren<QRadioButton*>();
    // Exactly four radio buttons must exist; the indexing below relies on it.
    ASSERT_EQ(buttons.size(), 4);
    // Sorting left to right makes the index the on-screen place, so caption, name, stored value
    // and tab order are all checked against position.
    std::sort(buttons.begin(), buttons.end(),
              [](QRadioButton* a, QRadioButton* b) { return a->x() < b->x(); });
    const char* captions[4] = {"Level", "Buttom", "Right up", "Left up"};
    for (int place = 0; place < 4; ++place) {
        EXPECT_EQ(buttons[place]->text(), captions[place]);
        EXPECT_EQ(buttons[place]->objectName(), QString("installDir%1").arg(place));
        // Clicking the button at a place stores that place index into INSTALL_DIR, e.g. the third
        // from the left stores 2.
        buttons[place]->click();
        EXPECT_EQ(config.INSTALL_DIR, place) << captions[place];
        EXPECT_EQ(page->selection(), place);
    }
    // The tab order follows the places too.
    for (int place = 0; place + 1 < 4; ++place) {
        // Each button's next focus widget is its right-hand neighbour.
        EXPECT_EQ(buttons[place]->nextInFocusChain(), buttons[place + 1]);
    }
}

TEST_F(MountingPage, RightUpStoresTwoAndLeftUpStoresThree) {
    Find<QRadioButton>(*page, "installDir2")->click();
    EXPECT_EQ(Find<QRadioButton>(*page, "installDir2")->text(), "Right up");
    EXPECT_EQ(config.INSTALL_DIR, 2);
    Find<QRadioButton>(*page, "installDir3")->click();
    EXPECT_EQ(Find<QRadioButton>(*page, "installDir3")->text(), "Left up");
    EXPECT_EQ(config.INSTALL_DIR, 3);
}

// As on the wing page, values outside 0 to 3, down to INT32_MIN, keep the selection and stay
// unchanged in the record.
TEST_F(MountingPage, OutOfRangeMountingKeepsTheSelection) {
    Find<QRadioButton>(*page, "installDir1")->click();
    for (int32_t loaded : {-1, 4, 0x100, INT32_MIN}) {
        config.INSTALL_DIR = loaded;
        page->ShowInstallDir(config);
        EXPECT_TRUE(Find<QRadioButton>(*page, "installDir1")->isChecked()) << loaded;
        EXPECT_EQ(page->selection(), 1) << loaded;
        EXPECT_EQ(config.INSTALL_DIR, loaded);
    }
    // After the defaults, the valid value moves the selection back to installDir0.
    ApplyDefaults(config);
    page->ShowInstallDir(config);
    EXPECT_TRUE(Find<QRadioButton>(*page, "installDir0")->isChecked());
}

// ---- directions on the gain page --------------------------------------------------------------

class Directions : public ::testing::Test {
protected:
    Directions() {
        ApplyDefaults(config);
        page = std::make_unique<CGainSet>(config, prompts);
    }
    // Direction buttons are named dir_<array>_<index>_plus or _minus; these two belong to
    // dirGain[0].
    QRadioButton* Plus() { return Find<QRadioButton>(*page, "dir_dirGain_0_plus"); }
    QRadioButton* Minus() { return Find<QRadioButton>(*page, "dir_dirGain_0_minus"); }
    GyroConfig config;
    RecordingPrompts prompts;
    std::unique_ptr<CGainSet> page;
};

// The threshold is strict: 129 shows plus, while 128 and anything below it show minus.
TEST_F(Directions, AboveOneTwentyEightShowsPlus) {
    config.dirGain[0] = 129;
    page->ShowGains(config);
    EXPECT_TRUE(Plus()->isChecked());
    config.dirGain[0] = 128;
    page->ShowGains(config);
    EXPECT_TRUE(Minus()->isChecked());
    EXPECT_EQ(config.dirGain[0], 128); // showing never writes a direction
    config.dirGain[0] = 100;
    page->ShowGains(config);
    EXPECT_TRUE(Minus()->isChecked());
    EXPECT_EQ(config.dirGain[0], 100);
}

// A click writes 0 for minus and 255 for plus whatever the current value is. Clicking minus on 100
// still rewrites it to 0, and clicking plus on 200, which already shows plus, stores 255.
TEST_F(Directions, ClickStoresTwoFiftyFiveOrZeroEvenWhenAlreadySelected) {
    config.dirGain[0] = 100;
    page->ShowGains(config);
    ASSERT_TRUE(Minus()->isChecked());
    Minus()->click();
    EXPECT_EQ(config.dirGain[0], 0);
    Plus()->click();
    EXPECT_EQ(config.dirGain[0], 255);
    config.dirGain[0] = 200;
    Plus()->click();
    EXPECT_EQ(config.dirGain[0], 255);
}

// Clicking minus on dirGain2[1] leaves plus checked on the other rows, so each row's two buttons
// are exclusive only between themselves.
TEST_F(Directions, EachRowIsAGroupOfItsOwn) {
    Find<QRadioButton>(*page, "dir_dirGain2_1_minus")->click();
    EXPECT_EQ(config.dirGain2[1], 0);
    EXPECT_TRUE(Plus()->isChecked());
    EXPECT_TRUE(Find<QRadioButton>(*page, "dir_dirGain2_0_plus")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>(*page, "dir_dirGain2_1_minus")->isChecked());
    EXPECT_EQ(config.dirGain2[2], 255); // reserved, no control
}

// gains() holds nine controls, whose defaulted values must follow the order of the expected array.
// All five direction rows start on plus.
TEST(GainSetDefaults, ShowTheFactoryGainsInTableOrder) {
    GyroConfig config;
    ApplyDefaults(config);
    RecordingPrompts prompts;
    CGainSet page(config, prompts);
    const int expected[9] = {50, 80, 100, 50, 80, 100, 100, 50, 100};
    ASSERT_EQ(page.gains().size(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(page.gains()[i]->value(), expected[i]) << i;
    }
    for (const char* name : {"dir_dirGain_0_plus", "dir_dirGain_1_plus", "dir_dirGain_2_plus",
                             "dir_dirGain2_0_plus", "dir_dirGain2_1_plus"}) {
        EXPECT_TRUE(Find<QRadioButton>(page, name)->isChecked()) << name;
    }
}

// ---- every page showing one record -------------------------------------------------------------

// Showing a record stores into it exactly what PullIntoPageRanges stores, so telvoctl --clamp
// sends the bytes the window sends for the same file.
TEST(PagesShowingARecord, StoreWhatPullIntoPageRangesStores) {
    GyroConfig config;
    ApplyDefaults(config);
    RecordingPrompts prompts;
    CWingType wing(config, prompts);
    CInstallDir mounting(config, prompts);
    CGainSet gains(config, prompts);
    CAngleComp angles(config, prompts);
    // The values include both ends of a byte and neighbouring pairs such as 128/129, so any limit
    // the pages apply near those points is compared.
    for (const int value : {0, 1, 100, 107, 108, 128, 148, 149, 200, 201, 254, 255}) {
        SCOPED_TRACE(value);
        config.WING_TYPE = value;
        // INSTALL_DIR is negated, so every nonzero value is out of range for it.
        config.INSTALL_DIR = -value;
        // Every array listed in kArrayFields is filled through its member pointer, so no gain or
        // offset array is skipped.
        for (const ArrayField& field : kArrayFields) {
            std::fill(std::begin(config.*field.member), std::end(config.*field.member),
                      uint8_t(value));
        }
        config.flagAux1EN = uint8_t(value);
        // expected is copied before any page touches config, then clamped by PullIntoPageRanges
        // alone.
        GyroConfig expected = config;
        PullIntoPageRanges(expected);

        // As the window's ShowAllPages, after a Load.
        wing.ShowWingType(config);
        mounting.ShowInstallDir(config);
        gains.ShowGains(config);
        angles.ShowOffsets(config);
        wing.ShowAux1(config);
        // The whole record is compared, so a stray write by any page to any field fails here.
        EXPECT_EQ(config, expected);
    }
}

} // namespace
} // namespace telvo
