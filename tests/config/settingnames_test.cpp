// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/settingnames.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace telvo {
namespace {

// Every value the pages let the user choose for a setting, as the record stores it.
std::vector<long long> AcceptedRaw(const Setting& setting) {
    // Gains are listed as the percent itself, while angles are listed as stored bytes through
    // ByteFromAngle, so -5 appears as 123. Directions give only the two bytes the page writes, not
    // every byte that reads as plus or minus.
    std::vector<long long> raw;
    switch (setting.kind) {
    case SettingKind::WingType:
        raw = {0, 1, 2};
        break;
    case SettingKind::Mounting:
        raw = {0, 1, 2, 3};
        break;
    case SettingKind::Direction:
        raw = {kDirectionMinus, kDirectionPlus};
        break;
    case SettingKind::Flag:
        raw = {0, 1};
        break;
    case SettingKind::Gain:
        for (int percent = kGainMin; percent <= kGainMax; ++percent) {
            raw.push_back(percent);
        }
        break;
    case SettingKind::Angle:
        for (int angle = kAngleMin; angle <= kAngleMax; ++angle) {
            raw.push_back(ByteFromAngle(angle));
        }
        break;
    }
    return raw;
}

// Names must be lower-case dashed words with at most one dotted suffix, as in "gyro-gain.aileron".
// Names and keys must each be unique, because insert().second is false on a repeat. Both lookups
// must return this very element by address.
TEST(SettingNames, OneReadableNameForEachParameterOfTheTable) {
    std::set<std::string_view> names, keys;
    const std::regex form("[a-z][a-z0-9-]*(\\.[a-z][a-z0-9]*)?");
    for (const Setting& setting : kSettings) {
        SCOPED_TRACE(std::string(setting.name));
        EXPECT_TRUE(std::regex_match(std::string(setting.name), form));
        EXPECT_TRUE(names.insert(setting.name).second);
        EXPECT_TRUE(keys.insert(setting.key).second);
        // SettingRow must return the table row whose name is this setting's key, for example
        // "dirGain2[1]".
        EXPECT_EQ(SettingRow(setting).name, setting.key);
        EXPECT_EQ(FindSettingByName(setting.name), &setting);
        EXPECT_EQ(FindSettingByKey(setting.key), &setting);
        EXPECT_EQ(SettingLabel(setting.key),
                  std::string(setting.name) + " (" + std::string(setting.key) + ")");
    }
    // This is the reverse check: every table row has a setting. Together with the unique keys,
    // settings and rows pair one to one.
    for (const ParameterRow& row : kParameterTable) {
        EXPECT_EQ(keys.count(row.name), 1u) << row.name << " has no readable name";
    }
    // The kinds follow what the record's arrays hold.
    for (const ArrayField& field : kArrayFields) {
        for (int element = 0; element < 3; ++element) {
            // It builds keys in the table's form, such as "stabGain[0]", for every element of
            // every array.
            const std::string key = std::string(field.key) + "[" + std::to_string(element) + "]";
            const Setting* setting = FindSettingByKey(key);
            // A setting must exist exactly when the element is in use. ASSERT stops before a null
            // setting could be dereferenced below.
            ASSERT_EQ(setting != nullptr, ElementInUse(field.member, element)) << key;
            if (setting == nullptr) {
                EXPECT_EQ(SettingLabel(key), key); // reserved: the key alone
                continue;
            }
            // Gain and Angle elements carry their kind over, and any other element kind must be a
            // Direction setting.
            const SettingKind expected = field.kind == ElementKind::Gain ? SettingKind::Gain
                                         : field.kind == ElementKind::Angle
                                             ? SettingKind::Angle
                                             : SettingKind::Direction;
            EXPECT_EQ(setting->kind, expected) << key;
        }
    }
    // Lookup by name needs the whole dotted name: a bare prefix or a table key finds nothing.
    EXPECT_EQ(FindSettingByName("gyro-gain"), nullptr);
    EXPECT_EQ(FindSettingByName("stabGain[0]"), nullptr);
}

// Every value the pages allow comes back from its text as the same raw value, with either
// degree mark, and storing it changes that setting's byte on the wire and nothing else.
TEST(SettingNames, EveryAllowedValueRoundTripsThroughItsText) {
    // Each allowed raw value must survive formatting and parsing with both degree marks. Storing
    // it into a defaults record must then change that setting's own wire byte to uint8_t(raw) and
    // leave every other row's byte as it was.
    for (const Setting& setting : kSettings) {
        SCOPED_TRACE(std::string(setting.name));
        for (const long long raw : AcceptedRaw(setting)) {
            for (const std::string_view degree : {kDegreeSign, std::string_view("deg")}) {
                const std::string text = FormatSettingValue(setting, raw, degree);
                const ParsedSetting parsed = ParseSettingValue(setting, text);
                ASSERT_TRUE(parsed.raw.has_value()) << text << ": " << parsed.error;
                EXPECT_EQ(*parsed.raw, raw) << text;
            }
            // before is rebuilt for each value, so every store is compared with the defaults
            // alone, not with an earlier store.
            GyroConfig before;
            ApplyDefaults(before);
            GyroConfig after = before;
            StoreSetting(after, setting, raw);
            EXPECT_EQ(SettingRaw(after, setting), raw);
            for (const ParameterRow& row : kParameterTable) {
                if (row.name != setting.key) {
                    EXPECT_EQ(WireValue(after, row), WireValue(before, row)) << row.name;
                } else {
                    EXPECT_EQ(WireValue(after, row), uint8_t(raw));
                }
            }
        }
    }
}

// A byte outside what the pages allow shows as it is, and its text is refused rather than taken
// as some other value; only a direction, which shows any byte as + or -, gives the byte the
// page would store.
TEST(SettingNames, EveryByteOutsideTheRangeIsShownAndItsTextRefused) {
    // Every byte from 0 to 255 outside the accepted list is formatted with the default mark and
    // parsed back. A direction byte like 129 shows as "+" and parses to kDirectionPlus. A gain of
    // 250 shows as "250%" and must be refused with an error naming the setting. Flags are not
    // checked here.
    for (const Setting& setting : kSettings) {
        SCOPED_TRACE(std::string(setting.name));
        const std::vector<long long> accepted = AcceptedRaw(setting);
        for (long long raw = 0; raw <= 255; ++raw) {
            if (std::find(accepted.begin(), accepted.end(), raw) != accepted.end()) {
                continue;
            }
            const std::string text = FormatSettingValue(setting, raw);
            const ParsedSetting parsed = ParseSettingValue(setting, text);
            if (setting.kind == SettingKind::Direction) {
                ASSERT_TRUE(parsed.raw.has_value()) << text;
                EXPECT_EQ(*parsed.raw,
                          DirectionIsPlus(uint8_t(raw)) ? kDirectionPlus : kDirectionMinus);
            } else if (setting.kind != SettingKind::Flag) {
                EXPECT_FALSE(parsed.raw.has_value()) << raw << " shown as " << text;
                EXPECT_NE(parsed.error.find(std::string(setting.name) + " takes "),
                          std::string::npos);
            }
        }
    }
}

// Each case gives typed text and the raw value expected, or nullopt for a refusal. Gains allow
// spaces and a trailing % but not a sign, a fraction or an overlong number. Angles allow the
// Unicode minus and degree words and store 128 plus the angle, so -5 gives 123. "128" is refused
// as an angle. Wing and mounting names match loosely ("vtail", "Buttom"), but a bare "wing" or
// "ail" is refused.
TEST(SettingNames, TakesWhatAUserTypesAndRefusesTheRest) {
    const struct {
        const char* name;
        const char* text;
        std::optional<long long> raw;
    } cases[] = {
        {"gyro-gain.aileron", "80", 80},
        {"gyro-gain.aileron", " 80 % ", 80},
        {"gyro-gain.aileron", "0%", 0},
        {"gyro-gain.aileron", "200", 200},
        {"gyro-gain.aileron", "201", std::nullopt},
        {"gyro-gain.aileron", "-1", std::nullopt},
        {"gyro-gain.aileron", "+80", std::nullopt},
        {"gyro-gain.aileron", "80.5", std::nullopt},
        {"gyro-gain.aileron", "%", std::nullopt},
        {"gyro-gain.aileron", "", std::nullopt},
        {"gyro-gain.aileron", "99999999999999999999", std::nullopt},
        {"hover-offset.rudder", "-5", 123},
        {"hover-offset.rudder", "\u22125\u00B0", 123}, // the minus sign
        {"hover-offset.rudder", "+20deg", 148},
        {"hover-offset.rudder", "-20 degrees", 108},
        {"hover-offset.rudder", "0", 128},
        {"hover-offset.rudder", "21", std::nullopt},
        {"hover-offset.rudder", "128", std::nullopt}, // the file's byte is not an angle
        {"hover-offset.rudder", "5%", std::nullopt},
        {"direction.aileron2", "plus", 255},
        {"direction.aileron2", "-", 0},
        {"direction.aileron2", "\u2212", 0},
        {"direction.aileron2", "255", std::nullopt},
        {"direction.aileron2", "++", std::nullopt},
        {"aux1", "on", 1},
        {"aux1", "OFF", 0},
        {"aux1", "1", 1},
        {"aux1", "2", std::nullopt},
        {"aux1", "yes", std::nullopt},
        {"wing-type", "Wing_Vtail_Ail", 2},
        {"wing-type", "vtail", 2},
        {"wing-type", "delta", 1},
        {"wing-type", "Wing_Flying", 1},
        {"wing-type", "wing delta ail", 1},
        {"wing-type", "rud-ele-ail", 0},
        {"wing-type", "1", 1},
        {"wing-type", "3", std::nullopt},
        {"wing-type", "wing", std::nullopt},
        {"wing-type", "ail", std::nullopt},
        {"mounting", "Right up", 2},
        {"mounting", "left-up", 3},
        {"mounting", "right", 2},
        {"mounting", "bottom", 1},
        {"mounting", "Buttom", 1},
        {"mounting", "up", std::nullopt},
        {"mounting", "4", std::nullopt},
        {"mounting", "-1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = '" + c.text + "'");
        // FindSettingByName is dereferenced without a check, so every case name must be a real
        // setting name.
        const ParsedSetting parsed = ParseSettingValue(*FindSettingByName(c.name), c.text);
        // Comparing the optionals checks acceptance and the stored value at once.
        EXPECT_EQ(parsed.raw, c.raw);
        // Every refusal must give exactly "<name> takes <choices>, not '<text>'", with the text as
        // typed, including the empty one.
        if (!c.raw) {
            EXPECT_EQ(parsed.error, std::string(c.name) + " takes " +
                                        SettingChoices(*FindSettingByName(c.name)) + ", not '" +
                                        c.text + "'");
        }
    }
}

// Gains show the raw percent even above 200. Angles show signed degrees around 128: 123 is "-5°",
// 133 is "+5°", and 128 is "0°" with no sign. Unknown wing types or mountings show the number,
// even -1, followed by "(unknown)".
TEST(SettingNames, ShowsValuesInRealUnits) {
    const auto text = [](const char* name, long long raw) {
        return FormatSettingValue(*FindSettingByName(name), raw);
    };
    EXPECT_EQ(text("gyro-gain.rudder", 250), "250%");
    EXPECT_EQ(text("auto-level-offset.aileron", 123), "-5\u00B0");
    EXPECT_EQ(text("auto-level-offset.aileron", 133), "+5\u00B0");
    EXPECT_EQ(text("auto-level-offset.aileron", 128), "0\u00B0");
    EXPECT_EQ(text("direction.rudder", 129), "+");
    EXPECT_EQ(text("direction.rudder", 128), "-");
    EXPECT_EQ(text("wing-type", 1), "Wing_Delta_Ail  /  Wing_Flying");
    EXPECT_EQ(text("wing-type", 259), "259 (unknown)");
    EXPECT_EQ(text("mounting", -1), "-1 (unknown)");
    EXPECT_EQ(text("telvo-enable", 1), "on");
    // SettingNumber gives the angle for byte 110 as 110 - 128 = -18, and no number for a flag such
    // as aux2.
    EXPECT_EQ(SettingNumber(*FindSettingByName("auto-level-offset.aileron"), 110), -18);
    EXPECT_EQ(SettingUnit(*FindSettingByName("gyro-gain.rudder")), "percent");
    EXPECT_EQ(SettingNumber(*FindSettingByName("aux2"), 1), std::nullopt);
}

} // namespace
} // namespace telvo
