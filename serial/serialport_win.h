// SPDX-License-Identifier: GPL-3.0-or-later
// The line settings of CSerialPort::Open as a Windows DCB, and the name rules of the COM device.
// Apart from the port so the code tables can be tested on a DCB without a device.
#pragma once

#include "serial/serialport.h"

#include <string>

#include <windows.h>

namespace telvo {

// Sets the baud rate, data bits and the parity, stop-bit and flow-control codes on dcb and
// clears DSR sensitivity; everything else stays as the device reported it. A parity, stop-bit or
// flow-control code outside its table leaves that setting as dcb had it.
void ConfigureDcb(DCB& dcb, uint32_t baudRate, Parity parity, uint8_t dataBits, StopBits stopBits,
                  FlowControl flow);

// "COM5" -> "\\.\COM5"; a path that already starts with "\\.\" stays as it is.
std::string DevicePath(const std::string& name);

// Whether a CSerialPort, in this program or another, has the device (a DevicePath) open now.
bool DeviceClaimed(const std::string& devicePath);

} // namespace telvo
