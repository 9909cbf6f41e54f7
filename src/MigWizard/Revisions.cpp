/*
 * Builds a run-wide index of converted classes, the members each loses and the names of the old
 * API, then uses it to find what is left for a person in units, forms and across files.
 * TRevisionIndex::Build must run before anything else reads the index, and the rules it gets must
 * outlive it. A TUnitRevisions is fed every token of one unit in order, tracking declarations,
 * method headings, class ancestors and open "with" statements, and Finish runs once to turn byte
 * offsets into lines and columns of the converted text. TFormLeftovers follows the objects of a
 * form text. SettleReferences runs after every file is read and resolves the references a single
 * unit could not.
 */
#include "MigWizard/Revisions.h"

#include <algorithm>

#include "MigWizard/PasParser.h"
#include "MigWizard/ROvoradRes.h"
#include "MigWizard/WordSearch.h"
#include "rtl/SysUtils.h"

namespace migwiz {

namespace {

// ASCII-only upper case: bytes outside 'a'..'z', non-ASCII bytes included, come back unchanged, so
// hashing and comparing fold only ASCII letters.
unsigned char Up(char c) {
  return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
}

// Strips spaces and tabs at both ends but a carriage return only at the end, which is what a line
// cut before its CR or LF can carry.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

// Each byte is upper-cased before it is mixed in by xor and multiply, so strings TNoCaseEqual
// calls equal always hash alike.
size_t TNoCaseHash::operator()(std::string_view s) const noexcept {
  size_t h = 14695981039346656037ull;
  for (char c : s) h = (h ^ Up(c)) * 1099511628211ull;
  return h;
}

// Different lengths are unequal without looking at a byte.
bool TNoCaseEqual::operator()(std::string_view a, std::string_view b) const noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Up(a[i]) != Up(b[i])) return false;
  return true;
}

// ---- The index of a run ----

void TWordFilter::Add(std::string_view word) {
  // An empty word records nothing. A word sets one length bit under its first letter in both
  // cases, lengths of 63 or more sharing bit 63, and one bit for its last letter in a 256-bit set
  // per first letter: last >> 6 picks one of four 64-bit words and last & 63 the bit. For "Name",
  // bit 4 is set under 'N' and 'n', and 'e' and 'E' are marked under both.
  if (word.empty()) return;
  const std::uint64_t bit = std::uint64_t{1} << (word.size() < 63 ? word.size() : 63);
  for (char f : {rtl::UpCase(word[0]), rtl::LoCase(word[0])}) {
    const auto first = static_cast<unsigned char>(f);
    lengths_[first] |= bit;
    for (char l : {rtl::UpCase(word.back()), rtl::LoCase(word.back())}) {
      const auto last = static_cast<unsigned char>(l);
      lasts_[first][last >> 6] |= std::uint64_t{1} << (last & 63);
    }
  }
}

