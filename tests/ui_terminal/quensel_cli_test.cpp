// quensel-cli against the simulated controller: each command's exit status and output, the
// questions and --yes, the traffic of each procedure byte for byte as the windows send it,
// the JSON document, the traffic log and Ctrl-C during a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/console.h"
#include "tests/json_document.h"
#include "tests/ui_terminal/cli_rig.h"
#include "tests/ui_terminal/kept_json.h"

namespace quensel::cli::testing {
namespace {

using quensel::testing::ElementWith;
using quensel::testing::Json;
using quensel::testing::ParameterValues;
using quensel::testing::Parsed;
using quensel::testing::ReadTextFile;
using quensel::testing::ReadTranscript;
using quensel::testing::WithRegister;

// The main window's start-up reads the status word; bit 13 is clear on the simulated unit.
constexpr const char* kStartUpStatusRead = ":010307020001F2";

std::vector<std::string> StartUpThen(const std::string& transcript) {
  std::vector<std::string> requests{kStartUpStatusRead};
  for (auto& line : ReadTranscript(transcript)) requests.push_back(line);
  return requests;
}

sim::Scenario NewUnit() {
  sim::Scenario s;
  s.registers = sim::NewMaintenancePartRegisters();
  return s;
}

bool AnyWriteRequest(const sim::SimulatedController& c) {
  for (const auto& r : c.Requests()) {
    if (quensel::testing::IsWrite(r)) return true;
  }
  return false;
}

std::string SlurpFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Where the JSON documents of the runs below are kept for the schema check that follows.
struct ExitCase {
  std::string name;
  std::function<void(CliRig&)> setUp;
  std::vector<std::string> args;
  int status;
  std::string errorHas;  // a piece of standard error
};

TEST(QuenselCli, ExitStatusOfEachSituation) {
  const std::vector<ExitCase> cases{
      {"no controller, list", [](CliRig&) {}, {"list"}, 3, "no controller"},
      {"no controller, status", [](CliRig&) {}, {"status"}, 3, "no controller"},
      {"no controller, backup",
       [](CliRig&) {},
       {"backup"},
       3,
       "Warning: Controller is not connected, or several controllers are connected."},
      {"one controller, list", [](CliRig& r) { r.bus.Attach(); }, {"list"}, 0, ""},
      {"one controller, status", [](CliRig& r) { r.bus.Attach(); }, {"status"}, 0, ""},
      {"one controller, backup", [](CliRig& r) { r.bus.Attach(); }, {"backup"}, 0, ""},
      {"two controllers, backup",
       [](CliRig& r) {
         r.bus.Attach({}, 3);
         r.bus.Attach({}, 4);
       },
       {"backup"},
       4,
       "several controllers are connected"},
      {"two controllers, status",
       [](CliRig& r) {
         r.bus.Attach({}, 3);
         r.bus.Attach({}, 4);
       },
       {"status"},
       4,
       "choose one with --controller"},
      {"two controllers, one chosen by identity",
       [](CliRig& r) {
         r.bus.Attach({}, 3);
         r.bus.Attach({}, 4);
       },
       {"backup", "--controller", "SIM2"},
       0,
       ""},
      {"two controllers, one chosen by port",
       [](CliRig& r) {
         r.bus.Attach({}, 3);
         r.bus.Attach({}, 4);
       },
       {"status", "--controller", "COM4"},
       0,
       ""},
      {"chosen controller absent",
       [](CliRig& r) { r.bus.Attach(); },
       {"status", "--controller", "SIM9"},
       3,
       "no controller SIM9"},
      {"bad checksum, diagnose",
       [](CliRig& r) { r.bus.Attach(WithRegister(0x280F, 0x1234)); },
       {"diagnose"},
       2,
       "Error: Motor unit cannot be replaced by the customer."},
      {"bad checksum, backup",
       [](CliRig& r) { r.bus.Attach(WithRegister(0x280F, 0x1234)); },
       {"backup"},
       2,
       "Error: Motor unit cannot be replaced"},
      {"no motor unit",
       [](CliRig& r) { r.bus.Attach(WithRegister(0x0720, 0x3205)); },
       {"backup"},
       2,
       "Warning: Motor unit is not connected to the controller. Check"},
      {"silent controller, backup",
       [](CliRig& r) {
         sim::Scenario s;
         s.silentFromTransaction = 0;
         r.bus.Attach(s);
       },
       {"backup"},
       2,
       ""},
      {"silent controller, status",
       [](CliRig& r) {
         sim::Scenario s;
         s.silentFromTransaction = 0;
         r.bus.Attach(s);
       },
       {"status"},
       2,
       "did not answer"},
      {"read-only zlk.ini",
       [](CliRig& r) {
         r.bus.Attach();
         r.files.FailRewritesFrom(0);
       },
       {"backup"},
       5,
       "Error: Data file (zlk.ini) cannot be written. Operation is stopping."},
      {"no zlk.ini for post-replace",
       [](CliRig& r) { r.bus.Attach(NewUnit()); },
       {"post-replace", "--yes"},
       5,
       "Backed-up data file (zlk.ini) is not found."},
      {"port held by another program",
       [](CliRig& r) {
         r.bus.Attach();
         r.bus.SetHeldElsewhere(3, true);
       },
       {"backup"},
       7,
       "held by another program"},
      {"post-replace without a terminal or --yes",
       [](CliRig& r) {
         r.bus.Attach(NewUnit());
         r.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
       },
       {"post-replace"},
       6,
       "give --yes"},
      {"home-adjust without a terminal or --yes",
       [](CliRig& r) { r.bus.Attach(); },
       {"home-adjust"},
       6,
       "give --yes"},
      {"no command", [](CliRig&) {}, {}, 1, "no command given"},
      {"unknown option", [](CliRig&) {}, {"backup", "--force"}, 1, "unknown option: --force"},
      {"gains out of range",
       [](CliRig& r) { r.bus.Attach(); },
       {"home-adjust", "--yes", "--gains", "16,3"},
       1,
       "Warning: Input value is out of range. Input range: 0 to 15"},
      {"gains for another command",
       [](CliRig&) {},
       {"backup", "--gains", "1,2"},
       1,
       "--gains belongs to home-adjust"},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    CliRig rig;
    c.setUp(rig);
    EXPECT_EQ(rig.Run(c.args), c.status);
    EXPECT_NE(rig.terminal.error.find(c.errorHas), std::string::npos) << rig.terminal.error;
    EXPECT_FALSE(rig.bus.AnyPortOpen());
    // Nothing was written into a controller that nobody confirmed a write for.
    if (c.status == 6) {
      for (int i = 0; i < rig.bus.ControllerCount(); ++i) {
        EXPECT_FALSE(AnyWriteRequest(rig.bus.controller(i)));
      }
    }
  }
}

TEST(QuenselCli, ChosenControllerAloneGetsTheTraffic) {
  CliRig rig;
  rig.bus.Attach({}, 3);
  rig.bus.Attach({}, 4);
  ASSERT_EQ(rig.Run({"backup", "--controller", "SIM2"}), 0);
  EXPECT_TRUE(rig.bus.controller(0).Requests().empty());
  EXPECT_EQ(rig.bus.controller(1).Requests(), StartUpThen("backup.txt"));
}

TEST(QuenselCli, ProceduresSendWhatTheWindowsSendAndWriteTheSameFile) {
  {
    SCOPED_TRACE("diagnose");
    CliRig rig;
    rig.bus.Attach();
    EXPECT_EQ(rig.Run({"diagnose"}), 0);
    EXPECT_EQ(rig.bus.controller().Requests(), StartUpThen("diagnosis.txt"));
    EXPECT_NE(rig.terminal.error.find("Warning: Motor unit of this actuator can be replaced."),
              std::string::npos);
  }
  {
    SCOPED_TRACE("backup");
    CliRig rig;
    rig.bus.Attach();
    EXPECT_EQ(rig.Run({"backup"}), 0);
    EXPECT_EQ(rig.bus.controller().Requests(), StartUpThen("backup.txt"));
    EXPECT_EQ(rig.files.Contents(kIniPath), ReadTextFile("backup.ini"));
    EXPECT_EQ(rig.terminal.output, "backup: Complete!\n");
  }
  {
    SCOPED_TRACE("post-replace");
    CliRig rig;
    rig.bus.Attach(NewUnit());
    rig.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
    EXPECT_EQ(rig.Run({"post-replace", "--yes"}), 0);
    EXPECT_EQ(rig.bus.controller().Requests(), StartUpThen("post_replacement.txt"));
    EXPECT_EQ(rig.files.Contents(kIniPath), ReadTextFile("post_replacement.ini"));
    EXPECT_EQ(rig.bus.controller().restarts(), 2);
  }
  {
    SCOPED_TRACE("home-adjust");
    CliRig rig;
    rig.bus.Attach();
    const auto before = ParameterValues(rig.bus.controller());
    EXPECT_EQ(rig.Run({"home-adjust", "--yes", "--gains", "15,3"}), 0);
    EXPECT_EQ(rig.bus.controller().Requests(), StartUpThen("home_adjustment.txt"));
    EXPECT_EQ(rig.files.Contents(kIniPath), ReadTextFile("home_adjustment.ini"));
    EXPECT_EQ(ParameterValues(rig.bus.controller()), before);
  }
}

TEST(QuenselCli, QuestionsAtATerminalTakeTheBoxsWayOutUnlessAnswered) {
  struct Case {
    std::vector<std::string> typed;
    int status;
    bool written;
  };
  for (const Case& c : {Case{{"y"}, 0, true}, Case{{"yes"}, 0, true}, Case{{""}, 6, false},
                        Case{{"n"}, 6, false}, Case{{}, 6, false}}) {
    SCOPED_TRACE(c.typed.empty() ? "end of input" : c.typed.front());
    CliRig rig;
    rig.bus.Attach(NewUnit());
    rig.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
    rig.terminal.inputIsTerminal = true;
    rig.terminal.typed.assign(c.typed.begin(), c.typed.end());
    rig.terminal.typed.push_back("");  // Enter at the home warning
    EXPECT_EQ(rig.Run({"post-replace"}), c.status);
    EXPECT_EQ(AnyWriteRequest(rig.bus.controller()), c.written);
    EXPECT_NE(rig.terminal.error.find("Question: Has the motor unit been replaced? Select"),
              std::string::npos);
  }
}

TEST(QuenselCli, DiagnosisCancelledAtTheTerminalReadsNoBlock) {
  CliRig rig;
  rig.bus.Attach();
  rig.terminal.inputIsTerminal = true;
  rig.terminal.typed = {"c"};
  EXPECT_EQ(rig.Run({"diagnose"}), 6);
  EXPECT_EQ(rig.bus.controller().Requests(), std::vector<std::string>{kStartUpStatusRead});
}

TEST(QuenselCli, JsonTellsOutcomeMessagesAndFiles) {
  {
    CliRig rig;
    rig.bus.Attach();
    ASSERT_EQ(rig.Run({"backup", "--json"}), 0);
    const std::string& json = rig.terminal.output;
    const Json document = Parsed(json);
    EXPECT_EQ(document.value("command", Json()), "backup") << json;
    EXPECT_EQ(document.value("exitStatus", Json()), 0) << json;
    EXPECT_EQ(document.value("outcome", Json()), "Complete!") << json;
    // The backup, and its copy in the history (no earlier zlk.ini to keep).
    EXPECT_EQ(document.value("filesWritten", Json()),
              Json({"/site/zlk.ini", "/site/zlk-history/zlk-20260314-092653-backup.ini"}))
        << json;
    KeepJson("backup", json);
  }
  {
    CliRig rig;
    rig.bus.Attach(WithRegister(0x280F, 0x1234));
    ASSERT_EQ(rig.Run({"diagnose", "--json"}), 2);
    const std::string& json = rig.terminal.output;
    const Json error = ElementWith(Parsed(json).value("messages", Json()), "icon", "error");
    EXPECT_EQ(error.value("buttons", Json()), "ok") << json;
    EXPECT_TRUE(error.value("text", std::string())
                    .starts_with("Motor unit cannot be replaced by the customer.\r\nConsider"))
        << json;
    KeepJson("diagnose-fail", json);
  }
  {
    CliRig rig;
    rig.bus.Attach({}, 3);
    rig.bus.Attach({}, 4);
    rig.bus.SetHeldElsewhere(4, true);
    ASSERT_EQ(rig.Run({"list", "--json"}), 0);
    const std::string& json = rig.terminal.output;
    EXPECT_EQ(Parsed(json).value("controllers", Json()),
              Json::array({{{"port", 3},
                            {"identity", "USB serial SIM1 at USB port 1-1"},
                            {"opens", true},
                            {"reason", nullptr}},
                           {{"port", 4},
                            {"identity", "USB serial SIM2 at USB port 1-2"},
                            {"opens", false},
                            {"reason", "held by another program"}}}))
        << json;
    KeepJson("list", json);
  }
  {
    CliRig rig;
    rig.bus.Attach(WithRegister(0x0720, 0x3201));
    ASSERT_EQ(rig.Run({"status", "--json"}), 0);
    const std::string& json = rig.terminal.output;
    const Json values = Parsed(json).value("values", Json());
    EXPECT_EQ(ElementWith(values, "name", "motor unit attached").value("value", Json()), false)
        << json;
    KeepJson("status", json);
  }
  {
    CliRig rig;
    rig.bus.Attach(NewUnit());
    rig.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
    ASSERT_EQ(rig.Run({"post-replace", "--json"}), 6);
    const std::string& json = rig.terminal.output;
    const Json question =
        ElementWith(Parsed(json).value("messages", Json()), "text",
                    "Has the motor unit been replaced?\r\nSelect \"Yes\" to start the motor unit "
                    "recognition operation.");
    EXPECT_EQ(question.value("answer", Json()), "no") << json;
    KeepJson("post-replace-stopped", json);
  }
}

TEST(QuenselCli, StatusDecodesWhatItReadsAndWritesNothing) {
  CliRig rig;
  rig.bus.Attach(WithRegister(0x280E, 1, WithRegister(0x0702, 0x3100).registers));
  ASSERT_EQ(rig.Run({"status"}), 0);
  EXPECT_NE(rig.terminal.output.find("status word  0x3100  bit 13 (start-up) set, bit 12 (home "
                                     "step 1 done) set, bit 8 (home step 2 done) set"),
            std::string::npos)
      << rig.terminal.output;
  EXPECT_NE(rig.terminal.output.find("maintenance part  0x0001  a maintenance-part motor unit"),
            std::string::npos);
  EXPECT_FALSE(AnyWriteRequest(rig.bus.controller()));
}

TEST(QuenselCli, DataFileOptionPutsTheBackupElsewhere) {
  CliRig rig;
  rig.bus.Attach();
  ASSERT_EQ(rig.Run({"backup", "--data-file", "/bench/unit7.ini"}), 0);
  EXPECT_EQ(rig.files.Contents("/bench/unit7.ini"), ReadTextFile("backup.ini"));
  EXPECT_FALSE(rig.files.Exists(kIniPath));
}

TEST(QuenselCli, TrafficLogHasEveryTransactionOpenCloseAndTimeOut) {
  const std::string path = ::testing::TempDir() + "/quensel-cli-traffic.log";
  CliRig rig;
  sim::Scenario s;
  s.silentFromTransaction = 3;
  rig.bus.Attach(s);
  EXPECT_EQ(rig.Run({"status", "--log", path}), 2);
  const std::string log = SlurpFile(path);
  for (const char* piece :
       {"open COM3\n", "read  0x0702 status word  -> 0x", "read  0x0720 condition code  -> 0x",
        "read  0x280E maintenance part  -> 0x",
        "read  0x2802 model identity (ACT1 word 2)  -> no reply\n", "close COM3\n"}) {
    EXPECT_NE(log.find(piece), std::string::npos) << piece << "\n" << log;
  }
}

TEST(QuenselCli, CtrlCIsRefusedWhileTheWorkerRunsAndTheRunEndsWhole) {
  CliRig rig;
  rig.bus.Attach();
  const auto before = ParameterValues(rig.bus.controller());
  // Ctrl-C twice, half a second apart, once the run is under way (by the virtual clock,
  // which the worker moves and the terminal reads).
  const std::uint64_t start = rig.clock.NowMs();
  rig.terminal.interrupts = [&rig, start] {
    const std::uint64_t since = rig.clock.NowMs() - start;
    return (since > 5000 ? 1 : 0) + (since > 5500 ? 1 : 0);
  };
  EXPECT_EQ(rig.Run({"home-adjust", "--yes"}), 0);
  EXPECT_NE(rig.terminal.error.find("Ctrl-C refused: the procedure is running"), std::string::npos)
      << rig.terminal.error;
  EXPECT_NE(rig.terminal.error.find("Ctrl-C refused again"), std::string::npos);
  EXPECT_EQ(ParameterValues(rig.bus.controller()), before);
}

TEST(QuenselCli, ProgressBarOnlyAtATerminalAndNotWithQuiet) {
  for (const bool quiet : {false, true}) {
    CliRig rig;
    rig.bus.Attach();
    rig.terminal.errorIsTerminal = true;
    std::vector<std::string> args{"backup"};
    if (quiet) args.push_back("--quiet");
    ASSERT_EQ(rig.Run(args), 0);
    const bool barDrawn = rig.terminal.error.find("\r[") != std::string::npos;
    EXPECT_EQ(barDrawn, !quiet);
    if (!quiet) {
      EXPECT_NE(rig.terminal.error.find("] 112/112"), std::string::npos);
    }
  }
}

TEST(QuenselCli, VerifyReadsBackComparesAndWritesNothing) {
  struct Case {
    std::string name;
    std::function<void(CliRig&)> setUp;
    std::vector<std::string> args;
    int status;
    std::string outputHas;
  };
  const auto attachWithBackup = [](CliRig& r) {
    r.bus.Attach();
    r.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
  };
  const std::vector<Case> cases{
      {"matches", attachWithBackup, {"verify"}, 0, "ADR_2800"},
      {"one register differs",
       [](CliRig& r) {
         r.bus.Attach(WithRegister(0x2804, 0x1201));
         r.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
       },
       {"verify"},
       2,
       "*"},
      // The file is the fault, not the controller, which is not looked for without it.
      {"no data file",
       [](CliRig& r) { r.bus.Attach(); },
       {"verify"},
       5,
       "Controller:     not asked: the data file is missing or incomplete\n"
       "File:           /site/zlk.ini\n"
       "Result:         zlk.ini is not found: /site/zlk.ini\n"},
      {"another file",
       [](CliRig& r) {
         r.bus.Attach();
         r.files.SetContents("/bench/unit7.ini", ReadTextFile("backup.ini"));
       },
       {"verify", "--file", "/bench/unit7.ini"},
       0,
       "/bench/unit7.ini"},
      {"no controller",
       [](CliRig& r) { r.files.SetContents(kIniPath, ReadTextFile("backup.ini")); },
       {"verify"},
       3,
       ""},
      {"two controllers",
       [](CliRig& r) {
         r.bus.Attach({}, 3);
         r.bus.Attach({}, 4);
         r.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
       },
       {"verify"},
       4,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliRig rig;
    c.setUp(rig);
    const std::string before = rig.files.Contents(kIniPath);
    EXPECT_EQ(rig.Run(c.args), c.status);
    EXPECT_NE(rig.terminal.output.find(c.outputHas), std::string::npos) << rig.terminal.output;
    EXPECT_EQ(rig.files.Contents(kIniPath), before);
    for (int i = 0; i < rig.bus.ControllerCount(); ++i) {
      EXPECT_FALSE(AnyWriteRequest(rig.bus.controller(i)));
    }
  }
  CliRig rig;
  attachWithBackup(rig);
  ASSERT_EQ(rig.Run({"verify", "--json"}), 0);
  EXPECT_EQ(rig.bus.controller().Requests(), ReadTranscript("verify.txt"));
  const Json report = Parsed(rig.terminal.output).value("verify", Json());
  EXPECT_EQ(report.value("tool", Json()), "Quensel") << rig.terminal.output;
  EXPECT_EQ(report.value("result", Json()), "matches") << rig.terminal.output;
  KeepJson("verify", rig.terminal.output);
}

TEST(QuenselCli, DoctorSaysWhatStandsInTheWay) {
  struct Case {
    std::string name;
    std::function<void(CliRig&)> setUp;
    int status;
    std::string outputHas;
  };
  const std::vector<Case> cases{
      {"all well", [](CliRig& r) { r.bus.Attach(); }, 0,
       "ok:      Controller COM3 (USB serial SIM1 at USB port 1-1): its port opens."},
      {"no controller", [](CliRig&) {}, 3, "problem: No controller is present"},
      {"two controllers",
       [](CliRig& r) {
         r.bus.Attach({}, 3);
         r.bus.Attach({}, 4);
       },
       4, "problem: Several controllers are present"},
      {"port held",
       [](CliRig& r) {
         r.bus.Attach();
         r.bus.SetHeldElsewhere(3, true);
       },
       7,
       "problem: Controller COM3 (USB serial SIM1 at USB port 1-1): its port does not open: held "
       "by another program; "
       "another program holds it"},
      {"the system finds something",
       [](CliRig& r) {
         r.bus.Attach();
         r.accessFindings = {{false, "udev rule: installed."},
                             {true, "/dev/ttyACM0: this user may not open it: ..."}};
       },
       7, "problem: /dev/ttyACM0: this user may not open it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliRig rig;
    c.setUp(rig);
    EXPECT_EQ(rig.Run({"doctor"}), c.status);
    EXPECT_NE(rig.terminal.output.find(c.outputHas), std::string::npos) << rig.terminal.output;
    for (int i = 0; i < rig.bus.ControllerCount(); ++i) {
      EXPECT_TRUE(rig.bus.controller(i).Requests().empty());
    }
  }
  CliRig rig;
  rig.bus.Attach();
  rig.bus.SetHeldElsewhere(3, true);
  ASSERT_EQ(rig.Run({"doctor", "--json"}), 7);
  const Json findings = Parsed(rig.terminal.output).value("findings", Json());
  ASSERT_TRUE(findings.is_array() && !findings.empty()) << rig.terminal.output;
  EXPECT_EQ(findings.front().value("blocking", Json()), true);
  EXPECT_TRUE(findings.front().value("line", std::string()).starts_with("Controller COM3"));
  KeepJson("doctor", rig.terminal.output);
}

// A controller falling silent at each request in turn: the terminal face never reports
// success for a run the frame failed, and leaves no port open.
TEST(QuenselCli, SilenceAtEveryRequestIsNeverSuccess) {
  struct Procedure {
    std::vector<std::string> args;
    std::function<void(CliRig&, sim::Scenario&)> setUp;
    std::string transcript;
  };
  const std::vector<Procedure> procedures{
      {{"backup"}, [](CliRig&, sim::Scenario&) {}, "backup.txt"},
      {{"home-adjust", "--yes"}, [](CliRig&, sim::Scenario&) {}, "home_adjustment.txt"},
      {{"post-replace", "--yes"},
       [](CliRig& r, sim::Scenario& s) {
         s.registers = sim::NewMaintenancePartRegisters();
         r.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
       },
       "post_replacement.txt"},
  };
  for (const Procedure& p : procedures) {
    // The start-up's status read, then the procedure's own requests.
    const int requests = static_cast<int>(StartUpThen(p.transcript).size());
    for (int k = 0; k < requests; ++k) {
      SCOPED_TRACE(p.args.front() + " silent from request " + std::to_string(k));
      CliRig rig;
      sim::Scenario s;
      p.setUp(rig, s);
      s.silentFromTransaction = k;
      rig.bus.Attach(s);
      const int status = rig.Run(p.args);
      // The start-up's own read failing is no failure of the procedure, which then runs
      // whole; any later silence fails it.
      if (k == 0) {
        EXPECT_NE(status, 0);
      } else {
        EXPECT_EQ(status, 2) << rig.terminal.error;
      }
      EXPECT_FALSE(rig.bus.AnyPortOpen());
    }
  }
}

// The index of the first request of `requests` that begins with `prefix`.
int FirstRequestOf(const std::vector<std::string>& requests, const std::string& prefix) {
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
  }
  return -1;
}

// A check of the model blocks cut short by silence is a fault of the connection, not the
// unit's verdict; a run that stops while the controller holds override values says so after
// its result. Each as the standard error's line, the JSON's messages and the exit status.
TEST(QuenselCli, MessagesPointAtTheCause) {
  const std::string stopped =
      "Error: The controller stopped answering. Check the cable and the connection.\n";
  const std::string notReplaceable =
      "Error: Motor unit cannot be replaced by the customer. Consider purchasing a new "
      "actuator or contact your nearest ZLK sales office.\n";
  const std::string overridden =
      "Warning: The actuator's parameters are still overridden. Run Home position adjustment "
      "again from this folder to restore them.\n";
  // The first parameter override of each procedure, counted from the start-up's read.
  const int homeOverride = FirstRequestOf(StartUpThen("home_adjustment.txt"), ":0110508");
  const int postOverride = FirstRequestOf(StartUpThen("post_replacement.txt"), ":0110508");
  ASSERT_GT(homeOverride, 0);
  ASSERT_GT(postOverride, 0);
  const auto silentFrom = [](int request, bool newUnit) {
    return [=](CliRig& r) {
      sim::Scenario s;
      if (newUnit) {
        s.registers = sim::NewMaintenancePartRegisters();
        r.files.SetContents(kIniPath, ReadTextFile("backup.ini"));
      }
      s.silentFromTransaction = request;
      r.bus.Attach(s);
    };
  };
  struct Case {
    std::string name;
    std::function<void(CliRig&)> setUp;
    std::vector<std::string> args;
    int status;
    std::string told;            // the last line on standard error
    std::string result;          // the caption on standard output, "" for none
    std::string_view text = {};  // the told box's text in the JSON
  };
  const std::vector<Case> cases{
      {"diagnose, silent in the check",
       silentFrom(30, false),
       {"diagnose"},
       2,
       stopped,
       "",
       text::kControllerStoppedAnswering},
      {"diagnose, a block fails its checksum",
       [](CliRig& r) { r.bus.Attach(WithRegister(0x281F, 0x1234)); },
       {"diagnose"},
       2,
       notReplaceable,
       "",
       text::kNotReplaceable},
      {"backup, silent in the check",
       silentFrom(30, false),
       {"backup"},
       2,
       stopped,
       "Fail!",
       text::kControllerStoppedAnswering},
      {"backup, a block fails its checksum",
       [](CliRig& r) { r.bus.Attach(WithRegister(0x281F, 0x1234)); },
       {"backup"},
       2,
       notReplaceable,
       "Fail!",
       text::kNotReplaceable},
      {"home-adjust, silent before the override",
       silentFrom(homeOverride - 1, false),
       {"home-adjust", "--yes"},
       2,
       "",
       "Fail!"},
      {"home-adjust, silent after the override",
       silentFrom(homeOverride + 1, false),
       {"home-adjust", "--yes"},
       2,
       overridden,
       "Fail!",
       text::kParametersStillOverridden},
      {"post-replace, silent before the override",
       silentFrom(postOverride - 1, true),
       {"post-replace", "--yes"},
       2,
       "",
       "Fail!"},
      {"post-replace, silent after the override",
       silentFrom(postOverride + 1, true),
       {"post-replace", "--yes"},
       2,
       overridden,
       "Fail!",
       text::kParametersStillOverridden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool json : {false, true}) {
      CliRig rig;
      c.setUp(rig);
      std::vector<std::string> args = c.args;
      if (json) args.push_back("--json");
      EXPECT_EQ(rig.Run(args), c.status);
      const std::string& error = rig.terminal.error;
      const bool toldLast = !c.told.empty() && error.size() >= c.told.size() &&
                            error.compare(error.size() - c.told.size(), c.told.size(), c.told) == 0;
      EXPECT_TRUE(c.told.empty() || toldLast) << error;
      // Neither text where its cause is absent.
      for (const std::string& other : {stopped, notReplaceable, overridden}) {
        if (other != c.told) {
          EXPECT_EQ(error.find(other), std::string::npos) << error;
        }
      }
      EXPECT_FALSE(rig.bus.AnyPortOpen());
      if (!json) {
        EXPECT_EQ(rig.terminal.output,
                  c.result.empty() ? "" : c.args.front() + ": " + c.result + "\n");
        continue;
      }
      const std::string& out = rig.terminal.output;
      const Json doc = Parsed(out);
      EXPECT_EQ(doc.value("outcome", Json()), c.result.empty() ? Json() : Json(c.result)) << out;
      const Json messages = doc.value("messages", Json::array());
      if (c.told.empty()) {
        EXPECT_TRUE(
            ElementWith(messages, "text", std::string(text::kParametersStillOverridden)).is_null())
            << out;
        continue;
      }
      ASSERT_FALSE(messages.empty()) << out;
      const Json& last = messages.back();
      const bool isError = c.told.starts_with("Error: ");
      EXPECT_EQ(last.value("icon", Json()), isError ? "error" : "warning") << out;
      EXPECT_EQ(last.value("buttons", Json()), "ok") << out;
      EXPECT_EQ(last.value("text", std::string()), c.text) << out;
    }
  }
}

TEST(QuenselCli, HelpNamesEveryCommandAndExitStatus) {
  CliRig rig;
  ASSERT_EQ(rig.Run({"--help"}), 0);
  for (const char* piece :
       {"list", "status", "diagnose", "backup", "post-replace", "home-adjust [--gains G1,G2]",
        "--data-file PATH", "--controller", "--json", "--log FILE", "--yes", "--quiet", "--version",
        "  7  the port could not be opened"}) {
    EXPECT_NE(rig.terminal.output.find(piece), std::string::npos) << piece;
  }
  CliRig sub;
  ASSERT_EQ(sub.Run({"backup", "--help"}), 0);
  EXPECT_EQ(sub.terminal.output.find("--gains"), std::string::npos);
}

// A terminal is 80 columns wide: no line of any --help may wrap there.
TEST(QuenselCli, EveryHelpLineFitsEightyColumns) {
  std::vector<std::vector<std::string>> runs{{"--help"}};
  for (const char* command : {"list", "status", "diagnose", "backup", "post-replace", "home-adjust",
                              "verify", "doctor", "report"}) {
    runs.push_back({command, "--help"});
  }
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args.front());
    CliRig rig;
    ASSERT_EQ(rig.Run(args), 0);
    std::istringstream help(rig.terminal.output);
    for (std::string line; std::getline(help, line);) EXPECT_LE(line.size(), 80u) << line;
  }
  // Verify's mismatch has its status in the table, its further line under its first.
  CliRig rig;
  ASSERT_EQ(rig.Run({"--help"}), 0);
  EXPECT_NE(rig.terminal.output.find("  2  the procedure failed (\"Fail!\"), verify found "
                                     "differences, or the controller\n     could not be read\n"),
            std::string::npos)
      << rig.terminal.output;
}

// Mend: two writers of one folder (a window and the CLI, or two CLIs on two controllers):
// the second is refused with exit status 5 before its run sends anything, and its line names the
// folder and says another run holds it; what only reads goes on.
TEST(QuenselCli, ASecondWriterOfTheFolderIsRefusedBeforeItSendsAnything) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  for (const Case& c :
       {Case{{"backup"}, 5}, Case{{"post-replace", "--yes"}, 5}, Case{{"home-adjust", "--yes"}, 5},
        Case{{"status"}, 0}, Case{{"diagnose", "--yes"}, 0}}) {
    SCOPED_TRACE(c.args.front());
    CliRig rig;
    rig.bus.Attach(c.args.front() == "post-replace" ? NewUnit() : sim::Scenario{});
    const std::string before = ReadTextFile("backup.ini");
    rig.files.SetContents(kIniPath, before);
    auto other = rig.files.HoldForWriting(kIniPath);  // the other run
    ASSERT_TRUE(other);
    EXPECT_EQ(rig.Run(c.args), c.status) << rig.terminal.error;
    EXPECT_EQ(rig.files.Contents(kIniPath), before);
    if (c.status == 5) {
      // Nothing of the run's own went out: only the main window's start-up read and, for
      // Post-replacement, its pre-check's reads, which write nothing.
      EXPECT_FALSE(AnyWriteRequest(rig.bus.controller()));
      const std::size_t preCheck = c.args.front() == "post-replace" ? 5 : 0;
      EXPECT_EQ(rig.bus.controller().Requests().size(), 1 + preCheck);
      bool named = false;
      for (const std::string& line : rig.log.lines) {
        named = named || line.find("another run holds its folder /site") != std::string::npos;
      }
      EXPECT_TRUE(named);
      EXPECT_NE(rig.terminal.error.find("Data file (zlk.ini) cannot be written."),
                std::string::npos);
    }
  }
}

