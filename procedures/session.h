#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/data_file.h"
#include "link/controller_link.h"
#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/device_list.h"
#include "platform/diagnostic_log.h"
#include "platform/file_store.h"
#include "platform/serial_port.h"
#include "platform/system_layers.h"
#include "platform/wall_clock.h"
#include "record/journal_record.h"

namespace quensel {

// What a program runs on: the operating system's layers in production, a simulated bus
// and a virtual clock in tests.
struct Layers {
  Clock& clock;
  DeviceList& devices;
  SerialPortOpener& ports;
  FileStore& files;
  DiagnosticLog& log;
  const CodePage& codePage;
  // Names and stamps the copies a backup keeps of the data file.
  WallClock& wallClock;

  // The same layers with one replaced. Every other member is copied here and only here, so
  // that a variant can never drop one (a log's ports without the wall clock once turned the
  // backup history off).
  Layers WithDevices(DeviceList& other) const { return Replaced(other, ports, files); }
  Layers WithPorts(SerialPortOpener& other) const { return Replaced(devices, other, files); }
  Layers WithFiles(FileStore& other) const { return Replaced(devices, ports, other); }

 private:
  Layers Replaced(DeviceList& d, SerialPortOpener& p, FileStore& f) const {
    return Layers{clock, d, p, f, log, codePage, wallClock};
  }
};

// The operating system's layers as a program runs on them.
Layers LayersOf(const SystemLayers& system);

// The data file of a run: `named` when the face names one (the command line's
// --data-file), or else zlk.ini in the current directory as it is now, as the windows use
// it. Empty when no path can be formed (the log has been told why).
std::string RunDataFile(const Layers& layers,
                        const std::optional<std::string>& named = std::nullopt);

// Who runs a session, as its journal records every run: the face, the operator's login
// name and the computer's name (platform/run_names.h in a program, fixed ones in a test).
struct JournalSigner {
  record::Face face = record::Face::kQt;
  std::string operatorName;
  std::string computer;
};

// The one controller link and the one data file of a program's run, built in one place so
// that every face (both window backends, the command line, the tools) gets them alike:
// the link and the file both tell the diagnostic log why something failed, and a backup
// keeps its history, stamped by the wall clock.
class Session {
 public:
  // The run's data file is zlk.ini in the current directory as it is now: a later change
  // of directory (a file dialog's, say) does not move the run's file.
  explicit Session(const Layers& layers);
  // The run's data file is `dataFilePath` (RunDataFile), as the face has named it.
  Session(const Layers& layers, std::string dataFilePath);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ControllerLink& link() { return link_; }
  // The file every procedure, frame and verify of this run works on.
  DataFileAt& dataFile() { return dataFile_; }
  const Layers& layers() const { return layers_; }

  // From now on every run of a procedure or a verify appends its record to the journal in
  // the history folder beside the run's data file (see RunRecord). Every shipped face calls
  // this; a session without it keeps no journal.
  void KeepJournal(JournalSigner signer) { signer_ = std::move(signer); }
  const std::optional<JournalSigner>& journalSigner() const { return signer_; }
  // The copies the backup history kept since the last call, oldest first.
  std::vector<std::string> TakeKeptCopies() { return files_.TakeKeptCopies(); }

 private:
  Layers layers_;
  ControllerLink link_;
  DataFile files_;
  DataFileAt dataFile_;
  std::optional<JournalSigner> signer_;
};

}  // namespace quensel
