/*
 * Checks DataFile, which stores values at 16-bit addresses as ADR_ keys in sections of a profile
 * file in the current directory, here backed by an in-memory file store. Write turns an address
 * into a lower-case four-digit hex key and a value into decimal text. Read returns that text, or
 * nothing when the key is absent or holds the marker. Convert and ConvertWord turn the text into
 * numbers the way the C library reads decimals, clamped to 32 bits. BlockValidationTest builds
 * whole model blocks whose last word is the checksum of the others, and counts the store's reads
 * to show where validation stops.
 */
#include "data/data_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/profile_text.h"
#include "sim/memory_file_store.h"

namespace quensel {
namespace {

// Read treats a value equal to this marker, bare or in quotes, as absent.
const std::string kMarker = "\xE3\x81\xAA\xE3\x81\x84";  // "ない"

class DataFileTest : public ::testing::Test {
 protected:
  sim::MemoryFileStore files{"/plant/line4"};
  DataFile data{files, DiagnosticLog::Discard()};
  const std::string path = "/plant/line4/zlk.ini";

  void SetFile(const std::string& bytes) { files.SetContents(path, bytes); }
  std::string File() { return files.Contents(path); }
};

TEST_F(DataFileTest, PathIsTheCurrentDirectoryAndTheFileName) {
  EXPECT_EQ(data.Path(), "/plant/line4/zlk.ini");
  files.SetCurrentDirectory("/");
  EXPECT_EQ(data.Path(), "/zlk.ini");
  // A directory of 3000 characters still gives a full path, so Path sets no length cap of its own.
  const std::string deep = "/" + std::string(3000, 'd');  // no fixed limit
  files.SetCurrentDirectory(deep);
  EXPECT_EQ(data.Path(), deep + "/zlk.ini");
  // A Windows directory is joined with a backslash; a backslash in a Unix name is a letter.
  files.SetCurrentDirectory("C:\\Users\\tech");
  EXPECT_EQ(data.Path(), "C:\\Users\\tech\\zlk.ini");
  files.SetCurrentDirectory("C:\\");
  // A drive root already ends in a backslash, so no second one is added.
  EXPECT_EQ(data.Path(), "C:\\zlk.ini");
  files.SetCurrentDirectory("/home/a\\");
  // This directory is Unix-style, so its trailing backslash is part of the name and "/" is still
  // added.
  EXPECT_EQ(data.Path(), "/home/a\\/zlk.ini");
}

TEST_F(DataFileTest, NoCurrentDirectoryFailsCleanly) {
  // With no current directory Path is empty. Write and Read on the empty path then fail without
  // making a file.
  files.SetCurrentDirectory("");
  const std::string noPath = data.Path();
  EXPECT_EQ(noPath, "");
  EXPECT_FALSE(data.At(noPath).Write("ACT1", 0x2800, 1, DataFile::Width::kWord));
  EXPECT_EQ(data.At(noPath).Read("ACT1", 0x2800), std::nullopt);
  EXPECT_EQ(files.FileCount(), 0u);
}

TEST_F(DataFileTest, KeysAndValuesAsWritten) {
  EXPECT_TRUE(data.At(path).Write("ACT1", 0x2800, 5, DataFile::Width::kWord));
  // Word values are written as unsigned decimal, so 0xFFFF stays 65535.
  EXPECT_TRUE(data.At(path).Write("ACT1", 0x280A, 65535, DataFile::Width::kWord));
  EXPECT_TRUE(data.At(path).Write("BASE_PARAMETER", 0x5010, 20, DataFile::Width::kLong));
  // Long values are written as signed 32-bit decimal: 0xFFFFFFFF becomes -1 and 0x80000000 becomes
  // -2147483648.
  EXPECT_TRUE(data.At(path).Write("MOT_PARAMETER", 0x50BC, 0xFFFFFFFF, DataFile::Width::kLong));
  EXPECT_TRUE(data.At(path).Write("MOT_PARAMETER", 0x5080, 0x80000000, DataFile::Width::kLong));
  // Writing ADR_2800 again replaces its value in place. New sections and keys go at the end, each
  // line closed by CR LF.
  EXPECT_TRUE(data.At(path).Write("ACT1", 0x2800, 0, DataFile::Width::kWord));
  EXPECT_EQ(File(),
            "[ACT1]\r\nADR_2800=0\r\nADR_280a=65535\r\n"
            "[BASE_PARAMETER]\r\nADR_5010=20\r\n"
            "[MOT_PARAMETER]\r\nADR_50bc=-1\r\nADR_5080=-2147483648\r\n");

  // 0xFFFFFFFF goes in as "-1" and comes back whole.
  const auto text = data.At(path).Read("MOT_PARAMETER", 0x50BC);
  ASSERT_EQ(text, "-1");
  EXPECT_EQ(static_cast<std::uint32_t>(DataFile::Convert(*text)), 0xFFFFFFFFu);
}

TEST_F(DataFileTest, WriteRefusedIsReported) {
  // The store refuses rewrites from the first one on, and Write reports the refusal as false.
  files.FailRewritesFrom(0);
  EXPECT_FALSE(data.At(path).Write("ACT1", 0x2800, 1, DataFile::Width::kWord));
}

TEST_F(DataFileTest, MissingOnlyWhenTheReadGivesExactlyTheMarker) {
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nullopt: no file
    std::optional<std::string> text;
  };
  // Only a missing file, section or key, or a value that is exactly the marker, gives nullopt. An
  // empty value is present as "". The marker followed by anything more is ordinary text. Section
  // names match regardless of case.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, std::nullopt},
      {"no section", "[ACT2]\r\nADR_2800=1\r\n", std::nullopt},
      {"no key", "[ACT1]\r\nADR_2801=1\r\n", std::nullopt},
      {"empty value is present", "[ACT1]\r\nADR_2800=\r\n", ""},
      {"the marker itself", "[ACT1]\r\nADR_2800=" + kMarker + "\r\n", std::nullopt},
      {"the marker quoted", "[ACT1]\r\nADR_2800=\"" + kMarker + "\"\r\n", std::nullopt},
      {"the marker and one more character", "[ACT1]\r\nADR_2800=" + kMarker + "x\r\n",
       kMarker + "x"},
      {"upper-case key in the file", "[act1]\r\nADR_2800=12\r\n", "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no file, so a file left by an earlier case cannot leak in.
    files.Remove(path);
    if (c.file) SetFile(*c.file);
    EXPECT_EQ(data.At(path).Read("ACT1", 0x2800), c.text);
  }
  // Text that is present but not a number converts to 0.
  EXPECT_EQ(DataFile::Convert(""), 0);
  EXPECT_EQ(DataFile::Convert(kMarker + "x"), 0);
}

TEST(DataFileConvert, DecimalTextAsTheCLibraryReadsIt) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // Convert reads base 10 after leading whitespace and one sign, stops at the first other
  // character, and clamps to the int32 range. So "0x1F" stops at x and gives 0, "007" gives 7, and
  // "4294967297" gives 2147483647 rather than wrapping to 1.
  const std::vector<Case> cases = {
      {"0", 0},
      {"65535", 65535},
      {"-1", -1},
      {" \t\n+12abc", 12},
      {"abc", 0},
      {"-", 0},
      {"- 5", 0},
      {"0x1F", 0},
      {"007", 7},
      {"2147483647", kMax},
      {"-2147483648", kMin},
      {"2147483648", kMax},
      {"-2147483649", kMin},
      {"4294967297", kMax},  // never wraps to 1
      {"99999999999999999999999", kMax},
      {"-99999999999999999999999", kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DataFile::Convert(c.text), c.value);
  }
  // ConvertWord gives the low 16 bits of Convert's clamped result. For example, -1 is 0xFFFFFFFF
  // and gives 0xFFFF, 65536 gives 0, and 4294967297 clamps to 0x7FFFFFFF and gives 0xFFFF again.
  EXPECT_EQ(DataFile::ConvertWord("-1"), 0xFFFF);
  EXPECT_EQ(DataFile::ConvertWord("65535"), 0xFFFF);
  EXPECT_EQ(DataFile::ConvertWord("65536"), 0);
  EXPECT_EQ(DataFile::ConvertWord("4294967297"), 0xFFFF);
}

