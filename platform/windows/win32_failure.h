#pragma once

#include <windows.h>

#include "platform/failure.h"

namespace quensel::windows_platform {

// What the failing call was made on: a COM port or a file. Windows answers "access denied"
// for a port that another program has open, and for a file this user may not touch.
enum class Resource { kPort, kFile };

// The one place where GetLastError() codes become failure kinds.
SystemFailure FailureFromLastError(DWORD error, Resource resource);

}  // namespace quensel::windows_platform
