// ControllerLink: text on the open port within its budgets, and Modbus ASCII transactions
// at the controller's console prompt.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "data/register_map.h"
#include "link/controller_link.h"
#include "link/modbus_ascii.h"
#include "link/reply_check.h"
#include "protocol/hex_word.h"
#include "protocol/modbus_codes.h"

namespace quensel {

namespace {

// ReadWord asks for one register and ReadLong for two; a request for another quantity
// could not fill the value, so it is refused unsent.
bool ReadsValueBytes(std::span<const std::uint8_t> request, std::size_t valueBytes) {
  if (request.size() != 6 || request[1] != protocol::kFunctionReadHolding) return false;
  const std::size_t quantity = static_cast<std::size_t>(request[4]) << 8 | request[5];
  return 2 * quantity == valueBytes;
}

// What the controller may send between a reply line and the trailing prompt.
bool OnlyLineEnds(std::string_view text) {
  return text.find_first_not_of("\r\n \t") == std::string_view::npos;
}

// A line in `text` that begins with ":", as a reply line does. Before the handshake's
// prompt it can only be a reply that came late, to an earlier request: the value that
// request took may then have been another one's. Text that was `cut` to the buffer does
// not begin a line where it begins.
bool HoldsReplyLine(std::string_view text, bool cut) {
  for (std::size_t at = text.find(':'); at != std::string_view::npos; at = text.find(':', at + 1)) {
    if (at == 0 ? !cut : text[at - 1] == '\r' || text[at - 1] == '\n') return true;
  }
  return false;
}

std::string TwoDigits(std::uint8_t code) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", code);
  return text;
}

// "Reading 0x2813", "Writing 2 registers from 0x5010": what the request asked for.
std::string Describe(std::span<const std::uint8_t> request) {
  if (request.size() < 6)
    return "Sending a request of " + std::to_string(request.size()) + " bytes";
  const char* verb = request[1] == protocol::kFunctionReadHolding     ? "Reading "
                     : request[1] == protocol::kFunctionWriteMultiple ? "Writing "
                                                                      : "Sending a request for ";
  const unsigned address = static_cast<unsigned>(request[2] << 8 | request[3]);
  const unsigned quantity = static_cast<unsigned>(request[4] << 8 | request[5]);
  const std::string at = protocol::HexWord(static_cast<std::uint16_t>(address));
  if (quantity == 1) return verb + at;
  return verb + std::to_string(quantity) + " registers from " + at;
}

}  // namespace

bool ControllerLink::WriteText(const char* text) {
  const std::uint64_t start = clock_.NowMs();
  if (failed_) return false;
  auto remaining = std::strlen(text);
  if (remaining == 0) return true;
  if (!port_) {
    // Nothing can go out on a link that is not open: fail as a time-out would, at once.
    failed_ = true;
    return false;
  }
  const auto* next = reinterpret_cast<const std::uint8_t*>(text);
  for (;;) {
    const long written = port_->Write(next, remaining);
    if (written > 0) {
      next += written;
      remaining -= static_cast<std::size_t>(written);
    }
    // Checked after every call: bytes that went out too late still fail.
    if (clock_.NowMs() - start > kBudgetMs) {
      failed_ = true;
      return false;
    }
    if (remaining == 0) return true;
  }
}

bool ControllerLink::ReadUntil(ReceiveBuffer& buffer, const char* terminator) {
  Received unused;
  return ReceiveUntil(buffer, terminator, unused);
}

// The buffer holds at most 255 characters. When the controller sends more than that
// without the terminator, the oldest character is dropped to make room, so the buffer
// keeps the latest 255 and a terminator that arrives late is still found. The text is
// kept with its length, so a stray NUL from line noise does not hide a later terminator.
bool ControllerLink::ReceiveUntil(ReceiveBuffer& buffer, const char* terminator,
                                  Received& received) {
  const std::uint64_t start = clock_.NowMs();
  received = Received{};
  if (failed_) return false;
  const std::size_t termLength = std::strlen(terminator);
  constexpr std::size_t kCapacity = sizeof(ReceiveBuffer) - 1;
  if (!port_) {
    failed_ = true;  // nothing can arrive on a link that is not open
    return false;
  }
  std::size_t length = 0;
  for (;;) {
    const std::optional<std::uint8_t> byte = port_->ReadByte();
    if (byte) {
      if (length == kCapacity) {
        std::memmove(buffer.data(), buffer.data() + 1, kCapacity - 1);
        --length;
        received.cut = true;
      }
      buffer[length++] = static_cast<char>(*byte);
      buffer[length] = '\0';
      // Searching after every byte means a first occurrence can only end at the new byte.
      if (termLength > 0 && length >= termLength &&
          std::memcmp(buffer.data() + length - termLength, terminator, termLength) == 0) {
        received.length = length - termLength;
        buffer[received.length] = '\0';
        return true;
      }
    }
    if (clock_.NowMs() - start > kBudgetMs) {
      failed_ = true;
      received.length = length;  // what came before the time-out, for the caller to judge
      return false;
    }
  }
}

bool ControllerLink::SendRequest(std::span<const std::uint8_t> request) {
  std::uint32_t unused = 0;
  return Transact(request, 0, unused);
}