// A data file that Post-replacement would refuse (one checksum value changed, every register
// of the unit as the file says) fails verify as well, told in both outputs; a serial that
// holds a line break and a terminal escape forges no line of the report.
TEST(QuenselCli, VerifyOfAFileWhoseBlockFailsItsChecksumExitsTwo) {
  std::string corrupt = ReadTextFile("backup.ini");
  const std::string sound = "ADR_282f=26136";
  corrupt.replace(corrupt.find(sound), sound.size(), "ADR_282f=26137");
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    CliRig rig;
    rig.bus.Attach();
    rig.bus.SetIdentity(0, {"USB serial SN0002\nok:      Controller COM9\x1b[2J", "USB port 1-1"});
    rig.files.SetContents(kIniPath, corrupt);
    std::vector<std::string> args{"verify"};
    if (json) args.push_back("--json");
    EXPECT_EQ(rig.Run(args), 2);
    EXPECT_EQ(rig.bus.controller().Requests(), ReadTranscript("verify.txt"));
    EXPECT_EQ(rig.files.Contents(kIniPath), corrupt);
    const std::string& out = rig.terminal.output;
    EXPECT_EQ(out.find("\nok:"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    if (json) {
      const Json document = Parsed(out);
      EXPECT_EQ(document.value("exitStatus", Json()), 2) << out;
      const Json report = document.value("verify", Json());
      EXPECT_EQ(report.value("result", Json()), "differences") << out;
      EXPECT_EQ(report.value("fileBlocks", Json()),
                Json({{"ACT1", true}, {"ACT2", false}, {"MOT", true}}))
          << out;
      KeepJson("verify-file-block-fails", out);
    } else {
      EXPECT_NE(out.find("\nResult:         The file's ACT2 block fails its checksum. All 72 "
                         "written registers match zlk.ini;"),
                std::string::npos)
          << out;
      EXPECT_NE(out.find("\nController:     COM3, USB serial SN0002\\nok:      Controller "
                         "COM9\\x1b[2J at USB port 1-1\n"),
                std::string::npos)
          << out;
    }
  }
}

// Standard output and standard error both into a pipe whose reader has gone (`| tee log`,
// and tee killed), for as long as it lives; then back as they were.
class ReaderlessPipe {
 public:
  ReaderlessPipe() {
    std::fflush(stdout);
    std::fflush(stderr);
    int ends[2] = {-1, -1};
#ifdef _WIN32
    if (_pipe(ends, 4096, _O_BINARY) != 0) return;
#else
    if (::pipe(ends) != 0) return;
#endif
    Close(ends[0]);
    savedOut_ = Dup(1);
    savedError_ = Dup(2);
    Dup2(ends[1], 1);
    Dup2(ends[1], 2);
    Close(ends[1]);
  }
  ~ReaderlessPipe() {
    Dup2(savedOut_, 1);
    Dup2(savedError_, 2);
    Close(savedOut_);
    Close(savedError_);
  }
  ReaderlessPipe(const ReaderlessPipe&) = delete;
  ReaderlessPipe& operator=(const ReaderlessPipe&) = delete;

  // Whether a write to standard error fails now, as it does when nobody reads it.
  static bool WriteFails() {
#ifdef _WIN32
    return _write(2, "x", 1) < 0;
#else
    return ::write(2, "x", 1) < 0;
#endif
  }

 private:
#ifdef _WIN32
  static int Dup(int fd) { return _dup(fd); }
  static void Dup2(int from, int to) { _dup2(from, to); }
  static void Close(int fd) { _close(fd); }
#else
  static int Dup(int fd) { return ::dup(fd); }
  static void Dup2(int from, int to) { ::dup2(from, to); }
  static void Close(int fd) { ::close(fd); }
#endif
  int savedOut_ = -1;
  int savedError_ = -1;
};

// The program's own terminal, its streams into a pipe nobody reads: the home adjustment
// loses every line it writes (the home warning comes with the parameters overridden, the
// outcome after they are back) and still runs to its end, the parameters put back.
TEST(QuenselCli, StreamsNobodyReadsLoseTheTextNotTheRun) {
  console::KeepRunningWhenOutputIsGone();  // as main does first
  CliRig rig;
  rig.bus.Attach();
  const auto before = ParameterValues(rig.bus.controller());
  int status = -1;
  bool writesFailed = false;
  {
    ReaderlessPipe pipe;
    writesFailed = ReaderlessPipe::WriteFails();
    ConsoleTerminal terminal;
    status = rig.RunAt(terminal, {"home-adjust", "--yes", "--gains", "15,3"});
  }
  ASSERT_TRUE(writesFailed);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(rig.bus.controller().Requests(), StartUpThen("home_adjustment.txt"));
  EXPECT_EQ(ParameterValues(rig.bus.controller()), before);
  EXPECT_EQ(rig.files.Contents(kIniPath), ReadTextFile("home_adjustment.ini"));
}

// The bytes a string's value stands for, by the rule the schema gives: in a run of n
// backslashes before "x" and two lower-case hex digits, n / 2 are backslashes and, for odd
// n, the last one with its "xNN" is the byte NN; every other backslash is itself.
std::string UnmappedBytes(const std::string& value) {
  const auto lowerHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  std::string bytes;
  std::size_t i = 0;
  while (i < value.size()) {
    if (value[i] != '\\') {
      bytes += value[i++];
      continue;
    }
    std::size_t end = i;
    while (end < value.size() && value[end] == '\\') ++end;
    const std::size_t n = end - i;
    const bool mapped = end + 2 < value.size() && value[end] == 'x' && lowerHex(value[end + 1]) &&
                        lowerHex(value[end + 2]);
    if (!mapped) {
      bytes.append(n, '\\');
    } else {
      bytes.append(n / 2, '\\');
      if (n % 2 == 1) {
        bytes += static_cast<char>(std::stoi(value.substr(end + 1, 2), nullptr, 16));
        end += 3;
      }
    }
    i = end;
  }
  return bytes;
}

// Whether `text` is valid UTF-8 (shortest forms, no surrogates, up to U+10FFFF).
bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t more = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (b < 0x80) {
      more = 0;
    } else if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (more > 0 && i + more >= text.size()) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      const unsigned lo = k == 1 ? low : 0x80;
      const unsigned hi = k == 1 ? high : 0xBF;
      if (c < lo || c > hi) return false;
    }
    i += more + 1;
  }
  return true;
}

