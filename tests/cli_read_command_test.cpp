// tka l/t/x driven end to end in the process: what an interrupt does to a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/read_command.h"
#include "platform/result_code.h"
#include "tests/archive_builder.h"
#include "tests/archive_harness.h"

namespace tka {
namespace {

using tka_test::ArchiveBuilder;
using tka_test::ScratchFolder;
using tka_test::Tree;

// Ctrl-C before or during a run is a cancel: exit code 9 and nothing left in the destination.
TEST(CliReadCommand, InterruptCancelsTheRun) {
  ScratchFolder dir;
  ArchiveBuilder b;
  b.Archive().File("a.txt", "aaa").File("b.txt", std::string(100000, 'b')).End();
  const std::string archive = dir / "a.tka";
  const std::string out = dir / "out";
  ASSERT_TRUE(b.WriteTo(archive));
  for (const char* command : {"x", "t"}) {
    std::vector<std::string> args = {"tka", command, archive};
    if (command[0] == 'x') args = {"tka", "x", "-o", out, archive};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    CommandLine line;
    std::string error;
    ASSERT_TRUE(line.Parse(static_cast<int>(argv.size()), argv.data(), &error)) << error;
    Interrupt::Request();
    ReadCommand run(line);
    EXPECT_EQ(static_cast<uint32_t>(Cancelled), run.Run()) << command;
    Interrupt::Clear();
    EXPECT_EQ(9, ExitCodeFor(Cancelled));
    EXPECT_TRUE(Tree(out).empty()) << command;
  }
}

// Names Windows takes for devices are extracted under '_' + name, each with a warning (exit code 1).
TEST(CliReadCommand, DeviceNamesArePlacedElsewhereWithAWarning) {
  ScratchFolder dir;
  ArchiveBuilder b;
  b.Archive().File("COM1.txt", "serial").File("sub\\nul", "nothing").File("plain.txt", "p").End();
  const std::string archive = dir / "d.tka";
  const std::string out = dir / "out";
  ASSERT_TRUE(b.WriteTo(archive));
  std::vector<std::string> args = {"tka", "x", "-o", out, archive};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  CommandLine line;
  std::string error;
  ASSERT_TRUE(line.Parse(static_cast<int>(argv.size()), argv.data(), &error)) << error;
  ReadCommand run(line);
  EXPECT_EQ(0u, run.Run());
  EXPECT_EQ(2, run.Warnings());
  const std::vector<std::string> expected = {"_COM1.txt", "plain.txt", "sub\\", "sub\\_nul"};
  EXPECT_EQ(expected, Tree(out));
}

}  // namespace
}  // namespace tka