void TRevisionIndex::Build(const std::vector<std::pair<std::string, std::string>>& table,
                           const TReplacementRules& rules, const TRevisionRules& revisions,
                           const std::string& usesUnit) {
  // Only a pointer to the rules is kept: Rules(), IsApiFunction, IsApiUnit and CodeWords read
  // through it later, so the caller keeps them alive. Every container and filter is reset, so
  // Build can run again.
  rules_ = &revisions;
  usesUnit_ = usesUnit;
  classes_.clear();
  byOldClass_.clear();
  anyLost_.clear();
  classFilter_ = newClassFilter_ = lost_ = apiFilter_ = TWordFilter();
  newClasses_.clear();
  byNewClass_.clear();
  const TNoCaseSet kept(revisions.KeptMembers.begin(), revisions.KeptMembers.end());
  apiFunctions_ = TNoCaseSet(revisions.ApiFunctions.begin(), revisions.ApiFunctions.end());
  // Linear search by name, ignoring case; nullptr when the class is not in OldClasses, and then
  // its published properties add nothing.
  auto oldInfo = [&](const std::string& name) -> const rtl::TClassInfo* {
    for (const rtl::TClassInfo& info : revisions.OldClasses)
      if (rtl::SameText(info.ClassName(), name)) return &info;
    return nullptr;
  };
  // Gathers a class's lost members from three sources: the rule's own members, the engine members
  // listed for the class named by like, and the old class's published properties.
  auto add = [&](const std::string& oldClass, const rtl::TClassInfo* old,
                 const std::string& newClass, const std::string& like,
                 const std::vector<std::string>& members) {
    TRevisedClass c{oldClass, newClass, old, {}};
    // A rules class's own members, where the new class has none of that name.
    const rtl::TClassInfo* has = rtl::GetClass(newClass);
    // A rule member is lost unless it is kept, published by the registered new class, or listed
    // for the new class in NewMembers.
    for (const std::string& m : members) {
      if (kept.count(m) || (has && has->HasPublishedProperty(m))) continue;
      bool public_ = false;
      for (const auto& [cls, names] : revisions.NewMembers)
        if (rtl::SameText(cls, newClass))
          for (const std::string& n : names) public_ = public_ || rtl::SameText(n, m);
      if (public_) continue;
      c.Lost.insert(m);
      anyLost_.insert(m);
      lost_.Add(m);
    }
    // Engine members of the like class are all lost; the kept list does not apply to them.
    for (const auto& [cls, members] : revisions.EngineMembers) {
      if (!rtl::SameText(cls, like)) continue;
      for (const std::string& m : members) {
        c.Lost.insert(m);
        anyLost_.insert(m);
        lost_.Add(m);
      }
    }
    // With the new class in the registry, a property is lost when that class does not publish it;
    // without it, only the AlwaysLost names count.
    if (old) {
      // A new class the registry does not know keeps all but what no new class takes.
      const rtl::TClassInfo* now = rtl::GetClass(newClass);
      for (const std::string& p : old->PublishedProperties()) {
        if (kept.count(p)) continue;
        const bool lost =
            now ? !now->HasPublishedProperty(p)
                : std::any_of(revisions.AlwaysLost.begin(), revisions.AlwaysLost.end(),
                              [&](const std::string& a) { return rtl::SameText(a, p); });
        if (lost) {
          c.Lost.insert(p);
          anyLost_.insert(p);
          lost_.Add(p);
        }
      }
    }
    // The position is taken before push_back, so it is the index of this entry. emplace does not
    // overwrite: when an old class comes twice, from the table and a rule, lookups find the first
    // while both stay in classes_.
    byOldClass_.emplace(oldClass, classes_.size());
    classFilter_.Add(oldClass);
    classes_.push_back(std::move(c));
  };
  // A table entry uses its old class as like and has no members of its own.
  for (const auto& [oldClass, newClass] : table)
    add(oldClass, oldInfo(oldClass), newClass, oldClass, {});
  // A rule class reads its old published properties from the class it is like.
  for (const TRuleClass& r : rules.Classes) add(r.Class, oldInfo(r.Like), r.New, r.Like, r.Members);
  instead_ = TNoCaseMap<std::string>(revisions.Instead.begin(), revisions.Instead.end());
  // A unit converted before declares its names with the new classes: each stands for what its
  // old classes lost, so a second run lists what the first did.
  for (const TRevisedClass& c : classes_) {
    // Several old classes may share a new class. The first makes a copy; later ones add their lost
    // members, and Old comes from the first that has one. Example: two old classes losing A and B
    // give one new-class entry losing A and B.
    auto [at, fresh] = byNewClass_.emplace(c.NewClass, newClasses_.size());
    if (fresh) {
      newClasses_.push_back(c);
      newClassFilter_.Add(c.NewClass);
      continue;
    }
    TRevisedClass& merged = newClasses_[at->second];
    merged.Lost.insert(c.Lost.begin(), c.Lost.end());
    if (!merged.Old) merged.Old = c.Old;
  }
  api_.clear();
  // For a repeated identifier, emplace keeps the first note.
  for (const auto& [identifier, note] : revisions.Api) {
    api_.emplace(identifier, note);
    apiFilter_.Add(identifier);
  }
  kinds_.clear();
  // Lost members and API names are merged into one table, so KindOf needs one find; Api points at
  // the note held in api_ and is valid only until the next Build.
  for (const std::string& p : anyLost_) kinds_[p].Lost = true;
  for (const auto& [identifier, note] : api_) kinds_[identifier].Api = &note;
  leftProperties_ = TNoCaseSet(revisions.LeftProperties.begin(), revisions.LeftProperties.end());
  otherLibraries_ = TNoCaseSet(revisions.OtherLibraries.begin(), revisions.OtherLibraries.end());
}

// The filter rejects most words before the map is searched; the map settles every word the filter
// lets through.
const TRevisedClass* TRevisionIndex::Class(std::string_view oldClass) const {
  if (!classFilter_.MayHold(oldClass)) return nullptr;
  auto it = byOldClass_.find(oldClass);
  return it == byOldClass_.end() ? nullptr : &classes_[it->second];
}

const TRevisedClass* TRevisionIndex::NewClass(std::string_view newClass) const {
  if (!newClassFilter_.MayHold(newClass)) return nullptr;
  auto it = byNewClass_.find(newClass);
  return it == byNewClass_.end() ? nullptr : &newClasses_[it->second];
}

// The note names the new class and the member, and adds a replacement from the Instead rules when
// one is listed.
std::string TRevisionIndex::LostNote(const std::string& newClass, std::string_view member) const {
  std::string note = rtl::Format(res::sMemberLost, {newClass, member});
  if (auto it = instead_.find(member); it != instead_.end()) note += ": use " + it->second;
  return note;
}

