#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/device_list.h"
#include "platform/diagnostic_log.h"
#include "platform/file_store.h"
#include "platform/serial_port.h"
#include "platform/wall_clock.h"

namespace quensel {

// Whether the program can put a window on a screen.
class DisplayCheck {
 public:
  virtual ~DisplayCheck() = default;
  // Why no window can be shown, in plain words for a person at a terminal, or nullopt when
  // the windowing system may be tried. `program` names the program in the sentence.
  virtual std::optional<std::string> Problem(const std::string& program) = 0;
};

// Everything a program needs of the operating system.
struct SystemLayers {
  std::unique_ptr<Clock> clock;
  std::unique_ptr<WallClock> wallClock;  // names and stamps the kept copies of the data file
  std::unique_ptr<DeviceList> devices;
  std::unique_ptr<SerialPortOpener> ports;
  std::unique_ptr<FileStore> files;
  std::unique_ptr<CodePage> codePage;  // of files without a byte-order mark
  std::unique_ptr<DiagnosticLog> log;
  std::unique_ptr<DisplayCheck> display;
};

// The layers of the operating system this program was built for. Defined once per
// operating system, in its folder under platform/.
SystemLayers MakeSystemLayers();

}  // namespace quensel
