// Every transaction of every procedure made to fail in turn, in every way a controller or a
// cable can fail it (falls silent, refuses a write, answers with a reply that does not
// answer the request, the port goes away; another unit turns up during a restart): what
// the operator saw, where the model registers, the parameters and zlk.ini stand; and every
// run stopped after the first override run again: the controller must end with its
// parameters from before. Also when the file's record of an interrupted run may be trusted.
// A sample of the same faults is met through quensel-cli's terminal face too, which must
// end each run as the dialog did.
//
// Every kind at every request runs with QUENSEL_FULL_FAULT_MATRIX=1 (the plain CI build
// sets it; scripts/fault-matrix.sh runs it under the sanitizers); otherwise, as in the
// slower sanitizer builds, silence and refused writes at every request and the other kinds
// at a fixed sample of the requests.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <tuple>

#include "tests/procedures/procedure_rig.h"
#include "tests/ui_terminal/cli_rig.h"

namespace quensel::testing {
namespace {

using Registers = std::map<std::uint16_t, std::uint16_t>;

struct Fault {
  std::optional<int> silentFrom;                           // request index
  std::optional<int> exceptionAtWrite;                     // write index
  std::optional<std::pair<int, sim::ReplyFault>> replyAt;  // request index and the spoilt reply
  std::optional<int> portClosedAt;  // request index: the cable is pulled as it arrives
  // Another unit turns up during this restart (from 1), as `standIn` says.
  std::optional<int> unitDuringRestart;
  sim::MemoryBus::StandIn standIn;
  std::uint64_t step1DelayMs = 2000;
  std::uint64_t step2DelayMs = 5000;
};

struct Outcome {
  std::unique_ptr<Rig> rig = std::make_unique<Rig>();
  std::string caption;
  std::int32_t position = -1;
  std::size_t boxesAtCaption = 0;
  FrameState state = FrameState::kReady;
  std::uint64_t elapsedMs = 0;
  sim::SimulatedController* standIn = nullptr;  // another unit, when the fault brings one
};

// The controller of a run with this fault, whose procedure begins at request `first` (after
// the requests of a start-up of its own).
sim::Scenario ScenarioFor(const Registers& registers, const Fault& fault, int first = 0) {
  sim::Scenario s;
  s.registers = registers;
  if (fault.silentFrom) s.silentFromTransaction = first + *fault.silentFrom;
  s.homeStep1DelayMs = fault.step1DelayMs;
  s.homeStep2DelayMs = fault.step2DelayMs;
  if (fault.replyAt) s.replyFaults[first + fault.replyAt->first] = fault.replyAt->second;
  if (fault.portClosedAt) s.closePortAtTransaction = first + *fault.portClosedAt;
  return s;
}

Outcome RunDialog(ProcedureKind kind, const Registers& registers, const std::string& fileText,
                  const Fault& fault = {}) {
  Outcome run;
  Rig& rig = *run.rig;
  rig.Attach(ScenarioFor(registers, fault));
  if (fault.unitDuringRestart) {
    sim::MemoryBus::StandIn standIn = fault.standIn;
    standIn.restart = *fault.unitDuringRestart;
    run.standIn = &rig.bus.AttachStandIn(standIn);
  }
  rig.ports.exceptionAtWrite = fault.exceptionAtWrite;
  if (!fileText.empty()) rig.files.SetContents(kIniPath, fileText);
  const auto start = rig.clock.NowMs();
  {
    Dialog dialog(rig, kind);
    dialog.StartAndFinish();
    run.caption = dialog.view.startCaption;
    run.boxesAtCaption = dialog.view.boxesAtCaption;
    run.position = dialog.view.position;
    run.state = dialog.frame.state();
  }
  run.elapsedMs = rig.clock.NowMs() - start;
  return run;
}

// The saved parameters in the file, nullopt for a missing key.
std::vector<std::optional<std::int32_t>> SavedParameters(DataFileAt& file) {
  std::vector<std::optional<std::int32_t>> v;
  for (const auto* g : {&regs::kBaseParameter, &regs::kMotParameter}) {
    for (int i = 0; i < g->count; ++i) {
      const auto text = file.Read(g->section, g->Address(i));
      v.push_back(text ? std::optional(DataFile::Convert(*text)) : std::nullopt);
    }
  }
  return v;
}

// "1" while the file says the controller holds override values.
std::string Marker(DataFileAt& file) { return file.ParametersOverridden() ? "1" : "0"; }

int FirstIndex(const std::vector<std::string>& requests, const std::string& prefix) {
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
  }
  return -1;
}
int LastIndex(const std::vector<std::string>& requests, const std::string& prefix) {
  int last = -1;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].rfind(prefix, 0) == 0) last = static_cast<int>(i);
  }
  return last;
}

sim::Scenario Scenario(const Registers& registers) {
  sim::Scenario s;
  s.registers = registers;
  return s;
}

