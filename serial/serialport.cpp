// SPDX-License-Identifier: GPL-3.0-or-later
// What the serial port is the same on every system: the trace switch and its lines, the raise,
// and the texts of CSerialException built on the system's message for a code. The system calls
// live in serialport_posix.cpp and serialport_win.cpp.
#include "serial/serialport.h"
#include "serial/serialtrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace telvo {

namespace {

std::atomic<bool>& TraceFlag() {
    static std::atomic<bool> enabled{false};
    return enabled;
}

} // namespace

void SetSerialTraceEnabled(bool enabled) {
    TraceFlag().store(enabled);
}
bool SerialTraceEnabled() {
    return TraceFlag().load();
}

void SerialTrace(const char* format, ...) {
    const bool toStderr = TraceFlag().load(std::memory_order_relaxed);
    if (!toStderr && !HasSystemTraceChannel()) {
        return;
    }
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    WriteSystemTrace(line);
    if (toStderr) {
        std::fputs(line, stderr);
    }
}

void RaiseSerialError(int error) {
    SerialTrace("Warning: throwing CSerialException for error %d\n", error);
    throw CSerialException(error);
}

std::string CSerialException::GetErrorMessage() const {
    char text[4096];
    return GetErrorMessage(text, sizeof text) ? std::string(text) : std::string();
}

const char* CSerialException::what() const noexcept {
    try {
        if (m_what.empty()) {
            m_what = GetErrorMessage();
            if (m_what.empty()) {
                m_what = "serial port error " + std::to_string(m_dwError);
            }
        }
        return m_what.c_str();
    } catch (...) {
        return "serial port error";
    }
}

} // namespace telvo
