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
#include "platform/profile_file.h"

namespace quensel {
namespace {

const std::string kMarker = "\xE3\x81\xAA\xE3\x81\x84";  // "ない"

// Files kept in memory, read and written by the same text rules as the real ones.
class MemoryProfile : public ProfileFile {
 public:
  std::string cwd = "/plant/line4";
  std::map<std::string, std::string> files;
  std::vector<std::string> readKeys;  // every key read, in order
  bool refuseWrites = false;

  std::string CurrentDirectory() override { return cwd; }
  std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                         std::string_view defaultText) override {
    readKeys.emplace_back(key);
    const auto it = files.find(path);
    return profile_text::ReadKey(it == files.end() ? "" : it->second, section, key, defaultText);
  }
  bool WriteString(const std::string& path, std::string_view section, std::string_view key,
                   std::string_view value) override {
    if (refuseWrites) return false;
    auto bytes = profile_text::WriteKey(files[path], section, key, value);
    if (bytes) files[path] = *bytes;
    return bytes.has_value();
  }
};

class DataFileTest : public ::testing::Test {
 protected:
  MemoryProfile profile;
  DataFile data{profile};
  const std::string path = "/plant/line4/zlk.ini";

  void SetFile(const std::string& bytes) { profile.files[path] = bytes; }
  const std::string& File() { return profile.files[path]; }
};

TEST_F(DataFileTest, PathIsTheCurrentDirectoryAndTheFileName) {
  EXPECT_EQ(data.Path(), "/plant/line4/zlk.ini");
  profile.cwd = "/";
  EXPECT_EQ(data.Path(), "/zlk.ini");
  profile.cwd = "/" + std::string(3000, 'd');  // no fixed limit
  EXPECT_EQ(data.Path(), profile.cwd + "/zlk.ini");
}

TEST_F(DataFileTest, NoCurrentDirectoryFailsCleanly) {
  profile.cwd = "";
  const std::string noPath = data.Path();
  EXPECT_EQ(noPath, "");
  EXPECT_FALSE(data.Write(noPath, "ACT1", 0x2800, 1, DataFile::Width::kWord));
  EXPECT_EQ(data.Read(noPath, "ACT1", 0x2800), std::nullopt);
  EXPECT_TRUE(profile.files.empty());
}

TEST_F(DataFileTest, KeysAndValuesAsWritten) {
  EXPECT_TRUE(data.Write(path, "ACT1", 0x2800, 5, DataFile::Width::kWord));
  EXPECT_TRUE(data.Write(path, "ACT1", 0x280A, 65535, DataFile::Width::kWord));
  EXPECT_TRUE(data.Write(path, "BASE_PARAMETER", 0x5010, 20, DataFile::Width::kLong));
  EXPECT_TRUE(data.Write(path, "MOT_PARAMETER", 0x50BC, 0xFFFFFFFF, DataFile::Width::kLong));
  EXPECT_TRUE(data.Write(path, "MOT_PARAMETER", 0x5080, 0x80000000, DataFile::Width::kLong));
  EXPECT_TRUE(data.Write(path, "ACT1", 0x2800, 0, DataFile::Width::kWord));
  EXPECT_EQ(File(),
            "[ACT1]\r\nADR_2800=0\r\nADR_280a=65535\r\n"
            "[BASE_PARAMETER]\r\nADR_5010=20\r\n"
            "[MOT_PARAMETER]\r\nADR_50bc=-1\r\nADR_5080=-2147483648\r\n");

  // 0xFFFFFFFF goes in as "-1" and comes back whole.
  const auto text = data.Read(path, "MOT_PARAMETER", 0x50BC);
  ASSERT_EQ(text, "-1");
  EXPECT_EQ(static_cast<std::uint32_t>(DataFile::Convert(*text)), 0xFFFFFFFFu);
}

TEST_F(DataFileTest, WriteRefusedIsReported) {
  profile.refuseWrites = true;
  EXPECT_FALSE(data.Write(path, "ACT1", 0x2800, 1, DataFile::Width::kWord));
}

TEST_F(DataFileTest, MissingOnlyWhenTheReadGivesExactlyTheMarker) {
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nullopt: no file
    std::optional<std::string> text;
  };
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
    profile.files.clear();
    if (c.file) SetFile(*c.file);
    EXPECT_EQ(data.Read(path, "ACT1", 0x2800), c.text);
  }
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
  values.push_back(std::to_string(sum));
  return values;
}