const std::string* TRevisionIndex::ApiNote(std::string_view identifier) const {
  if (!apiFilter_.MayHold(identifier)) return nullptr;
  auto it = api_.find(identifier);
  return it == api_.end() ? nullptr : &it->second;
}

TRevisionIndex::TWordKind TRevisionIndex::KindOf(std::string_view word) const {
  if (!lost_.MayHold(word) && !apiFilter_.MayHold(word)) return {};
  auto it = kinds_.find(word);
  return it == kinds_.end() ? TWordKind() : it->second;
}

// A name no longer than the prefix itself is never an API function; rules_ is set by Build, which
// must have run.
bool TRevisionIndex::IsApiFunction(std::string_view identifier) const {
  // Only the API's own functions: an application names its own things "DbiRslt" too.
  return identifier.size() > rules_->ApiPrefix.size() && apiFunctions_.count(identifier) > 0;
}

// An empty ApiUnit matches no identifier.
bool TRevisionIndex::IsApiUnit(std::string_view identifier) const {
  return !rules_->ApiUnit.empty() && TNoCaseEqual()(identifier, rules_->ApiUnit);
}

// All words are upper-cased. The prefix, when there is one, comes first, and prefixes returns how
// many leading entries are prefixes, 0 or 1. Without rules, only the lost members are returned.
std::vector<std::string> TRevisionIndex::CodeWords(size_t& prefixes) const {
  // A place is a lost property or a name of the API; the declarations alone list nothing, and
  // what other units need of them comes from the forms too.
  std::vector<std::string> words;
  if (rules_ && !rules_->ApiPrefix.empty()) words.push_back(rtl::UpperCase(rules_->ApiPrefix));
  prefixes = words.size();
  for (const std::string& p : anyLost_) words.push_back(rtl::UpperCase(p));
  if (!rules_) return words;
  for (const auto& [identifier, note] : rules_->Api) words.push_back(rtl::UpperCase(identifier));
  if (!rules_->ApiUnit.empty()) words.push_back(rtl::UpperCase(rules_->ApiUnit));
  return words;
}

// ---- A unit ----

TUnitRevisions::TUnitRevisions(const TRevisionIndex& index, const TPasTokens& tokens)
    : index_(index), tokens_(tokens) {}

// Identifiers and the keyword codes from tkEnd to tkUses count as words; an index past the end,
// npos included, is none.
bool TUnitRevisions::IsWord(size_t i) const {
  if (i >= tokens_.Count()) return false;
  const int code = tokens_[i].Code;
  return code == tkIdent || (code >= tkEnd && code <= tkUses);
}

// Tokens of a "with" header OpenWith already read are skipped. "end" and ";" matter only while a
// "with" is open, and other tokens that are not identifiers are ignored.
void TUnitRevisions::Feed(size_t i, bool convertedClass, bool inUses) {
  if (i < skipUntil_) return;
  switch (tokens_[i].Code) {
    case tkEnd:
      if (!withs_.empty()) OnEnd();
      return;
    case tkSemicolon:
      if (!withs_.empty()) EndStatements();
      return;
    case tkIdent:
      break;
    default:
      return;
  }
  // A class the caller marks as converted declares with its old entry; a new class name declares
  // with its merged entry, so a unit converted before still finds what its objects lost.
  if (convertedClass) return Declare(i, index_.Class(tokens_.Lexeme(i)));
  if (const TRevisedClass* converted = index_.NewClass(tokens_.Lexeme(i)))
    return Declare(i, converted);
  const TKeyword keyword = tokens_[i].Keyword;
  // A "with" is read before declarations are noted, and OpenWith moves skipUntil_ past its "do".
  if (keyword == TKeyword::With) return OpenWith(i);
  NoteDeclaration(i);
  // The blocks matter only for where a "with" ends.
  if (!withs_.empty()) {
    switch (keyword) {
      case TKeyword::Begin:
      case TKeyword::Case:
      case TKeyword::Try:
      case TKeyword::Asm:
        return void(++blocks_);
      case TKeyword::Else:
      case TKeyword::Until:
      case TKeyword::Except:
      case TKeyword::Finally:
        return EndStatements();
      default:
        break;
    }
  }
  CheckMember(i, inUses);
}

// Walks back from the class name over an optional unit qualifier to the colon, then over
// comma-separated names. For "A, B: DBTables.TQuery", p moves from TQuery to ".", DBTables and
// ":", and B then A are declared.
void TUnitRevisions::Declare(size_t i, const TRevisedClass* cls) {
  // "A, B: TQuery" or "A: DBTables.TQuery": the names before the colon get the class.
  if (!cls) return;
  size_t p = tokens_.Prev(i);
  if (tokens_.Is(p, tkDot)) {  // the unit that declares the class
    const size_t unit = tokens_.Prev(p);
    if (!IsWord(unit)) return;
    p = tokens_.Prev(unit);
  }
  if (!tokens_.Is(p, tkColon)) return;  // a class reference, a constructor call, a cast
  for (size_t name = tokens_.Prev(p); IsWord(name);) {
    const std::string_view n = tokens_.Lexeme(name);
    declared_.emplace_back(n, cls);
    declaredFilter_.Add(n);
    const size_t comma = tokens_.Prev(name);
    if (!tokens_.Is(comma, tkComma)) return;
    name = tokens_.Prev(comma);
  }
}

