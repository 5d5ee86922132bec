// quensel-sim's command line and its readable traffic log.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "data/register_map.h"
#include "link/modbus_ascii.h"
#include "link/requests.h"
#include "sim/simulated_controller.h"
#include "tools/quensel-sim/options.h"
#include "tools/quensel-sim/traffic_printer.h"
#include "tools/quensel-sim/unit_file.h"

namespace quensel::simtool {
namespace {

// Returns the parsed options, or default SimOptions when parsing fails. The failure is recorded
// with the parser's reason, but the test goes on with the defaults.
SimOptions Parse(const std::vector<std::string>& args) {
  const ParseResult r = ParseOptions(args);
  EXPECT_TRUE(r.options.has_value()) << r.error;
  return r.options.value_or(SimOptions{});
}

// Feeds the words from b.first up to b.last - 1 into a BlockChecksum and checks the sum against
// the word at b.last. r.at throws if any of these addresses is missing from the map.
bool BlockHolds(const std::map<std::uint16_t, std::uint16_t>& r, const regs::ModelBlock& b) {
  regs::BlockChecksum sum;
  for (std::uint16_t a = b.first; a < b.last; ++a) sum.Add(r.at(a));
  return sum.Holds(r.at(b.last));
}

TEST(SimToolOptions, ScenarioOptionsShapeTheController) {
  const auto defaults = Parse({});
  EXPECT_EQ(defaults.mode, Mode::kPlainPty);
  EXPECT_EQ(defaults.scenario.registers, sim::DefaultRegisters());

  // --new-unit marks the maintenance part and keeps the model identity words. The other two
  // options change the status word and the condition code on top of that.
  const auto newUnit = Parse({"--new-unit", "--status-bit13", "--no-motor-unit"});
  EXPECT_EQ(newUnit.scenario.registers.at(regs::kMaintenancePart), 1);
  for (std::uint16_t id : regs::kModelIdentity) {
    EXPECT_EQ(newUnit.scenario.registers.at(id), sim::DefaultRegisters().at(id));
  }
  EXPECT_NE(newUnit.scenario.registers.at(regs::kStatusWord) & regs::kBit13, 0);
  EXPECT_TRUE(regs::MeansNoMotorUnit(newUnit.scenario.registers.at(regs::kConditionCode)));

  // With "=mot" only the MOT block's sum is spoiled; ACT1 and ACT2 still hold.
  const auto broken = Parse({"--bad-checksum=mot"});
  EXPECT_TRUE(BlockHolds(broken.scenario.registers, regs::kAct1));
  EXPECT_TRUE(BlockHolds(broken.scenario.registers, regs::kAct2));
  EXPECT_FALSE(BlockHolds(broken.scenario.registers, regs::kMot));
  // Without a value the option spoils ACT1.
  EXPECT_FALSE(BlockHolds(Parse({"--bad-checksum"}).scenario.registers, regs::kAct1));

  // Values are accepted both as the next argument and after "=", and -q can sit among them.
  const auto faults =
      Parse({"--restart-delay", "500", "--never-back", "--home1-delay=10", "--home2-delay", "20",
             "--silent-after=3", "--exception-at", "0x2805", "--chatter", "2", "--never-prompt",
             "--garbage-at", "4", "--close-port-at", "5", "--slow-line", "-q"});
  const sim::Scenario& s = faults.scenario;
  EXPECT_EQ(s.restartDownMs, 500u);
  EXPECT_FALSE(s.comesBackAfterRestart);
  EXPECT_EQ(s.homeStep1DelayMs, 10u);
  EXPECT_EQ(s.homeStep2DelayMs, 20u);
  // Transaction counts are taken as given, so 3 here becomes 3 in the scenario.
  EXPECT_EQ(s.silentFromTransaction, 3);
  EXPECT_EQ(s.exceptionAtRegister, 0x2805);
  EXPECT_EQ(s.chatterPrompts, 2);
  EXPECT_TRUE(s.neverPrompt);
  EXPECT_EQ(s.garbageAtTransaction, 4);
  EXPECT_EQ(s.closePortAtTransaction, 5);
  EXPECT_TRUE(s.paceAt115200);
  EXPECT_TRUE(faults.quiet);
}

// A round trip: the text written for a set of registers reads back to the same map, including a
// changed word.
TEST(SimToolUnit, AKeptUnitIsReadBackAsItWasWritten) {
  auto unit = sim::DefaultRegisters();
  unit[0x2830] = 0xBEEF;
  const std::string text = UnitFileText(unit);
  // Takes the text up to and including the second line break, i.e. the header and the first
  // register line. Addresses and values are written as four upper-case hex digits after 0x.
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
            "quensel-sim unit 1\n0x0500 0x0000\n");
  EXPECT_NE(text.find("\n0x2830 0xBEEF\n"), std::string::npos);
  const UnitFileRead read = ReadUnitFile(text);
  ASSERT_TRUE(read.registers) << read.error;
  EXPECT_EQ(*read.registers, unit);
}

TEST(SimToolUnit, WhatIsNotAUnitFileIsToldWhy) {
  const std::string unit = UnitFileText(sim::DefaultRegisters());
  const std::string body = unit.substr(unit.find('\n') + 1);
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "not a quensel-sim unit file (its first line is not \"quensel-sim unit 1\")"},
      {"[ACT1]\n" + body,
       "not a quensel-sim unit file (its first line is not \"quensel-sim unit 1\")"},
      {"quensel-sim unit 1\n0x0500 0x0000", "line 2 ends without a line break"},
      {"quensel-sim unit 1\n0x0500 0x0000\r\n", "line 2 is not a register (\"0xADDR 0xVALUE\")"},
      {"quensel-sim unit 1\n0x500 0x0000\n", "line 2 is not a register (\"0xADDR 0xVALUE\")"},
      {"quensel-sim unit 1\n0x0500\n", "line 2 is not a register (\"0xADDR 0xVALUE\")"},
      {unit + "0x0500 0x0001\n", "line 157 gives register 0x0500 again"},
      {"quensel-sim unit 1\n" + body.substr(body.find('\n') + 1), "register 0x0500 is missing"},
      {unit + "0x9000 0x0001\n", "register 0x9000 is not one the simulated actuator has"},
  };
  // A refused text gives no registers at all, and the reason must match word for word.
  for (const auto& c : cases) {
    const UnitFileRead read = ReadUnitFile(c.text);
    EXPECT_FALSE(read.registers) << c.error;
    EXPECT_EQ(read.error, c.error);
  }
}

