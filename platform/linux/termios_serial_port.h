#pragma once

#include "platform/serial_port.h"

namespace quensel::linux_platform {

// Serial ports on Linux. OpenSerialDevice (declared with the interface) opens a device
// node exclusively and configures it as the controller's line: 115200 baud 8N1, raw, no
// parity, no RTS/CTS, no XON/XOFF, DTR held off, RTS held on, with pending data discarded
// both ways.
//
// Exclusivity is TIOCEXCL plus flock(LOCK_EX | LOCK_NB): the lock also holds against root
// (which TIOCEXCL lets through) and on emulated devices where TIOCEXCL is not available.
// Pseudo-terminals know neither modem lines nor, under some emulations, TIOCEXCL: those
// ioctls may fail with ENOTTY or EINVAL and the port still opens. Every other failure,
// and line settings that the driver did not take in full, fail the open with a reason.

// Opens COM<n> through the rule of com_port_rule.h (COM<n> is /dev/ttyACM<n-1>).
class TermiosSerialPortOpener : public SerialPortOpener {
 public:
  OpenedPort Open(int portNumber) override;
};

}  // namespace quensel::linux_platform
