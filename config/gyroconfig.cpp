// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/gyroconfig.h"

#include <algorithm>

namespace telvo {

// Every element of the nine arrays is set, reserved ones included. Only the three wing-page flags
// keep whatever the record held.
void ApplyDefaults(GyroConfig& c) {
    c.WING_TYPE = 0;
    c.INSTALL_DIR = 0;
    c.stabGain[0] = 50;
    c.stabGain[1] = 80;
    c.stabGain[2] = 100;
    for (int i = 0; i < 3; ++i) {
        c.dirGain[i] = kDirectionPlus;
        c.dirGain2[i] = kDirectionPlus;
        c.levelGain[i] = 100;
        c.vertialGain[i] = 100;
        c.sideGain[i] = 100;
        c.levelComp[i] = 128;
        c.verticalComp[i] = 128;
        c.sideComp[i] = 128;
    }
    c.flagTelvoEN = 1;
    // These overrides come after the loop, which sets every gain to 100. levelGain ends as {50,
    // 80, 100} and sideGain as {50, 100, 100}; moved above the loop, they would be reset to 100.
    c.levelGain[0] = 50;
    c.levelGain[1] = 80;
    c.sideGain[0] = 50;
}

namespace {

// Each helper fills only the member pointer its kind uses and leaves the others null or 0. Readers
// must therefore switch on kind before following a pointer.
constexpr ParameterRow Integer(uint8_t id, int32_t GyroConfig::*field, std::string_view name) {
    return {id, ParamKind::Integer, field, nullptr, 0, nullptr, name};
}
constexpr ParameterRow Element(uint8_t id, ConfigArray array, int element, std::string_view name) {
    return {id, ParamKind::ArrayElement, nullptr, array, element, nullptr, name};
}
constexpr ParameterRow Flag(uint8_t id, uint8_t GyroConfig::*flag, std::string_view name) {
    return {id, ParamKind::Flag, nullptr, nullptr, 0, flag, name};
}

} // namespace

// Both exchanges send in this order, which is not the order of the ids.
const std::array<ParameterRow, kParameterCount> kParameterTable = {{
    Integer(0x80, &GyroConfig::WING_TYPE, "WING_TYPE"),
    Integer(0x81, &GyroConfig::INSTALL_DIR, "INSTALL_DIR"),
    Element(0x82, &GyroConfig::dirGain, 0, "dirGain[0]"),
    Element(0x83, &GyroConfig::dirGain, 1, "dirGain[1]"),
    Element(0x84, &GyroConfig::dirGain, 2, "dirGain[2]"),
    Element(0x9A, &GyroConfig::dirGain2, 0, "dirGain2[0]"),
    Element(0x9B, &GyroConfig::dirGain2, 1, "dirGain2[1]"),
    Element(0x85, &GyroConfig::stabGain, 0, "stabGain[0]"),
    Element(0x86, &GyroConfig::stabGain, 1, "stabGain[1]"),
    Element(0x87, &GyroConfig::stabGain, 2, "stabGain[2]"),
    Element(0x88, &GyroConfig::levelGain, 0, "levelGain[0]"),
    Element(0x89, &GyroConfig::levelGain, 1, "levelGain[1]"),
    Element(0x8C, &GyroConfig::vertialGain, 1, "vertialGain[1]"),
    Element(0x8D, &GyroConfig::vertialGain, 2, "vertialGain[2]"),
    Element(0x8E, &GyroConfig::sideGain, 0, "sideGain[0]"),
    Element(0x90, &GyroConfig::sideGain, 2, "sideGain[2]"),
    Element(0x91, &GyroConfig::levelComp, 0, "levelComp[0]"),
    Element(0x92, &GyroConfig::levelComp, 1, "levelComp[1]"),
    Element(0x95, &GyroConfig::verticalComp, 1, "verticalComp[1]"),
    Element(0x96, &GyroConfig::verticalComp, 2, "verticalComp[2]"),
    Element(0x97, &GyroConfig::sideComp, 0, "sideComp[0]"),
    Element(0x99, &GyroConfig::sideComp, 2, "sideComp[2]"),
    Flag(0xA8, &GyroConfig::flagAux1EN, "flagAux1EN"),
    Flag(0xA9, &GyroConfig::flagAux2EN, "flagAux2EN"),
    Flag(0xAA, &GyroConfig::simpleMode, "simpleMode"),
    Flag(0x9C, &GyroConfig::flagTelvoEN, "flagTelvoEN"),
}};

// A linear scan of the 26 rows. Elements with no row, such as levelGain[2] or vertialGain[0], are
// reserved and give false.
bool ElementInUse(ConfigArray array, int element) {
    for (const ParameterRow& row : kParameterTable) {
        if (row.kind == ParamKind::ArrayElement && row.array == array && row.element == element) {
            return true;
        }
    }
    return false;
}

void PullIntoPageRanges(GyroConfig& c) {
    for (const ArrayField& field : kArrayFields) {
        for (int element = 0; element < 3; ++element) {
            // Reserved elements are left exactly as they are. Direction arrays fall through both
            // branches below and never change either.
            if (!ElementInUse(field.member, element)) {
                continue;
            }
            uint8_t& stored = (c.*field.member)[element];
            if (field.kind == ElementKind::Gain) {
                // A uint8_t can't be below kGainMin, so only the upper bound bites: a stored 250
                // becomes 200.
                stored = uint8_t(std::clamp(int(stored), kGainMin, kGainMax));
            } else if (field.kind == ElementKind::Angle) {
                // The clamp works in degrees and the result is written back as a byte. Byte 160 is
                // +32 degrees, clamped to +20, stored as 148; byte 0 is -128 degrees, clamped to
                // -20, stored as 108.
                stored = ByteFromAngle(std::clamp(AngleFromByte(stored), kAngleMin, kAngleMax));
            }
        }
    }
}

// The index returned is a position in the table's send order, not id minus 0x80. The first row
// with a matching id wins.
std::optional<std::size_t> FindParameter(uint8_t id) {
    for (std::size_t i = 0; i < kParameterTable.size(); ++i) {
        if (kParameterTable[i].id == id) {
            return i;
        }
    }
    return std::nullopt;
}

uint8_t WireValue(const GyroConfig& c, const ParameterRow& row) {
    switch (row.kind) {
    case ParamKind::Integer:
        // The field is masked through uint32_t, so only its low byte travels: 0x103 sends 0x03,
        // and -1 sends 0xFF.
        return uint8_t(uint32_t(c.*row.integer) & 0xFF);
    case ParamKind::ArrayElement:
        return (c.*row.array)[row.element];
    case ParamKind::Flag:
        return c.*row.flag;
    }
    // Reached only if kind holds a value outside the three enumerators.
    return 0;
}

void StoreReceivedValue(GyroConfig& c, const ParameterRow& row, uint8_t value) {
    switch (row.kind) {
    case ParamKind::Integer:
        // Zero-extended: a received 0xFF becomes 255, never -1.
        c.*row.integer = int32_t(value);
        break;
    case ParamKind::ArrayElement:
        (c.*row.array)[row.element] = value;
        break;
    case ParamKind::Flag:
        // Any nonzero byte is stored as 1.
        c.*row.flag = FlagFromValue(value);
        break;
    }
}

bool EchoConfirms(const GyroConfig& c, const ParameterRow& row, uint8_t value) {
    if (row.kind == ParamKind::Integer) {
        // Compared as whole 32-bit values: with WING_TYPE at 259, an echo of 3 gives 259 != 3 and
        // does not confirm.
        return c.*row.integer == int32_t(value);
    }
    // A flag stored as 1 is confirmed only by an echo of 1, even though StoreReceivedValue would
    // turn 2 into 1.
    return WireValue(c, row) == value;
}

// Values outside 0 to 2 give "", which ChoiceName's callers test for.
std::string_view WingTypeName(int32_t wingType) {
    switch (wingType) {
    case 0:
        return "Wing_Rud_Ele_Ail";
    case 1:
        // The one name joined by "/"; ChoiceKeys splits it, so each half can be typed alone.
        return "Wing_Delta_Ail  /  Wing_Flying";
    case 2:
        return "Wing_Vtail_Ail";
    default:
        return "";
    }
}

std::string_view InstallDirName(int32_t installDir) {
    switch (installDir) {
    case 0:
        return "Level";
    case 1:
        // Spelled as the page shows it; ParseChoice accepts "bottom" as well.
        return "Buttom";
    case 2:
        return "Right up";
    case 3:
        return "Left up";
    default:
        return "";
    }
}

} // namespace telvo
