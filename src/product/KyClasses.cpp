/*
 * Describes the KyZel classes for the class registry: published name groups are joined per class
 * by rtl::ClassWithGroups, and a separate per-class list holds the public members that are not
 * published. RegisterKyClasses hands the four class infos to rtl::RegisterClass. CreateReplacer
 * calls it each time a replacer is made, before the replacer is built. KyPublicMembers becomes the
 * revision rules' NewMembers.
 */
#include "product/KyClasses.h"

#include <initializer_list>
#include <string>

namespace ky {

namespace {

using Names = std::initializer_list<const char*>;

// TComponent
constexpr Names kComponent = {"Name", "Tag"};

// TKyConnection's own published properties and events; with kComponent it has 23 names.
constexpr Names kConnection = {
    "AutoCommit",      "ConnectDialog", "Connected",        "ConnectString",    "Database",
    "IsolationLevel",  "LoginPrompt",   "Options",          "Password",         "Pooling",
    "PoolingOptions",  "Port",          "Server",           "Username",         "AfterConnect",
    "AfterDisconnect", "BeforeConnect", "BeforeDisconnect", "OnConnectionLost", "OnError",
    "OnLogin"};

// TDataSet
constexpr Names kDataSet = {"Active", "AutoCalcFields", "Filter", "Filtered", "FilterOptions"};

constexpr Names kDataSetEvents = {
    "BeforeOpen",    "AfterOpen",      "BeforeClose",  "AfterClose",   "BeforeInsert",
    "AfterInsert",   "BeforeEdit",     "AfterEdit",    "BeforePost",   "AfterPost",
    "BeforeCancel",  "AfterCancel",    "BeforeDelete", "AfterDelete",  "BeforeScroll",
    "AfterScroll",   "BeforeRefresh",  "AfterRefresh", "OnCalcFields", "OnDeleteError",
    "OnEditError",   "OnFilterRecord", "OnNewRecord",  "OnPostError",  "OnUpdateError",
    "OnUpdateRecord"};

// What the Kyzel query and table share.
constexpr Names kKyDataSet = {"CachedUpdates",  "Connection",  "Constraints",    "DetailFields",
                              "FetchRows",      "LockMode",    "MasterFields",   "MasterSource",
                              "Options",        "ReadOnly",    "RefreshOptions", "SQLDelete",
                              "SQLInsert",      "SQLLock",     "SQLRefresh",     "SQLUpdate",
                              "UniDirectional", "UpdateObject"};

constexpr Names kQuery = {"ParamCheck", "Params", "SQL"};

constexpr Names kTable = {"IndexFieldNames", "KeyFields", "TableName"};

constexpr Names kUpdateSQL = {"DataSet", "DeleteSQL", "FetchRowSQL", "InsertSQL",
                              "LockSQL", "ModifySQL", "RefreshSQL"};

}  // namespace

// The query and the table share kDataSet, the 26 events (the same names as the BDE data sets'
// event group) and kKyDataSet, and differ only in kQuery or kTable.
std::vector<rtl::TClassInfo> KyClassInfos() {
  std::vector<rtl::TClassInfo> classes;
  classes.push_back(rtl::ClassWithGroups("TKyConnection", {kComponent, kConnection}));
  classes.push_back(
      rtl::ClassWithGroups("TKyQuery", {kComponent, kDataSet, kDataSetEvents, kKyDataSet, kQuery}));
  classes.push_back(
      rtl::ClassWithGroups("TKyTable", {kComponent, kDataSet, kDataSetEvents, kKyDataSet, kTable}));
  classes.push_back(rtl::ClassWithGroups("TKyUpdateSQL", {kComponent, kUpdateSQL}));
  return classes;
}

// TKyQuery, TKyTable and TKyStoredProc all get the same 17 data-set members. TKyStoredProc and
// EKyError have entries here but no published class info in KyClassInfos.
std::vector<std::pair<std::string, std::vector<std::string>>> KyPublicMembers() {
  const std::vector<std::string> dataSet = {
      "ParamByName",   "FindParam",      "Prepare",        "UnPrepare",    "Prepared",
      "Execute",       "ExecSQL",        "RowsAffected",   "ApplyUpdates", "CommitUpdates",
      "CancelUpdates", "RestoreUpdates", "UpdatesPending", "UpdateStatus", "RefreshRecord",
      "Lock",          "Unlock"};
  return {{"TKyQuery", dataSet},
          {"TKyTable", dataSet},
          {"TKyStoredProc", dataSet},
          {"TKyConnection",
           {"StartTransaction", "Commit", "Rollback", "InTransaction", "ExecSQL", "Connect",
            "Disconnect", "GetTableNames", "GetStoredProcNames", "GetFieldNames", "ApplyUpdates"}},
          {"EKyError", {"ErrorCode", "Message"}}};
}

// Called from CreateReplacer, so a restore run registers these classes just as a replace run does.
void RegisterKyClasses() {
  for (const rtl::TClassInfo& info : KyClassInfos()) rtl::RegisterClass(info);
}

}  // namespace ky
