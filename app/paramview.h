// SPDX-License-Identifier: GPL-3.0-or-later
// Which part of the window shows a parameter when it arrives from the device: the window's own
// routing of the parameter table's rows to its pages and check boxes.
#pragma once

#include "config/gyroconfig.h"

namespace telvo {

enum class ParamView {
    WingType,       // CWingType::ShowWingType
    InstallDir,     // CInstallDir::ShowInstallDir
    Gains,          // CGainSet::ShowGains (directions included)
    Offsets,        // CAngleComp::ShowOffsets
    Aux1,           // CWingType::ShowAux1
    Aux2,           // CWingType::ShowAux2
    ConvenientMode, // CWingType::ShowConvenientMode
    TelvoEnable,    // the main window's "Telvo Enable" check box
};

// The view of a row, told by the record field it travels for.
constexpr ParamView ViewOf(const ParameterRow& row) {
    switch (row.kind) {
    case ParamKind::Integer:
        return row.integer == &GyroConfig::WING_TYPE ? ParamView::WingType : ParamView::InstallDir;
    case ParamKind::ArrayElement:
        for (const ArrayField& field : kArrayFields) {
            if (field.member == row.array) {
                return field.kind == ElementKind::Angle ? ParamView::Offsets : ParamView::Gains;
            }
        }
        return ParamView::Gains;
    case ParamKind::Flag:
        break;
    }
    return row.flag == &GyroConfig::flagAux1EN   ? ParamView::Aux1
           : row.flag == &GyroConfig::flagAux2EN ? ParamView::Aux2
           : row.flag == &GyroConfig::simpleMode ? ParamView::ConvenientMode
                                                 : ParamView::TelvoEnable;
}

} // namespace telvo
