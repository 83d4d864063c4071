// SPDX-License-Identifier: GPL-3.0-or-later
// Why a COM port did not open, from the Windows error code of the failed open.
#include "serial/portdiagnosis.h"

#include "serial/serialport.h"

#include <windows.h>

namespace telvo {

std::string DiagnoseOpenFailure(const std::string& path, int error) {
    switch (DWORD(error)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return path + " does not exist: the gyro's adapter is not plugged in, or the port has "
                      "another name. Plug it in and choose the port again.";
    // A COM port opens for one program at a time; the system answers everyone else so.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return path + " is in use by another program. Close that program and try again.";
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY: // what Wine answers once the device behind the port has gone
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
        return path + " has no device behind it: the adapter was unplugged. Plug it in and "
                      "choose the port again.";
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
        return path + " is not a serial port. Choose another port.";
    case ERROR_INVALID_PARAMETER:
        return path + " refused the line settings (57600 baud, 8 data bits, no parity, 1 stop "
                      "bit). Choose another port.";
    default: {
        std::string reason = CSerialException(error).GetErrorMessage();
        if (reason.empty()) {
            reason = "error " + std::to_string(error);
        }
        while (!reason.empty() && reason.back() == '.') {
            reason.pop_back();
        }
        return path + " could not be opened: " + reason + ".";
    }
    }
}

} // namespace telvo