// The parameter state a stopped adjustment must leave, by where it stopped.
void CheckStoppedAdjustment(const std::string& where, int k, int firstOverride, int lastRestore,
                            const std::vector<std::int32_t>& original, Outcome& run) {
  Rig& rig = *run.rig;
  const auto params = ParameterValues(*rig.controller);
  const auto saved = SavedParameters(rig.file);
  if (k < firstOverride) {
    EXPECT_EQ(params, original) << where;
    EXPECT_NE(Marker(rig.file), "1") << where;
    for (std::size_t i = 0; i < saved.size(); ++i) {
      if (saved[i]) {
        EXPECT_EQ(*saved[i], original[i]) << where << " key " << i;
      }
    }
  } else if (k <= lastRestore) {
    EXPECT_EQ(Marker(rig.file), "1") << where;
    for (std::size_t i = 0; i < saved.size(); ++i) {
      EXPECT_EQ(saved[i], original[i]) << where << " key " << i;
    }
  } else {
    EXPECT_EQ(params, original) << where;
    EXPECT_EQ(Marker(rig.file), "0") << where;
  }
}

// The model registers of a post-replacement run whose first `applied` requests took effect:
// those written among them hold the file's values (0x2826 and 0x2827 are written 0), the
// other data registers the new unit's own, and each checksum word the sum the controller
// keeps.
void CheckModelWrite(const std::string& where, int applied,
                     const std::vector<std::string>& requests, Rig& rig) {
  const Registers newUnit = sim::NewMaintenancePartRegisters();
  for (const regs::ModelBlock& block : regs::kModelBlocks) {
    std::uint16_t sum = 0;
    for (int a = block.first; a < block.last; ++a) {
      const auto address = static_cast<std::uint16_t>(a);
      char prefix[16];
      std::snprintf(prefix, sizeof prefix, ":0110%04X", static_cast<unsigned>(a));
      const int at = FirstIndex(requests, prefix);
      std::uint16_t expected = newUnit.at(address);
      if (at >= 0 && at < applied) {
        const auto text = rig.file.Read(block.section, address);
        ASSERT_TRUE(text) << where;
        expected = a == 0x2826 || a == 0x2827 ? 0 : DataFile::ConvertWord(*text);
      }
      EXPECT_EQ(rig.controller->Register(address), expected)
          << where << " register " << std::hex << a;
      sum = static_cast<std::uint16_t>(sum + expected);
    }
    EXPECT_EQ(rig.controller->Register(block.last), sum) << where << " " << block.section;
  }
}

// A later run, in a new process, on the controller as the stopped run left it.
void CheckRunAgainRestores(ProcedureKind kind, const std::string& where, Rig& stopped,
                           const std::vector<std::int32_t>& original) {
  Outcome again =
      RunDialog(kind, stopped.controller->scenario().registers, stopped.files.Contents(kIniPath));
  EXPECT_EQ(again.caption, "Complete!") << where;
  EXPECT_EQ(ParameterValues(*again.rig->controller), original) << where;
  const auto saved = SavedParameters(again.rig->file);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    EXPECT_EQ(saved[i], original[i]) << where << " key " << i;
  }
  EXPECT_EQ(Marker(again.rig->file), "0") << where;
}

// The ways a transaction can fail. Silence and a refused write are tried at every request
// in CI; the others at every request only in the full matrix (see the top of this file).
struct FaultKind {
  const char* name;
  enum { kSilent, kRefusedWrite, kReply, kPortClosed } how;
  sim::ReplyFault reply = sim::ReplyFault::kWrongLrc;
};
constexpr FaultKind kFaultKinds[] = {
    {"silent from", FaultKind::kSilent},
    {"write refused at", FaultKind::kRefusedWrite},
    {"reply for another register count at", FaultKind::kReply, sim::ReplyFault::kWrongCount},
    {"wrong LRC at", FaultKind::kReply, sim::ReplyFault::kWrongLrc},
    {"wrong station at", FaultKind::kReply, sim::ReplyFault::kWrongStation},
    {"wrong function code at", FaultKind::kReply, sim::ReplyFault::kWrongFunction},
    {"reply line of kilobytes at", FaultKind::kReply, sim::ReplyFault::kLongLine},
    {"NUL inside the reply at", FaultKind::kReply, sim::ReplyFault::kNulInside},
    {"non-hex character inside the reply at", FaultKind::kReply, sim::ReplyFault::kNonHexInside},
    {"port closed at", FaultKind::kPortClosed},
    {"another reply line first at", FaultKind::kReply, sim::ReplyFault::kOtherReplyFirst},
};

// The one line a run stopped by this kind of fault at `request` leaves in the diagnostic
// log: what the request asked for, on which port, and why it failed.
std::string LogLineFor(const FaultKind& kind, const std::string& request) {
  // ":01" function, address, quantity, as the controller received them.
  const bool read = request.compare(3, 2, "03") == 0;
  const std::string address = request.substr(5, 4);
  const int quantity = std::stoi(request.substr(9, 4), nullptr, 16);
  std::string line = read ? "Reading " : "Writing ";
  line +=
      quantity == 1 ? "0x" + address : std::to_string(quantity) + " registers from 0x" + address;
  line += " on COM3 failed: ";
  const std::string asked = std::to_string(quantity);
  switch (kind.how) {
    case FaultKind::kSilent:
    case FaultKind::kPortClosed:
      return line + "no reply within 1000 ms";
    case FaultKind::kRefusedWrite:
      return line + "exception 04 from the controller";
    case FaultKind::kReply:
      break;
  }
  switch (kind.reply) {
    case sim::ReplyFault::kWrongCount:
      return line + "the reply was for " + std::to_string(quantity + 1) + " registers, " + asked +
             " asked";
    case sim::ReplyFault::kWrongLrc:
      return line + "the reply's LRC was wrong";
    case sim::ReplyFault::kWrongStation:
      return line + "the reply was from station 2";
    case sim::ReplyFault::kWrongFunction:
      return line + (read ? "the reply was for function 0x10, 0x03 sent"
                          : "the reply was for function 0x03, 0x10 sent");
    case sim::ReplyFault::kLongLine:
      return line + "the reply line was longer than 255 characters";
    case sim::ReplyFault::kNulInside:
      return line + "the reply line held \\x00 where a hex digit belongs";
    case sim::ReplyFault::kNonHexInside:
      return line + "the reply line held \"G\" where a hex digit belongs";
    case sim::ReplyFault::kOtherReplyFirst:
    case sim::ReplyFault::kOtherReplyAfter:
      return line + "another reply line came before the prompt";
  }
  return line;
}