// The file text of one model block, data word i holding words[i], the last the checksum.
std::string Block(const regs::ModelBlock& block, const std::vector<std::string>& values) {
  std::string text = "[" + std::string(block.section) + "]\r\n";
  for (int i = 0; i < block.Count(); ++i) {
    char key[16];
    // Keys count up from block.first in lower-case hex, matching what DataFile writes. The values
    // vector must hold block.Count() entries.
    std::snprintf(key, sizeof key, "ADR_%04x", block.first + i);
    text += std::string(key) + "=" + values[static_cast<std::size_t>(i)] + "\r\n";
  }
  return text;
}

// Data words 1, 2, ... n-1 and their sum as the checksum.
std::vector<std::string> CountingBlock(int count) {
  std::vector<std::string> values;
  int sum = 0;
  for (int i = 1; i < count; ++i) {
    values.push_back(std::to_string(i));
    sum += i;
  }
  // For 16 words this gives 1 to 15 with checksum 120; for 32 words, 1 to 31 with checksum 496.
  values.push_back(std::to_string(sum));
  return values;
}

class BlockValidationTest : public DataFileTest {
 protected:
  // The blocks have 16, 32 and 32 words, the 80 keys that a full validation reads.
  std::vector<std::string> act1 = CountingBlock(16), act2 = CountingBlock(32),
                           mot = CountingBlock(32);
  void Store() {
    SetFile(Block(regs::kAct1, act1) + Block(regs::kAct2, act2) + Block(regs::kMot, mot));
  }
};

