// kymigwiz: the command-line host. It fills the options the wizard fills and calls the same
// replace and restore runs, and converts single forms between binary and text.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "hosts/cli/KymigwizMain.h"

#include "MigWizard/FileUtils.h"
#include "MigWizard/IDEUtils.h"
#include "MigWizard/ROvoradRes.h"
#include "MigWizard/ReplaceRequest.h"
#include "MigWizard/Replacer.h"
#include "MigWizard/WorkPool.h"
#include "hosts/common/ProjectServices.h"
#include "ota/ToolsAPI.h"
#include "product/KyReplacer.h"
#include "rtl/Encoding.h"
#include "rtl/FileSystem.h"
#include "rtl/FileIO.h"
#include "rtl/SysUtils.h"

namespace fs = std::filesystem;

namespace {

// Process exit statuses: kUsage for a bad command line or a rules error, and kError for any other
// exception. kRunFailed covers a replace that was not saved, was cancelled or failed, and a failed
// restore. kSkipped marks a successful replace that skipped files.
enum ExitCode { kOk = 0, kRunFailed = 1, kUsage = 2, kError = 3, kSkipped = 4 };

// The run a Ctrl-C cancels.
std::atomic<bool>* gCancel = nullptr;

// An absolute path without "." and ".." parts and without a trailing separator.
std::string Absolute(const std::string& path) {
  // fs::absolute joins a relative path to the current directory, and lexically_normal drops "."
  // and ".." without touching the disk. It can leave a trailing separator, which the loop strips
  // down to the root's length. In /home/u, "proj/./src/" becomes "/home/u/proj/src/" and then
  // "/home/u/proj/src". On Windows, "C:\x\" has a root length of 3 and becomes "C:\x", while "C:\"
  // stays as it is.
  std::string s = rtl::FsUtf8(fs::absolute(rtl::FsPath(path)).lexically_normal());
  // A root keeps its separator ("/", "C:\\").
  const size_t root = migwiz::HasDrivePart(s) && s.size() > 1 && s[1] == ':' ? 3 : 1;
  while (s.size() > root && s.back() == migwiz::PathDelim) s.pop_back();
  return s;
}

// The replace subcommand's options as parsed; an empty string means the option was not given, and
// the parser keeps --folder and --project from both being set.
struct ReplaceArgs {
  std::string folder;
  bool subdirs = false;
  std::string project;
  std::vector<std::string> units;
  // Relative to the folder or the project's folder; empty with noBackup false means the default
  // backup name.
  std::string backupDir;
  bool noBackup = false;
  bool noLog = false;
  bool viewLog = false;
  bool keepGoing = false;
  bool scanAliases = false;
  bool dryRun = false;
  std::string report;
  // Empty means the base folder's default rules file; a relative name is resolved against the
  // current directory, not the base folder.
  std::string rules;
  // Accepted only with --project, and checked with rtl::CheckCodePage right after parsing.
  std::string codePage;
};

// Draws a done-of-total count on one stderr line that each call rewrites in place. A Progress
// built with shown false draws nothing, so a redirected stderr gets no progress text.
class Progress {
 public:
  explicit Progress(bool shown) : shown_(shown) {}
  // Ends the rewritten line only if Show has drawn on it.
  ~Progress() {
    if (shown_ && drawn_) std::fputc('\n', stderr);
  }
  void Show(int done, int total) {
    if (!shown_) return;
    std::fprintf(stderr, "\r%s", rtl::Format(migwiz::res::sFilesDone, {done, total}).c_str());
    std::fflush(stderr);
    drawn_ = true;
  }

