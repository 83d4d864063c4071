// SPDX-License-Identifier: GPL-3.0-or-later
// The 26 settings as a person names them ("gyro-gain.aileron"), and their values in real units
// ("80%", "-5°", "+", "on", "Level"): one formatter and one parser per kind, shared by every place
// that shows a setting or takes one from the user. Names are lower case, "group.element", taken
// from what the pages and the table call each setting.
#pragma once

#include "config/gyroconfig.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace telvo {

enum class SettingKind {
    WingType,  // a wing type's name
    Mounting,  // a mounting's name
    Direction, // "+" or "-"
    Gain,      // percent, 0 to 200
    Angle,     // degrees, -20 to +20
    Flag,      // "on" or "off"
};

struct Setting {
    std::string_view name; // "gyro-gain.aileron"
    std::string_view key;  // the CSV key and the parameter table's name: "stabGain[0]"
    SettingKind kind;
};

inline constexpr std::string_view kDegreeSign = "\u00B0";

// The 26 settings in the order the table shows them.
extern const std::array<Setting, kParameterCount> kSettings;

const Setting* FindSettingByName(std::string_view name);
const Setting* FindSettingByKey(std::string_view key); // nothing for the reserved elements

// The parameter table's row of a setting.
const ParameterRow& SettingRow(const Setting& setting);

// "gyro-gain.aileron (stabGain[0])" for a key of a setting; the key alone for the others
// (reserved elements) and for text that is no key.
std::string SettingLabel(std::string_view key);

// What the record holds for the setting: the whole integer for the wing type and the mounting,
// the byte for the others.
long long SettingRaw(const GyroConfig& config, const Setting& setting);

// Stores a raw value of the setting into the record.
void StoreSetting(GyroConfig& config, const Setting& setting, long long raw);

// The value in real units: "Wing_Rud_Ele_Ail", "Level", "+", "80%", "-5°" (degree after the
// number), "on". A wing type or mounting that names nothing is "3 (unknown)".
std::string FormatSettingValue(const Setting& setting, long long raw,
                               std::string_view degree = kDegreeSign);

// The number in real units for a gain (percent) or an angle (degrees); nothing for the others.
std::optional<int> SettingNumber(const Setting& setting, long long raw);

// The unit of SettingNumber: "percent" or "degree"; empty for the others.
std::string_view SettingUnit(const Setting& setting);

// What the setting takes, in words: "0 to 200 (percent)", "+ or -", "on or off", ...
std::string SettingChoices(const Setting& setting);

// A value typed by the user, in real units, as the raw value the record stores; or why it is
// refused. Accepted: gains "80" or "80%"; angles "-5", "+5", "-5°" or "-5deg"; directions "+",
// "-", "plus", "minus"; flags "on", "off", "1", "0"; wing types and mountings by their names
// (any case, "_", "-" and blanks alike, "Wing_" may be left out, a name joined by "/" by either
// part, and the first words of a name where they fit one choice only: "delta", "right") or their
// numbers. Everything FormatSettingValue gives for a value in range parses back.
struct ParsedSetting {
    std::optional<long long> raw;
    std::string error; // "gyro-gain.aileron takes 0 to 200 (percent), not '250'"
};
ParsedSetting ParseSettingValue(const Setting& setting, std::string_view text);

} // namespace telvo
