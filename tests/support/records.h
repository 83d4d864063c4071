// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration records the tests start from.
#pragma once

#include "config/gyroconfig.h"

namespace telvo::testing {

// The window's start-up values: ApplyDefaults on a zero record (the device's factory values too).
GyroConfig FactoryDefaults();

// A record the pages and the gyro take as it is, whose every value in use differs from the
// factory defaults, and whose gains and angles each differ from every other: a value that is
// lost, left at its default or put in another's place shows. The reserved elements keep their
// defaults.
GyroConfig NonDefaultRecord();

// A record whose every field differs from the defaults and from its neighbours, with values no
// page would hold (WING_TYPE -1, bytes outside the page ranges): for the file format, which
// keeps whatever it is given.
GyroConfig DistinctBytes();

} // namespace telvo::testing
