// SPDX-License-Identifier: GPL-3.0-or-later
// The one configuration record of the gyro, its factory defaults, the table of the 26
// parameters that travel on the serial line, and the encodings the pages and files share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace telvo {

// Field order and spellings are those of the CSV keys ("vertialGain" included).
struct GyroConfig {
    int32_t WING_TYPE = 0;
    int32_t INSTALL_DIR = 0;
    uint8_t dirGain[3] = {};
    uint8_t dirGain2[3] = {};
    uint8_t stabGain[3] = {};
    uint8_t levelGain[3] = {};
    uint8_t vertialGain[3] = {};
    uint8_t sideGain[3] = {};
    uint8_t levelComp[3] = {};
    uint8_t verticalComp[3] = {};
    uint8_t sideComp[3] = {};
    uint8_t flagTelvoEN = 0;
    uint8_t flagAux1EN = 0;
    uint8_t flagAux2EN = 0;
    uint8_t simpleMode = 0;

    bool operator==(const GyroConfig&) const = default;
};

// Factory defaults. The three wing-page flags (flagAux1EN, flagAux2EN, simpleMode) are left as
// they are: the owner's choice there survives Default.
void ApplyDefaults(GyroConfig& config);

// What the bytes of an array hold.
enum class ElementKind {
    Direction, // 255 "+" or 0 "-"
    Gain,      // percent, 0 to 200
    Angle,     // degrees plus 128, 108 to 148
};

// The nine three-element arrays, in the order the CSV file writes them.
using ConfigArray = uint8_t (GyroConfig::*)[3];
struct ArrayField {
    std::string_view key;
    ConfigArray member;
    ElementKind kind;
};
inline constexpr std::array<ArrayField, 9> kArrayFields = {{
    {"dirGain", &GyroConfig::dirGain, ElementKind::Direction},
    {"dirGain2", &GyroConfig::dirGain2, ElementKind::Direction},
    {"stabGain", &GyroConfig::stabGain, ElementKind::Gain},
    {"levelGain", &GyroConfig::levelGain, ElementKind::Gain},
    {"vertialGain", &GyroConfig::vertialGain, ElementKind::Gain},
    {"sideGain", &GyroConfig::sideGain, ElementKind::Gain},
    {"levelComp", &GyroConfig::levelComp, ElementKind::Angle},
    {"verticalComp", &GyroConfig::verticalComp, ElementKind::Angle},
    {"sideComp", &GyroConfig::sideComp, ElementKind::Angle},
}};

// The four flag bytes, in the order the CSV file writes them.
struct FlagField {
    std::string_view key;
    uint8_t GyroConfig::*member;
};
inline constexpr std::array<FlagField, 4> kFlagFields = {{
    {"flagTelvoEN", &GyroConfig::flagTelvoEN},
    {"flagAux1EN", &GyroConfig::flagAux1EN},
    {"flagAux2EN", &GyroConfig::flagAux2EN},
    {"simpleMode", &GyroConfig::simpleMode},
}};

enum class ParamKind { Integer, ArrayElement, Flag };

// One row of the parameter table: the id on the wire (0x80 plus the parameter index) and the
// record field it travels for.
struct ParameterRow {
    uint8_t id;
    ParamKind kind;
    int32_t GyroConfig::*integer; // ParamKind::Integer
    ConfigArray array;            // ParamKind::ArrayElement
    int element;                  // ParamKind::ArrayElement
    uint8_t GyroConfig::*flag;    // ParamKind::Flag
    std::string_view name;        // "stabGain[1]", for messages
};

inline constexpr std::size_t kParameterCount = 26;
extern const std::array<ParameterRow, kParameterCount> kParameterTable;

// True for an element that travels on the wire and has a control on a page; the others are
// reserved: never shown, never sent.
bool ElementInUse(ConfigArray array, int element);

// Index of the row for a wire id, or nothing for ids outside the table (0x9D included).
std::optional<std::size_t> FindParameter(uint8_t id);

// The byte a row sends: the low byte of WING_TYPE / INSTALL_DIR, the element, or the flag.
uint8_t WireValue(const GyroConfig& config, const ParameterRow& row);

// Stores a value received from the device: integers zero-extended, flags to 0 or 1, array
// elements as they are.
void StoreReceivedValue(GyroConfig& config, const ParameterRow& row, uint8_t value);

// True when a device echo confirms the record: WING_TYPE and INSTALL_DIR are compared as whole
// 32-bit fields (so 0x103 is never confirmed by any byte), everything else byte for byte.
bool EchoConfirms(const GyroConfig& config, const ParameterRow& row, uint8_t value);

// Encodings shown on the pages.
inline constexpr uint8_t kDirectionPlus = 255;
inline constexpr uint8_t kDirectionMinus = 0;
inline constexpr bool DirectionIsPlus(uint8_t stored) {
    return stored > 128;
}
inline constexpr int AngleFromByte(uint8_t stored) {
    return int(stored) - 128;
}
inline constexpr uint8_t ByteFromAngle(int angle) {
    return uint8_t((angle + 128) & 0xFF);
}
inline constexpr uint8_t FlagFromValue(long long value) {
    return value != 0 ? 1 : 0;
}

inline constexpr int kGainMin = 0;
inline constexpr int kGainMax = 200;
inline constexpr int kAngleMin = -20;
inline constexpr int kAngleMax = 20;
inline constexpr int kWingTypeCount = 3;   // WING_TYPE 0 to 2
inline constexpr int kInstallDirCount = 4; // INSTALL_DIR 0 to 3

// Stores into the record what the pages store when they show it: every gain in use pulled into
// 0 to 200 and every offset angle in use into -20 to +20 (bytes 108 to 148), as their sliders do.
// Nothing else changes: the pages never store a direction, a reserved element, WING_TYPE or
// INSTALL_DIR when they show one, and flags from outside are already 0 or 1.
void PullIntoPageRanges(GyroConfig& config);

// Names of the choices, as the device's owner reads them.
std::string_view WingTypeName(int32_t wingType);     // "Wing_Rud_Ele_Ail", ... or ""
std::string_view InstallDirName(int32_t installDir); // "Level", "Buttom", ... or ""

} // namespace telvo