// Searched from the newest, so a later declaration of a name shadows an earlier one.
const TRevisedClass* TUnitRevisions::Declared(std::string_view name) const {
  if (!declaredFilter_.MayHold(name)) return nullptr;
  for (auto d = declared_.rbegin(); d != declared_.rend(); ++d)
    if (TNoCaseEqual()(d->first, name)) return d->second;
  return nullptr;
}

void TUnitRevisions::CheckMember(size_t i, bool inUses) {
  // Most words are no property anyone lost, and no word of the API.
  const std::string_view lex = tokens_.Lexeme(i);
  const TRevisionIndex::TWordKind kind = index_.KindOf(lex);
  const bool lost = kind.Lost;
  const std::string* api = kind.Api;
  const bool apiFunction = !lost && !api && index_.IsApiFunction(lex);
  // Words that are neither lost, of the API nor in a uses clause leave at once; most tokens stop
  // here.
  if (!lost && !api && !apiFunction && !inUses) return;
  const size_t at = tokens_[i].At;
  // usesLibrary_ stays set for the rest of the unit once a uses clause names the API unit or
  // UsesUnit; unqualified API names are reported only after that.
  if (inUses) {
    // "Bde.DBTables": a unit scope before the unit's name is no unit of its own.
    if (tokens_.Is(tokens_.Next(i), tkDot)) return;
    if (index_.IsApiUnit(lex) || index_.IsUsesUnit(lex)) usesLibrary_ = true;
    if (index_.IsApiUnit(lex)) AddPlace(at, "bde_api", lex, {}, {}, index_.Rules().ApiUnitNote);
    return;
  }
  // A qualified "X.Member": X is a cast, a unit, Result, a declared object or the start of a
  // longer chain.
  const size_t dot = tokens_.Prev(i);
  if (tokens_.Is(dot, tkDot)) {
    const size_t x = tokens_.Prev(dot);
    // For a lost member after ")", only a cast to a known class is reported, at the cast's start;
    // any other parenthesized expression is skipped.
    if (lost && tokens_.Is(x, tkRParen)) {
      std::string_view object;
      size_t start = x;
      if (const TRevisedClass* cls = CastClass(dot, object, start); cls && cls->Lost.count(lex))
        AddPlace(tokens_[start].At, "property", object, cls->NewClass, lex,
                 index_.LostNote(cls->NewClass, lex));
      return;
    }
    if (!IsWord(x)) return;
    const std::string_view object = tokens_.Lexeme(x);
    // The API's globals named through their unit: DBTables.Session.
    if (api && index_.IsUsesUnit(object))
      return AddPlace(tokens_[x].At, "bde_api", lex, {}, {}, *api);
    // Result takes the type of the nearest function heading; any other name takes its latest
    // declaration with a converted class.
    if (lost) {
      const TRevisedClass* cls =
          TNoCaseEqual()(object, "Result") ? ResultClass(x) : Declared(object);
      if (cls) {
        if (cls->Lost.count(lex))
          AddPlace(tokens_[x].At, "property", object, cls->NewClass, lex,
                   index_.LostNote(cls->NewClass, lex));
        return;
      }
      // Global.Field.Member, or Field.Member of an ancestor's field: settled once every file is
      // read.
      const size_t gDot = tokens_.Prev(x);
      if (tokens_.Is(gDot, tkDot)) {
        const size_t g = tokens_.Prev(gDot);
        if (IsWord(g) && !tokens_.Is(tokens_.Prev(g), tkDot)) {
          const std::string_view global = tokens_.Lexeme(g);
          std::string globalClass =
              TNoCaseEqual()(global, "Self") ? rtl::UpperCase(methodClass_) : std::string();
          for (auto t = typed_.rbegin(); t != typed_.rend() && globalClass.empty(); ++t)
            if (TNoCaseEqual()(t->first, global)) globalClass = rtl::UpperCase(t->second);
          AddPending(tokens_[g].At, global, std::move(globalClass), object, lex);
        }
      } else if (!methodClass_.empty()) {
        AddPending(tokens_[x].At, {}, rtl::UpperCase(methodClass_), object, lex);
      }
      return;
    }
    return;
  }
  // Unqualified, the API's names are the old library's only in a unit that uses its units, and
  // not where the unit declares them as its own.
  if ((apiFunction || api) && (!usesLibrary_ || OwnApiName(i, lex))) return;
  if (apiFunction) return AddPlace(at, "bde_api", lex, {}, {}, index_.Rules().ApiPrefixNote);
  if (api) {
    // A global of the API followed by ":" is a name being declared.
    const size_t next = tokens_.Next(i);
    // A name followed by ":" (not ":=") is taken as declared and not reported, unless it starts
    // with 'T'.
    const bool declared = Up(lex[0]) != 'T' && tokens_.Is(next, tkColon) && !tokens_.IsAssign(next);
    if (!declared) AddPlace(at, "bde_api", lex, {}, {}, *api);
    return;
  }
  // A bare member inside "with": the innermost object whose class publishes it takes it.
  for (auto scope = withs_.rbegin(); scope != withs_.rend(); ++scope) {
    for (auto object = scope->objects.rbegin(); object != scope->objects.rend(); ++object) {
      const TRevisedClass* cls = object->second;
      if (!cls || !(cls->Lost.count(lex) || (cls->Old && cls->Old->HasPublishedProperty(lex))))
        continue;
      if (cls->Lost.count(lex))
        AddPlace(at, "property", object->first, cls->NewClass, lex,
                 index_.LostNote(cls->NewClass, lex));
      return;
    }
  }
}