// Outside texts that a device, a folder or a script could make: on the terminal each is
// written as the diagnostic log writes it, so no line can be forged and no escape sequence
// reaches the terminal; in JSON each is valid UTF-8 that gives the bytes back.
struct OutsideText {
  const char* name;
  std::string raw;
  std::string onTerminal;  // as list, status and doctor print it
  std::string inJson;      // the string's value as a JSON reader gets it
};

const OutsideText kOutsideTexts[] = {
    {"escape", "SN\x1b[2J", "SN\\x1b[2J", "SN\x1b[2J"},
    {"forged line", "SN0002\nok:      Controller COM9", "SN0002\\nok:      Controller COM9",
     "SN0002\nok:      Controller COM9"},
    {"lone 0xFF", "SN\xff", "SN\\xff", "SN\\xff"},
    {"truncated sequence", "SN\xe2\x82", "SN\\xe2\\x82", "SN\\xe2\\x82"},
    {"overlong slash", "SN\xc0\xaf", "SN\\xc0\\xaf", "SN\\xc0\\xaf"},
    {"valid multibyte", "M\xc3\xbcller \xe2\x82\xac", "M\xc3\xbcller \xe2\x82\xac",
     "M\xc3\xbcller \xe2\x82\xac"},
    {"backslashes", "USB\\VID_1D7A\\x41", "USB\\VID_1D7A\\x41", "USB\\VID_1D7A\\\\x41"},
    {"backslash before a byte", "SN\\\xff", "SN\\\\xff", "SN\\\\\\xff"},
};

