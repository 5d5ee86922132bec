#include "record/sha256.h"

#include <gcrypt.h>

#include <array>
#include <mutex>

namespace quensel::record {

namespace {

// libgcrypt wants its version check once before first use; after that hashing needs no
// further set-up and is safe from any thread.
void InitialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  InitialiseOnce();
  std::array<unsigned char, 32> digest{};
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), bytes.data(), bytes.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (const unsigned char byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

}  // namespace quensel::record
