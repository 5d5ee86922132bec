/*
 * Implements the simulated controller as a state machine driven by bytes and time. ReceiveUs
 * collects bytes until a CR and hands the line to HandleLine. HandleLine answers non-requests with
 * a prompt and passes a valid request for this station to HandleRequest, which reads or writes the
 * register map. SendReply then encodes the answer with any scripted fault and queues it in out_
 * with due times, which TransmitUs drains. Each public call that takes a time first runs Advance,
 * which applies a due restart, the return after it and the two home-step delays, so timed events
 * show whichever call comes first.
 */
#include "sim/simulated_controller.h"

#include <cstdio>

#include "data/register_map.h"
#include "protocol/modbus_codes.h"
#include "protocol/serial_line.h"
#include "sim/modbus_ascii.h"

namespace quensel::sim {

namespace {

// One byte's time on the line at the protocol's baud rate; paced bytes are spaced this far apart.
constexpr std::uint64_t kByteTimeUs = protocol::ByteTimeUs(protocol::kBaudRate);
// The controller finishes its console before it goes down to restart.
constexpr std::uint64_t kRestartAfterReplyUs = 100'000;
constexpr std::size_t kLongLineNoise = 8192;   // characters ahead of the reply in a long line
constexpr std::size_t kSpoiledCharacter = 7;   // where a NUL or non-hex character goes
constexpr std::uint8_t kOtherDataHigh = 0x12;  // 0x1234: the other reply's register words
constexpr std::uint8_t kOtherDataLow = 0x34;

// The line as a person can read it: control characters and bytes above 0x7E as \xNN.
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(c);
    } else {
      char escaped[5];
      // Four characters plus the terminator fit in escaped[5]; e.g. a CR byte becomes \x0D.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
      out += escaped;
    }
  }
  return out;
}

}  // namespace

// Only an empty map is replaced. A scenario that sets even one register keeps just its own
// registers, and every other address is then unheld.
SimulatedController::SimulatedController(Scenario scenario) : scenario_(std::move(scenario)) {
  if (scenario_.registers.empty()) scenario_.registers = DefaultRegisters();
}

// Times are logged in milliseconds: 1'234'567 us is logged as 1234.
void SimulatedController::Log(TrafficEntry::Kind kind, std::uint64_t nowUs, std::string text) {
  traffic_.push_back({nowUs / 1000, kind, std::move(text)});
}

void SimulatedController::Advance(std::uint64_t nowUs) {
  // Bumping the generation marks open ports dead. Queued output and the partial line are dropped
  // and both home timers are cancelled. The control, restart and prepare words are cleared along
  // with the home-step and bit-13 status bits.
  if (restartAtUs_ && nowUs >= *restartAtUs_) {
    const std::uint64_t wentDownUs = *restartAtUs_;
    restartAtUs_.reset();
    ++generation_;
    ++restarts_;
    out_.clear();
    line_.clear();
    step1DueUs_.reset();
    step2DueUs_.reset();
    scenario_.registers[regs::kControlWord] = 0;
    scenario_.registers[regs::kStatusWord] &=
        static_cast<std::uint16_t>(~(regs::kHomeStep1Done | regs::kHomeStep2Done | regs::kBit13));
    scenario_.registers[regs::kRestartCommand] = 0;
    scenario_.registers[regs::kPrepareRestart] = 0;
    if (scenario_.comesBackAfterRestart) {
      // Downtime counts from when the restart was due, not from nowUs, so a late call does not
      // lengthen it; e.g. due at 1'000'000 us with 3000 ms down, the controller is back at
      // 4'000'000 us.
      downUntilUs_ = wentDownUs + scenario_.restartDownMs * 1000;
      Log(TrafficEntry::Kind::kRestart, wentDownUs,
          "restart: gone for " + std::to_string(scenario_.restartDownMs) + " ms");
    } else {
      gonePermanently_ = true;
      Log(TrafficEntry::Kind::kRestart, wentDownUs, "restart: does not come back");
    }
  }
  // Checked after the restart block, so one call past both times takes the controller down and
  // back in the same pass.
  if (downUntilUs_ && nowUs >= *downUntilUs_) {
    downUntilUs_.reset();
    Log(TrafficEntry::Kind::kBack, nowUs, "back after restart");
  }
  auto& status = scenario_.registers[regs::kStatusWord];
  // Each timer is cleared as it fires, so a step is set and logged once.
  if (step1DueUs_ && nowUs >= *step1DueUs_) {
    step1DueUs_.reset();
    status |= regs::kHomeStep1Done;
    Log(TrafficEntry::Kind::kHome, nowUs, "home step 1 done: status bit 12 set");
  }
  if (step2DueUs_ && nowUs >= *step2DueUs_) {
    step2DueUs_.reset();
    status |= regs::kHomeStep2Done;
    Log(TrafficEntry::Kind::kHome, nowUs, "home movement done: status bit 8 set");
  }
}

