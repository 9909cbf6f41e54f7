/*
 * Reads a JSON rules file, checks it against the class table of a TComponentReplacer and returns
 * the checked rules as TReplacementRules. The first problem found ends the read with an
 * ERulesError whose text is sRulesFileError filled with the file and a reason. Most reasons name
 * the offending value by its JSON path, such as "classes[1].members[0]". The order of checks is
 * top-level keys, then each "classes" entry in turn, then "uses"; the rules are returned only
 * after every entry has passed.
 */
#include "MigWizard/ReplaceRules.h"

#include <nlohmann/json.hpp>

#include "MigWizard/FileUtils.h"
#include "MigWizard/ROvoradRes.h"
#include "MigWizard/Replacer.h"
#include "rtl/FileIO.h"

namespace migwiz {

namespace {

using Json = nlohmann::json;

// Accepts an ASCII letter or "_" first and letters, digits or "_" after it. For example,
// "Rx_Query2" passes, while "", "2Rx" and "Unit.Name" fail.
bool IsIdentifier(std::string_view s) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (s.empty() || !letter(s[0])) return false;
  for (char c : s)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

// "line 3, column 9: syntax error ..." out of the parser's message.
std::string NotJson(const std::string& what) {
  const size_t at = what.find("at line ");
  return at == std::string::npos ? rtl::Format(res::sRulesNotJson, {what})
                                 : rtl::Format(res::sRulesNotJsonAt, {what.substr(at + 3)});
}

}  // namespace

TReplacementRules ReadReplacementRules(const std::string& file,
                                       const TComponentReplacer& replacer) {
  // Returns the exception rather than throwing it, so every call site reads "throw fail(...)".
  auto fail = [&file](const std::string& reason) {
    return ERulesError(rtl::Format(res::sRulesFileError, {file, reason}));
  };
  std::string bytes;
  try {
    // Only rtl::Exception is rewrapped with the file name; any other exception leaves the function
    // unchanged.
    bytes = rtl::ReadFileBytes(file);
  } catch (const rtl::Exception& e) {
    throw fail(e.what());
  }
  Json doc;
  try {
    doc = Json::parse(bytes);
  } catch (const Json::parse_error& e) {
    throw fail(NotJson(e.what()));
  }
  if (!doc.is_object()) throw fail(res::sRulesNotObject);
  // Unknown top-level keys are rejected before any entry is looked at, so a misspelled "clases" is
  // reported rather than silently ignored.
  for (const auto& item : doc.items())
    if (item.key() != "classes" && item.key() != "uses")
      throw fail(rtl::Format(res::sRulesUnknownKey, {item.key()}));

  const auto& table = replacer.Table();
  // This is a linear, case-insensitive search that returns the first matching entry. The pointer
  // points into the replacer's table and is only used while this call runs.
  auto oldClass = [&table](const std::string& name) -> const std::pair<std::string, std::string>* {
    for (const auto& entry : table)
      if (rtl::SameText(entry.first, name)) return &entry;
    return nullptr;
  };
  auto newClass = [&table](const std::string& name) -> const std::string* {
    for (const auto& entry : table)
      if (rtl::SameText(entry.second, name)) return &entry.second;
    return nullptr;
  };
  // Builds the comma-separated list shown in the error messages. A name whose text already occurs
  // in the list is not added again, so a new class shared by several old ones appears once.
  auto names = [&table](bool old) {
    std::string list;
    for (const auto& entry : table) {
      const std::string& name = old ? entry.first : entry.second;
      if (list.find(name) == std::string::npos) list += (list.empty() ? "" : ", ") + name;
    }
    return list;
  };

  TReplacementRules rules;
  rules.File = file;
  if (doc.contains("classes")) {
    const Json& classes = doc["classes"];
    if (!classes.is_array()) throw fail(res::sRulesClassesNotArray);
    for (size_t i = 0; i < classes.size(); ++i) {
      const std::string at = "classes[" + std::to_string(i) + "]";
      const Json& entry = classes[i];
      if (!entry.is_object()) throw fail(rtl::Format(res::sRulesNotAnObject, {at}));
      for (const auto& item : entry.items())
        if (item.key() != "class" && item.key() != "like" && item.key() != "new" &&
            item.key() != "members")
          throw fail(rtl::Format(res::sRulesEntryUnknownKey, {at, item.key()}));
      // Tells a missing key (sRulesKeyMissing) apart from a key of the wrong type
      // (sRulesKeyNotString), and returns a copy of the string.
      auto text = [&](const char* key) {
        if (!entry.contains(key)) throw fail(rtl::Format(res::sRulesKeyMissing, {at, key}));
        if (!entry[key].is_string()) throw fail(rtl::Format(res::sRulesKeyNotString, {at, key}));
        return entry[key].get<std::string>();
      };
      TRuleClass rule;
      rule.Class = text("class");
      const std::string like = text("like");
      if (!IsIdentifier(rule.Class))
        throw fail(rtl::Format(res::sRulesNoClassName, {at, rule.Class}));
      const auto* base = oldClass(like);
      if (!base) throw fail(rtl::Format(res::sRulesNoOldClass, {at, like, names(true)}));
      // Like and New take the table's spelling, not the file's. New defaults to what the table
      // maps Like to, and "new" overrides it only with another new class of the table.
      rule.Like = base->first;
      rule.New = base->second;
      if (entry.contains("new")) {
        const std::string wanted = text("new");
        const std::string* target = newClass(wanted);
        if (!target) throw fail(rtl::Format(res::sRulesNoNewClass, {at, wanted, names(false)}));
        rule.New = *target;
      }
      if (entry.contains("members")) {
        const Json& members = entry["members"];
        if (!members.is_array()) throw fail(rtl::Format(res::sRulesMembersNotArray, {at}));
        for (size_t k = 0; k < members.size(); ++k) {
          const std::string item = at + ".members[" + std::to_string(k) + "]";
          if (!members[k].is_string()) throw fail(rtl::Format(res::sRulesNotAString, {item}));
          std::string member = members[k].get<std::string>();
          if (!IsIdentifier(member))
            throw fail(rtl::Format(res::sRulesNoMemberName, {item, member}));
          rule.Members.push_back(std::move(member));
        }
      }
      // These checks come after the members, so a bad member name is reported first. Class may not
      // be an old class or a new class of the table, or the Class of an earlier entry, all
      // compared without regard to case. For example, "tquery" fails when the table maps TQuery.
      if (oldClass(rule.Class)) throw fail(rtl::Format(res::sRulesTableMaps, {at, rule.Class}));
      if (newClass(rule.Class)) throw fail(rtl::Format(res::sRulesIsNewClass, {at, rule.Class}));
      for (size_t j = 0; j < rules.Classes.size(); ++j)
        if (rtl::SameText(rules.Classes[j].Class, rule.Class))
          throw fail(rtl::Format(res::sRulesMappedBefore, {at, std::int64_t(j), rule.Class}));
      rules.Classes.push_back(std::move(rule));
    }
  }
  if (doc.contains("uses")) {
    const Json& uses = doc["uses"];
    if (!uses.is_array()) throw fail(res::sRulesUsesNotArray);
    for (size_t i = 0; i < uses.size(); ++i) {
      const std::string at = "uses[" + std::to_string(i) + "]";
      if (!uses[i].is_string()) throw fail(rtl::Format(res::sRulesNotAString, {at}));
      std::string unit = uses[i].get<std::string>();
      if (!IsIdentifier(unit)) throw fail(rtl::Format(res::sRulesNoUnitName, {at, unit}));
      // Unit names are kept as written; duplicates and case are not checked.
      rules.Uses.push_back(std::move(unit));
    }
  }
  return rules;
}

std::string DefaultRulesFile(const std::string& folder) {
  // An empty folder gives "" without looking at the disk. Otherwise the result is the joined path
  // only when that file exists.
  if (folder.empty()) return {};
  const std::string file = JoinPath(folder, kDefaultRulesFile);
  return rtl::FileExists(file) ? file : std::string();
}

}  // namespace migwiz
