#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/device_list.h"
#include "platform/failure.h"

namespace quensel {

// An open, configured serial port. Closing is destruction.
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Writes up to `size` bytes and gives how many went out, or -1 when the call failed and
  // wrote nothing. Never blocks for long; the caller's budget decides when to give up.
  virtual long Write(const std::uint8_t* data, std::size_t size) = 0;
  // Gives a waiting byte at once, or waits about 1 ms for one; nullopt when none came
  // (also when the line has gone away).
  virtual std::optional<std::uint8_t> ReadByte() = 0;
  // Who is at the other end of this very port, as the device list names it, found from
  // the open port itself so that no other device can have slipped in since it was looked
  // at. An empty identity when the system cannot tell.
  virtual DeviceIdentity Identity() = 0;
};

using OpenedPort = Expected<std::unique_ptr<SerialPort>>;

// Opens serial ports by their COM number.
class SerialPortOpener {
 public:
  virtual ~SerialPortOpener() = default;
  // Opens the port exclusively, discards pending data both ways and sets the line to
  // 115200 baud 8N1, raw, no flow control, DTR off, RTS on. On failure, why: absent, held
  // by another program, permission denied, or the settings were refused.
  virtual OpenedPort Open(int portNumber) = 0;
};

// Opens and configures a serial device by the system's own name for it (a device node
// such as "/dev/ttyACM0" on Linux, "\\.\COM5" on Windows), as SerialPortOpener::Open does
// for a COM number. For simulators and tools that make ports of their own.
// Defined once per operating system.
OpenedPort OpenSerialDevice(const std::string& deviceName);

}  // namespace quensel