TEST(QuenselCli, OutsideTextsForgeNoLineAndJsonGivesTheirBytesBack) {
  for (const OutsideText& t : kOutsideTexts) {
    SCOPED_TRACE(t.name);
    const DeviceIdentity identity{"USB serial " + t.raw, "USB port 1-1"};
    const std::string shown = "USB serial " + t.onTerminal + " at USB port 1-1";
    const auto attached = [&](CliRig& rig) {
      rig.bus.Attach();
      rig.bus.SetIdentity(0, identity);
      rig.accessFindings = {{false, "/dev/" + t.raw + ": this user may open it."}};
    };
    const struct {
      const char* command;
      std::string line;  // the whole line the outside text is in
    } texts[] = {
        {"list", "COM3  " + shown + "  can be opened\n"},
        {"status", "controller  COM3  " + shown + "\n"},
        {"doctor", "Controller COM3 (" + shown + "): its port opens.\n"},
        {"doctor", "/dev/" + t.onTerminal + ": this user may open it.\n"},
    };
    for (const auto& c : texts) {
      CliRig rig;
      attached(rig);
      EXPECT_EQ(rig.Run({c.command}), 0);
      EXPECT_NE(rig.terminal.output.find(c.line), std::string::npos) << rig.terminal.output;
      EXPECT_EQ(rig.terminal.output.find('\x1b'), std::string::npos);
      EXPECT_EQ(rig.terminal.output.find("\nok:      Controller COM9"), std::string::npos);
    }
    const struct {
      const char* command;
      const char* where;   // the string that holds the text
      std::string before;  // what comes before the text in it
      std::string after;
    } values[] = {
        {"list", "/controllers/0/identity", "USB serial ", " at USB port 1-1"},
        {"status", "/controller/identity", "USB serial ", " at USB port 1-1"},
        {"doctor", "/findings/0/line", "Controller COM3 (USB serial ",
         " at USB port 1-1): its port opens."},
    };
    for (const auto& v : values) {
      SCOPED_TRACE(v.command);
      CliRig rig;
      attached(rig);
      EXPECT_EQ(rig.Run({v.command, "--json"}), 0);
      const std::string& json = rig.terminal.output;
      EXPECT_TRUE(IsUtf8(json));
      const Json document = Parsed(json);
      const Json::json_pointer where(v.where);
      ASSERT_TRUE(document.contains(where) && document.at(where).is_string()) << json;
      const auto value = document.at(where).get<std::string>();
      EXPECT_EQ(value, v.before + t.inJson + v.after);
      EXPECT_EQ(UnmappedBytes(value), v.before + t.raw + v.after);
      KeepJson("outside-text-" + std::to_string(&t - kOutsideTexts) + "-" + v.command, json);
    }
  }
  // A data file's path, in the files written and in the verify report's own document.
  for (const OutsideText& t : kOutsideTexts) {
    SCOPED_TRACE(t.name);
    const std::string path = "/bench/" + t.raw + ".ini";
    CliRig rig;
    rig.bus.Attach();
    ASSERT_EQ(rig.Run({"backup", "--json", "--data-file", path}), 0);
    const std::string& json = rig.terminal.output;
    EXPECT_TRUE(IsUtf8(json));
    const Json written = Parsed(json).value("filesWritten", Json());
    ASSERT_TRUE(written.is_array() && !written.empty() && written.front().is_string()) << json;
    EXPECT_EQ(UnmappedBytes(written.front().get<std::string>()), path);

    CliRig verify;
    verify.bus.Attach();
    verify.files.SetContents(path, ReadTextFile("backup.ini"));
    ASSERT_EQ(verify.Run({"verify", "--json", "--file", path}), 0);
    const std::string& report = verify.terminal.output;
    EXPECT_TRUE(IsUtf8(report));
    const Json file = Parsed(report).value("verify", Json()).value("file", Json());
    ASSERT_TRUE(file.is_string()) << report;
    EXPECT_EQ(UnmappedBytes(file.get<std::string>()), path);
    KeepJson("outside-text-" + std::to_string(&t - kOutsideTexts) + "-verify", report);
  }
}

