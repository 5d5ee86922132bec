#pragma once

#include <optional>
#include <vector>

#include "platform/device_list.h"

namespace quensel::windows_platform {

// The present devices as SetupAPI lists them: every present device of every class, each
// with its hardware ids (SPDRP_HARDWAREID, a string list) and friendly name
// (SPDRP_FRIENDLYNAME), each read into a 1024-byte buffer. A property that cannot be read
// (missing, or longer than the buffer) is empty. The list stops at the first device that
// cannot be enumerated. A device's identity is its device instance id and its location
// path (the first of SPDRP_LOCATION_PATHS).
class SetupApiDeviceList : public DeviceList {
 public:
  std::optional<std::vector<PresentDevice>> PresentDevices() override;
};

std::optional<std::vector<PresentDevice>> ListPresentDevices();

// The identity of the one present device whose friendly name names COM<portNumber> (as
// "(COM<n>)"); empty when there is none, or more than one.
DeviceIdentity IdentityOfComPort(int portNumber);

}  // namespace quensel::windows_platform
