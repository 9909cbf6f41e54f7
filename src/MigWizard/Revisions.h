// What is left for a person after a run: the places in the units that use what the new classes
// do not have (a property the old class published and the new one lacks, the old library's API),
// and the objects of forms that stay on the old library. Found in the pass that rewrites a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "MigWizard/Edits.h"
#include "MigWizard/PasParser.h"
#include "MigWizard/ReplaceRules.h"
#include "MigWizard/RunReport.h"
#include "rtl/ClassRegistry.h"

namespace migwiz {

// What the product layer knows of the old library, for the report of what is left.
struct TRevisionRules {
  std::string SourceName;                   // the library's name, for the notes: "BDE"
  std::vector<rtl::TClassInfo> OldClasses;  // the old classes' published properties and events
  // Properties no new class takes whatever the registry says (a new class the registry does not
  // know keeps everything else).
  std::vector<std::string> AlwaysLost;
  // Identifiers of the old library's API, with what to say of them; those that start with "T"
  // are classes, listed wherever they stand, the others globals.
  std::vector<std::pair<std::string, std::string>> Api;
  std::string ApiPrefix, ApiPrefixNote;  // its functions: "Dbi..."
  // The functions named with the prefix; another word that starts with it is the application's.
  std::vector<std::string> ApiFunctions;
  // Public members of old classes that no new class has (the BDE engine's own: FlushBuffers,
  // DBHandle, an error's Errors), by old class.
  std::vector<std::pair<std::string, std::vector<std::string>>> EngineMembers;
  // The new classes' public members beside what they publish (TKyQuery's ParamByName), so a
  // member a rules class names is lost only where the new class lacks it.
  std::vector<std::pair<std::string, std::vector<std::string>>> NewMembers;
  // What to use instead of a lost member, for its note: DataSource -> MasterSource.
  std::vector<std::pair<std::string, std::string>> Instead;
  // What every new class has whatever the old one published (TDataSet's and TCustomConnection's
  // members): never lost.
  std::vector<std::string> KeptMembers;
  std::string ApiUnit, ApiUnitNote;      // the unit of its API, in a uses clause
  // A form object of a class no rule converts stays on the old library when it sets one of these
  // (DatabaseName, SessionName), unless its class is of another library.
  std::vector<std::string> LeftProperties;
  std::vector<std::string> OtherLibraries;
};

struct TNoCaseHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept;
};
struct TNoCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};
using TNoCaseSet = std::unordered_set<std::string, TNoCaseHash, TNoCaseEqual>;
template <class V>
using TNoCaseMap = std::unordered_map<std::string, V, TNoCaseHash, TNoCaseEqual>;

// Tells at once of most words that a set does not hold them: by their length and first letter.
class TWordFilter {
 public:
  void Add(std::string_view word);
  bool MayHold(std::string_view word) const {
    if (word.empty()) return false;
    const auto first = static_cast<unsigned char>(word[0]);
    const auto last = static_cast<unsigned char>(word.back());
    return ((lengths_[first] >> (word.size() < 63 ? word.size() : 63)) & 1) &&
           ((lasts_[first][last >> 6] >> (last & 63)) & 1);
  }

 private:
  std::uint64_t lengths_[256] = {};   // by first letter, a bit for each length
  std::uint64_t lasts_[256][4] = {};  // by first letter, a bit for each last letter
};

// A class a run converts, as the scan of a unit sees it.
struct TRevisedClass {
  std::string OldClass, NewClass;
  const rtl::TClassInfo* Old = nullptr;  // what the old class publishes; none when unknown
  TNoCaseSet Lost;                       // what it publishes and the new class does not
};

// The classes, properties and API names of a run, made before its files are read; read-only
// while they are, so any thread may use it.
class TRevisionIndex {
 public:
  // table: the old and new classes of the table; rules: the classes a rules file adds;
  // usesUnit: the old library's unit, which may qualify the API's globals.
  void Build(const std::vector<std::pair<std::string, std::string>>& table,
             const TReplacementRules& rules, const TRevisionRules& revisions,
             const std::string& usesUnit);
  bool IsUsesUnit(std::string_view identifier) const {
    return !usesUnit_.empty() && TNoCaseEqual()(identifier, usesUnit_);
  }
  const TRevisedClass* Class(std::string_view oldClass) const;
  // A new class, as a converted unit declares its names with: what its old classes lost.
  const TRevisedClass* NewClass(std::string_view newClass) const;
  bool AnyLost(std::string_view member) const {
    return lost_.MayHold(member) && anyLost_.count(member) > 0;
  }
  // What the report says of a member the new class lacks.
  std::string LostNote(const std::string& newClass, std::string_view member) const;
  // The note for an API identifier, or nullptr.
  const std::string* ApiNote(std::string_view identifier) const;
  // What a word of a unit may be: a property some class lost, and the API's note for it.
  struct TWordKind {
    bool Lost = false;
    const std::string* Api = nullptr;
  };
  TWordKind KindOf(std::string_view word) const;
  bool IsApiFunction(std::string_view identifier) const;
  bool IsApiUnit(std::string_view identifier) const;
  bool IsLeftProperty(std::string_view name) const { return leftProperties_.count(name) > 0; }
  bool IsOtherLibrary(std::string_view cls) const { return otherLibraries_.count(cls) > 0; }
  const TRevisionRules& Rules() const { return *rules_; }
  // The words whose presence in a unit's bytes makes its code worth reading, upper-cased, as whole
  // words but for the first `prefixes`, which begin names (the API's functions).
  std::vector<std::string> CodeWords(size_t& prefixes) const;