bool SimulatedController::Present(std::uint64_t nowMs) {
  Advance(nowMs * 1000);
  return !downUntilUs_ && !gonePermanently_;
}

int SimulatedController::ConnectionGeneration(std::uint64_t nowMs) {
  Advance(nowMs * 1000);
  return generation_;
}

// Dropping both directions keeps output queued while no tool held the line, and a half-typed line,
// out of the new session.
void SimulatedController::PortOpened(std::uint64_t nowMs) {
  Advance(nowMs * 1000);
  out_.clear();
  line_.clear();
}

void SimulatedController::Send(const std::string& text, std::uint64_t nowUs) {
  for (char c : text) {
    std::uint64_t due = nowUs;
    if (scenario_.paceAt115200) {
      due = std::max(nowUs, lineFreeAtUs_) + kByteTimeUs;
      lineFreeAtUs_ = due;
    }
    // out_ is drained strictly in order, so a byte with an earlier due time still waits behind any
    // byte queued before it.
    out_.emplace_back(static_cast<std::uint8_t>(c), due);
  }
}

void SimulatedController::ReceiveUs(std::uint8_t byte, std::uint64_t nowUs) {
  Advance(nowUs);
  // Input is dropped entirely while the controller is down, gone or silent.
  if (downUntilUs_ || gonePermanently_ || silent_) return;
  if (byte == '\n') return;
  if (byte != '\r') {
    // Characters past 600 are discarded without ending the line; the CR still handles the
    // truncated text.
    if (line_.size() < 600) line_.push_back(static_cast<char>(byte));
    return;
  }
  HandleLine(nowUs);
  line_.clear();
}

void SimulatedController::HandleLine(std::uint64_t nowUs) {
  if (line_.empty() || line_[0] != ':') {
    // Anything but a request is answered with a fresh prompt.
    if (scenario_.neverPrompt) return;
    // promptCount_ counts every prompted line; with chatterPrompts = 2 the first two get "busy>"
    // and the third gets CR LF ">".
    ++promptCount_;
    if (promptCount_ <= scenario_.chatterPrompts) {
      Send("busy>", nowUs);
    } else {
      Send("\r\n>", nowUs);
    }
    return;
  }
  // This 0-based index is what the scenario's fault fields refer to. It advances for every ':'
  // line, also one later ignored for a bad LRC or another station.
  const int index = requestCount_++;
  Log(TrafficEntry::Kind::kRequest, nowUs, line_);
  // Silence, a closed port and garbage are tested in that order, so when fields name the same
  // index silence wins; silence also holds for every later index.
  if (scenario_.silentFromTransaction && index >= *scenario_.silentFromTransaction) {
    silent_ = true;
    Log(TrafficEntry::Kind::kFault, nowUs, "silent from here on");
    return;
  }
  if (scenario_.closePortAtTransaction && index == *scenario_.closePortAtTransaction) {
    // Only the generation changes: Present stays true, so the port is available again at once.
    ++generation_;
    out_.clear();
    Log(TrafficEntry::Kind::kFault, nowUs, "port closed");
    return;
  }
  if (scenario_.garbageAtTransaction && index == *scenario_.garbageAtTransaction) {
    std::string noise;
    // 300 bytes from a fixed formula; CR, LF and '>' are replaced so the noise stays on one line
    // and carries no prompt character.
    for (int i = 0; i < 300; ++i) noise.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    for (char& c : noise) {
      if (c == '\r' || c == '\n' || c == '>') c = '#';
    }
    Send(noise + "\r\n", nowUs);
    Log(TrafficEntry::Kind::kFault, nowUs, "garbage reply");
    return;
  }
  // A bad LRC or another station: ignored, as on a bus.
  std::optional<std::vector<std::uint8_t>> bytes = modbus_ascii::ParseRequestLine(line_);
  // ParseRequestLine leaves at least one byte, so [0] is in range; after the station is erased the
  // PDU may be empty.
  if (!bytes || (*bytes)[0] != protocol::kStation) return;
  bytes->erase(bytes->begin());
  const auto fault = scenario_.replyFaults.find(index);
  HandleRequest(*bytes,
                fault == scenario_.replyFaults.end() ? std::nullopt : std::optional(fault->second),
                nowUs);
}