bool FullMatrix() {
  const char* full = std::getenv("QUENSEL_FULL_FAULT_MATRIX");  // NOLINT(concurrency-mt-unsafe)
  return full != nullptr && std::string_view(full) == "1";
}

// Whether the kind is tried at request k: always in the full matrix; in CI, silence and
// refused writes everywhere and each other kind at every seventh request, each kind with
// its own offset so that together they cover every position.
constexpr int kSampleStride = 7;
bool Tried(std::size_t kindIndex, int k) {
  const FaultKind& kind = kFaultKinds[kindIndex];
  if (FullMatrix() || kind.how == FaultKind::kSilent || kind.how == FaultKind::kRefusedWrite)
    return true;
  return (k + static_cast<int>(kindIndex)) % kSampleStride == 0;
}

// The request's fault, and whether the controller carried the request out all the same (a
// write whose reply was spoilt on the way back).
Fault FaultAt(const FaultKind& kind, int k, int writeIndex) {
  Fault f;
  switch (kind.how) {
    case FaultKind::kSilent:
      f.silentFrom = k;
      break;
    case FaultKind::kRefusedWrite:
      f.exceptionAtWrite = writeIndex;
      break;
    case FaultKind::kReply:
      f.replyAt = std::pair(k, kind.reply);
      break;
    case FaultKind::kPortClosed:
      f.portClosedAt = k;
      break;
  }
  return f;
}

// The values a file holds in the three model blocks; nullopt for a missing key.
std::map<std::uint16_t, std::optional<std::string>> ModelKeys(DataFileAt& file) {
  std::map<std::uint16_t, std::optional<std::string>> keys;
  for (const regs::ModelBlock& block : regs::kModelBlocks) {
    for (int a = block.first; a <= block.last; ++a) {
      keys[static_cast<std::uint16_t>(a)] = file.Read(block.section, static_cast<std::uint16_t>(a));
    }
  }
  return keys;
}

// A complete backup of another motor unit: every model value one more than in backup.ini.
std::string OlderBackup() {
  std::string text = ReadTextFile("backup.ini");
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    end = end == std::string::npos ? text.size() : end + 2;
    std::string line = text.substr(pos, end - pos);
    const std::size_t eq = line.find('=');
    if (line.rfind("ADR_", 0) == 0 && eq != std::string::npos) {
      const long value = std::stol(line.substr(eq + 1));
      line = line.substr(0, eq + 1) + std::to_string((value + 1) % 65536) + "\r\n";
    }
    out += line;
    pos = end;
  }
  return out;
}

// quensel-cli's arguments for the procedure, answered for a script.
std::vector<std::string> CliArgsFor(ProcedureKind kind) {
  switch (kind) {
    case ProcedureKind::kBackup:
      return {"backup"};
    case ProcedureKind::kPostReplacement:
      return {"post-replace", "--yes"};
    case ProcedureKind::kHomeAdjustment:
      break;
  }
  return {"home-adjust", "--yes"};
}

// A run through the terminal face: quensel-cli goes through the same frames as the
// windows, after a start-up of its own (and, for the Post-replacement, the pre-check).
struct TerminalRun {
  std::unique_ptr<cli::testing::CliRig> cli = std::make_unique<cli::testing::CliRig>();
  int status = -1;
  std::vector<std::string> sent;  // every request, the start-up's among them
};

TerminalRun RunThroughTerminal(ProcedureKind kind, const Registers& registers,
                               const std::string& fileText, const Fault& fault, int first) {
  TerminalRun run;
  cli::testing::CliRig& cli = *run.cli;
  sim::SimulatedController& controller = cli.bus.Attach(ScenarioFor(registers, fault, first));
  cli.ports.exceptionAtWrite = fault.exceptionAtWrite;
  if (!fileText.empty()) cli.files.SetContents(kIniPath, fileText);
  run.status = cli.Run(CliArgsFor(kind));
  run.sent = controller.Requests();
  return run;
}