// Converted and new class names never reach this, since Feed declares them first.
void TUnitRevisions::NoteDeclaration(size_t i) {
  const TKeyword keyword = tokens_[i].Keyword;
  if (keyword == TKeyword::Procedure || keyword == TKeyword::Function ||
      keyword == TKeyword::Constructor || keyword == TKeyword::Destructor) {
    // "procedure TOrderForm2.Open": the fields of TOrderForm2 and its ancestors are in reach.
    const size_t cls = tokens_.Next(i);
    // methodClass_ is set by every routine heading: to the class for "procedure TForm.Open", to
    // nothing for a plain routine.
    const bool method = IsWord(cls) && tokens_.Is(tokens_.Next(cls), tkDot);
    methodClass_ = method ? tokens_.Lexeme(cls) : std::string_view();
    return;
  }
  if (keyword == TKeyword::Class) {
    // "TOrderForm2 = class(TOrderForm1)"
    const size_t equal = tokens_.Prev(i), open = tokens_.Next(i);
    const size_t name = tokens_.Prev(equal), ancestor = tokens_.Next(open);
    // Ancestor pairs are stored upper-cased, which is how SettleReferences looks them up.
    if (tokens_.Is(equal, tkEqual) && IsWord(name) && tokens_.Is(open, tkLParen) &&
        IsWord(ancestor))
      facts_.Ancestors.emplace_back(rtl::UpperCase(tokens_.Lexeme(name)),
                                    rtl::UpperCase(tokens_.Lexeme(ancestor)));
    return;
  }
  // "DM, Other: TDataMod": names of a class no rule converts, which may hold converted objects.
  const size_t colon = tokens_.Prev(i);
  // Only a type name starting with 'T' after a colon is recorded, with each name of the comma list
  // before it.
  if (!tokens_.Is(colon, tkColon) || Up(tokens_.Lexeme(i)[0]) != 'T') return;
  for (size_t name = tokens_.Prev(colon); IsWord(name);) {
    typed_.emplace_back(tokens_.Lexeme(name), tokens_.Lexeme(i));
    const size_t comma = tokens_.Prev(name);
    if (!tokens_.Is(comma, tkComma)) return;
    name = tokens_.Prev(comma);
  }
}

void TUnitRevisions::AddPending(size_t at, std::string_view global, std::string globalClass,
                                std::string_view field, std::string_view member) {
  // Marked pending: SettleReferences fills in the class and note once every file's facts are
  // known, and Finish moves it to the facts instead of counting it.
  places_.push_back({at, true, {}});
  TPendingReference& r = places_.back().ref;
  r.Ref.Kind = "property";
  r.Ref.Name = field;
  r.Ref.Member = member;
  r.Global = global;
  r.GlobalClass = std::move(globalClass);
  r.Field = field;
  r.Member = member;
}

// Names found to be the unit's own are cached, so each later use of them is skipped at once.
bool TUnitRevisions::OwnApiName(size_t i, std::string_view lex) {
  for (std::string_view own : ownApiNames_)
    if (TNoCaseEqual()(own, lex)) return true;
  // Declared here: a type ("TSession = record"), a routine ("function DbiInit"), or a variable
  // of a type that is no class of the API ("Session: TMySession"; "Session: TSession" is one
  // of the old library's sessions).
  const size_t before = tokens_.Prev(i), next = tokens_.Next(i);
  bool own = tokens_.Is(before, TKeyword::Function) || tokens_.Is(before, TKeyword::Procedure);
  if (tokens_.Is(next, tkEqual) &&
      (tokens_.Is(before, tkSemicolon) || tokens_.Is(before, TKeyword::Type)))
    own = true;
  if (tokens_.Is(next, tkColon) && !tokens_.IsAssign(next)) {
    const size_t type = tokens_.Next(next);
    const std::string_view typeName = IsWord(type) ? tokens_.Lexeme(type) : std::string_view();
    const std::string* typeNote = typeName.empty() ? nullptr : index_.ApiNote(typeName);
    // A variable is the unit's own unless its type is an API name starting with 'T'; a type that
    // is itself an own name makes it own again. A name found not own is not cached.
    own = !(typeNote && Up(typeName[0]) == 'T');
    for (std::string_view o : ownApiNames_)
      if (TNoCaseEqual()(o, typeName)) own = true;
  }
  if (own) ownApiNames_.push_back(lex);
  return own;
}

