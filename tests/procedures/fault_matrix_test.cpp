// Every transaction of every worker procedure made to fail in turn (the controller falls
// silent there, or refuses that one write), and every run stopped after the first
// override run again: the controller must end with its parameters from before.
#include <chrono>
#include <cstdio>

#include "tests/procedures/procedure_rig.h"

namespace quensel::testing {
namespace {

using Registers = std::map<std::uint16_t, std::uint16_t>;

struct Fault {
  std::optional<int> silentFrom;        // request index
  std::optional<int> exceptionAtWrite;  // write index
  std::uint64_t step1DelayMs = 2000;
  std::uint64_t step2DelayMs = 5000;
};

struct Outcome {
  std::unique_ptr<Rig> rig = std::make_unique<Rig>();
  std::string caption;
  std::int32_t position = -1;
  FrameState state = FrameState::kReady;
  std::uint64_t elapsedMs = 0;
};

Outcome RunDialog(ProcedureKind kind, const Registers& registers, const std::string& fileText,
                  const Fault& fault = {}) {
  Outcome run;
  Rig& rig = *run.rig;
  sim::Scenario s;
  s.registers = registers;
  s.silentFromTransaction = fault.silentFrom;
  s.homeStep1DelayMs = fault.step1DelayMs;
  s.homeStep2DelayMs = fault.step2DelayMs;
  rig.Attach(s);
  rig.ports.exceptionAtWrite = fault.exceptionAtWrite;
  if (!fileText.empty()) rig.profile.SetText(fileText);
  const auto start = rig.clock.NowMs();
  {
    Dialog dialog(rig, kind);
    dialog.StartAndFinish();
    run.caption = dialog.view.startCaption;
    run.position = dialog.view.position;
    run.state = dialog.frame.State();
  }
  run.elapsedMs = rig.clock.NowMs() - start;
  return run;
}

std::vector<std::int32_t> Parameters(const sim::SimulatedController& c) {
  std::vector<std::int32_t> v;
  for (const auto* g : {&regs::kBaseParameter, &regs::kMotParameter}) {
    for (int i = 0; i < g->count; ++i)
      v.push_back(static_cast<std::int32_t>(c.Value(g->Address(i))));
  }
  return v;
}

// The saved parameters in the file, nullopt for a missing key.
std::vector<std::optional<std::int32_t>> SavedParameters(DataFile& file) {
  std::vector<std::optional<std::int32_t>> v;
  for (const auto* g : {&regs::kBaseParameter, &regs::kMotParameter}) {
    for (int i = 0; i < g->count; ++i) {
      const auto text = file.Read(kIniPath, g->section, g->Address(i));
      v.push_back(text ? std::optional(DataFile::Convert(*text)) : std::nullopt);
    }
  }
  return v;
}

// "1" while the file says the controller holds override values.
std::string Marker(DataFile& file) { return file.ParametersOverridden(kIniPath) ? "1" : "0"; }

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
bool IsWrite(const std::string& request) { return request.compare(3, 2, "10") == 0; }

sim::Scenario Scenario(const Registers& registers) {
  sim::Scenario s;
  s.registers = registers;
  return s;
}

struct Counters {
  int runs = 0;
};

// The parameter state a stopped adjustment must leave, by where it stopped.
void CheckStoppedAdjustment(const std::string& where, int k, int firstOverride, int lastRestore,
                            const std::vector<std::int32_t>& original, Outcome& run) {
  Rig& rig = *run.rig;
  const auto params = Parameters(*rig.controller);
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

// A later run, in a new process, on the controller as the stopped run left it.
void CheckRunAgainRestores(ProcedureKind kind, const std::string& where, Rig& stopped,
                           const std::vector<std::int32_t>& original) {
  Outcome again = RunDialog(kind, stopped.controller->scenario().registers, stopped.profile.Text());
  EXPECT_EQ(again.caption, "Complete!") << where;
  EXPECT_EQ(Parameters(*again.rig->controller), original) << where;
  const auto saved = SavedParameters(again.rig->file);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    EXPECT_EQ(saved[i], original[i]) << where << " key " << i;
  }
  EXPECT_EQ(Marker(again.rig->file), "0") << where;
}

void MatrixFor(ProcedureKind kind, const Registers& registers, const std::string& fileText,
               Counters& counters) {
  const DialogValues& values = ValuesOf(kind);
  const Outcome clean = RunDialog(kind, registers, fileText);
  ASSERT_EQ(clean.caption, "Complete!");
  const std::vector<std::string> requests = clean.rig->controller->Requests();
  const auto original = Parameters(*clean.rig->controller);
  const int firstOverride = FirstIndex(requests, ":0110508");
  const int lastRestore = LastIndex(requests, ":011050BC");
  const std::uint64_t bound = clean.elapsedMs + ControllerLink::kBudgetMs + 100;

  auto check = [&](const std::string& where, int k, Outcome& run) {
    ++counters.runs;
    EXPECT_EQ(run.state, FrameState::kFinished) << where;
    EXPECT_EQ(run.caption, "Fail!") << where;
    EXPECT_EQ(run.position, values.endPosition) << where;
    EXPECT_FALSE(run.rig->bus.AnyPortOpen()) << where;
    EXPECT_LE(run.elapsedMs, bound) << where;
    if (kind == ProcedureKind::kBackup) {
      // Condition code, 80 reads of the check, then 80 reads each saved after it.
      const int saved = std::max(0, k - 81);
      EXPECT_EQ(run.rig->op.shown.size(), k <= 80 ? 1u : 0u) << where;
      for (int a = 0x2800; a <= 0x284F; ++a) {
        const auto* block = a < 0x2810 ? &regs::kAct1 : a < 0x2830 ? &regs::kAct2 : &regs::kMot;
        const auto text =
            run.rig->file.Read(kIniPath, block->section, static_cast<std::uint16_t>(a));
        if (a - 0x2800 < saved) {
          EXPECT_EQ(text,
                    std::to_string(run.rig->controller->Register(static_cast<std::uint16_t>(a))))
              << where;
        } else {
          EXPECT_EQ(text, std::nullopt) << where;
        }
      }
      return;
    }
    CheckStoppedAdjustment(where, k, firstOverride, lastRestore, original, run);
    if (k >= firstOverride) CheckRunAgainRestores(kind, where + ", run again", *run.rig, original);
  };

  int writeIndex = 0;
  for (int k = 0; k < static_cast<int>(requests.size()); ++k) {
    Outcome silent = RunDialog(kind, registers, fileText, Fault{k, std::nullopt});
    check(std::string(values.className) + " silent from request " + std::to_string(k) + " " +
              requests[static_cast<std::size_t>(k)],
          k, silent);
    if (IsWrite(requests[static_cast<std::size_t>(k)])) {
      Outcome refused = RunDialog(kind, registers, fileText, Fault{std::nullopt, writeIndex++});
      check(std::string(values.className) + " exception at request " + std::to_string(k) + " " +
                requests[static_cast<std::size_t>(k)],
            k, refused);
    }
  }
}

TEST(FaultMatrix, EveryTransactionFailingInTurn) {
  const auto start = std::chrono::steady_clock::now();
  Counters counters;
  MatrixFor(ProcedureKind::kBackup, sim::DefaultRegisters(), "", counters);
  MatrixFor(ProcedureKind::kHomeAdjustment, sim::DefaultRegisters(), "", counters);
  MatrixFor(ProcedureKind::kPostReplacement, sim::NewMaintenancePartRegisters(),
            ReadTextFile("backup.ini"), counters);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("fault matrix: %d failing runs in %.2f s\n", counters.runs, seconds);
  ::testing::Test::RecordProperty("fault_matrix_runs", counters.runs);
}

// Stopped by a status wait that runs out, or by the process dying at any request after
// the first override: the next run restores the parameters from before the first run.
TEST(InterruptedAdjustment, TimeOutsThenRunAgain) {
  const auto registers = sim::DefaultRegisters();
  const auto original =
      Parameters(*RunDialog(ProcedureKind::kHomeAdjustment, registers, "").rig->controller);
  Fault firstWait;
  firstWait.step1DelayMs = 60'000;
  Fault movement;
  movement.step2DelayMs = 60'000;  // travel 323 allows 32299 ms
  for (const Fault& f : {firstWait, movement}) {
    Outcome stopped = RunDialog(ProcedureKind::kHomeAdjustment, registers, "", f);
    EXPECT_EQ(stopped.caption, "Fail!");
    EXPECT_EQ(Marker(stopped.rig->file), "1");
    EXPECT_NE(Parameters(*stopped.rig->controller), original);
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
    original = Parameters(*rig.controller);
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

// A run that finds the marker keeps the file's values, and needs all of them.
TEST(InterruptedAdjustment, MarkerWithAMissingSavedValueStopsBeforeTheOverride) {
  Rig rig;
  rig.Attach();
  rig.profile.SetText(ReadTextFile("home_adjustment.ini"));
  std::string t = rig.profile.Text();
  t.erase(t.find("ADR_50bc="));
  t += "[HOME_ADJUSTMENT]\r\nPARAMETERS_OVERRIDDEN=1\r\n";
  rig.profile.SetText(t);
  Dialog dialog(rig, ProcedureKind::kHomeAdjustment);
  dialog.StartAndFinish();
  EXPECT_EQ(rig.op.shown, std::vector<Message>{Ok(text::kFileNotFound)});
  EXPECT_EQ(dialog.view.startCaption, "Fail!");
  EXPECT_EQ(FirstIndex(rig.controller->Requests(), ":0110508"), -1);
  EXPECT_EQ(FirstIndex(rig.controller->Requests(), ":0103508"), -1);  // nothing saved either
}

}  // namespace
}  // namespace quensel::testing
