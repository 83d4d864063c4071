// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/configtable.h"

#include "cli/jsonwriter.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace telvo::cli {
namespace {

// Labels are padded to this many columns so that the values of all lines start in the same column;
// "Compensation Direction" (22 characters) gets 7 spaces.
constexpr std::size_t kLabelWidth = 29;

// One value on a line of the table: the page's word for it (none for a line of one value) and
// the setting.
struct Cell {
    // Empty for the lines of one value, where FormatConfigTable writes the value right after the
    // padded group label.
    std::string_view label;
    // A name that FindSettingByName must find; an empty one marks the end of the used cells.
    std::string_view setting;
};

// At most five values a line; the unused cells have no setting.
struct TableLine {
    std::string_view label;
    // Cells past the last one listed are value-initialized to empty views, and the first empty
    // setting stops FormatConfigTable's loop over the line.
    Cell cells[5];
};

// Grouped like the pages; directions in the order the gain page shows them.
constexpr TableLine kTable[] = {
    {"Wing Type", {{"", "wing-type"}}},
    {"Mounting Type", {{"", "mounting"}}},
    {"Compensation Direction",
     {{"AIL", "direction.aileron"},
      {"AIL2", "direction.aileron2"},
      {"ELE", "direction.elevator"},
      {"ELE2", "direction.elevator2"},
      {"RUD", "direction.rudder"}}},
    {"Gyro Gain: Stabilize Mode",
     {{"Aileron", "gyro-gain.aileron"},
      {"Elevator", "gyro-gain.elevator"},
      {"Rudder", "gyro-gain.rudder"}}},
    {"Angle Gain: Auto Level Mode",
     {{"Aileron", "auto-level-gain.aileron"}, {"Elevator", "auto-level-gain.elevator"}}},
    {"Angle Gain: Hover Mode",
     {{"Elevator", "hover-gain.elevator"}, {"Rudder", "hover-gain.rudder"}}},
    {"Angle Gain: Knife Edge Mode",
     {{"Aileron", "knife-edge-gain.aileron"}, {"Rudder", "knife-edge-gain.rudder"}}},
    {"Offset Angle of Auto Level",
     {{"Aileron", "auto-level-offset.aileron"}, {"Elevator", "auto-level-offset.elevator"}}},
    {"Offset Angle of Hover",
     {{"Elevator", "hover-offset.elevator"}, {"Rudder", "hover-offset.rudder"}}},
    {"Offset Angle of Knife Edge",
     {{"Aileron", "knife-edge-offset.aileron"}, {"Rudder", "knife-edge-offset.rudder"}}},
    {"Telvo Enable", {{"", "telvo-enable"}}},
    {"AUX1", {{"", "aux1"}}},
    {"AUX2", {{"", "aux2"}}},
    {"Convenient Mode", {{"", "convenient-mode"}}},
};

} // namespace

std::string_view DegreeSignFor(std::string_view codeset) {
    // Spelt "UTF-8" by glibc and "utf8" or "UTF8" elsewhere.
    std::string name;
    // Dashes and underscores are dropped and letters lowered, so "UTF-8", "utf8", "UTF8" and
    // "utf_8" all become "utf8". Any other codeset, an empty one included, gives kDegreeWord.
    for (const char ch : codeset) {
        if (ch != '-' && ch != '_') {
            // The cast to unsigned char keeps tolower's argument in range for bytes above 0x7F.
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
    }
    return name == "utf8" ? kDegreeSign : kDegreeWord;
}

// Each kTable line becomes its padded label, then each used cell as its label, a space and its
// value, with two spaces between cells. For example, "Angle Gain: Hover Mode" padded to 29 columns
// is followed by "Elevator <value>  Rudder <value>".
std::string FormatConfigTable(const GyroConfig& c, std::string_view degree) {
    std::string out;
    for (const TableLine& line : kTable) {
        std::string text(line.label);
        // std::max keeps at least one space after a label as long as kLabelWidth or longer.
        text.resize(std::max(kLabelWidth, text.size() + 1), ' ');
        bool first = true;
        for (const Cell& cell : line.cells) {
            if (cell.setting.empty()) {
                break;
            }
            // The result is used without a check, so each name in kTable has to match a setting's
            // name exactly.
            const Setting& setting = *FindSettingByName(cell.setting);
            if (!first) {
                text += "  ";
            }
            first = false;
            if (!cell.label.empty()) {
                text += std::string(cell.label) + " ";
            }
            text += FormatSettingValue(setting, SettingRaw(c, setting), degree);
        }
        out += text + "\n";
    }
    return out;
}

// Walks kSettings in its own order, one object per setting, and joins the objects with
// JsonArrayLines, one per line.
std::string FormatConfigJson(const GyroConfig& config) {
    std::vector<std::string> settings;
    for (const Setting& setting : kSettings) {
        const long long raw = SettingRaw(config, setting);
        JsonObject object;
        object.Add("name", setting.name).Add("key", setting.key);
        // A setting for which SettingNumber gives a number goes out as a JSON number. Any other
        // goes out as the text FormatSettingValue gives with its default degree argument.
        if (const auto number = SettingNumber(setting, raw)) {
            object.Add("value", *number);
        } else {
            object.Add("value", FormatSettingValue(setting, raw));
        }
        // An empty unit becomes JSON null rather than "".
        if (const std::string_view unit = SettingUnit(setting); !unit.empty()) {
            object.Add("unit", unit);
        } else {
            object.AddNull("unit");
        }
        object.Add("raw", raw);
        settings.push_back(object.Text());
    }
    return "{\"settings\": " + JsonArrayLines(settings) + "}\n";
}

} // namespace telvo::cli