 private:
  bool shown_;
  bool drawn_ = false;
};

// Fills TReplaceOptions for project mode or folder mode, runs the replace, then prints the skipped
// files, the outcome and, on success, the report summary. A project that cannot be opened or a
// folder that does not exist throws EFOpenError before anything runs, and KymigwizMain turns that
// into kError.
int RunReplace(const ReplaceArgs& args, rtl::TFileSystem* fileSystem) {
  migwiz::TReplaceOptions options(ky::kSourceName);
  options.Threads = migwiz::ThreadsWanted(std::getenv("MIGWIZ_THREADS"));
  // The replacer gets a pointer to options; options is declared first, so it is destroyed after
  // the replacer.
  auto replacer = ky::CreateReplacer(&options);
  std::shared_ptr<hosts::TProjectServices> services;
  std::string base;
  if (!args.project.empty()) {
    services = std::make_shared<hosts::TProjectServices>();
    // The code page is set before OpenProject so that the unit paths it reads can use it.
    services->SetCodePage(args.codePage);
    ota::BorlandIDEServices = services;
    std::string project = Absolute(args.project);
    // The message is LastError when there is one; the generic text naming the project is used only
    // when LastError is empty.
    if (!services->OpenProject(project, true))
      throw rtl::EFOpenError(services->LastError().empty()
                                 ? rtl::Format(migwiz::res::sCannotOpenProject, {project})
                                 : services->LastError());
    for (const std::string& problem : services->Problems())
      std::cerr << rtl::Format(migwiz::res::sWarning, {problem}) << "\n";
    options.Dest = migwiz::TReplaceOptions::kDestProject;
    // All units of the project, as the wizard ticks them all, unless some are named.
    options.Units =
        migwiz::UnitListText(args.units.empty() ? migwiz::ProjectUnitFiles() : args.units);
    // The backup folder and the default rules file are resolved against base: for "/w/app/App.dpr"
    // that is "/w/app", and in folder mode it is the folder itself.
    base = migwiz::ExtractFileDir(project);
  } else {
    options.Dest = migwiz::TReplaceOptions::kDestFolder;
    options.Directory = Absolute(args.folder);
    if (!rtl::DirectoryExists(options.Directory))
      throw rtl::EFOpenError(rtl::Format(migwiz::res::sTargetDirMissing, {options.Directory}));
    options.IncludeSubDirs = args.subdirs;
    base = options.Directory;
  }
  options.MakeBackup = !args.noBackup;
  // With no --backup-dir and backups wanted, the default name is resolved against base. With
  // --no-backup an empty name is passed, since the parser forbids giving both options.
  options.BackupDir = migwiz::ResolveBackupDir(
      args.backupDir.empty() && !args.noBackup ? migwiz::res::sDefaultBackupDir : args.backupDir,
      base);
  options.WriteLog = !args.noLog;
  options.ViewLog = args.viewLog;
  options.KeepGoing = args.keepGoing;
  options.ScanAliases = args.scanAliases;
  options.DryRun = args.dryRun;
  // A rules file in the folder applies unless one is named.
  options.RulesFile = args.rules.empty() ? migwiz::DefaultRulesFile(base) : Absolute(args.rules);

#ifdef _WIN32
  Progress progress(_isatty(_fileno(stderr)));
#else
  Progress progress(::isatty(STDERR_FILENO));
#endif
  // The callback captures progress by reference; it is cleared after the run, before progress goes
  // out of scope.
  replacer->OnProgress = [&progress](int done, int total, const std::string&) {
    progress.Show(done, total);
  };
  // Ctrl-C ends the run as a cancel does, with the temporary folder removed, while no original
  // is touched yet; later it waits for the replacing to finish.
  gCancel = &replacer->CancelRequested;
  std::signal(SIGINT, [](int) {
    if (gCancel) gCancel->store(true);
  });
  // From the start of replacing, SIGINT is ignored until the default handler is restored after the
  // run.
  replacer->OnReplacing = [] { std::signal(SIGINT, SIG_IGN); };
  migwiz::TRunRequest request;
  request.FileSystem = fileSystem;
  // The objects' details are only kept for a report file.
  request.KeepReportDetail = !args.report.empty();
  // Each diff is written to stdout as raw bytes when it is handed over, with no added line ending.
  if (args.dryRun)
    request.Diffs.OnDiff = [](const std::string&, const std::string& diff) {
      std::cout.write(diff.data(), static_cast<std::streamsize>(diff.size()));
    };
  migwiz::TRunResult found;
  const migwiz::TReplaceOutcome outcome = migwiz::RunReplaceInIDE(*replacer, {}, request, &found);
  // The handler and gCancel are reset here because gCancel points into the replacer, which is
  // destroyed when this function returns.
  std::signal(SIGINT, SIG_DFL);
  gCancel = nullptr;
  replacer->OnProgress = nullptr;
  std::cout.flush();
  // Skipped files are listed before the outcome message, whatever the outcome is.
  for (const migwiz::TSkippedFile& skipped : found.Skipped)
    std::cout << rtl::Format(migwiz::res::sSkippedFile, {skipped.Path, skipped.Reason}) << "\n";
  switch (outcome) {
    case migwiz::TReplaceOutcome::NotSaved:
      std::cout << migwiz::res::sCannotStartReplace << "\n"
                << migwiz::res::sProjectNotSaved << "\n";
      return kRunFailed;
    case migwiz::TReplaceOutcome::Cancelled:
      std::cout << migwiz::res::sReplaceCancelled << "\n";
      return kRunFailed;
    case migwiz::TReplaceOutcome::Failed:
      // Some originals may be replaced and some not: no count would be true.
      std::cout << migwiz::res::sReplaceFailed << "\n";
      return kRunFailed;
    case migwiz::TReplaceOutcome::Succeeded:
      break;
  }
  std::cout << migwiz::res::sReplaceSucceeded << "\n";
  // After a dry run's diff patch takes these lines for the trailing text they are.
  if (!args.report.empty()) rtl::WriteFileAtomic(args.report, found.Report.ToJson());
  std::cout << found.Report.Summary()
            << (args.report.empty() ? "" : rtl::Format(migwiz::res::sSeeReport, {args.report}))
            << "\n";
  // A successful run with any skipped file exits with kSkipped (4), the status the --keep-going
  // help names.
  return found.Skipped.empty() ? kOk : kSkipped;
}

// Builds a replacer the way RunReplace does, but only for its Restore. The undo file name is made
// absolute first, and Restore's error text is printed only when it is non-empty.
int RunRestore(const std::string& undoFile) {
  migwiz::TReplaceOptions options(ky::kSourceName);
  options.Threads = migwiz::ThreadsWanted(std::getenv("MIGWIZ_THREADS"));
  auto replacer = ky::CreateReplacer(&options);
  std::string error;
  bool ok = replacer->Restore(Absolute(undoFile), &error);
  std::cout << (ok ? migwiz::res::sRestoreSucceeded : migwiz::res::sRestoreFailed) << "\n";
  if (!ok && !error.empty()) std::cout << error << "\n";
  return ok ? kOk : kRunFailed;
}

}  // namespace

