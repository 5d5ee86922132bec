/*
 * Sorts a GetLastError() code into a portable failure kind, keeping the raw code beside it; any
 * code not listed counts as an I/O error.
 */
#include "platform/windows/win32_failure.h"

namespace quensel::windows_platform {

SystemFailure FailureFromLastError(DWORD error, Resource resource) {
  const int code = static_cast<int>(error);
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DEV_NOT_EXIST:
    // A drive or device that is not there, or not ready, reads as absent, just like a missing
    // file.
    case ERROR_NOT_READY:
    case ERROR_INVALID_DRIVE:
      return {FailureKind::kAbsent, code};
    case ERROR_ACCESS_DENIED:
      // A COM port is opened without sharing; a second opener is refused this way.
      return {resource == Resource::kPort ? FailureKind::kHeldByAnotherProgram
                                          : FailureKind::kPermissionDenied,
              code};
    // Codes for a file or range that another opener holds all map to the held-by-another-program
    // kind, whatever the resource.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return {FailureKind::kHeldByAnotherProgram, code};
    case ERROR_PRIVILEGE_NOT_HELD:
      return {FailureKind::kPermissionDenied, code};
    case ERROR_FILE_READ_ONLY:
    case ERROR_WRITE_PROTECT:
      return {FailureKind::kReadOnly, code};
    case ERROR_BAD_FILE_TYPE:
    case ERROR_DIRECTORY:
      return {FailureKind::kNotARegularFile, code};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return {FailureKind::kNoSpace, code};
    default:
      return {FailureKind::kIoError, code};
  }
}

}  // namespace quensel::windows_platform