// Walks back from ")" to its matching "(" and takes the first word inside as the object.
// "TQuery(DS).SQL" is tried first, the word before "(" as an old or new class, with start at
// TQuery; then "(DS as TQuery).SQL", with start at "(".
const TRevisedClass* TUnitRevisions::CastClass(size_t dot, std::string_view& object,
                                               size_t& start) const {
  const size_t close = tokens_.Prev(dot);
  size_t open = close;
  for (int depth = 0; open != TPasTokens::npos; open = tokens_.Prev(open)) {
    if (tokens_.Is(open, tkRParen)) ++depth;
    if (tokens_.Is(open, tkLParen) && --depth == 0) break;
  }
  if (open == TPasTokens::npos) return nullptr;
  const size_t inner = tokens_.Next(open);
  object = IsWord(inner) ? tokens_.Lexeme(inner) : std::string_view();
  auto classOf = [this](size_t t) -> const TRevisedClass* {
    if (!IsWord(t)) return nullptr;
    const std::string_view name = tokens_.Lexeme(t);
    const TRevisedClass* cls = index_.Class(name);
    return cls ? cls : index_.NewClass(name);
  };
  // T(X).Member
  start = tokens_.Prev(open);
  if (const TRevisedClass* cls = classOf(start)) return cls;
  // (X as T).Member
  start = open;
  const size_t type = tokens_.Prev(close);
  return tokens_.Is(tokens_.Prev(type), TKeyword::As) ? classOf(type) : nullptr;
}

const TRevisedClass* TUnitRevisions::ResultClass(size_t i) const {
  // The nearest function heading before: "function Name(...): Type".
  size_t q = i;
  // Scans back for the nearest "function"; when none is found, q wraps past zero to the largest
  // size_t and the check after the loop rejects it.
  while (q-- > 0 && !tokens_.Is(q, TKeyword::Function)) {
  }
  if (q >= i) return nullptr;
  q = tokens_.Next(q);
  while (IsWord(q) || tokens_.Is(q, tkDot)) q = tokens_.Next(q);  // Class.Name
  // The parameter list is skipped to its matching ")", so nested parentheses in defaults do not
  // end it early.
  if (tokens_.Is(q, tkLParen)) {
    for (int depth = 0; q != TPasTokens::npos; q = tokens_.Next(q)) {
      if (tokens_.Is(q, tkLParen)) ++depth;
      if (tokens_.Is(q, tkRParen) && --depth == 0) break;
    }
    if (q != TPasTokens::npos) q = tokens_.Next(q);
  }
  if (!tokens_.Is(q, tkColon)) return nullptr;
  q = tokens_.Next(q);
  if (!IsWord(q)) return nullptr;
  // A qualified result type such as "DBTables.TQuery" is looked up by its last name.
  if (const size_t dot = tokens_.Next(q); tokens_.Is(dot, tkDot) && IsWord(tokens_.Next(dot)))
    q = tokens_.Next(dot);  // DBTables.TQuery
  return index_.Class(tokens_.Lexeme(q));
}

// Each target up to "," or "do" is one entry. A target of several tokens, such as "B.C" or "A[1]",
// gets no name and no class, and a header not shaped like this opens no "with" at all.
void TUnitRevisions::OpenWith(size_t i) {
  // "with A, B.C, D do": the targets that are one name may be declared with a converted class.
  TWith with;
  size_t k = tokens_.Next(i);
  for (;;) {
    if (!IsWord(k) || tokens_.Is(k, TKeyword::Do)) return;  // no header this reading follows
    const std::string_view name = tokens_.Lexeme(k);
    bool single = true;
    for (int depth = 0;;) {  // the rest of the target, up to "," or "do"
      k = tokens_.Next(k);
      if (k == TPasTokens::npos) return;
      if (depth == 0 && (tokens_.Is(k, tkComma) || tokens_.Is(k, TKeyword::Do))) break;
      if (tokens_.Is(k, tkLParen) || tokens_.Is(k, tkLBracket))
        ++depth;
      else if ((tokens_.Is(k, tkRParen) || tokens_.Is(k, tkRBracket)) && depth > 0)
        --depth;
      single = false;
    }
    // An object of no converted class still stands between the inner and the outer ones.
    with.objects.emplace_back(single ? name : std::string_view(),
                              single ? Declared(name) : nullptr);
    if (!tokens_.Is(k, tkComma)) break;
    k = tokens_.Next(k);
  }
  // Feed skips the header's tokens up to and including "do"; a "begin" right after it is fed and
  // counted as a block.
  skipUntil_ = k + 1;  // past "do"
  // The block depth restarts when the first "with" opens, since blocks matter only inside one.
  if (withs_.empty()) blocks_ = 0;
  with.block = tokens_.Is(tokens_.Next(k), TKeyword::Begin);
  with.base = blocks_;
  withs_.push_back(std::move(with));
}

