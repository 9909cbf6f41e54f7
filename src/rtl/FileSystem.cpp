#include "rtl/FileSystem.h"

#include <atomic>

namespace rtl {

namespace {

TFileSystem gReal;
// Read on every mutation from the run's threads; set where a run starts and ends.
std::atomic<TFileSystem*> gInUse{&gReal};

}  // namespace

TUseFileSystem::TUseFileSystem(TFileSystem* fileSystem) : previous_(gInUse.load()) {
  if (fileSystem) gInUse = fileSystem;
}

TUseFileSystem::~TUseFileSystem() {
  gInUse = previous_;
}

void fault::BeforeMutation() {
  gInUse.load(std::memory_order_acquire)->BeforeMutation();
}

bool fault::WriteFails() {
  return gInUse.load(std::memory_order_acquire)->WriteFails();
}

}  // namespace rtl