class BlockValidationTest : public DataFileTest {
 protected:
  std::vector<std::string> act1 = CountingBlock(16), act2 = CountingBlock(32),
                           mot = CountingBlock(32);
  void Store() { SetFile(Block(regs::kAct1, act1) + Block(regs::kAct2, act2) + Block(regs::kMot, mot)); }
};

TEST_F(BlockValidationTest, AllThreeBlocksHold) {
  Store();
  EXPECT_TRUE(data.ModelBlocksHold(path));
  EXPECT_EQ(profile.readKeys.size(), 80u);
  EXPECT_EQ(profile.readKeys.front(), "ADR_2800");
  EXPECT_EQ(profile.readKeys.back(), "ADR_284f");
}

TEST_F(BlockValidationTest, WrappingSumWithNegativeTextHolds) {
  // 0xFFFF (written as -1) + 2 wraps to 1.
  act2.assign(32, "0");
  act2[0] = "-1";
  act2[1] = "2";
  act2[31] = "1";
  Store();
  EXPECT_TRUE(data.BlockHolds(path, regs::kAct2));
}

TEST_F(BlockValidationTest, FirstFailureEndsTheValidation) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
    std::size_t readsBeforeStop;
  };
  const std::vector<Case> cases = {
      {"ACT1 checksum wrong", [this] { act1[15] = "121"; }, 16},
      {"ACT2 all zero with zero checksum", [this] { act2.assign(32, "0"); }, 48},
      {"MOT checksum not a number", [this] { mot[31] = "x"; }, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    act1 = CountingBlock(16), act2 = CountingBlock(32), mot = CountingBlock(32);
    c.spoil();
    Store();
    profile.readKeys.clear();
    EXPECT_FALSE(data.ModelBlocksHold(path));
    EXPECT_EQ(profile.readKeys.size(), c.readsBeforeStop);
  }
}

TEST_F(BlockValidationTest, MissingKeyFailsTheBlockAtOnce) {
  Store();
  std::string file = File();
  file.replace(file.find("ADR_2815="), 8, "XDR_2815");  // ACT2's sixth key gone
  SetFile(file);
  profile.readKeys.clear();
  EXPECT_FALSE(data.ModelBlocksHold(path));
  EXPECT_EQ(profile.readKeys.size(), 16u + 6u);
}

TEST_F(DataFileTest, SecondBackupReplacesModelKeysAndKeepsParameters) {
  const std::string parameters =
      "[BASE_PARAMETER]\r\nADR_500e=0\r\nADR_5010=-7\r\n"
      "[MOT_PARAMETER]\r\nADR_5080=3\r\nADR_5082=-1\r\n";
  auto backup = [&](int base, int upTo) {
    int n = 0;
    for (const regs::ModelBlock& block : regs::kModelBlocks) {
      for (int a = block.first; a <= block.last && n < upTo; ++a, ++n) {
        ASSERT_TRUE(data.Write(path, block.section, static_cast<std::uint16_t>(a),
                               static_cast<std::uint32_t>(base + a), DataFile::Width::kWord));
      }
    }
  };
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
  SetFile(File() + parameters);

  // A backup that stops early: the keys it reached are new, the others as they were.
  backup(2000, 40);
  EXPECT_EQ(File(), expected(2000, 40, 1000) + parameters);

  backup(3000, 80);
  EXPECT_EQ(File(), expected(3000, 80, 0) + parameters);
}

}  // namespace
}  // namespace quensel
