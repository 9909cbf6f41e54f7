/*
 * Holds, as fixed name lists, what the BDE classes publish, plus three flat name lists; each
 * function builds and returns a new vector on every call. The published names are split into
 * groups that several classes share (TComponent's, the data-set ones, the events) and one group
 * per class. BdeClassInfos joins the groups for each class through rtl::ClassWithGroups.
 * KyReplacer reads all four functions while building its revision rules: the class infos become
 * OldClasses, the API names ApiFunctions, the data-set members KeptMembers and the other-library
 * classes OtherLibraries. The groups sit in an unnamed namespace, so they do not clash with the
 * same-named groups of KyClasses.cpp.
 */
#include "product/BdeClasses.h"

#include <initializer_list>

namespace ky {

namespace {

using Names = std::initializer_list<const char*>;

// TComponent
constexpr Names kComponent = {"Name", "Tag"};

// TBDEDataSet: TDataSet's public properties it publishes, and its own.
constexpr Names kDataSet = {"Active", "AutoCalcFields", "CachedUpdates", "ObjectView"};

// TDBDataSet. UpdateMode stays protected here; TQuery and TTable publish it.
constexpr Names kDBDataSet = {"AutoRefresh", "DatabaseName",  "Filter",
                              "Filtered",    "FilterOptions", "SessionName"};

// Published by TBDEDataSet (OnFilterRecord by TDBDataSet).
constexpr Names kDataSetEvents = {
    "BeforeOpen",    "AfterOpen",      "BeforeClose",  "AfterClose",   "BeforeInsert",
    "AfterInsert",   "BeforeEdit",     "AfterEdit",    "BeforePost",   "AfterPost",
    "BeforeCancel",  "AfterCancel",    "BeforeDelete", "AfterDelete",  "BeforeScroll",
    "AfterScroll",   "BeforeRefresh",  "AfterRefresh", "OnCalcFields", "OnDeleteError",
    "OnEditError",   "OnFilterRecord", "OnNewRecord",  "OnPostError",  "OnUpdateError",
    "OnUpdateRecord"};

// TDatabase's own published properties and events, 17 names; with kComponent the class has 19, and
// none of the data-set groups.
constexpr Names kDatabase = {
    "AliasName",        "Connected",      "DatabaseName", "DriverName",      "Exclusive",
    "HandleShared",     "KeepConnection", "LoginPrompt",  "Params",          "ReadOnly",
    "SessionName",      "TransIsolation", "AfterConnect", "AfterDisconnect", "BeforeConnect",
    "BeforeDisconnect", "OnLogin"};

// Added after the shared data-set groups for TQuery and TwwQuery: 2 + 4 + 6 + 26 + 10 gives TQuery
// 48 names, and TwwQuery, with kInfoPower's 3, gets 51.
constexpr Names kQuery = {"Constrained", "Constraints", "DataSource", "ParamCheck",
                          "Params",      "RequestLive", "SQL",        "UniDirectional",
                          "UpdateMode",  "UpdateObject"};

// TableLevel is public, not published.
constexpr Names kTable = {"Constraints",  "DefaultIndex",    "Exclusive",  "FieldDefs",
                          "IndexDefs",    "IndexFieldNames", "IndexFiles", "IndexName",
                          "MasterFields", "MasterSource",    "ReadOnly",   "StoreDefs",
                          "TableName",    "TableType",       "UpdateMode", "UpdateObject"};

// TStoredProc's own published names; with the four shared groups it comes to 43, and it has no
// InfoPower counterpart here.
constexpr Names kStoredProc = {"Overload", "ParamBindMode", "Params", "StoredProcName",
                               "UpdateObject"};

// DataSet, DatabaseName and SessionName are public only.
constexpr Names kUpdateSQL = {"DeleteSQL", "InsertSQL", "ModifySQL"};

// TBatchMove, like TUpdateSQL, takes only kComponent besides its own list and none of the data-set
// groups: 14 names in all.
constexpr Names kBatchMove = {"AbortOnKeyViol", "AbortOnProblem", "ChangedTableName",
                              "CommitCount",    "Destination",    "KeyViolTableName",
                              "Mappings",       "Mode",           "ProblemTableName",
                              "RecordCount",    "Source",         "Transliterate"};

// What InfoPower's TwwQuery and TwwTable add to TQuery and TTable.
constexpr Names kInfoPower = {"ControlType", "PictureMasks", "ValidateWithMask"};

}  // namespace

// Each entry pairs a class name with its name groups in the order given, so a name several classes
// share is written once. Changing a group changes every class listed with it: an event added to
// kDataSetEvents reaches all five data-set classes. The two ww classes are built from exactly the
// TQuery and TTable groups plus kInfoPower. No class here appears twice.
std::vector<rtl::TClassInfo> BdeClassInfos() {
  std::vector<rtl::TClassInfo> classes;
  classes.push_back(rtl::ClassWithGroups("TDatabase", {kComponent, kDatabase}));
  classes.push_back(
      rtl::ClassWithGroups("TQuery", {kComponent, kDataSet, kDBDataSet, kDataSetEvents, kQuery}));
  // TTable: 2 + 4 + 6 + 26 + 16 = 54 names; TwwTable below adds kInfoPower for 57.
  classes.push_back(
      rtl::ClassWithGroups("TTable", {kComponent, kDataSet, kDBDataSet, kDataSetEvents, kTable}));
  classes.push_back(rtl::ClassWithGroups(
      "TStoredProc", {kComponent, kDataSet, kDBDataSet, kDataSetEvents, kStoredProc}));
  // TUpdateSQL gets only Name, Tag and its three SQL properties: 5 names.
  classes.push_back(rtl::ClassWithGroups("TUpdateSQL", {kComponent, kUpdateSQL}));
  classes.push_back(rtl::ClassWithGroups("TBatchMove", {kComponent, kBatchMove}));
  classes.push_back(rtl::ClassWithGroups(
      "TwwQuery", {kComponent, kDataSet, kDBDataSet, kDataSetEvents, kQuery, kInfoPower}));
  classes.push_back(rtl::ClassWithGroups(
      "TwwTable", {kComponent, kDataSet, kDBDataSet, kDataSetEvents, kTable, kInfoPower}));
  // Eight classes, in the order they were pushed.
  return classes;
}

// Class names only, without properties, for the revision rules' OtherLibraries: seven InterBase
// Express classes and one IB Objects class.
std::vector<std::string> NonBdeDatabaseClasses() {
  return {// InterBase Express
          "TIBDatabase", "TIBBackupService", "TIBRestoreService", "TIBValidationService",
          "TIBStatisticalService", "TIBConfigService", "TIBConnectionBroker",
          // IB Objects' stand-in for TDatabase
          "TIBODatabase"};
}

// Every entry starts with "Dbi", the ApiPrefix that BdeRevisionRules sets, and the list runs
// alphabetically with case ignored (DbiOpenSecurityList comes before DbiOpenSPList), so a new name
// goes in by that order. BdeRevisionRules uses it as the rules' ApiFunctions.
std::vector<std::string> BdeApiFunctions() {
  return {"DbiAcqPersistTableLock",
          "DbiAcqTableLock",
          "DbiActivateFilter",
          "DbiAddAlias",
          "DbiAddFilter",
          "DbiAddIndex",
          "DbiAddPassword",
          "DbiAnsiToNative",
          "DbiAppendRecord",
          "DbiApplyDelayedUpdates",
          "DbiBatchMove",
          "DbiBcdFromFloat",
          "DbiBcdToFloat",
          "DbiBeginDelayedUpdates",
          "DbiBeginTran",
          "DbiCheckRefresh",
          "DbiCloneCursor",
          "DbiCloseCursor",
          "DbiCloseDatabase",
          "DbiCloseIndex",
          "DbiCloseSession",
          "DbiCompareBookMarks",
          "DbiCompareKeys",
          "DbiCopyTable",
          "DbiCreateInMemTable",
          "DbiCreateTable",
          "DbiCreateTempTable",
          "DbiDateDecode",
          "DbiDateEncode",
          "DbiDeactivateFilter",
          "DbiDebugLayerOptions",
          "DbiDeleteAlias",
          "DbiDeleteIndex",
          "DbiDeleteRecord",
          "DbiDeleteTable",
          "DbiDoRestructure",
          "DbiDropFilter",
          "DbiDropPassword",
          "DbiEmptyTable",
          "DbiEndDelayedUpdates",
          "DbiEndTran",
          "DbiExit",
          "DbiExtractKey",
          "DbiForceRecordReread",
          "DbiForceReread",
          "DbiFormFullName",
          "DbiFreeBlob",
          "DbiGetBlob",
          "DbiGetBlobHeading",
          "DbiGetBlobSize",
          "DbiGetBookMark",
          "DbiGetCallBack",
          "DbiGetClientInfo",
          "DbiGetCurrSession",
          "DbiGetCursorForTable",
          "DbiGetCursorProps",
          "DbiGetDatabaseDesc",
          "DbiGetDateFormat",
          "DbiGetDirectory",
          "DbiGetDriverDesc",
          "DbiGetErrorContext",
          "DbiGetErrorEntry",
          "DbiGetErrorInfo",
          "DbiGetErrorString",
          "DbiGetExactRecordCount",
          "DbiGetField",
          "DbiGetFieldDescs",
          "DbiGetFieldTypeDesc",
          "DbiGetFilterInfo",
          "DbiGetIndexDesc",
          "DbiGetIndexDescs",
          "DbiGetIndexForField",
          "DbiGetIndexSeqNo",
          "DbiGetIndexTypeDesc",
          "DbiGetLdName",
          "DbiGetLdObj",
          "DbiGetLinkStatus",
          "DbiGetNetUserName",
          "DbiGetNextRecord",
          "DbiGetNumberFormat",
          "DbiGetObjFromName",
          "DbiGetObjFromObj",
          "DbiGetPriorRecord",
          "DbiGetProp",
          "DbiGetRecord",
          "DbiGetRecordCount",
          "DbiGetRecordForKey",
          "DbiGetRelativeRecord",
          "DbiGetRintDesc",
          "DbiGetSeqNo",
          "DbiGetSesInfo",
          "DbiGetSysConfig",
          "DbiGetSysInfo",
          "DbiGetSysVersion",
          "DbiGetTableOpenCount",
          "DbiGetTableTypeDesc",
          "DbiGetTimeFormat",
          "DbiGetTranInfo",
          "DbiGetVchkDesc",
          "DbiInit",
          "DbiInitRecord",
          "DbiInsertRecord",
          "DbiIsRecordLocked",
          "DbiIsTableLocked",
          "DbiIsTableShared",
          "DbiLinkDetail",
          "DbiLinkDetailToExp",
          "DbiMakePermanent",
          "DbiModifyRecord",
          "DbiNativeToAnsi",
          "DbiOpenBlob",
          "DbiOpenCfgInfoList",
          "DbiOpenDatabase",
          "DbiOpenDatabaseList",
          "DbiOpenDriverList",
          "DbiOpenFamilyList",
          "DbiOpenFieldList",
          "DbiOpenFieldTypesList",
          "DbiOpenFileList",
          "DbiOpenIndex",
          "DbiOpenIndexList",
          "DbiOpenIndexTypesList",
          "DbiOpenLdList",
          "DbiOpenLockList",
          "DbiOpenRintList",
          "DbiOpenSecurityList",
          "DbiOpenSPList",
          "DbiOpenSPParamList",
          "DbiOpenTable",
          "DbiOpenTableList",
          "DbiOpenTableTypesList",
          "DbiOpenUserList",
          "DbiOpenVchkList",
          "DbiPackTable",
          "DbiPutBlob",
          "DbiPutField",
          "DbiQAlloc",
          "DbiQExec",
          "DbiQExecDirect",
          "DbiQExecProcDirect",
          "DbiQFree",
          "DbiQGetBaseDescs",
          "DbiQInstantiateAnswer",
          "DbiQPrepare",
          "DbiQPrepareProc",
          "DbiQSetParams",
          "DbiQSetProcParams",
          "DbiReadBlock",
          "DbiRegenIndex",
          "DbiRegenIndexes",
          "DbiRegisterCallBack",
          "DbiRelPersistTableLock",
          "DbiRelRecordLock",
          "DbiRelTableLock",
          "DbiRenameTable",
          "DbiResetRange",
          "DbiSaveChanges",
          "DbiSetCurrSession",
          "DbiSetDateFormat",
          "DbiSetDirectory",
          "DbiSetFieldMap",
          "DbiSetLockRetry",
          "DbiSetNumberFormat",
          "DbiSetPrivateDir",
          "DbiSetProp",
          "DbiSetRange",
          "DbiSetTimeFormat",
          "DbiSetToBegin",
          "DbiSetToBookMark",
          "DbiSetToCursor",
          "DbiSetToEnd",
          "DbiSetToKey",
          "DbiSetToRecordNo",
          "DbiSetToSeqNo",
          "DbiSortTable",
          "DbiStartSession",
          "DbiSwitchToIndex",
          "DbiTimeDecode",
          "DbiTimeEncode",
          "DbiTimeStampDecode",
          "DbiTimeStampEncode",
          "DbiTranslateField",
          "DbiTranslateRecordStructure",
          "DbiTruncateBlob",
          "DbiUndeleteRecord",
          "DbiUnlinkDetail",
          "DbiUseIdleTime",
          "DbiValidateProp",
          "DbiVerifyField",
          "DbiWriteBlock"};
}

// Used by BdeRevisionRules as the rules' KeptMembers. Unlike the published groups above, it mixes
// properties, methods and events, public as well as published. It also holds TCustomConnection's 9
// names next to TComponent's 6, so the same list covers connections as well as data sets. The
// inline comments mark where each base class's names start.
std::vector<std::string> DataSetMembers() {
  // DataSource stays out: TDataSet has it only to read, where TQuery's is set.
  return {// TComponent
          "Name", "Tag", "Owner", "Components", "ComponentCount", "ComponentIndex",
          // TDataSet
          "Active", "AggFields", "AutoCalcFields", "Bof", "Bookmark", "CanModify", "DataSetField",
          "DefaultFields", "Designer", "Eof", "FieldCount", "FieldDefList", "FieldDefs",
          "FieldList", "Fields", "FieldValues", "Filter", "Filtered", "FilterOptions", "Found",
          "IsUniDirectional", "Modified", "ObjectView", "RecNo", "RecordCount", "RecordSize",
          "SparseArrays", "State", "ActiveBuffer", "Append", "AppendRecord", "BookmarkValid",
          "Cancel", "CheckBrowseMode", "ClearFields", "Close", "CompareBookmarks",
          "ControlsDisabled", "CreateBlobStream", "CursorPosChanged", "Delete", "DisableControls",
          "Edit", "EnableControls", "FieldByName", "FindField", "FindFirst", "FindLast", "FindNext",
          "FindPrior", "First", "FreeBookmark", "GetBlobFieldData", "GetBookmark",
          "GetCurrentRecord", "GetDetailDataSets", "GetDetailLinkFields", "GetFieldData",
          "GetFieldList", "GetFieldNames", "GotoBookmark", "Insert", "InsertRecord", "IsEmpty",
          "IsLinkedTo", "IsSequenced", "Last", "Locate", "Lookup", "MoveBy", "Next", "Open", "Post",
          "Prior", "Refresh", "Resync", "SetFields", "Translate", "UpdateCursorPos", "UpdateRecord",
          "UpdateStatus", "BeforeOpen", "AfterOpen", "BeforeClose", "AfterClose", "BeforeInsert",
          "AfterInsert", "BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeCancel",
          "AfterCancel", "BeforeDelete", "AfterDelete", "BeforeScroll", "AfterScroll",
          "BeforeRefresh", "AfterRefresh", "OnCalcFields", "OnDeleteError", "OnEditError",
          "OnFilterRecord", "OnNewRecord", "OnPostError",
          // TCustomConnection
          "Connected", "DataSetCount", "DataSets", "LoginPrompt", "AfterConnect", "AfterDisconnect",
          "BeforeConnect", "BeforeDisconnect", "OnLogin"};
}

}  // namespace ky
