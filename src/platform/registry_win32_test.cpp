/*
 * Checks ReadMachineRegistryValue against values written straight through the Windows API, so that
 * its results can be compared byte for byte with what was stored. The fixture makes a key named
 * after the process id; the test fills it through Set and reads it back by path, not through the
 * open handle.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/registry.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

// Works on a scratch key of its own under HKEY_LOCAL_MACHINE\Software, which
// needs an administrator (or Wine); elsewhere the test is skipped.
class RegistryWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    keyPath_ = "Software\\zorbin-test-" + std::to_string(GetCurrentProcessId());
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key_, nullptr) != ERROR_SUCCESS) {
      // TearDown runs even when SetUp skips, so a null key_ is what tells it that there is nothing
      // to close or delete.
      key_ = nullptr;
      GTEST_SKIP() << "HKEY_LOCAL_MACHINE is not writable here";
    }
  }
  void TearDown() override {
    if (key_ == nullptr) return;
    RegCloseKey(key_);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath_.c_str());
  }
  void Set(const char* name, DWORD type, const std::string& bytes) {
    ASSERT_EQ(RegSetValueExA(key_, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }
  void Clear(const char* name) { RegDeleteValueA(key_, name); }

  std::string keyPath_;
  HKEY key_ = nullptr;
};

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST_F(RegistryWin32Test, ReadsValuesAsStored) {
  using namespace std::string_literals;
  // RegSetValueExA stores just the bytes it is given, so the terminating NUL is added here and is
  // part of the bytes expected back.
  Set("Install Dir", REG_SZ, "C:\\Games\\FIFA 2005"s + '\0');
  Set("Expand", REG_EXPAND_SZ, "%ProgramFiles%\\EA"s + '\0');
  // The s suffix keeps the embedded NULs: four bytes, 42 as a little-endian DWORD.
  Set("Number", REG_DWORD, "\x2a\0\0\0"s);
  Set("Long", REG_SZ, std::string(255, 'a') + '\0');

  // Stored as "Install Dir": the letter case of a value name must not matter.
  RegistryValue v = ReadMachineRegistryValue(keyPath_, "install dir", 255, test::kTestHost);
  EXPECT_EQ(v.status, RegistryStatus::kFound);
  EXPECT_EQ(v.type, static_cast<uint32_t>(REG_SZ));
  EXPECT_EQ(v.bytes, Bytes("C:\\Games\\FIFA 2005"s + '\0'));
  EXPECT_EQ(v.source, "HKEY_LOCAL_MACHINE\\" + keyPath_);

  v = ReadMachineRegistryValue(keyPath_, "Expand", 255, test::kTestHost);
  EXPECT_EQ(v.status, RegistryStatus::kFound);
  EXPECT_EQ(v.type, static_cast<uint32_t>(REG_EXPAND_SZ));
  EXPECT_EQ(v.bytes, Bytes("%ProgramFiles%\\EA"s + '\0'));

  v = ReadMachineRegistryValue(keyPath_, "Number", 255, test::kTestHost);
  EXPECT_EQ(v.status, RegistryStatus::kFound);
  EXPECT_EQ(v.type, static_cast<uint32_t>(REG_DWORD));
  EXPECT_EQ(v.bytes, Bytes("\x2a\0\0\0"s));

  // 255 letters and the NUL make 256 bytes: one over a limit of 255 and just within 256, so the
  // limit counts the terminator.
  v = ReadMachineRegistryValue(keyPath_, "Long", 255, test::kTestHost);
  EXPECT_EQ(v.status, RegistryStatus::kTooLong);
  EXPECT_EQ(ReadMachineRegistryValue(keyPath_, "Long", 256, test::kTestHost).status, RegistryStatus::kFound);

  EXPECT_EQ(ReadMachineRegistryValue(keyPath_, "Missing", 255, test::kTestHost).status, RegistryStatus::kNoValue);
  EXPECT_EQ(ReadMachineRegistryValue(keyPath_ + "\\Missing", "Install Dir", 255, test::kTestHost).status,
            RegistryStatus::kNoKey);
}

}  // namespace
}  // namespace zorbin