// A later run starts the kept unit as a controller powers up; the motor-unit options act on
// the kept unit, not on a fresh one.
TEST(SimToolUnit, AKeptUnitPowersUpWithItsOwnDataAndTheOptionsOnTop) {
  // A kept unit is stored in the state it was saved in. PoweredUp clears the control and status
  // words and puts back the default condition code, while ordinary data such as 0x2830 stays.
  auto kept = sim::NewMaintenancePartRegisters();
  kept[regs::kControlWord] = 0x8500;
  kept[regs::kStatusWord] = regs::kHomeStep2Done;
  kept[regs::kConditionCode] = regs::kNoMotorUnitCode;
  kept[0x2830] = 0x1234;
  const auto poweredUp = PoweredUp(kept);
  EXPECT_EQ(poweredUp.at(regs::kControlWord), 0);
  EXPECT_EQ(poweredUp.at(regs::kStatusWord), 0);
  EXPECT_EQ(poweredUp.at(regs::kConditionCode), sim::DefaultRegisters().at(regs::kConditionCode));
  EXPECT_EQ(poweredUp.at(0x2830), 0x1234);

  // With no unit changes given, UnitRegisters returns the powered-up unit unchanged.
  const auto same = UnitRegisters(Parse({}).unitChanges, &poweredUp);
  EXPECT_EQ(same, poweredUp);
  // The changes apply in this order: fit the new maintenance part, then OR bit 13 into the status
  // word. Both act on the kept registers, not on the defaults.
  const auto changed =
      UnitRegisters(Parse({"--new-unit", "--status-bit13"}).unitChanges, &poweredUp);
  auto expected = poweredUp;
  sim::FitNewMaintenancePart(expected);
  expected[regs::kStatusWord] |= regs::kBit13;
  EXPECT_EQ(changed, expected);
  EXPECT_EQ(Parse({"--unit", "u.txt"}).unitFile, "u.txt");
}

