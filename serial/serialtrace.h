// SPDX-License-Identifier: GPL-3.0-or-later
// The trace lines and the raise that the serial port's system files share.
#pragma once

namespace telvo {

// Writes one developer trace line (printf format, ending in "\n") when tracing is on; see
// SetSerialTraceEnabled.
void SerialTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The system's own channel for trace lines, which gets every line whether tracing is on or not:
// the debugger output on Windows (it costs nothing when no debugger listens). Elsewhere there is
// none, and lines are only formatted while tracing is on. Defined per platform.
bool HasSystemTraceChannel();
void WriteSystemTrace(const char* line);

// Traces "Warning: throwing CSerialException for error <error>" and throws the exception.
[[noreturn]] void RaiseSerialError(int error);

} // namespace telvo
