#include "installer/main_flow.h"

#include <cstdint>

#include "envdetect/multitasker.h"
#include "installer/display_buffer.h"
#include "installer/progress_hooks.h"
#include "installer/screen_image.h"
#include "lzh/archive.h"
#include "lzh/filespec.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "util/text.h"

namespace installer {

util::ShortString<12> TargetDrive;

namespace {

constexpr std::string_view kArchiveName = "KALVOR.CMP";
constexpr std::string_view kDirectorySuffix = ":\\KALVOR";
constexpr std::string_view kCompletionLine = "              Complete!                ";
constexpr char kHorizontalLine = static_cast<char>(196);

namespace colour {
constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kRed = 4;
constexpr std::uint8_t kLightGrey = 7;
constexpr std::uint8_t kLightGreen = 10;
constexpr std::uint8_t kLightCyan = 11;
constexpr std::uint8_t kLightRed = 12;
constexpr std::uint8_t kYellow = 14;
constexpr std::uint8_t kWhite = 15;
}  // namespace colour

constexpr std::uint32_t kUsagePause = 2000;
constexpr std::uint32_t kInstallPause = 500;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

util::String255 InstallDirectory() {
  util::String255 directory(TargetDrive);
  directory.Append(kDirectorySuffix);
  return directory;
}

void Say(std::uint8_t foreground, std::string_view text, bool line_end) {
  platform::SetForeground(foreground);
  platform::Write(text);
  if (line_end) platform::WriteLineEnd();
}

// Directory creation and change are silent: their errors are taken and
// dropped so that none stays pending for a later call.
void MakeDirectoryQuietly(std::string_view path) {
  platform::MakeDirectory(path);
  platform::TakeIoResult();
}

void ChangeDirectoryQuietly(std::string_view path) {
  platform::ChangeDirectory(path);
  platform::TakeIoResult();
}

}  // namespace

std::optional<std::string_view> FirstArgument(std::span<const char* const> arguments) {
  for (const char* argument : arguments) {
    std::string_view tail(argument == nullptr ? "" : argument);
    while (!tail.empty() && IsBlank(tail.front())) tail.remove_prefix(1);
    if (tail.empty()) continue;
    std::size_t length = 0;
    while (length < tail.size() && !IsBlank(tail[length])) ++length;
    return tail.substr(0, length);
  }
  return std::nullopt;
}

void ShowUsage() {
  using namespace colour;
  Say(kYellow, " Kalvor 1.02 Install", true);
  Say(kLightGreen, util::Replicate(kHorizontalLine, 78), true);
  Say(kLightGreen, "", true);
  Say(kLightCyan, " To install Kalvor simply type ", false);
  Say(kLightRed, "KALVOSET ", false);
  Say(kLightCyan, "followed by the ", false);
  Say(kLightRed, "DRIVE LETTER ", true);
  Say(kLightCyan, " you wish to Install to.", true);
  Say(kLightCyan, "", true);
  Say(kYellow, " Eg: ", false);
  Say(kWhite, "KALVOSET C:", true);
  Say(kWhite, "", true);
  platform::Pause(kUsagePause);
  platform::SetForeground(kLightGrey);
}

void ExtractArchive(std::string_view archive_name, std::string_view destination_directory) {
  lzh::FileSpecList* specs = lzh::FileSpecList::Init();
  // Without memory for the (empty) filter there is nothing to extract with.
  if (specs == nullptr) return;
  lzh::LzhArchive* archive = lzh::LzhArchive::Init(archive_name);
  if (archive == nullptr) {
    platform::Delete(specs);
    return;
  }
  platform::SetBackground(colour::kLightGrey);
  archive->SetStartHook(InstallerStartHook);
  archive->SetNameHook(InstallerNameHook);
  archive->SetErrorHook(lzh::StandardErrorReporter);
  archive->SetProgressHook(InstallerProgressHook);
  archive->SetDestDir(destination_directory);
  archive->Extract(*specs);
  platform::Delete(specs);
  platform::Delete(archive);
}

void Install(std::string_view first_argument) {
  using namespace colour;
  TargetDrive = first_argument;
  TargetDrive.Truncate(1);  // only the first character names the drive
  platform::SetForeground(kLightCyan);
  platform::SetBackground(kBlack);
  AllocateDisplayBuffer();
  ShowScreenImage(ScreenImageCells());
  platform::Pause(kInstallPause);
  MakeDirectoryQuietly(InstallDirectory());
  ExtractArchive(kArchiveName, InstallDirectory());
  platform::Pause(kInstallPause);
  platform::SetBackground(kLightGrey);
  platform::SetForeground(kRed);
  platform::MoveCursor(23, 11);
  platform::Write(kCompletionLine);
  platform::WriteLineEnd();
  ChangeDirectoryQuietly(InstallDirectory());
  platform::SetForeground(kLightGrey);
  platform::SetBackground(kBlack);
  platform::MoveCursor(1, 20);
  platform::WriteLineEnd();
}

int RunInstaller(std::span<const char* const> arguments, platform::InterruptService& services) {
  platform::UseNullOnAllocationFailure();
  envdetect::DetectMultitasker(services);
  platform::SetForeground(colour::kLightGrey);
  platform::SetBackground(colour::kBlack);
  platform::ClearScreen();
  const std::optional<std::string_view> first = FirstArgument(arguments);
  if (first.has_value()) {
    Install(*first);
  } else {
    ShowUsage();
  }
  return 0;
}

int RunProgram(int argc, char** argv) {
  platform::Startup();
  const std::span<const char* const> arguments(argv + (argc > 0 ? 1 : 0),
                                               static_cast<std::size_t>(argc > 1 ? argc - 1 : 0));
  return platform::Finish(RunInstaller(arguments));
}

}  // namespace installer
