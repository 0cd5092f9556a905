/*
 * Maps COM numbers 1..255 to device paths. An entry ports/COM<n> in the program folder wins
 * whenever lstat finds it, even as a link whose target is gone; otherwise defaultName picks the
 * block of 32 that holds n. ComDevicePath gives the path to open, and ComDeviceShownPath the path
 * to show a person. EnumerateComPorts lists only numbers whose device is present: a pinned entry
 * is tested through its target, a default node through sysfs.
 */
#include "ComPorts.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "ProgramFolder.h"

namespace {

struct DefaultBlock {
  int first;  // first COM number of the block
  const char* prefix;
};
// Example: COM33 is ttyUSB0 and COM64 is ttyUSB31; numbers 97..255 lie in no block and get an
// empty name.
constexpr DefaultBlock kBlocks[] = {{1, "ttyS"}, {33, "ttyUSB"}, {65, "ttyACM"}};
constexpr int kBlockSize = 32;

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The user's own link wins over one an installed program ships beside its data.
std::string pinnedPath(int n) { return programFile("ports/COM" + std::to_string(n)); }

std::string defaultName(int n) {
  for (const auto& b : kBlocks)
    if (n >= b.first && n < b.first + kBlockSize) return b.prefix + std::to_string(n - b.first);
  return {};
}

// A ttyS node with UART type 0 is a phantom slot of the 8250 driver.
bool backedByHardware(const std::string& name) {
  const std::string sys = "/sys/class/tty/" + name;
  // With no device entry in sysfs the node has no driver-backed device; any name but ttyS needs
  // nothing more.
  if (!exists(sys + "/device")) return false;
  if (name.rfind("ttyS", 0) != 0) return true;
  std::ifstream type(sys + "/type");
  int t = 0;
  return (type >> t) && t != 0;
}

}  // namespace

std::string ComDevicePath(int n) {
  if (n < 1 || n > 255) return {};
  const std::string pinned = pinnedPath(n);
  struct stat st {};
  // lstat, not stat, so a link with a missing target still claims the number and opening fails
  // there instead of falling back.
  if (::lstat(pinned.c_str(), &st) == 0) return pinned;
  const std::string name = defaultName(n);
  return name.empty() ? std::string() : "/dev/" + name;
}

std::string ComDeviceShownPath(int n) {
  namespace fs = std::filesystem;
  const fs::path pinned = pinnedPath(n);
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(pinned, ec))) {
    const fs::path target = fs::read_symlink(pinned, ec);
    if (ec) return pinned.string();
    // A relative link is relative to the ports folder.
    return (target.is_absolute() ? target : (pinned.parent_path() / target).lexically_normal()).string();
  }
  if (fs::exists(fs::symlink_status(pinned, ec))) return pinned.string();
  const std::string name = defaultName(n);
  return name.empty() ? pinned.string() : "/dev/" + name;
}

void EnumerateComPorts(std::vector<std::string>& list) {
  list.clear();
  for (int n = 1; n <= 255; ++n) {
    struct stat st {};
    bool present;
    if (::lstat(pinnedPath(n).c_str(), &st) == 0) {
      // A pinned entry never falls back to the default device, even when its target is missing.
      present = exists(pinnedPath(n));
    } else {
      const std::string name = defaultName(n);
      present = !name.empty() && exists("/dev/" + name) && backedByHardware(name);
    }
    if (present) list.push_back("COM" + std::to_string(n));
  }
}