 private:
  const TRevisionRules* rules_ = nullptr;
  std::vector<TRevisedClass> classes_, newClasses_;
  TWordFilter classFilter_, newClassFilter_, lost_, apiFilter_;
  TNoCaseMap<size_t> byOldClass_, byNewClass_;
  TNoCaseSet apiFunctions_;
  TNoCaseMap<std::string> instead_;
  TNoCaseSet anyLost_;
  TNoCaseMap<std::string> api_;
  TNoCaseMap<TWordKind> kinds_;  // the lost properties and the API's words
  TNoCaseSet leftProperties_, otherLibraries_;
  std::string usesUnit_;
};

// Reads a unit's code for what is left, in the pass that rewrites it: properties the new class
// lacks used as Name.Member, bare inside "with Name do", or as Global.Field.Member of a form's or
// data module's object; the old library's API. It reads the unit's tokens around the words that
// can matter: a name's class is taken where it is declared with a converted class, and blocks
// are counted only while a "with" is open.
class TUnitRevisions {
 public:
  TUnitRevisions(const TRevisionIndex& index, const TPasTokens& tokens);
  // Each token in turn, by its index: convertedClass: a class the run converts; inUses: it
  // stands in a uses clause.
  void Feed(size_t i, bool convertedClass, bool inUses);
  // After the last token: the places, with line, column and text of the converted text (columns
  // count characters where it is UTF-8), into the report.
  void Finish(std::string_view converted, const TEdits& edits, bool utf8, TFileReport& report,
              bool keepDetail);

 private:
  struct TPlace {
    size_t at;  // in the text read
    bool pending = false;
    TPendingReference ref;
  };
  struct TWith {
    std::vector<std::pair<std::string_view, const TRevisedClass*>> objects;  // "" for no name
    int base;  // the blocks open around it
    bool block;
  };
  bool IsWord(size_t i) const;  // an identifier or keyword; false for npos
  // What token i, a word of no converted class, tells of the unit's classes and names.
  void NoteDeclaration(size_t i);
  // A reference to settle once every file is read: Field.Member of Global, or of the class.
  void AddPending(size_t at, std::string_view global, std::string globalClass,
                  std::string_view field, std::string_view member);
  // Token i names the class of what may be declared before it.
  void Declare(size_t i, const TRevisedClass* cls);
  // The converted class a cast before the "." at token dot names: T(X) or (X as T); its X, and
  // the token it starts at.
  const TRevisedClass* CastClass(size_t dot, std::string_view& object, size_t& start) const;
  // The API's word at token i is one of the unit's own names (declared here as its own).
  bool OwnApiName(size_t i, std::string_view lex);
  const TRevisedClass* Declared(std::string_view name) const;
  void CheckMember(size_t i, bool inUses);
  void OpenWith(size_t i);
  // Drops the "with"s whose statement ended at the current block depth; a "with ... do begin"
  // only when blockWithsToo.
  void CloseWiths(bool blockWithsToo);
  void EndStatements();
  void OnEnd();
  // The class of "Result" in the function whose body holds token i.
  const TRevisedClass* ResultClass(size_t i) const;
  void AddPlace(size_t at, std::string_view kind, std::string_view name, std::string_view cls,
                std::string_view member, std::string note);

  const TRevisionIndex& index_;
  const TPasTokens& tokens_;
  std::vector<TPlace> places_;
  TUnitFacts facts_;
  // Names declared with a converted class, views of the unit's text, the latest last; looked
  // through only where a place may be.
  std::vector<std::pair<std::string_view, const TRevisedClass*>> declared_;
  TWordFilter declaredFilter_;
  std::vector<TWith> withs_;
  // Names declared with any other class ("DM: TDataMod"), for Name.Field.Member.
  std::vector<std::pair<std::string_view, std::string_view>> typed_;
  std::string_view methodClass_;  // the class of the method being read, if any
  bool usesLibrary_ = false;  // a uses clause named the old library's units
  std::vector<std::string_view> ownApiNames_;
  int blocks_ = 0;        // counted while a "with" is open
  size_t skipUntil_ = 0;  // the tokens of a "with" header read already
};

// The objects of a form left on the old library, found as the rewrite walks its tokens.
class TFormLeftovers {
 public:
  TFormLeftovers(const TRevisionIndex& index, std::string_view text);
  // An object's header opens (keyword at p); its name and class follow.
  void Opened(const char* keyword);
  void Named(std::string_view name) {
    if (!open_.empty()) open_.back().name = name;
  }
  void Classed(std::string_view cls) {
    if (!open_.empty()) open_.back().cls = cls;
  }
  void ItemOpened() { open_.push_back({false, nullptr, {}, {}, false, {}}); }
  // A rebuilt object goes without being looked at again.
  void Rebuilt() {
    if (!open_.empty()) open_.pop_back();
  }
  // "end": the innermost object or item closes.
  void Closed(TFileReport* report, bool keepDetail);
  // An identifier at p: a property of the innermost object when "=" follows.
  void Identifier(std::string_view lexeme);

 private:
  struct TOpen {
    bool object;
    const char* keyword;
    std::string_view name, cls;  // of the form's text
    bool left;
    std::string database;
  };
  const TRevisionIndex& index_;
  std::string_view text_;
  std::vector<TOpen> open_;
  TWordFilter properties_;  // the left properties, to pass over the other words at once
};

// Settles what the units of a run could not alone (Global.Field.Member) once every file is read,
// from what the units declare and what the forms hold, and puts each unit's places in the order
// of the file.
void SettleReferences(std::vector<TFileReport*>& files, const TRevisionIndex& index,
                      bool keepDetail);

}  // namespace migwiz
