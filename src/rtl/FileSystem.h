// The file system a run works on, as FileIO's operations see it: they tell it of every mutation
// they are about to make (a file created, a write, a rename, a link, a removal) and ask it
// whether a write goes through. The real one lets everything go; the robustness tests hand a run
// one that ends the process at a chosen mutation or fails a chosen write as a full disk.
#pragma once

namespace rtl {

class TFileSystem {
 public:
  virtual ~TFileSystem() = default;
  // Right before every mutation; may be called from any thread.
  virtual void BeforeMutation() {}
  // For every write, after BeforeMutation: true fails it as a full disk (ENOSPC).
  virtual bool WriteFails() { return false; }
};

// The file system FileIO's operations go through while the object lives (a run's, for the run,
// on all its threads); null keeps the one in use. Scopes nest.
class TUseFileSystem {
 public:
  explicit TUseFileSystem(TFileSystem* fileSystem);
  ~TUseFileSystem();
  TUseFileSystem(const TUseFileSystem&) = delete;
  TUseFileSystem& operator=(const TUseFileSystem&) = delete;

 private:
  TFileSystem* previous_;
};

namespace fault {

// What FileIO asks of the file system in use.
void BeforeMutation();
bool WriteFails();

}  // namespace fault

}  // namespace rtl
