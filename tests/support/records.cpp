// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/records.h"

namespace telvo::testing {

GyroConfig FactoryDefaults() {
    GyroConfig c;
    ApplyDefaults(c);
    return c;
}

GyroConfig NonDefaultRecord() {
    // Per array, the values of its three elements: gains in percent, angles in degrees.
    struct Values {
        ConfigArray member;
        int values[3];
    };
    static constexpr Values kGains[] = {
        {&GyroConfig::stabGain, {60, 70, 90}},
        {&GyroConfig::levelGain, {110, 120, 130}},
        {&GyroConfig::vertialGain, {30, 40, 45}},
        {&GyroConfig::sideGain, {150, 160, 140}},
    };
    static constexpr Values kAngles[] = {
        {&GyroConfig::levelComp, {-5, 3, 9}},
        {&GyroConfig::verticalComp, {-8, 7, 15}},
        {&GyroConfig::sideComp, {-15, 18, 12}},
    };
    // Starting from the defaults is what leaves the reserved elements, those ElementInUse rejects,
    // at their default values.
    GyroConfig c = FactoryDefaults();
    c.WING_TYPE = 1;
    c.INSTALL_DIR = 3;
    for (int e = 0; e < 3; ++e) {
        // Both direction arrays get kDirectionMinus in every element in use.
        for (ConfigArray directions : {&GyroConfig::dirGain, &GyroConfig::dirGain2}) {
            if (ElementInUse(directions, e)) {
                (c.*directions)[e] = kDirectionMinus;
            }
        }
        for (const Values& gain : kGains) {
            if (ElementInUse(gain.member, e)) {
                (c.*gain.member)[e] = uint8_t(gain.values[e]);
            }
        }
        for (const Values& angle : kAngles) {
            // Angles, some of them negative, go through ByteFromAngle; gains are stored as plain
            // bytes.
            if (ElementInUse(angle.member, e)) {
                (c.*angle.member)[e] = ByteFromAngle(angle.values[e]);
            }
        }
    }
    for (const FlagField& flag : kFlagFields) {
        // Each flag flips: 0 becomes 1 and any other value becomes 0.
        c.*flag.member = c.*flag.member == 0 ? 1 : 0;
    }
    return c;
}

GyroConfig DistinctBytes() {
    GyroConfig c;
    c.WING_TYPE = -1;
    c.INSTALL_DIR = 2;
    // next counts elements across all arrays, giving 7, 14, 21 and so on; after 36 elements the
    // product wraps modulo 256, so 37 * 7 = 259 gives 3.
    uint8_t next = 1;
    for (const auto& array : kArrayFields) {
        for (int e = 0; e < 3; ++e) {
            (c.*array.member)[e] = uint8_t(next * 7);
            ++next;
        }
    }
    c.flagTelvoEN = 0;
    c.flagAux1EN = 1;
    c.flagAux2EN = 1;
    c.simpleMode = 1;
    return c;
}

} // namespace telvo::testing