// A site folder on disk: the data file, its history with one kept copy, and links to them,
// as a technician's folder may hold them. The log's checks ask the operating system which
// file a path names, so these are real files.
class DiskSite {
 public:
  // A folder of its own per site and per test: ctest runs the tests side by side.
  DiskSite()
      : root_(std::filesystem::path(::testing::TempDir()) /
              (std::string("quensel-cli-site-") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
               std::to_string(sites_++))) {
    namespace fs = std::filesystem;
    fs::remove_all(root_);
    fs::create_directories(root_ / "zlk-history" / "sub");
    fs::create_directories(root_ / "empty");
    Write("zlk.ini", ReadTextFile("backup.ini"));
    Write("zlk-history/zlk-20260301-080000-backup.ini", "[ACT1]\nADR_2800=1\n");
    Write("other.ini", ReadTextFile("backup.ini"));
    fs::create_hard_link(root_ / "zlk.ini", root_ / "hard-link-to-data");
    if (kSymbolicLinks) {
      fs::create_symlink("zlk.ini", root_ / "link-to-data");
      fs::create_directory_symlink(root_, root_ / "linked-folder");
      fs::create_symlink("zlk-history/zlk-20260301-080000-backup.ini", root_ / "link-to-kept");
      fs::create_symlink("zlk-history/new.log", root_ / "link-into-history");
      fs::create_directory_symlink("zlk-history", root_ / "linked-history");
    }
  }

