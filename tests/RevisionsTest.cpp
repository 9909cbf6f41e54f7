// What is left for a person, as the pass that rewrites the files finds it: the places in units
// that use what the new classes lack or the old library's API, and the form objects that stay on
// it. Small units and forms go through a dry run, the way every host reads them.
#include "MigWizard/Revisions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "MigWizard/ReplaceRules.h"
#include "MigWizard/Replacer.h"
#include "product/KyReplacer.h"
#include "support/TestUtil.h"

using migwiz::TFileReport;
using migwiz::TRunReport;

namespace {

// The report of a dry run over the files (name, text), in a folder of their own.
// With converted: the report of a run that converts them, and then in *converted that of a dry
// run over what it wrote.
TRunReport Review(const std::vector<std::pair<std::string, std::string>>& files,
                  TRunReport* converted = nullptr) {
  testutil::TempDir dir;
  testutil::ScopedEnv tmp(testutil::kTempVar, dir / "tmp");
  std::filesystem::create_directories(testutil::U8(dir / "tmp"));
  for (const auto& [name, text] : files) testutil::WriteFile(dir / ("src/" + name), text);
  auto run = [&](bool dry) {
    migwiz::TReplaceOptions options("BDE");
    options.Dest = migwiz::TReplaceOptions::kDestFolder;
    options.Directory = dir / "src";
    options.BackupDir = dir / "backup";
    options.DryRun = dry;
    auto replacer = ky::CreateReplacer(&options);
    if (const std::string rules = migwiz::DefaultRulesFile(dir / "src"); !rules.empty())
      replacer->SetRules(migwiz::ReadReplacementRules(rules, *replacer));
    migwiz::TRunResult result;
    EXPECT_TRUE(replacer->Execute({}, &result));
    return result.Report;
  };
  TRunReport report = run(!converted);
  if (converted) *converted = run(true);
  return report;
}

const TFileReport& FileOf(const TRunReport& report, const std::string& rel) {
  for (const TFileReport& f : report.Files)
    if (f.Rel == rel) return f;
  throw std::runtime_error(rel + " is not in the report");
}

// Each place as "line:column kind name class member", in the report's order.
std::vector<std::string> Places(const TFileReport& file) {
  std::vector<std::string> places;
  for (const migwiz::TCodeReference& c : file.Code)
    places.push_back(std::to_string(c.Line) + ":" + std::to_string(c.Column) + " " + c.Kind + " " +
                     c.Name + " " + c.Class + " " + c.Member);
  EXPECT_EQ(file.CodeCount, static_cast<int>(file.Code.size())) << file.Rel;
  return places;
}

// The text with CR LF line breaks, as the IDE writes units and forms.
std::string Crlf(const std::string& text) {
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\n";
  return Crlf(text);
}

}  // namespace

