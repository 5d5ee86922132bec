#include "record/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace quensel::record {
namespace {

// The FIPS 180-2 test vectors, and a message that crosses the padding boundary.
TEST(Sha256Test, GivesTheStandardsVectors) {
  struct Case {
    std::string message;
    std::string digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Bytes that are not text, NUL among them, are hashed as they are.
      {std::string("\x00\xff\r\n", 4),
       "e9489f37fb3051e9efa1dc916004d7274e7b63975e3209708947267f2393a9be"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sha256Hex(c.message), c.digest) << c.message.size() << " bytes";
  }
}

}  // namespace
}  // namespace quensel::record