  // Under Wine a test program may not make symbolic links; hard links it may.
#ifdef _WIN32
  static constexpr bool kSymbolicLinks = false;
#else
  static constexpr bool kSymbolicLinks = true;
#endif
  ~DiskSite() { std::filesystem::remove_all(root_); }

  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  std::string dir() const { return root_.string(); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(root_ / name, std::ios::binary) << bytes;
  }
  // Every file and link under the folder with its bytes (a link as its target).
  std::map<std::string, std::string> Snapshot() const {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root_); it != fs::end(it); ++it) {
      const std::string name = fs::relative(it->path(), root_).string();
      if (it->is_symlink()) {
        files[name] = "-> " + fs::read_symlink(it->path()).string();
        if (it->is_directory()) it.disable_recursion_pending();
      } else if (it->is_regular_file()) {
        files[name] = SlurpFile(it->path().string());
      } else {
        files[name] = "(folder)";
      }
    }
    return files;
  }

 private:
  static inline int sites_ = 0;
  std::filesystem::path root_;
};

// Mend: a log that is the data file (by any path or link), or lies in its history folder,
// is refused before it is opened: the data file and every kept copy keep their bytes,
// nothing is sent, and no file is made. Through the CLI (the data file by default, by
// --data-file, and verify's --file), and as the windows open their log.
TEST(QuenselCli, ALogThatWouldTouchTheDataIsRefusedBeforeAnythingIsSent) {
  struct Case {
    std::string name;
    std::string log;                // under the site folder
    std::vector<std::string> with;  // more arguments, "@" standing for the site folder
    std::string says;
    bool symbolicLink = false;  // goes through one
  };
  const std::string isData = " is the data file ";
  const std::string inHistory = ", the data file's history folder: give the log another path";
  const std::vector<Case> cases{
      {"the data file", "zlk.ini", {}, isData},
      {"the data file by another spelling", "zlk-history/../zlk.ini", {}, isData},
      {"a symbolic link to it", "link-to-data", {}, isData, true},
      {"a hard link to it", "hard-link-to-data", {}, isData},
      {"the data file through a linked folder", "linked-folder/zlk.ini", {}, isData, true},
      {"the data file named by --data-file", "other.ini", {"--data-file", "@/other.ini"}, isData},
      {"a data file not made yet", "empty/zlk.ini", {"--data-file", "@/empty/zlk.ini"}, isData},
      {"a kept copy", "zlk-history/zlk-20260301-080000-backup.ini", {}, inHistory},
      {"a new file in the history folder", "zlk-history/new.log", {}, inHistory},
      {"a folder below the history folder", "zlk-history/sub/new.log", {}, inHistory},
      {"the history folder itself", "zlk-history", {}, inHistory},
      {"a link to a kept copy", "link-to-kept", {}, inHistory, true},
      {"a link to a file not made yet in the history folder",
       "link-into-history",
       {},
       inHistory,
       true},
      {"a file in a link to the history folder", "linked-history/new.log", {}, inHistory, true},
  };
  for (const Case& c : cases) {
    if (c.symbolicLink && !DiskSite::kSymbolicLinks) continue;
    for (const char* command : {"verify", "status", "backup"}) {
      SCOPED_TRACE(c.name + ", " + command);
      DiskSite site;
      const auto before = site.Snapshot();
      CliRig rig(site.dir());
      rig.bus.Attach();
      std::vector<std::string> args{command, "--log", site.Path(c.log)};
      for (const std::string& a : c.with) {
        args.push_back(a.starts_with("@") ? site.dir() + a.substr(1) : a);
      }
      EXPECT_EQ(rig.Run(args), 1);
      EXPECT_NE(rig.terminal.error.find("quensel-cli: the log file " + site.Path(c.log)),
                std::string::npos)
          << rig.terminal.error;
      EXPECT_NE(rig.terminal.error.find(c.says), std::string::npos) << rig.terminal.error;
      EXPECT_EQ(site.Snapshot(), before);
      EXPECT_TRUE(rig.bus.controller().Requests().empty());
      EXPECT_FALSE(rig.bus.AnyPortOpen());
    }
  }
  {
    SCOPED_TRACE("verify's --file");
    DiskSite site;
    const auto before = site.Snapshot();
    CliRig rig(site.dir());
    rig.bus.Attach();
    EXPECT_EQ(
        rig.Run({"verify", "--file", site.Path("other.ini"), "--log", site.Path("other.ini")}), 1);
    EXPECT_NE(rig.terminal.error.find(isData + site.Path("other.ini")), std::string::npos)
        << rig.terminal.error;
    EXPECT_EQ(site.Snapshot(), before);
    EXPECT_TRUE(rig.bus.controller().Requests().empty());
    // Nor is the current directory's zlk.ini, when another file is named.
    EXPECT_EQ(rig.Run({"verify", "--file", site.Path("other.ini"), "--log", site.Path("zlk.ini")}),
              1);
    EXPECT_EQ(site.Snapshot(), before);
  }
  // The windows: zlk.ini in the current directory is their data file.
  for (const Case& c : cases) {
    if (!c.with.empty() || (c.symbolicLink && !DiskSite::kSymbolicLinks)) continue;
    SCOPED_TRACE("windows: " + c.name);
    DiskSite site;
    const auto before = site.Snapshot();
    CliRig rig(site.dir());
    TrafficLogFile traffic(rig.layers, site.Path(c.log), {WindowDataFile(rig.layers)}, PlaceOf);
    ASSERT_TRUE(traffic.refused());
    const Message box = LogRefusalMessage(*traffic.refused());
    EXPECT_TRUE(box.text.starts_with("The log file " + site.Path(c.log))) << box.text;
    EXPECT_NE(box.text.find(c.says), std::string::npos) << box.text;
    EXPECT_EQ(box.icon, Icon::kError);
    EXPECT_EQ(traffic.Finish(), std::nullopt);
    EXPECT_EQ(site.Snapshot(), before);
  }
}

