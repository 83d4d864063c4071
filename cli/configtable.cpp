// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/configtable.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>

namespace telvo::cli {
namespace {

constexpr std::size_t kLabelWidth = 29;

struct Element {
    const char* label;
    int index;
};

// The page's names for the three elements of an array.
constexpr Element kAileron{"Aileron", 0};
constexpr Element kElevator{"Elevator", 1};
constexpr Element kRudder{"Rudder", 2};

void AddLine(std::string& out, std::string_view label, const std::string& value) {
    std::string line(label);
    line.resize(std::max(kLabelWidth, line.size() + 1), ' ');
    out += line + value + "\n";
}

// The name of a choice, or the stored number marked as unknown when it names none.
std::string ChoiceName(std::string_view name, int32_t stored) {
    if (!name.empty()) {
        return std::string(name);
    }
    return std::to_string(stored) + " (unknown)";
}

std::string Direction(uint8_t stored) {
    return DirectionIsPlus(stored) ? "+" : "-";
}

std::string Gain(uint8_t stored) {
    return std::to_string(stored) + "%";
}

std::string Angle(uint8_t stored, std::string_view degree) {
    const int angle = AngleFromByte(stored);
    return (angle > 0 ? "+" : "") + std::to_string(angle) + std::string(degree);
}

std::string OnOff(uint8_t flag) {
    return flag != 0 ? "on" : "off";
}

template <typename Format>
std::string Elements(const uint8_t (&array)[3], std::initializer_list<Element> elements,
                     Format format) {
    std::string text;
    for (const Element& element : elements) {
        if (!text.empty()) {
            text += "  ";
        }
        text += std::string(element.label) + " " + format(array[element.index]);
    }
    return text;
}

} // namespace

std::string_view DegreeSignFor(std::string_view codeset) {
    // Spelt "UTF-8" by glibc and "utf8" or "UTF8" elsewhere.
    std::string name;
    for (const char ch : codeset) {
        if (ch != '-' && ch != '_') {
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
    }
    return name == "utf8" ? kDegreeSign : kDegreeWord;
}

std::string FormatConfigTable(const GyroConfig& c, std::string_view degree) {
    const auto angle = [degree](uint8_t stored) { return Angle(stored, degree); };
    std::string out;
    AddLine(out, "Wing Type", ChoiceName(WingTypeName(c.WING_TYPE), c.WING_TYPE));
    AddLine(out, "Mounting Type", ChoiceName(InstallDirName(c.INSTALL_DIR), c.INSTALL_DIR));
    // Directions in the order the gain page shows them.
    AddLine(out, "Compensation Direction",
            "AIL " + Direction(c.dirGain[0]) + "  AIL2 " + Direction(c.dirGain2[0]) + "  ELE " +
                Direction(c.dirGain[1]) + "  ELE2 " + Direction(c.dirGain2[1]) + "  RUD " +
                Direction(c.dirGain[2]));
    AddLine(out, "Gyro Gain: Stabilize Mode",
            Elements(c.stabGain, {kAileron, kElevator, kRudder}, Gain));
    AddLine(out, "Angle Gain: Auto Level Mode", Elements(c.levelGain, {kAileron, kElevator}, Gain));
    AddLine(out, "Angle Gain: Hover Mode", Elements(c.vertialGain, {kElevator, kRudder}, Gain));
    AddLine(out, "Angle Gain: Knife Edge Mode", Elements(c.sideGain, {kAileron, kRudder}, Gain));
    AddLine(out, "Offset Angle of Auto Level", Elements(c.levelComp, {kAileron, kElevator}, angle));
    AddLine(out, "Offset Angle of Hover", Elements(c.verticalComp, {kElevator, kRudder}, angle));
    AddLine(out, "Offset Angle of Knife Edge", Elements(c.sideComp, {kAileron, kRudder}, angle));
    AddLine(out, "Telvo Enable", OnOff(c.flagTelvoEN));
    AddLine(out, "AUX1", OnOff(c.flagAux1EN));
    AddLine(out, "AUX2", OnOff(c.flagAux2EN));
    AddLine(out, "Convenient Mode", OnOff(c.simpleMode));
    return out;
}

} // namespace telvo::cli
