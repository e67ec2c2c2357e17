// What the tests of a whole install run stand on: a scratch folder holding
// the game (game/, with its data folder) and beside it the path of the pack
// (files.data), which Pack writes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/big_builder.h"
#include "testsupport/temp_dir.h"

namespace zorbin::test {

class InstallFixture : public ::testing::Test {
 protected:
  InstallFixture();

  // The pack: `files` and, under `scriptName`, the install script of `script`.
  void Pack(const std::vector<ScriptRecord>& script, std::vector<Entry> files,
            const std::string& scriptName = "install.exec");

  TempDir dir_;
  std::string game_;  // ending in a separator
  std::string pack_;
};

}  // namespace zorbin::test