TEST_F(BlockValidationTest, AllThreeBlocksHold) {
  Store();
  EXPECT_TRUE(data.At(path).ModelBlocksHold());
  // A full validation makes one read per key: 16 + 32 + 32.
  EXPECT_EQ(files.Reads(), 80);
}

TEST_F(BlockValidationTest, WrappingSumWithNegativeTextHolds) {
  // 0xFFFF (written as -1) + 2 wraps to 1.
  act2.assign(32, "0");
  act2[0] = "-1";
  act2[1] = "2";
  // Every other word is 0, so the block is not all zero, and the only sum in play is the wrapped
  // one.
  act2[31] = "1";
  Store();
  EXPECT_TRUE(data.At(path).BlockHolds(regs::kAct2));
}

TEST_F(BlockValidationTest, FirstFailureEndsTheValidation) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
    int readsBeforeStop;
  };
  // 121 is one more than ACT1's counting sum of 120, so validation ends after ACT1's 16 reads. An
  // all-zero ACT2 has a matching zero checksum yet still fails, after 16 + 32 reads. MOT's bad
  // checksum is found only after all 80 reads.
  const std::vector<Case> cases = {
      {"ACT1 checksum wrong", [this] { act1[15] = "121"; }, 16},
      {"ACT2 all zero with zero checksum", [this] { act2.assign(32, "0"); }, 48},
      {"MOT checksum not a number", [this] { mot[31] = "x"; }, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round starts with fresh blocks, so only that case's change is in the file.
    act1 = CountingBlock(16), act2 = CountingBlock(32), mot = CountingBlock(32);
    c.spoil();
    Store();
    const int before = files.Reads();
    EXPECT_FALSE(data.At(path).ModelBlocksHold());
    EXPECT_EQ(files.Reads() - before, c.readsBeforeStop);
  }
}

TEST_F(BlockValidationTest, MissingKeyFailsTheBlockAtOnce) {
  Store();
  std::string file = File();
  file.replace(file.find("ADR_2815="), 8, "XDR_2815");  // ACT2's sixth key gone
  SetFile(file);
  const int before = files.Reads();
  EXPECT_FALSE(data.At(path).ModelBlocksHold());
  // The read of the missing key still counts and ends validation: all 16 reads of ACT1, then six
  // of ACT2.
  EXPECT_EQ(files.Reads() - before, 16 + 6);
}

TEST_F(DataFileTest, SecondBackupReplacesModelKeysAndKeepsParameters) {
  const std::string parameters =
      "[BASE_PARAMETER]\r\nADR_500e=0\r\nADR_5010=-7\r\n"
      "[MOT_PARAMETER]\r\nADR_5080=3\r\nADR_5082=-1\r\n";
  // Writes the first upTo model keys in block order, giving address a the value base + a, as a
  // backup cut short after upTo words would.
  auto backup = [&](int base, int upTo) {
    int n = 0;
    for (const regs::ModelBlock& block : regs::kModelBlocks) {
      for (int a = block.first; a <= block.last && n < upTo; ++a, ++n) {
        ASSERT_TRUE(data.At(path).Write(block.section, static_cast<std::uint16_t>(a),
                                        static_cast<std::uint32_t>(base + a),
                                        DataFile::Width::kWord));
      }
    }
  };
  // Builds the file such backups leave: the first upTo keys hold base + a and the rest hold
  // otherBase + a, laid out as whole blocks of Block text.
  auto expected = [&](int base, int upTo, int otherBase) {
    std::string text;
    int n = 0;
    for (const regs::ModelBlock& block : regs::kModelBlocks) {
      std::vector<std::string> values;
      for (int a = block.first; a <= block.last; ++a, ++n) {
        values.push_back(std::to_string((n < upTo ? base : otherBase) + a));
      }
      text += Block(block, values);
    }
    return text;
  };

  backup(1000, 80);
  ASSERT_EQ(File(), expected(1000, 80, 0));
  // The parameter sections after the model blocks must survive later backups untouched.
  SetFile(File() + parameters);

  // A backup that stops early: the keys it reached are new, the others as they were.
  backup(2000, 40);
  EXPECT_EQ(File(), expected(2000, 40, 1000) + parameters);

  backup(3000, 80);
  // A full backup again replaces every model value, and the parameters stay after the blocks.
  EXPECT_EQ(File(), expected(3000, 80, 0) + parameters);
}

}  // namespace
}  // namespace quensel
