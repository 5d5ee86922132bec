// ControllerLink: text on the open port within its budgets, and Modbus ASCII transactions
// at the controller's console prompt.
#include <cstring>
#include <string>

#include "link/controller_link.h"
#include "link/modbus_ascii.h"

namespace quensel {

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

// The buffer holds at most 255 characters. When the controller sends more than that
// without the terminator, the oldest character is dropped to make room, so the buffer
// keeps the latest 255 and a terminator that arrives late is still found. The text is
// kept with its length, so a stray NUL from line noise does not hide a later terminator.
bool ControllerLink::ReadUntil(ReceiveBuffer& buffer, const char* terminator) {
  const std::uint64_t start = clock_.NowMs();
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
      }
      buffer[length++] = static_cast<char>(*byte);
      buffer[length] = '\0';
      // Searching after every byte means a first occurrence can only end at the new byte.
      if (termLength > 0 && length >= termLength &&
          std::memcmp(buffer.data() + length - termLength, terminator, termLength) == 0) {
        buffer[length - termLength] = '\0';
        return true;
      }
    }
    if (clock_.NowMs() - start > kBudgetMs) {
      failed_ = true;
      return false;
    }
  }
}

bool ControllerLink::SendRequest(std::span<const std::uint8_t> request) {
  std::uint32_t unused = 0;
  return Transact(request, ValueWidth::kNone, unused);
}

bool ControllerLink::ReadWord(const ReadRequestBytes& request, std::uint16_t& value) {
  std::uint32_t v = value;
  const bool ok = Transact(request, ValueWidth::kWord, v);
  value = static_cast<std::uint16_t>(v);  // stored even on an exception reply, as read
  return ok;
}

bool ControllerLink::ReadLong(const ReadRequestBytes& request, std::uint32_t& value) {
  return Transact(request, ValueWidth::kLong, value);
}

bool ControllerLink::Transact(std::span<const std::uint8_t> request, ValueWidth width,
                              std::uint32_t& value) {
  if (failed_) return false;
  // No caller sends more than 11 bytes; a request that cannot be framed is refused unsent.
  const std::optional<std::string> frame = modbus_ascii::EncodeFrame(request);
  if (!frame) return false;

  ReceiveBuffer received{};
  // Prompt handshake: CR until a ">" led by CR LF. Bounded, so that a controller that
  // chatters forever cannot hold the tool; giving up counts as a time-out.
  for (int round = 0;; ++round) {
    if (round == kMaxHandshakeRounds) {
      failed_ = true;
      break;
    }
    if (!WriteText("\r")) break;
    if (!ReadUntil(received, ">")) break;
    if (received[0] == '\r' && received[1] == '\n') break;
  }
  if (failed_) return false;

  if (!WriteText(frame->c_str())) return false;
  if (!ReadUntil(received, "\r\n")) return false;

  const auto functionCode = modbus_ascii::DecodeHex(received.data() + 3, 2);
  if (width == ValueWidth::kWord) value = modbus_ascii::DecodeHex(received.data() + 7, 4) & 0xFFFF;
  if (width == ValueWidth::kLong) value = modbus_ascii::DecodeHex(received.data() + 7, 8);

  if (!WriteText("\r")) return false;
  if (!ReadUntil(received, ">")) return false;
  return (functionCode & 0x80) == 0;
}

}  // namespace quensel