// How many requests the terminal face sends before the dialog's first: its clean run must
// end with exactly the dialog's clean traffic.
int TerminalLeadIn(ProcedureKind kind, const Registers& registers, const std::string& fileText,
                   const std::vector<std::string>& dialogRequests) {
  const TerminalRun clean = RunThroughTerminal(kind, registers, fileText, Fault{}, 0);
  EXPECT_EQ(clean.status, 0) << clean.cli->terminal.error;
  const std::size_t leadIn = clean.sent.size() - std::min(clean.sent.size(), dialogRequests.size());
  EXPECT_EQ(std::vector<std::string>(clean.sent.begin() + static_cast<std::ptrdiff_t>(leadIn),
                                     clean.sent.end()),
            dialogRequests);
  return static_cast<int>(leadIn);
}

// The same fault met through the terminal face: what it sends after its lead-in, what it
// leaves in zlk.ini and its history and the reason it logs are the dialog's, and its exit
// status says the procedure failed.
void CheckThroughTerminal(const std::string& where, ProcedureKind kind, const Registers& registers,
                          const std::string& fileText, const Fault& fault, int leadIn,
                          const Outcome& dialog) {
  const TerminalRun run = RunThroughTerminal(kind, registers, fileText, fault, leadIn);
  const std::string through = where + ", through the terminal";
  const Rig& rig = *dialog.rig;
  EXPECT_EQ(run.status, 2) << through << ": " << run.cli->terminal.error;
  ASSERT_GE(run.sent.size(), static_cast<std::size_t>(leadIn)) << through;
  EXPECT_EQ(std::vector<std::string>(run.sent.begin() + leadIn, run.sent.end()),
            rig.controller->Requests())
      << through;
  EXPECT_EQ(run.cli->files.Contents(kIniPath), rig.files.Contents(kIniPath)) << through;
  EXPECT_EQ(run.cli->files.FilesIn(kHistoryDir).size(), rig.files.FilesIn(kHistoryDir).size())
      << through;
  EXPECT_EQ(run.cli->log.lines, rig.log.lines) << through;
  EXPECT_FALSE(run.cli->bus.AnyPortOpen()) << through;
}

// The terminal face meets each kind at every seventh request, each kind at its own offset:
// its frames are the dialog's, so a sample finds a face that drifts.
bool TriedThroughTerminal(std::size_t kindIndex, int k) {
  return (k + static_cast<int>(kindIndex)) % kSampleStride == 0;
}

// The procedures the matrix runs, each from its own starting point. The request count is
// the clean run's: a matrix that silently shrinks (fewer requests tried) fails on it.
struct MatrixProcedure {
  const char* name;
  const char* testName;
  ProcedureKind kind;
  Registers (*registers)();
  std::string (*fileText)();
  std::size_t requests;
};
const MatrixProcedure kMatrixProcedures[] = {
    {"Pre-replacement", "PreReplacement", ProcedureKind::kBackup, sim::DefaultRegisters,
     OlderBackup, 161},
    {"Home position adjustment", "HomePositionAdjustment", ProcedureKind::kHomeAdjustment,
     sim::DefaultRegisters, [] { return std::string(); }, 127},
    {"Post-replacement", "PostReplacement", ProcedureKind::kPostReplacement,
     sim::NewMaintenancePartRegisters, [] { return ReadTextFile("backup.ini"); }, 196},
};