// Beside the data file, or an earlier log of that name, a log is fine: it replaces that file,
// and the backup keeps its history exactly as it does without a log.
TEST(QuenselCli, ALogBesideTheDataReplacesAnEarlierLogAndKeepsTheHistory) {
  DiskSite site;
  site.Write("backup.log", "an earlier run's log, longer than the new one will be at its start\n");
  Json written[2];
  for (const bool withLog : {false, true}) {
    SCOPED_TRACE(withLog ? "with --log" : "without --log");
    CliRig rig(site.dir());
    rig.bus.Attach();
    rig.files.SetContents(site.Path("zlk.ini"), "[ACT1]\nADR_2800=1\n");  // an earlier unit's
    std::vector<std::string> args{"backup", "--json"};
    if (withLog) args.insert(args.end(), {"--log", site.Path("backup.log")});
    ASSERT_EQ(rig.Run(args), 0) << rig.terminal.error;
    EXPECT_EQ(rig.bus.controller().Requests(), StartUpThen("backup.txt"));
    written[withLog ? 1 : 0] = Parsed(rig.terminal.output).value("filesWritten", Json());
  }
  // The before-backup copy and the backup's copy, with --log as without it.
  EXPECT_EQ(written[1], written[0]);
  const std::vector<std::string> files = written[1].is_array() ? written[1] : Json::array();
  EXPECT_TRUE(std::ranges::any_of(files, [](const std::string& f) {
    return f.ends_with("-before-backup.ini");
  })) << written[1];
  EXPECT_TRUE(!files.empty() && files.back().ends_with("-backup.ini")) << written[1];
  const std::string log = SlurpFile(site.Path("backup.log"));
  EXPECT_NE(log.find("open COM3\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("an earlier run's log"), std::string::npos);
  EXPECT_NE(log.find("close COM3\n"), std::string::npos);
}

// Mend: a log that cannot be written to its end is told at the end of the run, whose exit
// status stays the procedure's; the same for the windows' log.
TEST(QuenselCli, ALogThatCannotBeWrittenToItsEndIsToldAtTheEnd) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  {
    CliRig rig;
    rig.bus.Attach();
    EXPECT_EQ(rig.Run({"status", "--log", "/dev/full"}), 0);
    EXPECT_NE(rig.terminal.error.find(
                  "quensel-cli: the log /dev/full is incomplete: No space left on device\n"),
              std::string::npos)
        << rig.terminal.error;
    EXPECT_NE(rig.terminal.output.find("status word  0x"), std::string::npos);
  }
  {
    CliRig rig;
    rig.bus.Attach(WithRegister(0x280F, 0x1234));
    EXPECT_EQ(rig.Run({"backup", "--log", "/dev/full"}), 2);
    EXPECT_NE(rig.terminal.error.find("the log /dev/full is incomplete: "), std::string::npos)
        << rig.terminal.error;
  }
  {
    CliRig rig;
    rig.bus.Attach();
    TrafficLogFile traffic(rig.layers, "/dev/full", {WindowDataFile(rig.layers)}, PlaceOf);
    ASSERT_FALSE(traffic.refused());
    { OpenedPort port = traffic.layers().ports.Open(3); }
    EXPECT_EQ(traffic.Finish(), "the log /dev/full is incomplete: No space left on device");
  }
  {
    SCOPED_TRACE("a log that takes every line");
    const std::string path = ::testing::TempDir() + "/quensel-cli-whole.log";
    CliRig rig;
    rig.bus.Attach();
    EXPECT_EQ(rig.Run({"status", "--log", path}), 0);
    EXPECT_EQ(rig.terminal.error.find("incomplete"), std::string::npos) << rig.terminal.error;
    std::filesystem::remove(path);
  }
}

// Mend: an empty option value (an unset shell variable) and gains that are not two whole
// numbers are wrong usage, refused before anything is opened or sent.
TEST(QuenselCli, EmptyValuesAndGainsThatAreNotTwoWholeNumbersAreWrongUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string errorHas;
  };
  const std::string notGains = "quensel-cli: --gains takes two whole numbers, G1,G2 (0 to 15 each)";
  const std::vector<Case> cases{
      {{"backup", "--controller", ""},
       "quensel-cli: --controller has an empty value; it needs IDENTITY"},
      {{"backup", "--controller="}, "--controller has an empty value"},
      {{"backup", "--data-file", ""}, "--data-file has an empty value; it needs PATH"},
      {{"status", "--log", ""}, "--log has an empty value; it needs FILE"},
      {{"status", "--log="}, "--log has an empty value"},
      {{"verify", "--file", ""}, "--file has an empty value; it needs PATH"},
      {{"home-adjust", "--yes", "--gains", ""}, "--gains has an empty value; it needs G1,G2"},
      {{"home-adjust", "--yes", "--gains", "1,x"}, notGains + ", not 1,x"},
      {{"home-adjust", "--yes", "--gains", "x,y"}, notGains},
      {{"home-adjust", "--yes", "--gains", "0x0F,0"}, notGains},
      {{"home-adjust", "--yes", "--gains", "1,2,3"}, notGains},
      {{"home-adjust", "--yes", "--gains", " 1,2"}, notGains},
      {{"home-adjust", "--yes", "--gains", "1, 2"}, notGains},
      {{"home-adjust", "--yes", "--gains", "1,2 "}, notGains},
      {{"home-adjust", "--yes", "--gains", "+1,2"}, notGains},
      {{"home-adjust", "--yes", "--gains", "-1,2"}, notGains},
      {{"home-adjust", "--yes", "--gains", "1.5,2"}, notGains},
      {{"home-adjust", "--yes", "--gains", "1,"}, notGains},
      {{"home-adjust", "--yes", "--gains", ",2"}, notGains},
      {{"home-adjust", "--yes", "--gains", "12"}, notGains},
      {{"home-adjust", "--yes", "--gains=3;4"}, notGains},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CliRig rig;
    rig.bus.Attach();
    EXPECT_EQ(rig.Run(c.args), 1);
    EXPECT_NE(rig.terminal.error.find(c.errorHas), std::string::npos) << rig.terminal.error;
    EXPECT_TRUE(rig.bus.controller().Requests().empty());
    EXPECT_FALSE(rig.bus.AnyPortOpen());
  }
  // Whole numbers as typed, leading zeros too, reach the gain box's own range check.
  CliRig rig;
  rig.bus.Attach();
  const auto before = ParameterValues(rig.bus.controller());
  EXPECT_EQ(rig.Run({"home-adjust", "--yes", "--gains", "015,03"}), 0) << rig.terminal.error;
  EXPECT_EQ(rig.bus.controller().Requests(), StartUpThen("home_adjustment.txt"));
  EXPECT_EQ(ParameterValues(rig.bus.controller()), before);
}

