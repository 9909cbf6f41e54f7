// kymigwiz on a file system that fails where the robustness tests ask: MIGWIZ_FAULT_KILL_AT=N
// ends the process with SIGKILL right before the run's N-th file-system mutation,
// MIGWIZ_FAULT_ENOSPC_AT=N fails its N-th write as a full disk.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "hosts/cli/KymigwizMain.h"
#include "rtl/FileSystem.h"

namespace {

long Limit(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::strtol(value, nullptr, 10) : 0L;
}

class TFaultyFileSystem : public rtl::TFileSystem {
 public:
  TFaultyFileSystem(long killAt, long failAt) : killAt_(killAt), failAt_(failAt) {}
  // Counted from more than one thread (a run writes its work files on a thread of its own).
  void BeforeMutation() override {
    if (killAt_ > 0 && ++mutations_ == killAt_) ::kill(::getpid(), SIGKILL);
  }
  bool WriteFails() override { return failAt_ > 0 && ++writes_ == failAt_; }

 private:
  const long killAt_, failAt_;
  std::atomic<long> mutations_{0}, writes_{0};
};

}  // namespace

int main(int argc, char** argv) {
  TFaultyFileSystem fileSystem(Limit("MIGWIZ_FAULT_KILL_AT"), Limit("MIGWIZ_FAULT_ENOSPC_AT"));
  return KymigwizMain(argc, argv, &fileSystem);
}
