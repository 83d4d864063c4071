// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/settingnames.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <initializer_list>
#include <vector>

namespace telvo {

// One entry per parameter, the same count as kParameterTable but in another order. Each key must
// equal some row's name exactly, because SettingRow matches on that text.
const std::array<Setting, kParameterCount> kSettings = {{
    {"wing-type", "WING_TYPE", SettingKind::WingType},
    {"mounting", "INSTALL_DIR", SettingKind::Mounting},
    {"direction.aileron", "dirGain[0]", SettingKind::Direction},
    {"direction.aileron2", "dirGain2[0]", SettingKind::Direction},
    {"direction.elevator", "dirGain[1]", SettingKind::Direction},
    {"direction.elevator2", "dirGain2[1]", SettingKind::Direction},
    {"direction.rudder", "dirGain[2]", SettingKind::Direction},
    {"gyro-gain.aileron", "stabGain[0]", SettingKind::Gain},
    {"gyro-gain.elevator", "stabGain[1]", SettingKind::Gain},
    {"gyro-gain.rudder", "stabGain[2]", SettingKind::Gain},
    {"auto-level-gain.aileron", "levelGain[0]", SettingKind::Gain},
    {"auto-level-gain.elevator", "levelGain[1]", SettingKind::Gain},
    {"hover-gain.elevator", "vertialGain[1]", SettingKind::Gain},
    {"hover-gain.rudder", "vertialGain[2]", SettingKind::Gain},
    {"knife-edge-gain.aileron", "sideGain[0]", SettingKind::Gain},
    {"knife-edge-gain.rudder", "sideGain[2]", SettingKind::Gain},
    {"auto-level-offset.aileron", "levelComp[0]", SettingKind::Angle},
    {"auto-level-offset.elevator", "levelComp[1]", SettingKind::Angle},
    {"hover-offset.elevator", "verticalComp[1]", SettingKind::Angle},
    {"hover-offset.rudder", "verticalComp[2]", SettingKind::Angle},
    {"knife-edge-offset.aileron", "sideComp[0]", SettingKind::Angle},
    {"knife-edge-offset.rudder", "sideComp[2]", SettingKind::Angle},
    {"telvo-enable", "flagTelvoEN", SettingKind::Flag},
    {"aux1", "flagAux1EN", SettingKind::Flag},
    {"aux2", "flagAux2EN", SettingKind::Flag},
    {"convenient-mode", "simpleMode", SettingKind::Flag},
}};

namespace {

// Each byte goes through unsigned char first, so bytes above 127 never reach std::tolower as
// negative values.
std::string Lower(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

// A choice's name as compared: lower case, blanks, "_" and "-" as one "-", and without a leading
// "wing-".
std::string ChoiceKey(std::string_view text) {
    std::string out;
    for (const char c : Lower(text)) {
        // A run of separators becomes a single "-", and leading ones are dropped while out is
        // still empty. "  Wing_Delta_Ail " becomes "wing-delta-ail" and then, with the prefix
        // removed, "delta-ail".
        if (c == ' ' || c == '_' || c == '-' || c == '\t') {
            if (!out.empty() && out.back() != '-') {
                out.push_back('-');
            }
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == '-') {
        out.pop_back();
    }
    // The prefix is removed after the separators are collapsed, so "Wing Flying", "wing_flying"
    // and "flying" all give "flying".
    if (out.starts_with("wing-")) {
        out.erase(0, 5);
    }
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

// Removes the first of the suffixes that text ends with (after the number, blanks allowed).
void DropSuffix(std::string_view& text, std::initializer_list<std::string_view> suffixes) {
    for (const std::string_view suffix : suffixes) {
        // The text must be longer than the suffix, so a bare "%" is kept and then fails as a
        // number. Only the text is lowered, so the suffixes must be written in lower case. At most
        // one suffix is removed.
        if (text.size() > suffix.size() && Lower(text).ends_with(suffix)) {
            text.remove_suffix(suffix.size());
            text = Trim(text);
            return;
        }
    }
}

// A whole decimal number with an optional sign ("+", "-" or the minus sign U+2212).
std::optional<long long> WholeNumber(std::string_view text) {
    bool negative = false;
    // U+2212 takes three bytes in UTF-8, so it is tested as a string prefix before the one-byte
    // ASCII signs.
    if (text.starts_with("\u2212")) {
        negative = true;
        text.remove_prefix(std::string_view("\u2212").size());
    } else if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Nine digits at most keep the value below 10^9, so from_chars can't overflow and its result
    // is not checked. The all-digit test refuses "1.5", "--5", a lone "+" and inner blanks.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    long long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return negative ? -value : value;
}

// The names a choice is known by: its whole name and, for a name joined by "/", each part.
std::vector<std::string> ChoiceKeys(std::string_view name) {
    // The whole name's key comes first. "Wing_Delta_Ail  /  Wing_Flying" gives
    // "delta-ail-/-wing-flying", then "delta-ail" and "flying". A name with no "/" yields only its
    // whole key, because the loop adds a part only when a slash was found or passed.
    std::vector<std::string> keys{ChoiceKey(name)};
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t slash = std::min(name.find('/', start), name.size());
        if (slash < name.size() || start > 0) {
            keys.push_back(ChoiceKey(Trim(name.substr(start, slash - start))));
        }
        start = slash + 1;
    }
    return keys;
}

std::string_view ChoiceName(const Setting& setting, long long raw) {
    // The range is checked before narrowing, so a huge raw value can't wrap onto a valid choice;
    // it gets an empty name instead.
    if (raw < INT32_MIN || raw > INT32_MAX) {
        return {};
    }
    // Any kind other than WingType is read as Mounting, so only the two choice kinds may be
    // passed.
    return setting.kind == SettingKind::WingType ? WingTypeName(int32_t(raw))
                                                 : InstallDirName(int32_t(raw));
}

int ChoiceCount(const Setting& setting) {
    return setting.kind == SettingKind::WingType ? kWingTypeCount : kInstallDirCount;
}

std::optional<long long> ParseChoice(const Setting& setting, std::string_view text) {
    // A number is never also tried as a name: "1" is the index, and "5" is refused outright.
    if (const auto number = WholeNumber(text)) {
        return *number >= 0 && *number < ChoiceCount(setting) ? number : std::nullopt;
    }
    const std::string typed = ChoiceKey(text);
    // Text made only of blanks or separators gives an empty key and is refused.
    if (typed.empty()) {
        return std::nullopt;
    }
    // A name, or its first words where they name one choice only ("delta", "right").
    std::optional<long long> found;
    int matches = 0;
    for (int value = 0; value < ChoiceCount(setting); ++value) {
        for (const std::string& key : ChoiceKeys(ChoiceName(setting, value))) {
            if (key == typed) {
                return value;
            }
            // Adding "-" makes only whole words count as a prefix: "delta" matches "delta-ail",
            // but "del" does not. The found != value test stops a choice from being counted twice
            // when its whole key and one of its parts both match. An exact match returns at once,
            // even after prefix matches.
            if (key.starts_with(typed + "-") && found != value) {
                found = value;
                ++matches;
            }
        }
    }
    // When a prefix fits two or more choices it names none, and parsing goes on to the "bottom"
    // check.
    if (matches == 1) {
        return found;
    }
    // The mounting page spells it "Buttom"; the word a user types is taken too.
    if (setting.kind == SettingKind::Mounting && typed == "bottom") {
        return 1;
    }
    return std::nullopt;
}

std::optional<long long> ParseRaw(const Setting& setting, std::string_view text) {
    // The words compared below use lower; choices get text as typed, because ChoiceKey lowers it
    // itself.
    const std::string lower = Lower(text);
    switch (setting.kind) {
    case SettingKind::WingType:
    case SettingKind::Mounting:
        return ParseChoice(setting, text);
    case SettingKind::Direction:
        if (lower == "+" || lower == "plus") {
            return kDirectionPlus;
        }
        if (lower == "-" || lower == "\u2212" || lower == "minus") {
            return kDirectionMinus;
        }
        return std::nullopt;
    case SettingKind::Flag:
        // Only these four words are taken: "2" and "yes" are refused here, although
        // StoreReceivedValue maps any nonzero byte to 1.
        if (lower == "on" || lower == "1") {
            return 1;
        }
        if (lower == "off" || lower == "0") {
            return 0;
        }
        return std::nullopt;
    case SettingKind::Gain: {
        DropSuffix(text, {"%", "percent"});
        const auto percent = WholeNumber(text);
        // An explicit "+" or "-" is refused even where the value is in range, as in "+50". text
        // can't be empty here, since WholeNumber succeeded.
        if (!percent || text.front() == '+' || text.front() == '-' || *percent < kGainMin ||
            *percent > kGainMax) {
            return std::nullopt;
        }
        return *percent;
    }
    case SettingKind::Angle: {
        // The result is the stored byte, not the angle: "+5°" gives 133, and "-20 deg" gives 108.
        DropSuffix(text, {kDegreeSign, "degrees", "degree", "deg"});
        const auto angle = WholeNumber(text);
        if (!angle || *angle < kAngleMin || *angle > kAngleMax) {
            return std::nullopt;
        }
        return ByteFromAngle(int(*angle));
    }
    }
    // Reached only for a kind outside the enumerators.
    return std::nullopt;
}

} // namespace

// Looks up by the command-line name ("gyro-gain.rudder"); FindSettingByKey below looks up by the
// table name ("stabGain[2]"). Both return nullptr for text they don't know.
const Setting* FindSettingByName(std::string_view name) {
    for (const Setting& setting : kSettings) {
        if (setting.name == name) {
            return &setting;
        }
    }
    return nullptr;
}

const Setting* FindSettingByKey(std::string_view key) {
    for (const Setting& setting : kSettings) {
        if (setting.key == key) {
            return &setting;
        }
    }
    return nullptr;
}

const ParameterRow& SettingRow(const Setting& setting) {
    for (const ParameterRow& row : kParameterTable) {
        if (row.name == setting.key) {
            return row;
        }
    }
    // Returns the first row when no row matches.
    return kParameterTable.front(); // every setting has its row (the tests hold to that)
}

// "gyro-gain.rudder (stabGain[2])"; a key with no setting comes back bare.
std::string SettingLabel(std::string_view key) {
    if (const Setting* setting = FindSettingByKey(key)) {
        return std::string(setting->name) + " (" + std::string(key) + ")";
    }
    return std::string(key);
}

long long SettingRaw(const GyroConfig& config, const Setting& setting) {
    const ParameterRow& row = SettingRow(setting);
    if (row.kind == ParamKind::Integer) {
        // Integers give the whole field, so 259 shows as 259 ("259 (unknown)"), not as its low
        // byte 3.
        return config.*row.integer;
    }
    return WireValue(config, row);
}

// raw must already be in stored form, the byte for angles (133 for +5 degrees), as
// ParseSettingValue returns it. Elements keep only the low byte, and flags become 1 for any
// nonzero value.
void StoreSetting(GyroConfig& config, const Setting& setting, long long raw) {
    const ParameterRow& row = SettingRow(setting);
    switch (row.kind) {
    case ParamKind::Integer:
        config.*row.integer = int32_t(raw);
        break;
    case ParamKind::ArrayElement:
        (config.*row.array)[row.element] = uint8_t(raw);
        break;
    case ParamKind::Flag:
        config.*row.flag = FlagFromValue(raw);
        break;
    }
}

// The caller passes the degree text, either the sign or a word. Raw 133 gives "+5" plus that text,
// 128 gives "0" with no sign, and 108 gives "-20". A choice with no name shows as "7 (unknown)".
std::string FormatSettingValue(const Setting& setting, long long raw, std::string_view degree) {
    switch (setting.kind) {
    case SettingKind::WingType:
    case SettingKind::Mounting:
        if (const std::string_view name = ChoiceName(setting, raw); !name.empty()) {
            return std::string(name);
        }
        return std::to_string(raw) + " (unknown)";
    case SettingKind::Direction:
        return DirectionIsPlus(uint8_t(raw)) ? "+" : "-";
    case SettingKind::Gain:
        return std::to_string(raw) + "%";
    case SettingKind::Angle: {
        const int angle = AngleFromByte(uint8_t(raw));
        return (angle > 0 ? "+" : "") + std::to_string(angle) + std::string(degree);
    }
    case SettingKind::Flag:
        return raw != 0 ? "on" : "off";
    }
    return {};
}

// Only gains and angles have a plain number. A gain is read through its low byte, as it is stored.
std::optional<int> SettingNumber(const Setting& setting, long long raw) {
    switch (setting.kind) {
    case SettingKind::Gain:
        return int(uint8_t(raw));
    case SettingKind::Angle:
        return AngleFromByte(uint8_t(raw));
    default:
        return std::nullopt;
    }
}

std::string_view SettingUnit(const Setting& setting) {
    switch (setting.kind) {
    case SettingKind::Gain:
        return "percent";
    case SettingKind::Angle:
        return "degree";
    default:
        return {};
    }
}

// Mounting lists "Level, Buttom, Right up, Left up"; angles give "-20 to +20 (degrees)".
std::string SettingChoices(const Setting& setting) {
    switch (setting.kind) {
    case SettingKind::WingType:
    case SettingKind::Mounting: {
        std::string text;
        for (int value = 0; value < ChoiceCount(setting); ++value) {
            text += (value == 0 ? "" : ", ") + std::string(ChoiceName(setting, value));
        }
        return text;
    }
    case SettingKind::Direction:
        return "+ or -";
    case SettingKind::Gain:
        return std::to_string(kGainMin) + " to " + std::to_string(kGainMax) + " (percent)";
    case SettingKind::Angle:
        return std::to_string(kAngleMin) + " to +" + std::to_string(kAngleMax) + " (degrees)";
    case SettingKind::Flag:
        return "on or off";
    }
    return {};
}

ParsedSetting ParseSettingValue(const Setting& setting, std::string_view text) {
    ParsedSetting parsed;
    // The text is trimmed before parsing, but the error quotes it as given: "gyro-gain.rudder
    // takes 0 to 200 (percent), not '250'".
    parsed.raw = ParseRaw(setting, Trim(text));
    if (!parsed.raw) {
        parsed.error = std::string(setting.name) + " takes " + SettingChoices(setting) + ", not '" +
                       std::string(text) + "'";
    }
    return parsed;
}

} // namespace telvo