bool ControllerLink::ReadWord(const ReadRequestBytes& request, std::uint16_t& value) {
  std::uint32_t v = value;  // left as it was unless the controller answered
  const bool ok = Transact(request, 2, v);
  value = static_cast<std::uint16_t>(v);
  if (ok) {
    const auto address = static_cast<std::uint16_t>((request[2] << 8) | request[3]);
    for (std::size_t i = 0; i < regs::kModelIdentity.size(); ++i) {
      if (regs::kModelIdentity[i] == address) modelIdentityRead_[i] = value;
    }
  }
  return ok;
}

bool ControllerLink::ReadLong(const ReadRequestBytes& request, std::uint32_t& value) {
  return Transact(request, 4, value);
}

bool ControllerLink::Transact(std::span<const std::uint8_t> request, std::size_t valueBytes,
                              std::uint32_t& value) {
  // Refused at once, as every transaction after the first failure is: that one was told.
  if (failed_) return false;
  // No caller sends more than 11 bytes; a request that cannot be framed is refused unsent.
  const std::optional<std::string> frame = modbus_ascii::EncodeFrame(request);
  if (!frame) {
    return Failed(request,
                  "the request of " + std::to_string(request.size()) + " bytes cannot be framed");
  }
  if (valueBytes != 0 && !ReadsValueBytes(request, valueBytes)) {
    return Failed(request, "the request does not ask for " + std::to_string(valueBytes / 2) +
                               (valueBytes == 2 ? " register" : " registers"));
  }
  if (!port_) {
    failed_ = true;  // nothing can go out on a link that is not open: as a time-out
    return Failed(request, "the port is not open");
  }
  const std::string budget = std::to_string(kBudgetMs) + " ms";

  ReceiveBuffer received{};
  // Prompt handshake: CR until a ">" led by CR LF. Bounded, so that a controller that
  // chatters forever cannot hold the tool; giving up counts as a time-out. A reply line
  // before the prompt is out of step, and fails as a time-out does.
  for (int round = 0;; ++round) {
    if (round == kMaxHandshakeRounds) {
      failed_ = true;
      return Failed(request,
                    "no prompt led by CR LF in " + std::to_string(kMaxHandshakeRounds) + " tries");
    }
    if (!WriteText("\r")) return Failed(request, "a CR could not be sent within " + budget);
    Received prompt;
    if (!ReceiveUntil(received, ">", prompt)) {
      return Failed(request, "no prompt within " + budget);
    }
    if (HoldsReplyLine(std::string_view(received.data(), prompt.length), prompt.cut)) {
      failed_ = true;
      return Failed(request, "a reply line came where the prompt was awaited");
    }
    if (received[0] == '\r' && received[1] == '\n') break;
  }

  if (!WriteText(frame->c_str())) {
    return Failed(request, "the request could not be sent within " + budget);
  }
  Received line;
  if (!ReceiveUntil(received, "\r\n", line)) {
    return Failed(request, "no reply within " + budget);
  }

  // Only a well-formed answer to this very request counts. Any other line (another
  // register count, another station or function, a bad LRC, noise, a line too long for
  // the buffer) fails as a time-out does, and none of its bytes is used: a value taken
  // from it could end up in the backup as the motor unit's data.
  modbus_ascii::CheckedReply reply;
  if (line.cut) {
    reply.reason = "the reply line was longer than " + std::to_string(sizeof(ReceiveBuffer) - 1) +
                   " characters";
  } else {
    reply = modbus_ascii::CheckReply(request, std::string_view(received.data(), line.length));
  }
  if (reply.kind == modbus_ascii::ReplyKind::kMalformed) {
    failed_ = true;
    return Failed(request, reply.reason);
  }
  std::optional<std::uint32_t> answered;
  if (reply.kind == modbus_ascii::ReplyKind::kAnswer && valueBytes != 0) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < valueBytes; ++i) v = v << 8 | reply.data[i];
    answered = v;
  }

  // Between the reply and the trailing prompt the controller sends only its line end. A
  // reply line there means two answers to one request, and a read's answer carries no
  // address: which one belongs to this request cannot be told, so neither is used and the
  // transaction fails as a time-out does.
  if (!WriteText("\r")) {
    if (answered) value = *answered;
    return Failed(request, "a CR after the reply could not be sent within " + budget);
  }
  Received trailer;
  const bool prompted = ReceiveUntil(received, ">", trailer);
  const std::string_view before(received.data(), trailer.length);
  const bool inStep = !trailer.cut && OnlyLineEnds(before);
  if (!inStep) {
    failed_ = true;
    if (trailer.cut) {
      return Failed(request, "more than " + std::to_string(sizeof(ReceiveBuffer) - 1) +
                                 " characters came before the prompt");
    }
    return Failed(request, before.find(':') != std::string_view::npos
                               ? "another reply line came before the prompt"
                               : "unexpected text came before the prompt");
  }
  // The reply was in step: a read's value is stored, also when the prompt then fails to come.
  if (answered) value = *answered;
  if (!prompted) return Failed(request, "no prompt after the reply within " + budget);
  if (reply.kind == modbus_ascii::ReplyKind::kException) {
    return Failed(request, "exception " + TwoDigits(reply.exceptionCode) + " from the controller");
  }
  return true;
}

bool ControllerLink::Failed(std::span<const std::uint8_t> request, std::string_view reason) {
  log_.Line(Describe(request) + " on COM" + std::to_string(openPortNumber_) +
            " failed: " + std::string(reason));
  return false;
}

}  // namespace quensel
