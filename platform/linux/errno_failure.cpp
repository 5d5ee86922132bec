#include "platform/linux/errno_failure.h"

#include <cerrno>

namespace quensel::linux_platform {

SystemFailure FailureFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return {FailureKind::kAbsent, error};
    // flock gives EWOULDBLOCK (EAGAIN) and TIOCEXCL EBUSY for a port that is already open.
    case EBUSY:
    case EWOULDBLOCK:
      return {FailureKind::kHeldByAnotherProgram, error};
    case EACCES:
    case EPERM:
      return {FailureKind::kPermissionDenied, error};
    case EROFS:
    case ETXTBSY:
      return {FailureKind::kReadOnly, error};
    case ENOSPC:
    case EDQUOT:
      return {FailureKind::kNoSpace, error};
    default:
      return {FailureKind::kIoError, error};
  }
}

}  // namespace quensel::linux_platform
