#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quensel::sim {

// A reply line that does not answer the request it follows. The line is otherwise the
// right one, with a correct LRC unless the LRC is the fault.
enum class ReplyFault {
  // A read's reply carries one register too many, the one before the address first; a
  // write's reply echoes one register too many.
  kWrongCount,
  kWrongLrc,       // the LRC is one too high
  kWrongStation,   // from station 2
  kWrongFunction,  // function 0x10 in the reply to a read, 0x03 in the reply to a write
  kLongLine,       // the reply comes at the end of an 8 KiB line, and a prompt follows
  kNulInside,      // a NUL in place of its 8th character
  kNonHexInside,   // a "G" in place of its 8th character
  // Two reply lines before the next prompt; the other one carries 0x1234 in every register
  // (a write's or an exception's is the same line again).
  kOtherReplyFirst,  // the other reply, then the right one
  kOtherReplyAfter,  // the right reply, then the other one
};

// How the simulated controller behaves. The defaults are a healthy old motor unit.
struct Scenario {
  // Registers, by address. Starts from DefaultRegisters(); tests change what they need.
  std::map<std::uint16_t, std::uint16_t> registers;

  // Reactions (milliseconds of the controller's own time).

  // Gone from the device list and its port after 9999 -> 0x057F.
  std::uint64_t restartDownMs = 3000;
  std::uint64_t homeStep1DelayMs = 2000;  // status bit 12 after home command 1 (0x8400)
  std::uint64_t homeStep2DelayMs = 5000;  // status bit 8 after home command 2 (0x8500)
  bool comesBackAfterRestart = true;

  // Faults.

  // 0-based index of the first request left unanswered; silent from then on.
  std::optional<int> silentFromTransaction;
  // Any request touching it gets an exception reply.
  std::optional<std::uint16_t> exceptionAtRegister;
  int chatterPrompts = 0;    // the first m prompts come without CR LF before ">"
  bool neverPrompt = false;  // never shows ">"
  // That reply line is replaced by noise and an over-long line.
  std::optional<int> garbageAtTransaction;
  std::optional<int> closePortAtTransaction;  // the port goes away when that request arrives
  std::map<int, ReplyFault> replyFaults;      // the reply to that request (0-based) is spoilt
  // Between the two lines of a doubled reply; what the controller sends meanwhile waits
  // behind the second.
  std::uint64_t secondReplyDelayMs = 0;
  bool paceAt115200 = false;  // bytes leave no faster than 115200 Bd 8N1 (86.8 us each)
};

// Registers of a healthy actuator: the three model blocks pass their checksums, the model
// identity is set, 0x280E is 0 (an old unit), parameters hold varied values, some negative.
std::map<std::uint16_t, std::uint16_t> DefaultRegisters();
// The same actuator's maintenance-part motor unit: same identity, 0x280E = 1.
std::map<std::uint16_t, std::uint16_t> NewMaintenancePartRegisters();
// Puts that maintenance-part unit into the actuator `registers` describe: the three model
// blocks are the new unit's, the model identity and the controller's own words stay.
void FitNewMaintenancePart(std::map<std::uint16_t, std::uint16_t>& registers);

// One line of the traffic log.
struct TrafficEntry {
  enum class Kind { kRequest, kReply, kException, kRestart, kBack, kHome, kFault };
  std::uint64_t timeMs;
  Kind kind;
  std::string text;  // request/reply as sent on the line, without CR LF; or a description
};

// A controller as a state machine fed with bytes and time; no I/O inside.
//
// Console: a CR on an empty line answers CR LF ">"; a line starting with ":" is a Modbus
// ASCII request and gets exactly one reply line instead of a prompt; LF is ignored; there
// is no echo. Requests with a bad LRC or another station are ignored, as on a bus.
class SimulatedController {
 public:
  explicit SimulatedController(Scenario scenario = {});

  // The tool's bytes, at the given time.
  void Receive(std::uint8_t byte, std::uint64_t nowMs) { ReceiveUs(byte, nowMs * 1000); }
  // The next byte the controller has put on the line by nowMs, if any.
  std::optional<std::uint8_t> Transmit(std::uint64_t nowMs) { return TransmitUs(nowMs * 1000); }
  // Microsecond forms, for runners that pace bytes at the line rate.
  void ReceiveUs(std::uint8_t byte, std::uint64_t nowUs);
  std::optional<std::uint8_t> TransmitUs(std::uint64_t nowUs);
  // When the next queued byte is due on the line, if one is queued.
  std::optional<std::uint64_t> NextByteDueUs() const;

  // Present in the device list (false while restarting).
  bool Present(std::uint64_t nowMs);
  // Changes each time the controller drops its port (restart, pulled port): a port opened
  // under an older generation is dead.
  int ConnectionGeneration(std::uint64_t nowMs);
  // The tool opened the port: pending bytes in both directions are discarded.
  void PortOpened(std::uint64_t nowMs);

  std::uint16_t Register(std::uint16_t address) const;
  std::uint32_t Value(std::uint16_t address) const;  // a 32-bit value, high word first
  void SetRegister(std::uint16_t address, std::uint16_t value);
  void SetValue(std::uint16_t address, std::uint32_t value);
  const std::vector<TrafficEntry>& traffic() const { return traffic_; }
  // Request lines received so far, as sent (":..." without CR LF).
  std::vector<std::string> Requests() const;
  int requestCount() const { return requestCount_; }
  int restarts() const { return restarts_; }
  Scenario& scenario() { return scenario_; }

 private:
  void Advance(std::uint64_t nowUs);
  void HandleLine(std::uint64_t nowUs);
  void HandleRequest(const std::vector<std::uint8_t>& pdu, std::optional<ReplyFault> fault,
                     std::uint64_t nowUs);
  void Send(const std::string& text, std::uint64_t nowUs);
  void SendReply(const std::vector<std::uint8_t>& pdu, std::optional<ReplyFault> fault,
                 std::uint64_t nowUs);
  void OnControlWord(std::uint16_t value, std::uint16_t previous, std::uint64_t nowUs);
  void Log(TrafficEntry::Kind kind, std::uint64_t nowUs, std::string text);
  bool Holds(std::uint16_t address) const { return scenario_.registers.count(address) != 0; }

  Scenario scenario_;
  std::string line_;
  std::deque<std::pair<std::uint8_t, std::uint64_t>> out_;  // byte and the time it is due
  std::uint64_t lineFreeAtUs_ = 0;
  std::vector<TrafficEntry> traffic_;
  int requestCount_ = 0;
  int promptCount_ = 0;
  bool silent_ = false;
  int generation_ = 0;
  int restarts_ = 0;
  std::optional<std::uint64_t> restartAtUs_;  // restart command taken: goes down then
  std::optional<std::uint64_t> downUntilUs_;  // restarting: absent until then
  bool gonePermanently_ = false;
  std::optional<std::uint64_t> step1DueUs_;
  std::optional<std::uint64_t> step2DueUs_;
};

}  // namespace quensel::sim
