#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

#include "platform/device_list.h"

namespace quensel::linux_platform {

// The present devices as libudev sees them: every tty device below a USB device (the
// others, consoles, pseudo-terminals and built-in serial ports, can never be a controller and
// are not looked at, which keeps a start without a controller quick).
//
// A tty that sits below a USB device gets the hardware ids in the form that discovery
// expects, from the USB device's idVendor, idProduct and bcdDevice in upper-case hex:
//   "USB\VID_1D7A&PID_3100&REV_0100", then "USB\VID_1D7A&PID_3100"
// and the friendly name "<USB product string, or USB Serial Device> (COM<n>)", where n
// follows from the tty's node by the rule in com_port_rule.h. A USB tty whose node has no
// COM number (not /dev/ttyACM<k>) gets the name without the "(COM<n>)" part, so discovery
// reads port 0 from it, which names no port. A USB tty's identity is its USB device's serial
// number ("USB serial <serial>", left out when it has none) and its port path ("USB port
// 1-1.2"). Ttys that do not sit below a USB bus are not listed: no controller is among them.
class UdevDeviceList : public DeviceList {
 public:
  std::optional<std::vector<PresentDevice>> PresentDevices() override;
};

// The identity, as above, of the USB device above the character device of this number (an
// open port's st_rdev); empty when there is none or it cannot be looked up.
DeviceIdentity IdentityOfCharacterDevice(dev_t number);

}  // namespace quensel::linux_platform