TEST(SimToolOptions, ReplyFaultOptionsSpoilTheChosenReplies) {
  using sim::ReplyFault;
  // Faults are keyed by transaction count. The same fault may sit at several counts (wrong LRC at
  // 2 and 8), and a later option adds an entry rather than replacing one.
  const auto o = Parse({"--wrong-count-at", "1", "--wrong-lrc-at=2", "--wrong-station-at", "3",
                        "--wrong-function-at", "4", "--long-line-at", "5", "--nul-in-reply-at", "6",
                        "--non-hex-in-reply-at", "7", "--wrong-lrc-at", "8"});
  EXPECT_EQ(o.scenario.replyFaults, (std::map<int, ReplyFault>{{1, ReplyFault::kWrongCount},
                                                               {2, ReplyFault::kWrongLrc},
                                                               {3, ReplyFault::kWrongStation},
                                                               {4, ReplyFault::kWrongFunction},
                                                               {5, ReplyFault::kLongLine},
                                                               {6, ReplyFault::kNulInside},
                                                               {7, ReplyFault::kNonHexInside},
                                                               {8, ReplyFault::kWrongLrc}}));
  // The help names each of these options with its K placeholder.
  const std::string help = HelpText("quensel-sim");
  for (const char* name :
       {"--wrong-count-at K", "--wrong-lrc-at K", "--wrong-station-at K", "--wrong-function-at K",
        "--long-line-at K", "--nul-in-reply-at K", "--non-hex-in-reply-at K"}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
}

TEST(SimToolOptions, ModesAndTheProgramAfterTheSeparator) {
  // After "--" nothing is parsed: the program's own "--new-unit" leaves the maintenance part at 0.
  const auto run = Parse({"--second-controller", "--", "tool", "--new-unit", "x"});
  EXPECT_EQ(run.mode, Mode::kRunProgram);
  EXPECT_TRUE(run.secondController);
  // Everything after "--" belongs to the program, options included.
  EXPECT_EQ(run.program, (std::vector<std::string>{"tool", "--new-unit", "x"}));
  EXPECT_EQ(run.scenario.registers.at(regs::kMaintenancePart), 0);
  // --watch-lines and --unit-during-restart are accepted when --usb is also given.
  EXPECT_EQ(Parse({"--usb", "--watch-lines"}).mode, Mode::kUsb);
  EXPECT_TRUE(Parse({"--usb", "--unit-during-restart"}).unitDuringRestart);
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"--raw"}).raw);
  EXPECT_FALSE(Parse({}).raw);
}

// Each line is refused with a non-empty reason. This includes a missing value, a negative or
// trailing-garbage number, an address above 0xFFFF, an unknown block, a value given to a flag, a
// lone "--", and the three USB-only options given without --usb.
TEST(SimToolOptions, BadCommandLinesAreRefusedWithAReason) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--bogus"},
           {"--"},
           {"--restart-delay"},
           {"--restart-delay", "soon"},
           {"--restart-delay=-1"},
           {"--silent-after", "1x"},
           {"--wrong-lrc-at"},
           {"--nul-in-reply-at", "-1"},
           {"--exception-at", "0x1FFFF"},
           {"--bad-checksum=act3"},
           {"--new-unit=yes"},
           {"--second-controller"},  // needs the USB device
           {"--unit-during-restart"},
           {"--watch-lines"},
       }) {
    const ParseResult r = ParseOptions(args);
    EXPECT_FALSE(r.options.has_value()) << args[0];
    EXPECT_FALSE(r.error.empty()) << args[0];
  }
}

