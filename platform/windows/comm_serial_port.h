#pragma once

#include <windows.h>

#include <memory>

#include "platform/serial_port.h"

namespace quensel::windows_platform {

// The changes made to the DCB that the port reported: in its flag word the bits of mask
// 0x23F6 are cleared and those of 0x1001 set; line speed and format are set; nothing else
// is touched.
void SetControllerLine(DCB& dcb);

// Opens "\\.\COM<n>" with CreateFileW, without sharing and without overlapped I/O, and
// configures it as the controller's line: queues of 1024 bytes each way, pending data
// discarded, reads that return at once with what is waiting or after about 1 ms with
// nothing, writes without a time-out of their own, and the port's own DCB with only
// 115200 baud 8N1, binary, no parity check, no CTS or XON/XOFF flow control, DTR off,
// RTS on changed in it.
// The opened port tells the identity of the device that SetupAPI lists for COM<n>
// (IdentityOfComPort) when it was the same right before and right after the open, else an
// empty one.
class CommSerialPortOpener : public SerialPortOpener {
 public:
  OpenedPort Open(int portNumber) override;
};

}  // namespace quensel::windows_platform
