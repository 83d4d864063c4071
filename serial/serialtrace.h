// SPDX-License-Identifier: GPL-3.0-or-later
// The trace lines and the raise that the serial port's system files share.
#pragma once

namespace telvo {

// Writes one developer trace line (printf format, ending in "\n") when tracing is on; see
// SetSerialTraceEnabled.
void SerialTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Traces "Warning: throwing CSerialException for error <error>" and throws the exception.
[[noreturn]] void RaiseSerialError(int error);

} // namespace telvo