// What a script or a person gets told: the option as given, and what it lacks.
TEST(SimToolOptions, RefusalsNameTheOptionAndWhatItNeeds) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--bogus=1"}, "unknown option --bogus=1"},
      {{"-x"}, "unknown option -x"},
      {{"-q=1"}, "unknown option -q=1"},  // only long options take "="
      {{"--=tool"}, "unknown option --=tool"},
      {{"--", "x", "--bogus"}, ""},  // the program's own arguments are not read
      {{"--usb=1"}, "--usb takes no value"},
      {{"--never-back=no"}, "--never-back takes no value"},
      {{"--home2-delay"}, "--home2-delay needs a number of milliseconds"},
      {{"--home1-delay", "--never-back"}, "--home1-delay needs a number of milliseconds"},
      {{"--close-port-at="}, "--close-port-at needs a transaction count (0 is the first request)"},
      {{"--chatter", "x"}, "--chatter needs a transaction count (0 is the first request)"},
      {{"--non-hex-in-reply-at"},
       "--non-hex-in-reply-at needs a transaction count (0 is the first request)"},
      {{"--exception-at"}, "--exception-at needs a register address in hex, such as 0x2805"},
      {{"--bad-checksum", "mot"}, "unknown option mot"},  // its value only after "="
      {{"--bad-checksum="}, "--bad-checksum takes act1, act2 or mot"},
      {{"--unit"}, "--unit needs the name of a unit file"},
      {{"--unit="}, "--unit needs the name of a unit file"},
  };
  // Options come back exactly when there is no error. That is why the case with the program's
  // "--bogus" expects an empty reason.
  for (const auto& c : cases) {
    const ParseResult r = ParseOptions(c.args);
    EXPECT_EQ(r.error, c.error) << c.args[0];
    EXPECT_EQ(r.options.has_value(), c.error.empty()) << c.args[0];
  }
}

// help2man tells an option from its text by two spaces at least, or by a line break.
TEST(SimToolOptions, HelpKeepsEveryOptionApartFromItsText) {
  std::istringstream help(HelpText("quensel-sim"));
  for (std::string line; std::getline(help, line);) {
    // Only lines starting with two spaces and a dash are option lines; wrapped text lines are
    // skipped.
    if (!line.starts_with("  -")) continue;
    // The label: "--restart-delay MS", "-q, --quiet", "-- <program>"; no word of the text.
    std::istringstream label(line.substr(2, line.find("  ", 2) - 2));
    std::vector<std::string> words;
    for (std::string word; label >> word;) words.push_back(word);
    EXPECT_LE(words.size(), 2u) << line;
  }
}

// A terminal is 80 columns wide; the program's name goes into some lines.
TEST(SimToolOptions, EveryHelpLineFitsEightyColumns) {
  // The long path shows whether lines that embed the program's name still fit.
  for (const char* program : {"quensel-sim", "/usr/local/bin/quensel-sim"}) {
    std::istringstream help(HelpText(program));
    for (std::string line; std::getline(help, line);) EXPECT_LE(line.size(), 80u) << line;
  }
}

// The log is read from the simulated controller itself, fed with real request frames.
class TrafficLog : public ::testing::Test {
 protected:
  // Encodes the request as a Modbus ASCII frame and hands it over one byte at a time, all stamped
  // with the same time. value() throws if the request cannot be encoded.
  void Send(sim::SimulatedController& c, std::span<const std::uint8_t> request,
            std::uint64_t atMs) {
    const std::string frame = modbus_ascii::EncodeFrame(request).value();
    for (char ch : frame) {
      c.Receive(static_cast<std::uint8_t>(ch), atMs);
    }
  }
  // Feed gives lines for what the traffic already settles, and Flush adds whatever is still
  // pending, such as unanswered requests.
  std::vector<std::string> Lines(sim::SimulatedController& c) {
    TrafficPrinter printer(1000);
    auto lines = printer.Feed(c.traffic());
    for (auto& l : printer.Flush()) lines.push_back(l);
    return lines;
  }
};

