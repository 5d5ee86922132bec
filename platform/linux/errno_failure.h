#pragma once

#include "platform/failure.h"

namespace quensel::linux_platform {

// The one place where errno values become failure kinds.
SystemFailure FailureFromErrno(int error);

}  // namespace quensel::linux_platform
