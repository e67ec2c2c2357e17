/*
 * Reads a system.reg from a temporary folder through ReadMachineRegistryValue, covering the 32-bit
 * redirect and a prefix with no registry file.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/host_path.h"
#include "testsupport/temp_dir.h"

namespace zorbin {
namespace {

using namespace test;

class RegistryPosixTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Built from `dir_`, so it must be declared after it. Code page 0 makes the reader use its
  // default.
  HostContext host_{dir_.Path(), 0};
};

TEST_F(RegistryPosixTest, ReadsPrefixSystemReg) {
  WriteFileBytes(dir_.path() / "system.reg",
                 std::string("WINE REGISTRY Version 2\n#arch=win64\n\n"
                             "[Software\\\\Wow6432Node\\\\EA SPORTS\\\\FIFA 2005] 1700000000\n"
                             "\"Install Dir\"=\"C:\\\\Games\\\\FIFA 2005\"\n"));
  // The path asked for has no Wow6432Node; the #arch=win64 line makes the lookup add it.
  RegistryValue v = ReadMachineRegistryValue("SOFTWARE\\EA SPORTS\\FIFA 2005", "Install Dir", 255, host_);
  EXPECT_EQ(v.status, RegistryStatus::kFound);
  EXPECT_EQ(v.type, 1u);
  std::string text = "C:\\Games\\FIFA 2005";
  // The stored bytes include the closing NUL.
  text += '\0';
  EXPECT_EQ(v.bytes, std::vector<uint8_t>(text.begin(), text.end()));
  EXPECT_EQ(v.source, dir_.Path() + "/system.reg [Software\\Wow6432Node\\EA SPORTS\\FIFA 2005]");
}

TEST_F(RegistryPosixTest, PrefixWithoutRegistryHasNoKey) {
  RegistryValue v = ReadMachineRegistryValue("SOFTWARE\\EA SPORTS\\FIFA 2005", "Install Dir", 255, host_);
  EXPECT_EQ(v.status, RegistryStatus::kNoKey);
  // rfind from position 0 tests that the source starts with the file's path.
  EXPECT_EQ(v.source.rfind(dir_.Path() + "/system.reg ", 0), 0u) << v.source;
}

}  // namespace
}  // namespace zorbin
