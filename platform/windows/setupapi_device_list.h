#pragma once

#include <optional>
#include <vector>

#include "platform/device_list.h"

namespace quensel::windows_platform {

// The present devices as SetupAPI lists them: every present device of every class, each
// with its hardware ids (SPDRP_HARDWAREID, a string list) and friendly name
// (SPDRP_FRIENDLYNAME), each read into a 1024-byte buffer. A property that cannot be read
// (missing, or longer than the buffer) is empty. The list stops at the first device that
// cannot be enumerated.
class SetupApiDeviceList : public DeviceList {
 public:
  std::optional<std::vector<PresentDevice>> PresentDevices() override;
};

}  // namespace quensel::windows_platform