// Mend: "ok:" only for what needs nothing done; a finding that says what could be done while
// nothing stands in the way is a note, and the exit status stays 0.
TEST(QuenselCli, DoctorMarksAsOkOnlyWhatNeedsNothingDone) {
  const std::string rule =
      "udev rule: 70-quensel.rules is not installed: install the quensel package, then unplug "
      "and plug the controller once.";
  CliRig rig;
  rig.bus.Attach();
  rig.accessFindings = {{false, rule, true}, {false, "/dev/ttyACM0: this user may open it."}};
  EXPECT_EQ(rig.Run({"doctor"}), 0);
  const std::string expected =
      "ok:      Controller COM3 (USB serial SIM1 at USB port 1-1): its port opens.\n"
      "note:    " +
      rule + "\nok:      /dev/ttyACM0: this user may open it.\n";
  EXPECT_EQ(rig.terminal.output, expected);
  CliRig json;
  json.bus.Attach();
  json.accessFindings = rig.accessFindings;
  EXPECT_EQ(json.Run({"doctor", "--json"}), 0);
  const Json findings = Parsed(json.terminal.output).value("findings", Json());
  EXPECT_EQ(ElementWith(findings, "line", rule),
            Json({{"blocking", false}, {"line", rule}, {"mark", "note"}}))
      << json.terminal.output;
  EXPECT_TRUE(std::ranges::any_of(findings, [](const Json& f) {
    return f.value("line", std::string()).ends_with("its port opens.") &&
           f.value("mark", Json()) == "ok";
  })) << json.terminal.output;
  KeepJson("doctor-note", json.terminal.output);
}

// The run's data file is named once, by --data-file or by verify's --file, and is that very
// file everywhere: the file verify reads, the folder a writer holds and the lines the log
// gets name it, not zlk.ini in its folder. Naming it by both options is wrong usage.
TEST(QuenselCli, TheDataFileIsNamedOnceAndIsTheFileItself) {
  const std::string path = "/bench/unit7.ini";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"verify", "--file", path},
        std::vector<std::string>{"verify", "--data-file", path},
        std::vector<std::string>{"verify", "--data-file=" + path}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    CliRig rig;
    rig.bus.Attach();
    rig.files.SetContents(path, ReadTextFile("backup.ini"));
    EXPECT_EQ(rig.Run(args), 0) << rig.terminal.error << rig.terminal.output;
    EXPECT_NE(rig.terminal.output.find(path), std::string::npos) << rig.terminal.output;
  }
  {
    CliRig rig;
    rig.bus.Attach();
    const auto other = rig.files.HoldForWriting(path);  // another run, in that folder
    ASSERT_TRUE(other);
    EXPECT_EQ(rig.Run({"backup", "--data-file", path}), 5);
    EXPECT_TRUE(std::ranges::any_of(rig.log.lines, [&](const std::string& line) {
      return line.starts_with("Writing " + path + " refused: another run holds its folder /bench ");
    })) << ::testing::PrintToString(rig.log.lines);
    EXPECT_FALSE(rig.files.Exists(path));
  }
  struct Case {
    std::vector<std::string> args;
    std::string errorHas;
  };
  const std::string twice = "quensel-cli: --data-file and --file both name the data file";
  for (const Case& c :
       {Case{{"verify", "--data-file", path, "--file", kIniPath}, twice},
        Case{{"verify", "--file", path, "--data-file", path}, twice},
        Case{{"backup", "--file", path}, "quensel-cli: --file belongs to verify"}}) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CliRig rig;
    rig.bus.Attach();
    EXPECT_EQ(rig.Run(c.args), 1);
    EXPECT_NE(rig.terminal.error.find(c.errorHas), std::string::npos) << rig.terminal.error;
    EXPECT_TRUE(rig.bus.controller().Requests().empty());
  }
}

}  // namespace
}  // namespace quensel::cli::testing