// Declares four subcommands that fill local variables, parses the command line, checks what CLI11
// cannot express, and then runs the parsed subcommand. A parse error prints the message and the
// full help and returns kUsage; help and version requests exit through app.exit.
int KymigwizMain(int argc, char** argv, rtl::TFileSystem* fileSystem) {
  CLI::App app{"kymigwiz - moves Delphi applications from the BDE components to KyZel", "kymigwiz"};
  // Exactly one subcommand must be given, so when none of the first three ran, form-to-binary did.
  app.require_subcommand(1);
  app.set_version_flag("--version", "kymigwiz " MIGWIZ_VERSION);

  ReplaceArgs replace;
  CLI::App* replaceCmd =
      app.add_subcommand("replace", "Replace the BDE components of a folder or a project");
  auto* folderOpt =
      replaceCmd->add_option("--folder", replace.folder, "Folder whose units and forms to convert");
  auto* projectOpt = replaceCmd->add_option("--project", replace.project,
                                            "Delphi project file (.dpr) whose units to convert");
  folderOpt->excludes(projectOpt);
  replaceCmd->add_flag("--subdirs", replace.subdirs, "Include the sub-folders of the folder")
      ->needs(folderOpt);
  replaceCmd
      ->add_option("--units", replace.units,
                   "Units of the project to convert, comma separated (default: all .pas units)")
      ->delimiter(',')
      ->needs(projectOpt);
  auto* backupOpt = replaceCmd->add_option(
      "--backup-dir", replace.backupDir,
      "Backup folder, relative to the folder or the project's folder (default: RBackup)");
  replaceCmd->add_flag("--no-backup", replace.noBackup, "Make no backup and no undo file")
      ->excludes(backupOpt);
  replaceCmd->add_flag("--no-log", replace.noLog, "Write no log file");
  replaceCmd->add_flag("--view-log", replace.viewLog, "Open the log afterwards");
  replaceCmd->add_flag("--keep-going", replace.keepGoing,
                       "Skip a unit or form that cannot be read or converted, with its partner, "
                       "and convert the rest (exit status 4 when anything was skipped)");
  replaceCmd
      ->add_flag("--scan-aliases", replace.scanAliases,
                 "Folder mode: scan the forms for database aliases first, as project mode does")
      ->needs(folderOpt);
  replaceCmd->add_flag("--dry-run", replace.dryRun,
                       "Convert in a temporary folder and print the changes as a unified diff "
                       "(patch -p1 in the folder applies it); nothing is written");
  replaceCmd->add_option("--report", replace.report,
                         "Write a JSON report of the conversion to this file");
  replaceCmd->add_option(
      "--rules", replace.rules,
      "JSON file of further classes to convert and units to follow (default: "
      "migwiz-rules.json in the folder or the project's folder, if there is one)");
  replaceCmd
      ->add_option("--codepage", replace.codePage,
                   "Code page of unit paths the project file does not write in UTF-8 (CP936, "
                   "CP950, CP1251, CP1252, ...): a path whose bytes name no file is read in it. "
                   "On Windows the ANSI code page is used when none is given")
      ->needs(projectOpt);

  std::string undoFile;
  CLI::App* restoreCmd = app.add_subcommand("restore", "Restore the originals of a replace run");
  restoreCmd->add_option("UNDO_FILE", undoFile, "The run's undo file (ROvorad.reu)")->required();

  // formIn and formOut are shared by both form subcommands; only one of them is parsed in a run.
  std::string formIn, formOut;
  CLI::App* toText = app.add_subcommand("form-to-text", "Convert a binary or text form to text");
  toText->add_option("IN", formIn, "Form file")->required();
  toText->add_option("OUT", formOut, "Text form to write (default: standard output)");
  CLI::App* toBinary = app.add_subcommand("form-to-binary", "Convert a text form to a binary form");
  toBinary->add_option("IN", formIn, "Form file")->required();
  // OUT is required here because a binary form is never written to standard output.
  toBinary->add_option("OUT", formOut, "Binary form to write")->required();

  try {
    app.parse(argc, argv);
    // Requiring one of two options is checked by hand. RequiredError is a CLI::ParseError, so it
    // reaches the usage handler below.
    if (replaceCmd->parsed() && replace.folder.empty() && replace.project.empty())
      throw CLI::RequiredError("--folder or --project");
    if (!replace.codePage.empty()) {
      try {
        // An unknown code page becomes a ValidationError, reported as a usage error before any
        // file is touched.
        rtl::CheckCodePage(replace.codePage);
      } catch (const rtl::EEncodingError& e) {
        throw CLI::ValidationError("--codepage", e.what());
      }
    }
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << e.what() << "\n\n" << app.help();
    return kUsage;
  }

  try {
    if (replaceCmd->parsed()) return RunReplace(replace, fileSystem);
    if (restoreCmd->parsed()) return RunRestore(undoFile);
    if (toText->parsed()) {
      std::string text = migwiz::ConvertFormToText(formIn);
      if (formOut.empty())
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
      else
        rtl::WriteFileAtomic(formOut, text);
      return kOk;
    }
    rtl::WriteFileAtomic(formOut, migwiz::ConvertFormToBinary(formIn));
    return kOk;
  } catch (const migwiz::ERulesError& e) {
    // Nothing was locked, logged or written: the command was wrong.
    std::cerr << e.what() << "\n";
    return kUsage;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return kError;
  }
}