TEST_F(TrafficLog, OneLinePerTransaction) {
  sim::SimulatedController c;
  c.SetRegister(regs::kConditionCode, 0x3201);
  Send(c, ReadWordRequest(regs::kConditionCode), 1012);
  Send(c, WriteWordRequest(regs::kControlWord, 0x8000), 2000);
  Send(c, ReadLongRequest(regs::kBaseParameter.first), 2500);
  Send(c, ReadWordRequest(0x9999), 3000);
  // Stamps are the time less 1000 ms, in seconds: 1012 shows as 0.012 and 2500 as 1.500. The long
  // read spans two registers and shows 0xFFFFFFFB also as signed, -5.
  EXPECT_EQ(Lines(c),
            (std::vector<std::string>{
                "       0.012  read  0x0720 condition code  -> 0x3201",
                "       1.000  write 0x0500 control word = 0x8000  -> ok",
                "       1.500  read  0x500E BASE_PARAMETER 0 (2 registers)  -> 0xFFFFFFFB (-5)",
                "       2.000  read  0x9999  -> exception 02 (illegal data address)",
            }));
}

TEST_F(TrafficLog, UnansweredRequestsAndEventsGetLinesOfTheirOwn) {
  // From transaction 2 on, the controller stays silent.
  sim::Scenario scenario;
  scenario.silentFromTransaction = 2;
  sim::SimulatedController c(scenario);
  // The home command produces an event line before its own write line, both stamped 0.000.
  Send(c, WriteWordRequest(regs::kControlWord, regs::kHomeCommand1), 1000);
  // The step-1 event is stamped 2.000, i.e. 3000 ms, so the default step-1 delay here is 2000 ms.
  c.Present(1000 + scenario.homeStep1DelayMs);  // lets the controller's time pass
  // A request with a broken LRC is ignored by the controller.
  for (char ch : std::string(":010307200001FF\r\n")) c.Receive(static_cast<std::uint8_t>(ch), 4000);
  Send(c, ReadWordRequest(regs::kStatusWord), 5000);
  // The broken-LRC request counts as transaction 1 and gets "no reply". The status read is
  // transaction 2, where silence begins.
  EXPECT_EQ(Lines(c), (std::vector<std::string>{
                          "       0.000  home command 1",
                          "       0.000  write 0x0500 control word = 0x8400  -> ok",
                          "       2.000  home step 1 done: status bit 12 set",
                          "       3.000  read  0x0720 condition code  -> no reply",
                          "       4.000  read  0x0702 status word  -> silent from here on",
                      }));
}

// While quensel-sim runs, a request the controller ignored is reported once it has waited
// clearly longer than the tool would (1000 ms), and only once.
TEST_F(TrafficLog, AnIgnoredRequestIsReportedOnlyWellPastTheToolsBudget) {
  sim::SimulatedController c;
  // The broken LRC makes the controller ignore this request received at 2000 ms.
  for (char ch : std::string(":010307200001FF\r\n")) c.Receive(static_cast<std::uint8_t>(ch), 2000);
  TrafficPrinter printer(1000);
  // Nothing is printed while the request may still be answered.
  EXPECT_TRUE(printer.Feed(c.traffic()).empty());
  EXPECT_TRUE(printer.Expire(3000).empty());
  EXPECT_TRUE(printer.Expire(3500).empty());
  // At 3501 ms, 1501 ms have passed, more than one and a half times the 1000 ms budget, so the
  // line appears. At 3500 ms it did not.
  EXPECT_EQ(printer.Expire(3501),
            (std::vector<std::string>{"       1.000  read  0x0720 condition code  -> no reply"}));
  // Once reported, the request is dropped: neither a later Expire nor Flush repeats it.
  EXPECT_TRUE(printer.Expire(9000).empty());
  EXPECT_TRUE(printer.Flush().empty());
}

}  // namespace
}  // namespace quensel::simtool
