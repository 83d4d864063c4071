// SPDX-License-Identifier: GPL-3.0-or-later
// The line settings of CSerialPort::Open as termios flags. Apart from the port so the code tables
// can be tested on flags a pseudo-terminal would not keep (it forces CS8 and drops PARENB).
#pragma once

#include "serial/serialport.h"

#include <termios.h>

namespace telvo {

// Raw line (no echo, no CR/LF translation, no signals, no output processing, reads that return
// what is queued), HUPCL cleared, CLOCAL|CREAD set, then the baud rate and the parity, data-bit,
// stop-bit and flow-control codes. A code outside its table leaves that setting as tio had it.
// Returns 0, or EINVAL for a baud rate or flow control the line cannot do.
int ConfigureTermios(termios& tio, uint32_t baudRate, Parity parity, uint8_t dataBits,
                     StopBits stopBits, FlowControl flow);

} // namespace telvo