void SimulatedController::SendReply(const std::vector<std::uint8_t>& pdu,
                                    std::optional<ReplyFault> fault, std::uint64_t nowUs) {
  using protocol::kExceptionBit;
  using protocol::kFunctionReadHolding;
  using protocol::kFunctionWriteMultiple;
  const bool exception = (pdu[0] & kExceptionBit) != 0;
  std::vector<std::uint8_t> frame;
  frame.reserve(pdu.size() + 2);
  frame.push_back(fault == ReplyFault::kWrongStation ? std::uint8_t{0x02} : protocol::kStation);
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  // The exception bit survives the swap, so an exception to a read carries the write-multiple code
  // with that bit set.
  if (fault == ReplyFault::kWrongFunction) {
    const std::uint8_t other = (pdu[0] & ~kExceptionBit) == kFunctionReadHolding
                                   ? kFunctionWriteMultiple
                                   : kFunctionReadHolding;
    frame[1] = static_cast<std::uint8_t>(other | (pdu[0] & kExceptionBit));
  }
  // The frame is taken by value, so appending the LRC leaves frame unchanged for building the
  // other reply. kWrongLrc appends the right LRC plus 1, wrapping 0xFF to 0x00.
  const auto encode = [&](std::vector<std::uint8_t> bytes) {
    const std::uint8_t lrc = modbus_ascii::Lrc(bytes);
    bytes.push_back(fault == ReplyFault::kWrongLrc ? static_cast<std::uint8_t>(lrc + 1) : lrc);
    return modbus_ascii::HexLine(bytes);
  };
  std::string text = encode(frame);
  // A read's answer: station, function, byte count, then the register words.
  const bool readAnswer = !exception && frame[1] == kFunctionReadHolding;
  // For a write or an exception the other reply stays this same line, so the doubled-reply faults
  // send it twice.
  std::string other = text;
  if (readAnswer) {
    std::vector<std::uint8_t> otherFrame = frame;
    // Word data starts at index 3, after station, function and byte count; the byte count is kept
    // as it is.
    for (std::size_t i = 3; i < otherFrame.size(); ++i) {
      otherFrame[i] = (i - 3) % 2 == 0 ? kOtherDataHigh : kOtherDataLow;
    }
    other = encode(otherFrame);
  }

  std::string description;
  if (fault) {
    switch (*fault) {
      case ReplyFault::kWrongCount:
        if (!exception) description = "reply for another register count";  // else it has none
        break;
      case ReplyFault::kWrongLrc:
        description = "reply with a wrong LRC";
        break;
      case ReplyFault::kWrongStation:
        description = "reply from station 2";
        break;
      case ReplyFault::kWrongFunction:
        description = "reply with another function code";
        break;
      case ReplyFault::kLongLine:
        // Prepending makes the logged length include the reply itself: 8192 plus the reply's
        // characters.
        text = std::string(kLongLineNoise, '0') + text;
        description = "reply at the end of a line of " + std::to_string(text.size()) +
                      " characters, then a prompt";
        break;
      case ReplyFault::kNulInside:
        // Index 7 counts the leading ':'. The LRC in the line stays the one computed before the
        // change.
        text[kSpoiledCharacter] = '\0';
        description = "reply with a NUL inside";
        break;
      case ReplyFault::kNonHexInside:
        text[kSpoiledCharacter] = 'G';
        description = "reply with a non-hex character inside";
        break;
      case ReplyFault::kOtherReplyFirst:
        description = "another reply line, then the reply";
        break;
      case ReplyFault::kOtherReplyAfter:
        description = "the reply, then another reply line";
        break;
    }
  }
  // The second line is due secondReplyDelayMs after the first. Neither line gets the long-line
  // prompt, and both are logged raw, not through Printable.
  if (fault == ReplyFault::kOtherReplyFirst || fault == ReplyFault::kOtherReplyAfter) {
    const bool otherFirst = fault == ReplyFault::kOtherReplyFirst;
    const std::string& first = otherFirst ? other : text;
    const std::string& second = otherFirst ? text : other;
    Log(TrafficEntry::Kind::kFault, nowUs, description + ": " + first + " " + second);
    Send(first + "\r\n", nowUs);
    Send(second + "\r\n", nowUs + scenario_.secondReplyDelayMs * 1000);
    return;
  }
  // kWrongCount on an exception leaves the description empty, so that reply is logged as an
  // ordinary exception.
  if (description.empty()) {
    Log(exception ? TrafficEntry::Kind::kException : TrafficEntry::Kind::kReply, nowUs, text);
  } else {
    // A long line is described, not shown.
    Log(TrafficEntry::Kind::kFault, nowUs,
        fault == ReplyFault::kLongLine ? description : description + ": " + Printable(text));
  }
  // Only the long-line fault appends '>'; every other reply ends at CR LF.
  Send(text + "\r\n" + (fault == ReplyFault::kLongLine ? ">" : ""), nowUs);
}

