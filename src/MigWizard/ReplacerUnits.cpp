// Rewriting of Pascal units and project files.
#include <algorithm>
#include <optional>
#include <vector>

#include "MigWizard/Edits.h"
#include "MigWizard/FileUtils.h"
#include "MigWizard/FormDirective.h"
#include "MigWizard/PasParser.h"
#include "MigWizard/Replacer.h"
#include "MigWizard/RunState.h"
#include "rtl/SysUtils.h"

namespace migwiz {

// A class name is not always a use of the class: the name a type declaration defines, the class
// part of a method heading, and a field, variable, parameter or constant that happens to be
// spelled like a class are the unit's own names.
TClassNameRole ClassNameRole(const TPasTokens& tokens, size_t i) {
  size_t next = tokens.Next(i);
  const size_t before = tokens.Prev(i);
  // "Name: Type" declares Name; ":=" assigns it.
  if (tokens.Is(next, tkColon))
    return tokens.IsAssign(next) ? TClassNameRole::Use : TClassNameRole::DeclaredName;
  if (tokens.Is(next, tkComma)) {
    // "A, Name, B: Type": a list of names that ends in a colon.
    while (tokens.Is(next, tkComma)) {
      next = tokens.Next(next);
      if (!tokens.Is(next, tkIdent)) return TClassNameRole::Use;
      next = tokens.Next(next);
    }
    return tokens.Is(next, tkColon) && !tokens.IsAssign(next) ? TClassNameRole::DeclaredName
                                                              : TClassNameRole::Use;
  }
  if (tokens.Is(next, tkDot) &&
      (tokens.Is(before, TKeyword::Procedure) || tokens.Is(before, TKeyword::Function) ||
       tokens.Is(before, TKeyword::Constructor) || tokens.Is(before, TKeyword::Destructor) ||
       tokens.Is(before, TKeyword::Operator)))
    return TClassNameRole::Definition;
  if (tokens.Is(next, tkEqual) &&
      (tokens.Is(before, tkSemicolon) || tokens.Is(before, TKeyword::Type) ||
       tokens.Is(before, TKeyword::Const) || tokens.Is(before, TKeyword::Resourcestring))) {
    // A declaration: a type ("class", "record", an alias, an enumeration, a pointer) keeps only
    // the name it defines; a constant is a name of the unit.
    next = tokens.Next(next);
    if (tokens.Is(next, tkIdent) || tokens.Is(next, tkObject) || tokens.Is(next, tkLParen) ||
        tokens.Is(next, tkCaret))
      return TClassNameRole::Definition;
    return TClassNameRole::DeclaredName;
  }
  return TClassNameRole::Use;
}

void TComponentReplacer::ProcessUnit(std::string_view text, const std::string& unitPath,
                                     TTextEncoding encoding, const std::string& outputPath,
                                     TFileWork& work) {
  int changeCount = 0;
  bool unchanged = true;
  bool inUses = false;
  bool clauseAdded = false;  // the clause has the uses addition, or UsesUnit will get it
  const TPasTokens tokens(text);
  // The edits are applied once the unit is read, and only when it changed: an unchanged unit
  // never leaves a file behind and a failure never leaves half a file.
  TEdits edits;
  auto replace = [&](size_t i, std::string by) {
    edits.Replace(tokens[i].At, tokens[i].Length, std::move(by));
  };
  // The code is read for what is left for a person in the same pass.
  TFileReport* const report = work.ReportOrNull();
  const TRevisionIndex* const index = work.Checks ? work.Checks->Revisions : nullptr;
  std::optional<TUnitRevisions> revisions;
  if (index && report) revisions.emplace(*index, tokens);
  // Names the unit declares that are spelled like a class, as written.
  std::vector<std::string_view> ownNames;
  for (size_t i = 0; i < tokens.Count(); ++i) {
    const int code = tokens[i].Code;
    const std::string_view lexeme = tokens.Lexeme(i);
    // A class name is looked up once, for the rewrite and the reading alike.
    const std::string* target = code == tkIdent ? FindReplacement(lexeme) : nullptr;
    if (target) {
      if (std::find(ownNames.begin(), ownNames.end(), lexeme) != ownNames.end()) {
        target = nullptr;
      } else {
        switch (ClassNameRole(tokens, i)) {
          case TClassNameRole::DeclaredName:
            ownNames.push_back(lexeme);
            target = nullptr;
            break;
          case TClassNameRole::Definition:
            target = nullptr;
            break;
          case TClassNameRole::Use:
            break;
        }
      }
    }
    if (revisions) revisions->Feed(i, target != nullptr, inUses);
    switch (code) {
      case tkComment: {
        std::optional<std::string> replaced = ProcessComment(lexeme, unitPath, changeCount, work);
        if (replaced && *replaced != lexeme) {
          unchanged = false;
          replace(i, *replaced);
        }
        break;
      }
      case tkSemicolon:
        inUses = false;
        break;
      case tkUses:
        inUses = true;
        clauseAdded = false;
        break;
      case tkIdent: {
        // A clause converted before already names the addition: adding it again would break
        // the unit.
        auto addAfter = [&] {
          if (!AdditionFollows(tokens, i + 1)) {
            replace(i, std::string(lexeme) + UsesAddition);
            ++changeCount;
            if (!UsesAddition.empty()) unchanged = false;
          }
          clauseAdded = true;
        };
        if (inUses && lexeme.size() == UsesUnit.size() && rtl::SameText(lexeme, UsesUnit)) {
          addAfter();
          break;
        }
        // A unit of the rules takes the addition in a clause without UsesUnit, once.
        if (inUses && !clauseAdded && IsRulesUsesUnit(lexeme)) {
          if (!UsesUnitFollows(tokens, i + 1)) addAfter();
          break;
        }
        if (target) {
          std::string replaced = AdjustName(lexeme, *target);
          ++changeCount;
          if (replaced != lexeme) {
            unchanged = false;
            replace(i, replaced);
          }
        }
        break;
      }
      default:
        break;
    }
  }
  work.Lines.push_back(ChangeCountText(changeCount));
  if (report) {
    report->Format = encoding == TTextEncoding::UTF16LE ? "utf16"
                     : encoding == TTextEncoding::UTF8  ? "utf8"
                                                        : "8bit";
    report->Changes = changeCount;
  }
  std::string out = unchanged ? std::string() : edits.Apply(text);
  if (revisions)
    revisions->Finish(unchanged ? text : std::string_view(out), edits,
                      encoding != TTextEncoding::Default, *report, work.Checks->KeepDetail);
  if (unchanged) return;
  work.OutputPath = outputPath;
  work.Output = EncodeSourceText(std::move(out), encoding, unitPath);
  work.Changed = true;
}

std::vector<std::string> UsesAdditionTokens(std::string_view addition) {
  // Its identifiers and symbols, comments left out.
  std::vector<std::string> words;
  const TPasTokens tokens(addition);
  for (size_t i = 0; i < tokens.Count(); ++i)
    if (tokens[i].Code != tkComment) words.emplace_back(tokens.Lexeme(i));
  return words;
}

bool TComponentReplacer::IsRulesUsesUnit(std::string_view identifier) const {
  for (const std::string& unit : rulesUses_)
    if (unit.size() == identifier.size() && rtl::SameText(unit, identifier)) return true;
  return false;
}

bool TComponentReplacer::UsesUnitFollows(const TPasTokens& tokens, size_t from) const {
  for (size_t i = from; i < tokens.Count() && tokens[i].Code != tkSemicolon; ++i)
    if (tokens[i].Code == tkIdent && tokens[i].Length == UsesUnit.size() &&
        rtl::SameText(tokens.Lexeme(i), UsesUnit))
      return true;
  return false;
}

bool TComponentReplacer::AdditionFollows(const TPasTokens& tokens, size_t from) const {
  if (additionTokens_.empty()) return false;
  size_t i = from > 0 ? tokens.Next(from - 1) : 0;
  for (const std::string& expected : additionTokens_) {
    if (i == TPasTokens::npos || i >= tokens.Count() || !rtl::SameText(tokens.Lexeme(i), expected))
      return false;
    i = tokens.Next(i);
  }
  return true;
}

std::optional<std::string> TComponentReplacer::ProcessComment(std::string_view comment,
                                                              const std::string& unitPath,
                                                              int& changeCount, TFileWork& work) {
  if (IsResourceDirective(comment)) {
    // On a case-sensitive file system the form is found without regard to case.
    const std::string form = FindFileNoCase(FormOfDirective(comment, unitPath));
    if (!form.empty()) work.Forms.push_back(form);
    return std::nullopt;
  }
  // Most comments name no old class at all: their bytes are searched before they are tokenized.
  if (comment.empty() || (work.Checks && !work.Checks->FormWords.FoundIn(comment.substr(1))))
    return std::nullopt;
  const std::string_view rest = comment.substr(1);
  TEdits edits;
  ScanPascalTokens(
      rest,
      [&](int code, std::string_view lexeme) {
        const std::string* target = code == tkIdent ? FindReplacement(lexeme) : nullptr;
        if (!target) return true;
        edits.Replace(static_cast<size_t>(lexeme.data() - rest.data()), lexeme.size(), *target);
        ++changeCount;
        return true;
      },
      firstLetter_);
  if (edits.Empty()) return std::nullopt;
  return std::string(1, comment[0]) + edits.Apply(rest);
}

}  // namespace migwiz