// One procedure against one fault kind at every request where the kind is tried
// (kindIndex into kFaultKinds), or, with kindIndex past the table's end, another unit
// turning up during either restart.
void MatrixFor(const MatrixProcedure& procedure, std::size_t kindIndex) {
  const ProcedureKind kind = procedure.kind;
  const bool anotherUnit = kindIndex >= std::size(kFaultKinds);
  const Registers registers = procedure.registers();
  const std::string fileText = procedure.fileText();
  const ProcedureValues& values = ValuesOf(kind);
  const std::string name = procedure.name;
  const Outcome clean = RunDialog(kind, registers, fileText);
  ASSERT_EQ(clean.caption, "Complete!");
  const std::vector<std::string> requests = clean.rig->controller->Requests();
  ASSERT_EQ(requests.size(), procedure.requests) << name;
  const int leadIn = anotherUnit ? 0 : TerminalLeadIn(kind, registers, fileText, requests);
  const auto original = ParameterValues(*clean.rig->controller);
  const int firstOverride = FirstIndex(requests, ":0110508");
  const int lastRestore = LastIndex(requests, ":011050BC");
  const int homeCommand1 = FirstIndex(requests, ":01100500000102840063");
  const std::uint64_t bound = clean.elapsedMs + ControllerLink::kBudgetMs + 100;
  Rig before;
  if (!fileText.empty()) before.files.SetContents(kIniPath, fileText);
  const auto keysBefore = ModelKeys(before.file);
  int runs = 0;

  // Stopped at request k; the first `applied` requests took effect in the controller; the
  // diagnostic log holds `logged`; the run may take `longerMs` more than a clean one.
  auto check = [&](const std::string& where, int k, int applied, Outcome& run,
                   const std::vector<std::string>& logged, std::uint64_t longerMs = 0) {
    ++runs;
    EXPECT_EQ(run.rig->log.lines, logged) << where;
    EXPECT_EQ(run.state, FrameState::kFinished) << where;
    EXPECT_EQ(run.caption, "Fail!") << where;
    EXPECT_EQ(run.position, values.endPosition) << where;
    EXPECT_FALSE(run.rig->bus.AnyPortOpen()) << where;
    EXPECT_LE(run.elapsedMs, bound + longerMs) << where;
    const auto keys = ModelKeys(run.rig->file);
    if (kind == ProcedureKind::kBackup) {
      // Condition code, 80 reads of the check, then the 80 reads of the backup: a backup
      // that stops anywhere leaves the older one in the file whole, and keeps no copy, as
      // it replaced nothing.
      const std::vector<Message> checkFailed{Ok(text::kControllerStoppedAnswering, Icon::kError)};
      EXPECT_EQ(run.rig->op.shown, k <= 80 ? checkFailed : std::vector<Message>{}) << where;
      EXPECT_EQ(keys, keysBefore) << where;
      EXPECT_TRUE(run.rig->files.FilesIn(kHistoryDir).empty()) << where;
      return;
    }
    // The model blocks are only read; the parameters are checked below.
    EXPECT_EQ(keys, keysBefore) << where;
    EXPECT_TRUE(run.rig->files.FilesIn(kHistoryDir).empty()) << where;
    // The warning box comes right before home command 1, and a stopped run says nothing
    // more of its failures, which are failed transfers; one stopped while the controller
    // holds override values says so after "Fail!", and how to put them back.
    std::vector<Message> shown;
    if (k >= homeCommand1) shown.push_back(HomeWarning());
    if (k >= firstOverride && k <= lastRestore)
      shown.push_back(Ok(text::kParametersStillOverridden));
    EXPECT_EQ(run.rig->op.shown, shown) << where;
    EXPECT_EQ(run.boxesAtCaption, k >= homeCommand1 ? 1u : 0u) << where;
    if (kind == ProcedureKind::kPostReplacement)
      CheckModelWrite(where, applied, requests, *run.rig);
    CheckStoppedAdjustment(where, k, firstOverride, lastRestore, original, run);
    if (k >= firstOverride) CheckRunAgainRestores(kind, where + ", run again", *run.rig, original);
  };

  if (!anotherUnit) {
    const FaultKind& faultKind = kFaultKinds[kindIndex];
    int writeIndex = 0;
    for (int k = 0; k < static_cast<int>(requests.size()); ++k) {
      const std::string& request = requests[static_cast<std::size_t>(k)];
      const bool write = IsWrite(request);
      if (faultKind.how == FaultKind::kRefusedWrite && !write) continue;
      const int thisWrite = write ? writeIndex++ : -1;
      if (!Tried(kindIndex, k)) continue;
      const Fault fault = FaultAt(faultKind, k, thisWrite);
      Outcome run = RunDialog(kind, registers, fileText, fault);
      const bool carriedOut = faultKind.how == FaultKind::kReply && write;
      const std::string where =
          name + ", " + faultKind.name + " request " + std::to_string(k) + " " + request;
      check(where, k, carriedOut ? k + 1 : k, run, {LogLineFor(faultKind, request)});
      if (TriedThroughTerminal(kindIndex, k))
        CheckThroughTerminal(where, kind, registers, fileText, fault, leadIn, run);
    }
    std::printf("%s, %s: %d failing runs\n", procedure.name, faultKind.name, runs);
    EXPECT_GT(runs, 0);
    return;
  }

  // Another unit turning up for either restart: it is sent nothing, and the run fails as
  // if the controller never came back.
  ASSERT_NE(kind, ProcedureKind::kBackup) << "it restarts nothing";
  using StandIn = sim::MemoryBus::StandIn;
  struct Arrival {
    const char* what;
    StandIn standIn;
  };
  // The restarted unit is "USB serial SIM1 at USB port 1-1".
  const DeviceIdentity sameSerialElsewhere{"USB serial SIM1", "USB port 1-2"};
  const Arrival arrivals[] = {
      {"another unit plugged in while it is away", StandIn{}},
      {"a unit with its serial number at another port in its place while it is away",
       StandIn{StandIn::When::kWhileAway, 0, 1, 4, true, sameSerialElsewhere}},
      {"a unit with its serial number at its tty during the wait",
       StandIn{StandIn::When::kAfterFoundAgain, 0, 1, 3, false, sameSerialElsewhere}},
  };
  const int restarts[] = {FirstIndex(requests, ":0110057F"), LastIndex(requests, ":0110057F")};
  for (const Arrival& arrival : arrivals) {
    for (int restart = 1; restart <= 2; ++restart) {
      Fault f;
      f.unitDuringRestart = restart;
      f.standIn = arrival.standIn;
      Outcome run = RunDialog(kind, registers, fileText, f);
      const int next = restarts[restart - 1] + 1;  // the first request it would have sent after
      const std::string where = name + ", " + arrival.what + ", restart " + std::to_string(restart);
      ASSERT_NE(run.standIn, nullptr);
      EXPECT_TRUE(run.standIn->Requests().empty()) << where;
      EXPECT_EQ(run.rig->controller->Requests().size(), static_cast<std::size_t>(next)) << where;
      // Found again, it is given up only once its port has not opened on it for 10 s.
      const bool foundAgain = arrival.standIn.when == StandIn::When::kAfterFoundAgain;
      // The restart's own line says why: the rediscovery's, or the reopen's.
      const std::vector<std::string>& lines = run.rig->log.lines;
      ASSERT_EQ(lines.size(), 1u) << where;
      const char* said = foundAgain ? "Opening the controller's port COM3 failed for 10000 ms; "
                                    : "Restarting the controller failed: ";
      EXPECT_EQ(lines[0].rfind(said, 0), 0u) << where << ": " << lines[0];
      check(where, restarts[restart - 1], next, run, lines, foundAgain ? 10000 : 0);
    }
  }
}

