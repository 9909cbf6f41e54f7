/*
 * Builds the replacer for the BDE-to-KyZel conversion from the tables of BdeClasses and KyClasses:
 * the class roles, the revision rules and the class replacements. CreateReplacer is the entry the
 * command-line host uses for both replace and restore. It registers the new classes, constructs
 * the replacer with the form parser class and the uses-unit names, adds each pair from
 * kReplacements, and then sets the revision rules.
 */
#include "product/KyReplacer.h"

#include "product/BdeClasses.h"
#include "product/KyClasses.h"
#include "product/KyFormParser.h"

namespace ky {

// The database role holds only kDatabaseClass. TStoredProc takes parameters like the two query
// classes but is not counted as a query.
migwiz::TClassRoles BdeClassRoles() {
  migwiz::TClassRoles roles;
  roles.Databases = {kDatabaseClass};
  roles.Queries = {"TQuery", "TwwQuery"};
  roles.ParamDatasets = {"TQuery", "TwwQuery", "TStoredProc"};
  return roles;
}

migwiz::TRevisionRules BdeRevisionRules() {
  migwiz::TRevisionRules rules;
  rules.SourceName = kSourceName;
  rules.OldClasses = BdeClassInfos();
  // A connection takes the alias and the session in other properties: no new class has these.
  rules.AlwaysLost = {"DatabaseName", "SessionName"};
  rules.Api = {{"Session", "the BDE's default session; KyZel has none"},
               {"Sessions", "the BDE's list of sessions; KyZel has none"},
               {"TSession", "a class of the BDE"},
               {"TBDEDataSet", "a class of the BDE"},
               {"TDBDataSet", "a class of the BDE"}};
  rules.ApiPrefix = "Dbi";
  rules.ApiPrefixNote = "a function of the BDE's API";
  rules.ApiFunctions = BdeApiFunctions();
  rules.KeptMembers = DataSetMembers();
  // The BDE engine's own members: a cursor and database handle, its locale, its buffers.
  const std::vector<std::string> dataSet = {"Handle",    "DBHandle", "DBLocale",
                                            "DBSession", "Locale",   "FlushBuffers"};
  // The five BDE data-set classes share the same six engine members; TUpdateSQL and TBatchMove get
  // no entry.
  for (const char* cls : {"TQuery", "TTable", "TStoredProc", "TwwQuery", "TwwTable"})
    rules.EngineMembers.emplace_back(cls, dataSet);
  rules.EngineMembers.push_back({"TDatabase", {"Handle", "IsSQLBased", "Locale", "Session"}});
  rules.EngineMembers.push_back({"EDBEngineError", {"Errors", "ErrorCount"}});
  // Each pair names an old member and the member to use in its place.
  rules.Instead = {{"DataSource", "MasterSource"}, {"DatabaseName", "Connection"}};
  rules.NewMembers = KyPublicMembers();
  rules.ApiUnit = "BDE";
  rules.ApiUnitNote = "the unit of the BDE's API";
  rules.LeftProperties = {"DatabaseName", "SessionName"};
  rules.OtherLibraries = NonBdeDatabaseClasses();
  return rules;
}

void RegisterReplacements(migwiz::TComponentReplacer& replacer) {
  for (const TClassReplacement& r : kReplacements) replacer.AddReplacement(r.OldClass, r.NewClass);
}

// The classes are registered before the replacer is constructed, and the replacements and rules
// are set before it is returned, so the caller gets a replacer ready to run. The options pointer
// is handed on, so the caller keeps options alive for the replacer's lifetime.
std::unique_ptr<migwiz::TComponentReplacer> CreateReplacer(migwiz::TReplaceOptions* options) {
  RegisterKyClasses();
  auto replacer = std::make_unique<migwiz::TComponentReplacer>(KyFormParserClass(), kUsesUnit,
                                                               kUsesAddition, options);
  RegisterReplacements(*replacer);
  replacer->SetRevisionRules(BdeRevisionRules());
  return replacer;
}

}  // namespace ky