void SimulatedController::HandleRequest(const std::vector<std::uint8_t>& pdu,
                                        std::optional<ReplyFault> fault, std::uint64_t nowUs) {
  // An empty PDU reads as function 0 and gets an illegal-function exception.
  const std::uint8_t function = pdu.empty() ? 0 : pdu[0];
  auto exception = [&](std::uint8_t code) {
    SendReply({static_cast<std::uint8_t>(function | protocol::kExceptionBit), code}, fault, nowUs);
  };
  // One register too many: a read's reply starts with the register before the address.
  const bool wrongCount = fault == ReplyFault::kWrongCount;
  if (function != protocol::kFunctionReadHolding && function != protocol::kFunctionWriteMultiple) {
    return exception(protocol::kExceptionIllegalFunction);
  }
  // Address and quantity need bytes 1 to 4; a shorter PDU gets an illegal-address exception.
  if (pdu.size() < 5) return exception(protocol::kExceptionIllegalAddress);
  const auto address = static_cast<std::uint16_t>(pdu[1] << 8 | pdu[2]);
  const int quantity = pdu[3] << 8 | pdu[4];
  if (quantity < 1 || quantity > 125) return exception(protocol::kExceptionIllegalAddress);
  // Every register in the range must exist in the map, and the address wraps past 0xFFFF. A
  // missing register is reported before a device-failure register that comes after it.
  for (int i = 0; i < quantity; ++i) {
    const auto a = static_cast<std::uint16_t>(address + i);
    if (!Holds(a)) return exception(protocol::kExceptionIllegalAddress);
    if (scenario_.exceptionAtRegister && *scenario_.exceptionAtRegister == a) {
      return exception(protocol::kExceptionDeviceFailure);
    }
  }
  if (function == protocol::kFunctionReadHolding) {
    // With kWrongCount the loop starts at -1. Address 0x0100 with quantity 2 then sends 0x00FF,
    // 0x0100 and 0x0101 with byte count 6; an unheld register before the range reads as 0.
    const int sent = wrongCount ? quantity + 1 : quantity;
    std::vector<std::uint8_t> reply{function, static_cast<std::uint8_t>(sent * 2)};
    for (int i = quantity - sent; i < quantity; ++i) {
      const std::uint16_t v = Register(static_cast<std::uint16_t>(address + i));
      reply.push_back(static_cast<std::uint8_t>(v >> 8));
      reply.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    return SendReply(reply, fault, nowUs);
  }
  const auto dataBytes = std::size_t{2} * static_cast<std::size_t>(quantity);
  // Byte 5 must equal 2 x quantity and the PDU must hold exactly that data; quantity 2 needs 6 + 4
  // = 10 bytes.
  if (pdu.size() != 6 + dataBytes || pdu[5] != dataBytes) {
    return exception(protocol::kExceptionIllegalAddress);
  }
  for (int i = 0; i < quantity; ++i) {
    const auto a = static_cast<std::uint16_t>(address + i);
    const auto at = 6 + 2 * static_cast<std::size_t>(i);
    const auto v = static_cast<std::uint16_t>(pdu[at] << 8 | pdu[at + 1]);
    // Words are stored in address order, so OnControlWord and each checksum see the words written
    // so far in this request.
    const std::uint16_t previous = scenario_.registers[a];
    scenario_.registers[a] = v;
    if (a == regs::kControlWord) OnControlWord(v, previous, nowUs);
    // The controller keeps each model block's checksum word as the sum of its data words,
    // so a block the tool has written holds again (the tool never writes checksum words).
    for (const regs::ModelBlock& block : regs::kModelBlocks) {
      // Data words are [first, last) with the checksum word at last; writing the checksum word
      // itself triggers no recompute.
      if (a < block.first || a >= block.last) continue;
      regs::BlockChecksum sum;
      for (std::uint16_t w = block.first; w < block.last; ++w) sum.Add(scenario_.registers[w]);
      scenario_.registers[block.last] = sum.sum();
    }
    // If the reply below is still queued when the restart fires, Advance drops it.
    if (a == regs::kRestartCommand && v == regs::kRestartCommandValue) {
      restartAtUs_ = nowUs + kRestartAfterReplyUs;
    }
  }
  // Only the echoed quantity is one higher; the registers hold just the words written.
  const int echoed = wrongCount ? quantity + 1 : quantity;
  SendReply({function, pdu[1], pdu[2], static_cast<std::uint8_t>(echoed >> 8),
             static_cast<std::uint8_t>(echoed & 0xFF)},
            fault, nowUs);
}

void SimulatedController::OnControlWord(std::uint16_t value, std::uint16_t previous,
                                        std::uint64_t nowUs) {
  auto& status = scenario_.registers[regs::kStatusWord];
  // Only a rising edge of control bit 13 clears status bit 13; writing it set again while already
  // set does nothing.
  if ((value & regs::kBit13) && !(previous & regs::kBit13)) {
    status &= static_cast<std::uint16_t>(~regs::kBit13);  // the controller takes the pulse
    Log(TrafficEntry::Kind::kHome, nowUs, "control bit 13 pulse taken");
  }
  // A repeated home command restarts its delay from now; the closing command cancels both steps
  // and clears their status bits.
  if (value == regs::kHomeCommand1) {
    step1DueUs_ = nowUs + scenario_.homeStep1DelayMs * 1000;
    Log(TrafficEntry::Kind::kHome, nowUs, "home command 1");
  } else if (value == regs::kHomeCommand2) {
    step2DueUs_ = nowUs + scenario_.homeStep2DelayMs * 1000;
    Log(TrafficEntry::Kind::kHome, nowUs, "home command 2: movement starts");
  } else if (value == regs::kClosingCommand) {
    step1DueUs_.reset();
    step2DueUs_.reset();
    status &= static_cast<std::uint16_t>(~(regs::kHomeStep1Done | regs::kHomeStep2Done));
  }
}

std::optional<std::uint8_t> SimulatedController::TransmitUs(std::uint64_t nowUs) {
  Advance(nowUs);
  // One byte per call: callers loop until nullopt to drain every byte now due.
  if (out_.empty() || out_.front().second > nowUs) return std::nullopt;
  const std::uint8_t b = out_.front().first;
  out_.pop_front();
  return b;
}

// Gives the front byte's due time only, which lies in the past when the caller has not drained it
// yet.
std::optional<std::uint64_t> SimulatedController::NextByteDueUs() const {
  if (out_.empty()) return std::nullopt;
  return out_.front().second;
}

// Unknown addresses read as 0 without adding an entry, whereas SetRegister creates one and so
// makes Holds true for it.
std::uint16_t SimulatedController::Register(std::uint16_t address) const {
  const auto it = scenario_.registers.find(address);
  return it == scenario_.registers.end() ? 0 : it->second;
}

std::uint32_t SimulatedController::Value(std::uint16_t address) const {
  return regs::ComposeLong(Register(address), Register(static_cast<std::uint16_t>(address + 1)));
}

void SimulatedController::SetRegister(std::uint16_t address, std::uint16_t value) {
  scenario_.registers[address] = value;
}

// The high word goes to address and the low word to address + 1; e.g. 0x00012345 stores 0x0001 and
// 0x2345, and at 0xFFFF the low word wraps to address 0.
void SimulatedController::SetValue(std::uint16_t address, std::uint32_t value) {
  SetRegister(address, static_cast<std::uint16_t>(value >> 16));
  SetRegister(static_cast<std::uint16_t>(address + 1), static_cast<std::uint16_t>(value & 0xFFFF));
}

// Filtered from the log in arrival order, including requests ignored for a bad LRC or another
// station, but not those received while silent.
std::vector<std::string> SimulatedController::Requests() const {
  std::vector<std::string> out;
  for (const auto& e : traffic_) {
    if (e.kind == TrafficEntry::Kind::kRequest) out.push_back(e.text);
  }
  return out;
}

}  // namespace quensel::sim
