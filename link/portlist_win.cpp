// On Windows the ports are found the way the window's start-up scan finds them: by opening COM1
// to COM32, so that a port another program holds is left out, as one that is not there.
#include "link/portlist.h"

namespace telvo {

std::vector<SerialPortInfo> ListSerialPorts() {
    return ScanComPorts(ProbePort);
}

std::string DescribeSerialPort(const std::string&) {
    // The COM scan learns no adapter names: the port box shows the COM name alone.
    return {};
}

} // namespace telvo