// Pops from the innermost while its base is at least the current depth; a "with" whose body is a
// begin block closes only when asked. Example: "with A do begin" opens at base 0, "begin" makes
// the depth 1, and "end" lowers it to 0 and closes A.
void TUnitRevisions::CloseWiths(bool blockWithsToo) {
  while (!withs_.empty() && (blockWithsToo || !withs_.back().block) &&
         withs_.back().base >= blocks_)
    withs_.pop_back();
}

// A "with" without a block ends with its statement; one with a block survives ";".
void TUnitRevisions::EndStatements() {
  CloseWiths(false);
}

void TUnitRevisions::OnEnd() {
  // A statement inside "with" ends with the block around it too.
  CloseWiths(false);
  if (blocks_ > 0) --blocks_;
  CloseWiths(true);
}

// A place found in this unit alone; its line and column are set in Finish.
void TUnitRevisions::AddPlace(size_t at, std::string_view kind, std::string_view name,
                              std::string_view cls, std::string_view member, std::string note) {
  places_.push_back({at, false, {}});
  TCodeReference& r = places_.back().ref.Ref;
  r.Kind = kind;
  r.Name = name;
  r.Class = cls;
  r.Member = member;
  r.Note = std::move(note);
}

// Must run once, after the last Feed: it moves the unit's facts into the report.
void TUnitRevisions::Finish(std::string_view converted, const TEdits& edits, bool utf8,
                            TFileReport& report, bool keepDetail) {
  // Offsets map in order, so places sorted in the text read are sorted in the converted one.
  std::stable_sort(places_.begin(), places_.end(),
                   [](const TPlace& a, const TPlace& b) { return a.at < b.at; });
  int line = 1;
  size_t counted = 0;
  for (TPlace& p : places_) {
    // Offsets are mapped into the converted text and clamped to its end. Since places are sorted,
    // line feeds are counted only between the last place and this one, so the whole pass reads the
    // text once.
    const size_t at = std::min(edits.MapOffset(p.at), converted.size());
    line += static_cast<int>(CountLineFeeds(converted.data() + counted, converted.data() + at));
    counted = at;
    const size_t feed = at == 0 ? std::string_view::npos : converted.rfind('\n', at - 1);
    const size_t start = feed == std::string_view::npos ? 0 : feed + 1;
    size_t end = converted.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = converted.size();
    TCodeReference& r = p.ref.Ref;
    r.Line = line;
    r.Column = 1;
    // Columns start at 1. With utf8 set, UTF-8 continuation bytes (10xxxxxx) are not counted, so a
    // column counts characters; otherwise it counts bytes.
    for (size_t i = start; i < at; ++i)
      r.Column += !utf8 || (static_cast<unsigned char>(converted[i]) & 0xC0) != 0x80;
    // The quoted text is the whole line holding the place, cut at CR or LF and trimmed.
    r.Text = Trim(converted.substr(start, end - start));
    if (p.pending) {
      facts_.Pending.push_back(std::move(p.ref));
      continue;
    }
    // Every settled place is counted; its detail is kept only with keepDetail.
    ++report.CodeCount;
    if (keepDetail) report.Code.push_back(std::move(r));
  }
  report.Facts = std::move(facts_);
}

// ---- A form ----

TFormLeftovers::TFormLeftovers(const TRevisionIndex& index, std::string_view text)
    : index_(index), text_(text) {
  // The filter is loaded from the rules' list of left properties, so most identifiers are rejected
  // before the index is asked.
  for (const std::string& p : index.Rules().LeftProperties) properties_.Add(p);
}

// The keyword must point into text_: Closed counts line feeds up to it.
void TFormLeftovers::Opened(const char* keyword) {
  open_.push_back({true, keyword, {}, {}, false, {}});
}