// A property the new class lacks, on a name declared with a converted class (several at once,
// through the class's unit), on a method's Result, in any letter case; placed by line and column
// of the converted text, where a class name before it on the line grew, and columns count
// characters in a UTF-8 unit, bytes in an 8-bit one. Not listed: a property the new class has, a
// constructor, a method, comments and strings.
TEST(Revisions, PlacesStandWhereTheConvertedTextHasThem) {
  const std::string places = Crlf(R"(unit Places;
interface
uses DBTables;
type
  TKeeper = class
    A, B: DBTables.TQuery;
    function NewQuery(const S: string): TQuery;
    procedure Use(Sender: TObject);
  end;
implementation
function TKeeper.NewQuery(const S: string): TQuery;
begin
  Result := TQuery.Create(nil);
  Result.RequestLive := True;
end;
procedure TKeeper.Use(Sender: TObject);
var
  Q: TQuery;
begin
  Q := TQuery.Create(nil);
  if Sender is TQuery then Q.RequestLive := False;
  q.requestlive := True; A.SQL.Clear;
  B.DatabaseName := 'X'; // Q.RequestLive
  ShowMessage('Q.RequestLive');
  { Q.UpdateMode } Q.Open;
end;
end.
)");
  const std::string unicode =
      Lines({"unit U;", "interface", "uses DBTables;", "var", "  S: string;", "  Q: TQuery;",
             "implementation", "initialization",
             "  S := 'Gr\xC3\xB6\xC3\x9F"
             "e'; Q.RequestLive := True;",
             "end."});
  const TRunReport report = Review(
      {{"Places.pas", places}, {"Utf8.pas", "\xEF\xBB\xBF" + unicode}, {"Ansi.pas", unicode}});
  const TFileReport& file = FileOf(report, "Places.pas");
  EXPECT_EQ(Places(file), (std::vector<std::string>{
                              "14:3 property Result TKyQuery RequestLive",
                              "21:30 property Q TKyQuery RequestLive",
                              "22:3 property q TKyQuery requestlive",
                              "23:3 property B TKyQuery DatabaseName",
                          }));
  ASSERT_EQ(file.Code.size(), 4u);
  EXPECT_EQ(file.Code[1].Text, "if Sender is TKyQuery then Q.RequestLive := False;");
  EXPECT_EQ(file.Code[1].Note, "TKyQuery has no RequestLive");
  EXPECT_EQ(Places(FileOf(report, "Utf8.pas")),
            std::vector<std::string>{"9:17 property Q TKyQuery RequestLive"});
  EXPECT_EQ(Places(FileOf(report, "Ansi.pas")),
            std::vector<std::string>{"9:19 property Q TKyQuery RequestLive"});
}

