// ControllerLink: finding the one controller among the present devices, and its port.
#include <string>
#include <string_view>

#include "data/decimal_text.h"
#include "link/controller_link.h"
#include "protocol/controller_usb.h"

namespace quensel {

namespace {

// The port number in a friendly name such as "USB Serial Device (COM7)": the text between
// the first "COM" and the first ")" after it, read as a decimal number. Names without the
// markers, or with other text there, give 0.
std::int32_t PortNumberFromFriendlyName(std::string_view name) {
  const auto comPos = name.find("COM");
  const long long i = comPos == std::string_view::npos ? -1 : static_cast<long long>(comPos);
  long long j = -1;
  if (i >= 0) {
    const auto closePos = name.find(')', static_cast<std::size_t>(i));
    if (closePos != std::string_view::npos) j = static_cast<long long>(closePos);
  }
  long long start = i + 3;
  long long length = j - i - 3;
  if (start < 0) start = 0;
  if (length < 0) length = 0;
  const auto size = static_cast<long long>(name.size());
  if (start > size) start = size;
  if (start + length > size) length = size - start;
  return ParseDecimal(
      name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length)));
}

}  // namespace

bool IsControllerDevice(const PresentDevice& device) {
  return !device.hardwareIds.empty() &&
         device.hardwareIds.front().starts_with(protocol::kHardwareIdPrefix);
}

std::int32_t ControllerPortNumber(const PresentDevice& device) {
  return PortNumberFromFriendlyName(device.friendlyName);
}

ControllerLink::ControllerLink(Clock& clock, DeviceList& devices, SerialPortOpener& ports,
                               DiagnosticLog& log)
    : clock_(clock), devices_(devices), ports_(ports), log_(log) {}

ControllerLink::~ControllerLink() = default;

void ControllerLink::Report(std::string text) {
  if (!retrying_) log_.Line(text);
  lastFailure_ = std::move(text);
}

bool ControllerLink::Discover() { return DiscoverController(nullptr); }

bool ControllerLink::DiscoverController(const DeviceIdentity* required) {
  const auto devices = devices_.PresentDevices();
  if (!devices) {
    Report("Looking for the controller failed: the list of present devices cannot be read");
    return false;
  }
  const PresentDevice* found = nullptr;
  for (const PresentDevice& device : *devices) {
    // Only the first hardware id counts, and the prefix must stand at its very start.
    if (device.hardwareIds.empty() ||
        !device.hardwareIds.front().starts_with(protocol::kHardwareIdPrefix)) {
      continue;
    }
    portNumber_ = PortNumberFromFriendlyName(device.friendlyName);
    if (found != nullptr) {  // a second controller: refuse both
      Report("Looking for the controller failed: more than one controller (" +
             std::string(protocol::kHardwareIdPrefix) + ") is present");
      return false;
    }
    found = &device;
  }
  if (found == nullptr) {
    Report("Looking for the controller failed: no device " +
           std::string(protocol::kHardwareIdPrefix) + " is present");
    return false;
  }
  // After a restart, another controller in the place of the one restarted (a unit plugged
  // in meanwhile) must not be taken for it: it would be sent the first one's commands.
  if (required != nullptr && found->identity != *required) {
    Report("Looking for the controller failed: the controller present (" +
           found->identity.Describe() + ") is not the one restarted (" + required->Describe() +
           ")");
    return false;
  }
  identity_ = found->identity;
  return true;
}

bool ControllerLink::Open(std::int32_t portNumber) {
  failed_ = false;
  OpenedPort opened = ports_.Open(portNumber);
  if (!opened) {
    port_.reset();
    Report("Opening the controller's port COM" + std::to_string(portNumber) +
           " failed: " + Describe(opened.failure()));
    return false;
  }
  port_ = std::move(opened).Value();
  openPortNumber_ = portNumber;
  return port_ != nullptr;
}

bool ControllerLink::OpenController(std::int32_t portNumber, const DeviceIdentity& required) {
  if (!Open(portNumber)) return false;
  // The port may have changed hands since the controller was found: ask the open port.
  const DeviceIdentity present = port_->Identity();
  if (present == required) return true;
  Close();
  Report("Opening the controller's port COM" + std::to_string(portNumber) +
         " failed: the device there (" + present.Describe() + ") is not the one restarted (" +
         required.Describe() + ")");
  return false;
}

bool ControllerLink::OpenWithin(std::int32_t portNumber, std::uint64_t windowMs) {
  return OpenWithin(portNumber, windowMs, [&] { return Open(portNumber); });
}

bool ControllerLink::OpenWithin(std::int32_t portNumber, std::uint64_t windowMs,
                                const std::function<bool()>& open) {
  if (RetryWithin(windowMs, open)) return true;
  log_.Line("Opening the controller's port COM" + std::to_string(portNumber) + " failed for " +
            std::to_string(windowMs) + " ms; last: " + lastFailure_);
  return false;
}

bool ControllerLink::RetryWithin(std::uint64_t windowMs, const std::function<bool()>& attempt) {
  retrying_ = true;
  const std::uint64_t start = clock_.NowMs();
  bool done = attempt();
  while (!done && clock_.NowMs() - start <= windowMs) done = attempt();
  retrying_ = false;
  return done;
}

void ControllerLink::Close() { port_.reset(); }

}  // namespace quensel