// One test, and so one ctest entry, per procedure and fault kind, so that ctest spreads
// the matrix over the cores; the last kind index stands for another unit during a restart.
class FaultMatrixByKind : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(FaultMatrixByKind, EveryRequestFailingInTurn) {
  const auto [procedure, kindIndex] = GetParam();
  MatrixFor(kMatrixProcedures[procedure], kindIndex);
}

std::string MatrixCaseName(
    const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info) {
  const auto [procedure, kindIndex] = info.param;
  const std::string kind = kindIndex < std::size(kFaultKinds) ? kFaultKinds[kindIndex].name
                                                              : "another unit during restart";
  std::string out = std::string(kMatrixProcedures[procedure].testName) + "_";
  bool upper = true;
  for (const char c : kind) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

// Every procedure with every kind; Pre-replacement writes nothing into the controller and
// restarts nothing, so neither a refused write nor another unit during a restart can
// happen to it.
std::vector<std::tuple<std::size_t, std::size_t>> MatrixCases() {
  std::vector<std::tuple<std::size_t, std::size_t>> cases;
  for (std::size_t p = 0; p < std::size(kMatrixProcedures); ++p) {
    const bool onlyReads = kMatrixProcedures[p].kind == ProcedureKind::kBackup;
    for (std::size_t k = 0; k <= std::size(kFaultKinds); ++k) {
      const bool needsWrites =
          k == std::size(kFaultKinds) || kFaultKinds[k].how == FaultKind::kRefusedWrite;
      if (!(onlyReads && needsWrites)) cases.emplace_back(p, k);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryProcedure, FaultMatrixByKind, ::testing::ValuesIn(MatrixCases()),
                         MatrixCaseName);

// Diagnosis and the Post-replacement pre-check run on the user-interface thread and never
// touch the file: every fault at every request gives their failure message, or none, in
// bounded time, with the port closed.
TEST(FaultMatrix, DiagnosisAndPreCheckFailingInTurnInEveryWay) {
  int runs = 0;
  struct Stage {
    const char* name;
    Registers registers;
    std::function<bool(Rig&)> run;  // true when the stage found the unit as it should be
    std::vector<Message> onFailure;
  };
  const std::string backup = ReadTextFile("backup.ini");
  const Stage stages[] = {
      {"Diagnosis",
       sim::DefaultRegisters(),
       [](Rig& rig) {
         RunDiagnosis(rig.link, rig.op);
         return rig.op.shown.back() == Ok(text::kReplaceable);
       },
       {Box(text::kDiagnosisConfirm, Buttons::kOkCancel, Icon::kWarning),
        Ok(text::kControllerStoppedAnswering, Icon::kError)}},
      {"Post-replacement pre-check",
       sim::NewMaintenancePartRegisters(),
       [&](Rig& rig) {
         rig.files.SetContents(kIniPath, backup);
         const bool ok = CheckReplacedUnit(rig.link, rig.file, rig.op);
         EXPECT_EQ(rig.files.Contents(kIniPath), backup);
         return ok;
       },
       {}},
  };
  for (const Stage& stage : stages) {
    std::vector<std::string> requests;
    std::uint64_t cleanMs = 0;
    {
      Rig rig;
      rig.Attach(Scenario(stage.registers));
      const auto start = rig.clock.NowMs();
      ASSERT_TRUE(stage.run(rig)) << stage.name;
      cleanMs = rig.clock.NowMs() - start;
      requests = rig.controller->Requests();
    }
    for (std::size_t kindIndex = 0; kindIndex < std::size(kFaultKinds); ++kindIndex) {
      const FaultKind& faultKind = kFaultKinds[kindIndex];
      if (faultKind.how == FaultKind::kRefusedWrite) continue;  // they only read
      for (int k = 0; k < static_cast<int>(requests.size()); ++k) {
        const std::string where =
            std::string(stage.name) + ", " + faultKind.name + " request " + std::to_string(k);
        const Fault f = FaultAt(faultKind, k, -1);
        Rig rig;
        sim::Scenario s = Scenario(stage.registers);
        s.silentFromTransaction = f.silentFrom;
        if (f.replyAt) s.replyFaults[f.replyAt->first] = f.replyAt->second;
        s.closePortAtTransaction = f.portClosedAt;
        rig.Attach(s);
        const auto start = rig.clock.NowMs();
        SCOPED_TRACE(where);
        EXPECT_FALSE(stage.run(rig));
        EXPECT_EQ(rig.op.shown, stage.onFailure);
        EXPECT_EQ(rig.log.lines, std::vector<std::string>{
                                     LogLineFor(faultKind, requests[static_cast<std::size_t>(k)])});
        EXPECT_LE(rig.clock.NowMs() - start, cleanMs + ControllerLink::kBudgetMs + 100) << where;
        EXPECT_FALSE(rig.bus.AnyPortOpen()) << where;
        ++runs;
      }
    }
  }
  // 80 reads for Diagnosis, condition code and 4 reads for the pre-check; 10 kinds each.
  EXPECT_EQ(runs, (80 + 5) * 10);
}

// Stopped by a status wait that runs out, or by the process dying at any request after
// the first override: the next run restores the parameters from before the first run.
TEST(InterruptedAdjustment, TimeOutsThenRunAgain) {
  const auto registers = sim::DefaultRegisters();
  const auto original =
      ParameterValues(*RunDialog(ProcedureKind::kHomeAdjustment, registers, "").rig->controller);
  Fault firstWait;
  firstWait.step1DelayMs = 60'000;
  Fault movement;
  movement.step2DelayMs = 60'000;  // travel 323 allows 32299 ms
  const std::pair<Fault, const char*> waits[] = {
      {firstWait, "Waiting for status bit 12 on COM3 gave up after 5000 ms"},
      {movement, "Waiting for status bit 8 on COM3 gave up after 32299 ms"}};
  for (const auto& [f, logged] : waits) {
    Outcome stopped = RunDialog(ProcedureKind::kHomeAdjustment, registers, "", f);
    EXPECT_EQ(stopped.caption, "Fail!");
    EXPECT_EQ(stopped.rig->log.lines, std::vector<std::string>{logged});
    EXPECT_EQ(Marker(stopped.rig->file), "1");
    EXPECT_NE(ParameterValues(*stopped.rig->controller), original);
    CheckRunAgainRestores(ProcedureKind::kHomeAdjustment, "after a time-out", *stopped.rig,
                          original);
  }
}

TEST(InterruptedAdjustment, ProcessKilledAtEveryRequestAfterTheFirstOverrideThenRunAgain) {
  const auto registers = sim::DefaultRegisters();
  std::vector<std::string> requests;
  std::vector<std::int32_t> original;
  {
    Rig rig;
    rig.Attach(Scenario(registers));
    original = ParameterValues(*rig.controller);
    rig.OpenLink();
    Progress progress;
    ASSERT_TRUE(RunHomeAdjustment(rig.link, rig.file, rig.op, progress, Gains{}));
    requests = rig.controller->Requests();
  }
  const int firstOverride = FirstIndex(requests, ":0110508");
  const int lastRestore = LastIndex(requests, ":011050BC");
  ASSERT_GT(firstOverride, 0);
  for (int k = firstOverride; k < static_cast<int>(requests.size()); ++k) {
    const std::string where = "killed at request " + std::to_string(k);
    Rig rig;
    rig.Attach(Scenario(registers));
    rig.ports.killAtRequest = k;
    rig.OpenLink();
    Progress progress;
    EXPECT_THROW(RunHomeAdjustment(rig.link, rig.file, rig.op, progress, Gains{}), ProcessKilled)
        << where;
    EXPECT_EQ(Marker(rig.file), k <= lastRestore ? "1" : "0") << where;
    CheckRunAgainRestores(ProcedureKind::kHomeAdjustment, where, rig, original);
  }
}

// The registers with these parameter values (BASE_PARAMETER then MOT_PARAMETER).
Registers WithParameters(Registers registers, const std::vector<std::int32_t>& values) {
  std::size_t n = 0;
  for (const auto* g : {&regs::kBaseParameter, &regs::kMotParameter}) {
    for (int i = 0; i < g->count; ++i) {
      const auto v = static_cast<std::uint32_t>(values.at(n++));
      registers[g->Address(i)] = static_cast<std::uint16_t>(v >> 16);
      registers[static_cast<std::uint16_t>(g->Address(i) + 1)] = static_cast<std::uint16_t>(v);
    }
  }
  return registers;
}

// What an adjustment with both gains 0 leaves in the parameters while they are overridden.
std::vector<std::int32_t> OverrideValues() {
  std::vector<std::int32_t> v{0, 20, 0, 0};
  v.resize(4 + 31, 0);
  return v;
}

std::string Replaced(std::string fileText, const char* from, const char* to) {
  const auto at = fileText.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return fileText.replace(at, std::strlen(from), to);
}

// The working directory's zlk.ini says a run stopped with the controller overridden, but
// the run now starts on some controller: the file's saved values go back only into a
// controller that such a run can have left, and one holding any other values keeps its
// own (they are saved afresh). Either way every parameter is read first, as the save does.
TEST(InterruptedAdjustment, RecordIsTrustedOnlyForAControllerThatLooksInterrupted) {
  const auto registers = sim::DefaultRegisters();
  const std::string recordSet = Replaced(ReadTextFile("home_adjustment.ini"),
                                         "PARAMETERS_OVERRIDDEN=0", "PARAMETERS_OVERRIDDEN=1");
  // The file's values: the default controller's (actuator A).
  const auto saved = ParameterValues(sim::SimulatedController(Scenario(registers)));
  // Actuator B: every value different from A's, none of them an override value.
  std::vector<std::int32_t> other = saved;
  for (auto& v : other) v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + 7);
  auto overridden = [](std::size_t index, std::int32_t value) {
    auto v = OverrideValues();
    v.at(index) = value;
    return v;
  };
  // Half restored: BASE_PARAMETER and the first ten MOT_PARAMETER values back.
  std::vector<std::int32_t> halfRestored = OverrideValues();
  std::copy(saved.begin(), saved.begin() + 14, halfRestored.begin());
  const std::string keyMissing = Replaced(recordSet, "ADR_5090=-1169\r\n", "");

  enum class Verdict { kKeeps, kSavesAfresh, kStopsNotFound };
  struct Case {
    const char* name;
    std::vector<std::int32_t> controller;
    std::string file;
    Verdict verdict;
  };
  const Case cases[] = {
      {"another actuator's own values", other, recordSet, Verdict::kSavesAfresh},
      {"override values but 0x5010 holds 21", overridden(1, 21), recordSet, Verdict::kSavesAfresh},
      {"override values but 0x5084 holds 1", overridden(4 + 2, 1), recordSet,
       Verdict::kSavesAfresh},
      {"override values but G1 at 0x5080 is 16", overridden(4, 16), recordSet,
       Verdict::kSavesAfresh},
      {"override values but G2 at 0x5082 is -1", overridden(4 + 1, -1), recordSet,
       Verdict::kSavesAfresh},
      {"override values, record clear", OverrideValues(), ReadTextFile("home_adjustment.ini"),
       Verdict::kSavesAfresh},
      {"another actuator's own values, a saved key missing", other, keyMissing,
       Verdict::kSavesAfresh},
      {"override values with gains 15 and 0", overridden(4, 15), recordSet, Verdict::kKeeps},
      {"override values with gains 0 and 15", overridden(4 + 1, 15), recordSet, Verdict::kKeeps},
      {"half restored", halfRestored, recordSet, Verdict::kKeeps},
      {"the saved values, record left set", saved, recordSet, Verdict::kKeeps},
      // Saving now would store override values as the actuator's own.
      {"override values, a saved key missing", OverrideValues(), keyMissing,
       Verdict::kStopsNotFound},
  };
  // The save's reads, from the transcript of a normal run.
  std::vector<std::string> reads;
  for (const auto& request : ReadTranscript("home_adjustment.txt")) {
    if (request.rfind(":01035", 0) == 0) reads.push_back(request);
  }
  ASSERT_EQ(reads.size(), 35u);

  for (const Case& c : cases) {
    Outcome run =
        RunDialog(ProcedureKind::kHomeAdjustment, WithParameters(registers, c.controller), c.file);
    Rig& rig = *run.rig;
    std::vector<std::string> parameterReads;
    for (const auto& request : rig.controller->Requests()) {
      if (request.rfind(":01035", 0) == 0) parameterReads.push_back(request);
    }
    EXPECT_EQ(parameterReads, reads) << c.name;
    if (c.verdict == Verdict::kStopsNotFound) {
      EXPECT_EQ(run.caption, "Fail!") << c.name;
      EXPECT_EQ(rig.op.shown, std::vector<Message>{Ok(text::kFileNotFound)}) << c.name;
      EXPECT_EQ(FirstIndex(rig.controller->Requests(), ":0110508"), -1) << c.name;
      EXPECT_EQ(ParameterValues(*rig.controller), c.controller) << c.name;
      EXPECT_EQ(rig.files.Contents(kIniPath), c.file) << c.name;
      continue;
    }
    const auto& expected = c.verdict == Verdict::kKeeps ? saved : c.controller;
    EXPECT_EQ(run.caption, "Complete!") << c.name;
    EXPECT_EQ(rig.op.shown, std::vector<Message>{HomeWarning()}) << c.name;
    EXPECT_EQ(ParameterValues(*rig.controller), expected) << c.name;
    const auto inFile = SavedParameters(rig.file);
    for (std::size_t i = 0; i < inFile.size(); ++i) {
      EXPECT_EQ(inFile[i], expected[i]) << c.name << " key " << i;
    }
    EXPECT_EQ(Marker(rig.file), "0") << c.name;
  }
}

// A run that resumes after an interrupted one makes exactly the traffic of a normal run:
// the same reads where the save would read, the same overrides, and the file's values,
// which are the controller's own from before, in the restore.
TEST(InterruptedAdjustment, ResumedRunMakesTheTrafficOfANormalRun) {
  Fault timeOut;
  timeOut.step1DelayMs = 60'000;
  Outcome stopped = RunDialog(ProcedureKind::kHomeAdjustment, sim::DefaultRegisters(), "", timeOut);
  ASSERT_EQ(Marker(stopped.rig->file), "1");

  Rig rig;
  rig.Attach(Scenario(stopped.rig->controller->scenario().registers));
  rig.files.SetContents(kIniPath, stopped.rig->files.Contents(kIniPath));
  Dialog dialog(rig, ProcedureKind::kHomeAdjustment);
  dialog.view.gainBoxTicked = true;
  dialog.view.gainDialogAnswers.push_back(Gains{15, 3});
  dialog.StartAndFinish();
  EXPECT_EQ(dialog.view.startCaption, "Complete!");
  EXPECT_EQ(rig.controller->Requests(), ReadTranscript("home_adjustment.txt"));
  EXPECT_EQ(rig.files.Contents(kIniPath), ReadTextFile("home_adjustment.ini"));
  EXPECT_EQ(dialog.frame.ProgressCounter(), 109 + 3);
}

}  // namespace
}  // namespace quensel::testing