// A bare property inside "with" belongs to the innermost object whose old class publishes it,
// lost or not; a "with" reaches to the end of its statement (";", "else") or of its block, past
// the ends of a case or try inside it.
TEST(Revisions, AWithReachesToTheEndOfItsStatementOrBlock) {
  const TRunReport report = Review({{"Withs.pas", Crlf(R"(unit Withs;
interface
uses DBTables;
implementation
procedure P(N: Integer);
var
  Q: TQuery;
  T: TTable;
  D: TDatabase;
  RequestLive, ReadOnly: Boolean;
begin
  with Q do RequestLive := True;
  RequestLive := False;
  with Q do
  begin
    case N of
      1: RequestLive := True;
    end;
    RequestLive := False;
  end;
  RequestLive := True;
  if N > 0 then with Q do RequestLive := True else RequestLive := False;
  with Q do
    try
      RequestLive := True;
    finally
      RequestLive := False;
    end;
  RequestLive := True;
  with T, Q do DatabaseName := '';
  with Q, T do RequestLive := True;
  with D, T do ReadOnly := True;
  with T, D do ReadOnly := True;
  with Q do with T do begin TableType := ttParadox; RequestLive := True; end;
  RequestLive := ReadOnly;
end;
end.
)")}});
  EXPECT_EQ(Places(FileOf(report, "Withs.pas")), (std::vector<std::string>{
                                                     "12:13 property Q TKyQuery RequestLive",
                                                     "17:10 property Q TKyQuery RequestLive",
                                                     "19:5 property Q TKyQuery RequestLive",
                                                     "22:27 property Q TKyQuery RequestLive",
                                                     "25:7 property Q TKyQuery RequestLive",
                                                     "27:7 property Q TKyQuery RequestLive",
                                                     "30:16 property Q TKyQuery DatabaseName",
                                                     "31:16 property Q TKyQuery RequestLive",
                                                     "33:16 property D TKyConnection ReadOnly",
                                                     "34:29 property T TKyTable TableType",
                                                     "34:53 property Q TKyQuery RequestLive",
                                                 }));
}

// The old library's API wherever it is used: its classes even in a declaration, its globals
// (also through the old unit) but not a name declared like one, its functions by their prefix,
// its unit in a uses clause. Another unit's object reached through a form's variable counts when
// the form converts it, and takes its place in line order; a unit that names no old class is read
// all the same, and counts though it does not change; a unit that uses none of the old library's
// units has none of its globals. A form's objects that keep a database or
// session stay on the old library, named with their path, line and database; not a converted
// object, one of another library, or a collection item's property.
TEST(Revisions, TheApiOtherUnitsObjectsAndFormObjectsLeftBehind) {
  const TRunReport report = Review({
      {"Api.pas", Crlf(R"(unit Api;
interface
uses DBTables, BDE;
type
  TKeeper = class
    Session: TSession;
  end;
implementation
procedure P;
var
  Dbi: Integer;
begin
  Session.Active := True;
  DBTables.Session.NetFileDir := '';
  Dbi := DbiSaveChanges(nil);
  Sessions.List; Bde := 1;
end;
end.
)")},
      {"Data.pas", Crlf(R"(unit Data;
interface
uses DBTables;
type
  TDataMod = class(TDataModule)
    Orders: TQuery;
    Cache: TMemoryTable;
  end;
var
  DataMod: TDataMod;
implementation
{$R *.dfm}
end.
)")},
      {"Data.dfm", Crlf(R"(object DataMod: TDataMod
  object Orders: TQuery
    DatabaseName = 'DB'
  end
  object Panel1: TPanel
    object Cache: TMemoryTable
      SessionName = 'S1'
      DatabaseName = 'CA''CHE'
    end
  end
  object Sess: TSession
    SessionName = 'S1'
  end
  object IB: TIBDatabase
    DatabaseName = 'ib'
  end
  object Grid: TDBGrid
    Columns = <
      item
        DatabaseName = 'Column'
      end>
  end
end
)")},
      {"Work.pas", Crlf(R"(unit Work;
interface
implementation
uses Data;
procedure P;
begin
  DataMod.Orders.RequestLive := True;
  DataMod.Cache.DatabaseName := 'X';
  Session.Active := False;
  DataMod.Orders.DatabaseName := 'Y';
end;
end.
)")},
  });
  EXPECT_EQ(Places(FileOf(report, "Api.pas")), (std::vector<std::string>{
                                                   "3:64 bde_api BDE  ",
                                                   "6:14 bde_api TSession  ",
                                                   "13:3 bde_api Session  ",
                                                   "14:3 bde_api Session  ",
                                                   "15:10 bde_api DbiSaveChanges  ",
                                                   "16:3 bde_api Sessions  ",
                                               }));
  const TFileReport& work = FileOf(report, "Work.pas");
  EXPECT_FALSE(work.Changed);
  EXPECT_EQ(Places(work), (std::vector<std::string>{
                              "7:3 property Orders TKyQuery RequestLive",
                              "10:3 property Orders TKyQuery DatabaseName",
                          }));
  ASSERT_EQ(work.Code.size(), 2u);
  EXPECT_EQ(work.Code[0].Text, "DataMod.Orders.RequestLive := True;");
  EXPECT_EQ(work.Code[0].Note, "TKyQuery has no RequestLive");
  EXPECT_TRUE(Places(FileOf(report, "Data.pas")).empty());

  const TFileReport& form = FileOf(report, "Data.dfm");
  std::vector<std::string> left;
  for (const migwiz::TLeftObject& l : form.Left)
    left.push_back(l.Name + " " + l.Path + " " + l.Class + " " + std::to_string(l.Line) + " [" +
                   l.Database + "]");
  EXPECT_EQ(left, (std::vector<std::string>{"Cache DataMod/Panel1/Cache TMemoryTable 6 [CA'CHE]",
                                            "Sess DataMod/Sess TSession 11 []"}));
  EXPECT_EQ(form.LeftCount, 2);

  const migwiz::TReportTotals totals = report.Totals();
  EXPECT_EQ(totals.CodeToRevise, 6 + 2);
  EXPECT_EQ(totals.ObjectsLeft, 2);
}

// The BDE engine's own members are listed (a data set's Handle); nothing false: a unit scope
// before DBTables, the application's own names that start like the
// API's functions, its own TSession and Session, a member every new data set has. Casts name
// their class; a rules class brings its members. A second run over the converted units lists the
// same places.
TEST(Revisions, NothingFalseAndTheSameListOnASecondRun) {
  TRunReport again;
  const TRunReport report =
      Review({{"Scoped.pas", Crlf(R"(unit Scoped;
interface
uses Bde.DBTables;
implementation
procedure P(Sender: TObject; T: TTable);
var
  DbiRslt: Integer;
  dbiNicio: Boolean;
begin
  DbiRslt := DbiSaveChanges(T.Handle);
  dbiNicio := DbiRslt = 0;
  T.FieldDefs.Clear; T.Filtered := True;
  TQuery(Sender).RequestLive := True;
  (Sender as TQuery).RequestLive := False;
  TTable(Sender).TableType := ttParadox;
end;
end.
)")},
              {"Own.pas", Crlf(R"(unit Own;
interface
uses DBTables;
type
  TSession = record
    User: string;
  end;
var
  Session: TSession;
implementation
procedure P(Q: TQuery);
begin
  Session.User := 'me';
  Q.RequestLive := True;
end;
end.
)")},
              {"migwiz-rules.json", testutil::ReadFile(testutil::SourcePath("rules/rxlib.json"))},
              {"Rx.pas", Crlf(R"(unit Rx;
interface
uses DB, RxQuery;
implementation
procedure P(Q: TRxQuery; E: EDBEngineError);
begin
  Q.MacroByName('WHERE').AsString := '1=1';
  Q.ParamByName('ID').AsInteger := E.ErrorCount;
  Q.Macros.Clear; Q.Open;
end;
end.
)")},
              {"NoBde.pas", Crlf(R"(unit NoBde;
interface
implementation
uses Own;
procedure P;
begin
  Session.User := 'you';
  DbiSaveChanges(nil);
end;
end.
)")}},
             &again);
  EXPECT_EQ(
      Places(FileOf(report, "Scoped.pas")),
      (std::vector<std::string>{
          "10:14 bde_api DbiSaveChanges  ", "10:29 property T TKyTable Handle",
          "13:3 property Sender TKyQuery RequestLive", "14:3 property Sender TKyQuery RequestLive",
          "15:3 property Sender TKyTable TableType"}));
  EXPECT_EQ(Places(FileOf(report, "Own.pas")),
            std::vector<std::string>{"14:3 property Q TKyQuery RequestLive"});
  EXPECT_TRUE(Places(FileOf(report, "NoBde.pas")).empty());
  // A rules class's own members the new class lacks, through the shipped rules file.
  EXPECT_EQ(Places(FileOf(report, "Rx.pas")),
            (std::vector<std::string>{"7:3 property Q TKyQuery MacroByName",
                                      "8:36 property E EKyError ErrorCount",
                                      "9:3 property Q TKyQuery Macros"}));
  for (const char* unit : {"Scoped.pas", "Own.pas", "NoBde.pas", "Rx.pas"})
    EXPECT_EQ(Places(FileOf(again, unit)), Places(FileOf(report, unit))) << unit;
}

// Receivers of another unit, as a compiler resolves them: a field the ancestor form declares (in
// a method of the descendant, with or without Self), and an object of a form reached through a
// parameter of the form's class.
TEST(Revisions, FieldsOfAnAncestorFormAndOfATypedName) {
  const TRunReport report = Review({{"Base.pas", Crlf(R"(unit Base;
interface
uses Forms, DBTables;
type
  TOrderForm1 = class(TForm)
    OrdersQuery: TQuery;
  end;
implementation
{$R *.dfm}
end.
)")},
                                    {"Base.dfm", Crlf(R"(object OrderForm1: TOrderForm1
  object OrdersQuery: TQuery
  end
end
)")},
                                    {"Child.pas", Crlf(R"(unit Child;
interface
uses Base;
type
  TOrderForm2 = class(TOrderForm1)
    procedure Open;
  end;
implementation
procedure TOrderForm2.Open;
begin
  OrdersQuery.RequestLive := True;
  Self.OrdersQuery.RequestLive := False;
end;
procedure Other(Form: TOrderForm1);
begin
  Form.OrdersQuery.RequestLive := True;
  OrdersQuery.RequestLive := True;
end;
end.
)")}});
  EXPECT_EQ(Places(FileOf(report, "Child.pas")),
            (std::vector<std::string>{"11:3 property OrdersQuery TKyQuery RequestLive",
                                      "12:3 property OrdersQuery TKyQuery RequestLive",
                                      "16:3 property OrdersQuery TKyQuery RequestLive"}));
}