void TFormLeftovers::Identifier(std::string_view lexeme) {
  // Only a property of the innermost open object counts.
  if (!properties_.MayHold(lexeme) || open_.empty() || !open_.back().object ||
      !index_.IsLeftProperty(lexeme))
    return;
  const char* p = lexeme.data() + lexeme.size();
  const char* const end = text_.data() + text_.size();
  auto blanks = [&] {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
  };
  blanks();
  // Without "=" after the name it is a value or a name, not a property.
  if (p >= end || *p != '=') return;  // no property: a value or a name
  ++p;
  blanks();
  TOpen& o = open_.back();
  o.left = true;
  // The first of the properties names the database.
  if (!TNoCaseEqual()(lexeme, index_.Rules().LeftProperties.front())) return;
  o.database.clear();
  // Reads the quoted value, a doubled quote standing for one: 'a''b' gives a'b. An unquoted value
  // leaves the database empty.
  while (p < end && *p == '\'') {
    for (++p; p < end; ++p) {
      if (*p != '\'') {
        o.database += *p;
      } else if (p + 1 < end && p[1] == '\'') {
        o.database += '\'';
        ++p;
      } else {
        break;
      }
    }
    if (p < end) ++p;
  }
}

// The innermost entry is popped always, reported or not.
void TFormLeftovers::Closed(TFileReport* report, bool keepDetail) {
  if (open_.empty()) return;
  const TOpen& o = open_.back();
  // Reported only for an object that set a left property, has a class, and whose class is no other
  // library's; with no report nothing is counted.
  if (o.object && o.left && report && !o.cls.empty() && !index_.IsOtherLibrary(o.cls)) {
    ++report->LeftCount;
    if (keepDetail) {
      TLeftObject left;
      left.Name = o.name;
      left.Class = o.cls;
      // The path joins every open object from the outermost in with "/", using the class where an
      // object has no name.
      for (const TOpen& outer : open_)
        if (outer.object)
          left.Path += std::string(left.Path.empty() ? "" : "/") +
                       std::string(outer.name.empty() ? outer.cls : outer.name);
      left.Line = 1 + static_cast<int>(CountLineFeeds(text_.data(), o.keyword));
      left.Database = o.database;
      report->Left.push_back(std::move(left));
    }
  }
  open_.pop_back();
}

// ---- Across units ----

void SettleReferences(std::vector<TFileReport*>& units, const TRevisionIndex& index,
                      bool keepDetail) {
  // units: every file of the run; a form has facts and no pending references.
  std::unordered_map<std::string, std::string> globals;  // variable -> class
  // Class to field to the field's old class.
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> fields;
  std::unordered_map<std::string, std::string> ancestors;  // class -> its ancestor
  // For a name in several files, emplace keeps the first file's entry.
  for (TFileReport* unit : units) {
    for (const auto& [name, cls] : unit->Facts.Globals) globals.emplace(name, cls);
    for (const TUnitFacts::TField& f : unit->Facts.Fields)
      fields[f.Class].emplace(f.Field, f.OldClass);
    for (const auto& [cls, ancestor] : unit->Facts.Ancestors) ancestors.emplace(cls, ancestor);
  }
  // The old class of a field of cls or of one of its ancestors (a cycle in broken code ends).
  auto fieldClass = [&](std::string cls, const std::string& field) -> const std::string* {
    // Walks the field's class and then its ancestors, at most 64 steps, so a cycle in broken code
    // still ends.
    for (int depth = 0; depth < 64 && !cls.empty(); ++depth) {
      if (auto c = fields.find(cls); c != fields.end())
        if (auto f = c->second.find(field); f != c->second.end()) return &f->second;
      auto a = ancestors.find(cls);
      if (a == ancestors.end()) break;
      cls = a->second;
    }
    return nullptr;
  };
  for (TFileReport* unit : units) {
    bool added = false;
    for (TPendingReference& p : unit->Facts.Pending) {
      std::string cls = p.GlobalClass;
      if (cls.empty()) {
        // Globals and fields are looked up by upper-cased names; a pending reference whose global
        // is unknown is dropped.
        auto g = globals.find(rtl::UpperCase(p.Global));
        if (g == globals.end()) continue;
        cls = g->second;
      }
      const std::string* old = fieldClass(cls, rtl::UpperCase(p.Field));
      if (!old) continue;
      const TRevisedClass* revised = index.Class(*old);
      // Reported only when the field's old class is converted and loses this member.
      if (!revised || !revised->Lost.count(p.Member)) continue;
      // Counted even without keepDetail, as Finish counts settled places.
      ++unit->CodeCount;
      if (!keepDetail) continue;
      p.Ref.Class = revised->NewClass;
      p.Ref.Note = index.LostNote(revised->NewClass, p.Member);
      unit->Code.push_back(std::move(p.Ref));
      added = true;
    }
    // Added references are sorted by line, then column, among those Finish kept; stable_sort keeps
    // equal places in order.
    if (added)
      std::stable_sort(unit->Code.begin(), unit->Code.end(),
                       [](const TCodeReference& a, const TCodeReference& b) {
                         return a.Line != b.Line ? a.Line < b.Line : a.Column < b.Column;
                       });
    // Every file's facts are cleared, pending references included, so the references are settled
    // once.
    unit->Facts = TUnitFacts();
  }
}

}  // namespace migwiz
