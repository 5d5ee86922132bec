// On Windows the device list (presence, COM number) and opening the port tell it all.
#include "platform/access_doctor.h"

namespace quensel {

std::vector<AccessFinding> ExamineSystemAccess() { return {}; }

}  // namespace quensel
