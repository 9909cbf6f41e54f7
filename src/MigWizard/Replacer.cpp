/*
 * Saves and loads a run's options under fixed keys, and builds the replacer's class lookup, which
 * ignores letter case. AddReplacement and SetRules both feed Register, which adds to SourceClasses
 * and TargetClasses and records each old name's length and first letter. RebuildClassTable then
 * hashes the upper-cased old names into 256 buckets. FindReplacement uses the length mask and the
 * first-letter flags to turn most identifiers away before it compares letters in a single bucket.
 * SetRules clears the lookup and registers the table again before the rules' classes.
 */
#include "MigWizard/Replacer.h"

#include <algorithm>

#include "MigWizard/ROvoradRes.h"
#include "rtl/SysUtils.h"

namespace migwiz {

namespace {

constexpr const char* kDest = "Dest";
constexpr const char* kDirectory = "Directory";
constexpr const char* kIncludeSubDirs = "IncludeSubDirs";
constexpr const char* kMakeBackup = "MakeBackup";
constexpr const char* kWriteLog = "WriteLog";
constexpr const char* kViewLog = "ViewLog";
constexpr const char* kKeepGoing = "KeepGoing";
constexpr const char* kScanAliases = "ScanAliases";

}  // namespace

void TReplaceOptions::LoadSettings(rtl::TSettingsStore& store, const std::string& section) {
  // Each read passes the field's current value as the default, so a missing key leaves the field
  // as it was; a stored Dest outside 0 to 255 wraps in the cast.
  Dest = static_cast<std::uint8_t>(store.ReadInteger(section, kDest, Dest));
  Directory = store.ReadString(section, kDirectory, Directory);
  IncludeSubDirs = store.ReadBool(section, kIncludeSubDirs, IncludeSubDirs);
  MakeBackup = store.ReadBool(section, kMakeBackup, MakeBackup);
  WriteLog = store.ReadBool(section, kWriteLog, WriteLog);
  ViewLog = store.ReadBool(section, kViewLog, ViewLog);
  KeepGoing = store.ReadBool(section, kKeepGoing, KeepGoing);
  ScanAliases = store.ReadBool(section, kScanAliases, ScanAliases);
}

void TReplaceOptions::SaveSettings(rtl::TSettingsStore& store, const std::string& section) const {
  store.WriteInteger(section, kDest, Dest);
  store.WriteString(section, kDirectory, Directory);
  store.WriteBool(section, kIncludeSubDirs, IncludeSubDirs);
  store.WriteBool(section, kMakeBackup, MakeBackup);
  store.WriteBool(section, kWriteLog, WriteLog);
  store.WriteBool(section, kViewLog, ViewLog);
  store.WriteBool(section, kKeepGoing, KeepGoing);
  store.WriteBool(section, kScanAliases, ScanAliases);
}

std::string TReplaceOptions::GetTitle() const {
  // No separator is put between SourceName and the resource text.
  return SourceName + res::sMigrationWizard;
}

// UsesUnit is kept upper-cased. additionTokens_ is built from the member UsesAddition, not the
// argument, which has already been moved from; this works because UsesAddition is declared before
// additionTokens_.
TComponentReplacer::TComponentReplacer(const TFormParserClass& formParserClass,
                                       std::string usesUnit, std::string usesAddition,
                                       TReplaceOptions* options)
    : UsesUnit(rtl::UpperCase(usesUnit)),
      UsesAddition(std::move(usesAddition)),
      Options(options),
      additionTokens_(UsesAdditionTokens(UsesAddition)) {
  // Checked before use: Options is dereferenced for the log title and formParserClass is called
  // just below.
  rtl::Assert(options != nullptr, "replacer without options");
  rtl::Assert(static_cast<bool>(formParserClass), "replacer without form parser class");
  formParserClass_ = formParserClass;
  FormParser = formParserClass();
  // The parser's alias question is answered from DatabaseAliases through this replacer.
  FormParser->OnDatabaseName = [this](const std::string& propName, const std::string& value,
                                      std::string& newValue) {
    ResolveDatabaseName(propName, value, newValue);
  };
  Log.SetTitle(Options->GetTitle() + res::sLogSuffix);
  Log.SetCreatedAtLabel(res::sCreatedAt);
  Log.SetBlankLines(true);
}

TComponentReplacer::~TComponentReplacer() = default;

void TComponentReplacer::AddReplacement(const std::string& oldClass, const std::string& newClass) {
  // table_ keeps the registration order so that SetRules can register the same pairs again. The
  // whole class table is rebuilt on every call.
  table_.emplace_back(oldClass, newClass);
  Register(oldClass, newClass);
  RebuildClassTable();
}

void TComponentReplacer::Register(const std::string& oldClass, const std::string& newClass) {
  int target = TargetClasses.Add(newClass);
  SourceClasses.AddInt(oldClass, target);
  // One bit per name length, for example 6 for "TTable"; every name of 63 characters or more
  // shares bit 63.
  lengthMask_ |=
      oldClass.size() < 63 ? std::uint64_t{1} << oldClass.size() : std::uint64_t{1} << 63;
  if (!oldClass.empty()) {
    // Both cases of the first letter are flagged, so FindReplacement can test identifier[0]
    // without folding its case.
    for (char c : {rtl::UpCase(oldClass[0]), rtl::LoCase(oldClass[0])})
      firstLetter_[static_cast<unsigned char>(c)] = true;
  }
}

void TComponentReplacer::RebuildClassTable() {
  for (std::vector<TClassEntry>& bucket : classTable_) bucket.clear();
  for (int i = 0; i < SourceClasses.Count(); ++i) {
    const std::string upper = rtl::UpperCase(SourceClasses[i]);
    std::vector<TClassEntry>& bucket = classTable_[ClassBucket(upper)];
    // Only the first old name with a given spelling in capitals gets an entry; later duplicates
    // are skipped.
    if (std::any_of(bucket.begin(), bucket.end(),
                    [&](const TClassEntry& e) { return e.Upper == upper; }))
      continue;
    int index;
    // The target index is the one SourceClasses.Find answers for the upper-cased name.
    if (SourceClasses.Find(upper, index))
      bucket.push_back({upper, static_cast<int>(SourceClasses.Integers(index))});
  }
}

void TComponentReplacer::SetRules(TReplacementRules rules) {
  // The class table is left stale here and rebuilt only after every pair has been registered
  // again.
  SourceClasses.Clear();
  TargetClasses.Clear();
  lengthMask_ = 0;
  std::fill(std::begin(firstLetter_), std::end(firstLetter_), false);
  for (const TRuleClass& r : rules.Classes) rtl::Assert(!r.Class.empty(), "a rule without class");
  rulesUses_.clear();
  for (const std::string& unit : rules.Uses) rulesUses_.push_back(rtl::UpperCase(unit));
  for (const auto& [oldClass, newClass] : table_) Register(oldClass, newClass);
  // A rule's class plays every part its like-class plays in the conversion rules.
  if (!baseRoles_) baseRoles_ = FormParser->ClassRoles;
  TClassRoles roles = *baseRoles_;
  for (const TRuleClass& r : rules.Classes) {
    Register(r.Class, r.New);
    // A rule's class joins each role list that already names its Like class.
    for (std::vector<std::string>* role : {&roles.Databases, &roles.Queries, &roles.ParamDatasets})
      if (TClassRoles::Has(*role, r.Like)) role->push_back(r.Class);
  }
  FormParser->ClassRoles = std::move(roles);
  RebuildClassTable();
  rules_ = std::move(rules);
}

namespace {

inline unsigned char Up(char c) {
  // Only ASCII a to z are folded, by subtracting 32; every other byte stays as it is.
  return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
}

}  // namespace

unsigned TComponentReplacer::ClassBucket(std::string_view identifier) {
  if (identifier.empty()) return 0;
  // Worked example for "TTable": 6*61 + 'T'(84)*7 + 'E'(69) = 1023, and 1023 & 255 = 255. A
  // one-letter name uses index 0 twice.
  return (static_cast<unsigned>(identifier.size()) * 61u +
          Up(identifier[1 % identifier.size()]) * 7u + Up(identifier.back())) &
         255u;
}

const std::string* TComponentReplacer::FindReplacement(std::string_view identifier) const {
  if (identifier.empty() || !firstLetter_[static_cast<unsigned char>(identifier[0])])
    return nullptr;
  const std::uint64_t bit =
      identifier.size() < 63 ? std::uint64_t{1} << identifier.size() : std::uint64_t{1} << 63;
  if (!(lengthMask_ & bit)) return nullptr;
  for (const TClassEntry& e : classTable_[ClassBucket(identifier)]) {
    // Only the identifier is folded, because Upper is already upper-cased.
    if (e.Upper.size() != identifier.size()) continue;
    size_t k = 0;
    while (k < identifier.size() && Up(identifier[k]) == static_cast<unsigned char>(e.Upper[k]))
      ++k;
    // The answer points into TargetClasses; it is not a copy.
    if (k == identifier.size()) return &TargetClasses[e.Target];
  }
  return nullptr;
}

std::string TComponentReplacer::AdjustName(std::string_view /*identifier*/,
                                           const std::string& target) {
  // The identifier is ignored; a derived class can override this to shape the text.
  return target;
}

std::string ChangeCountText(int changes) {
  // For example, 3 gives "3" followed by sChanges.
  return changes == 0 ? std::string(res::sNoChanges) : std::to_string(changes) + res::sChanges;
}

}  // namespace migwiz
