/*
 * Builds the pieces a generic tokenizer needs to read Pascal-like source: sorted tables of
 * one-character symbols and of a few keywords, the set of characters that start a symbol, a full
 * upper-case keyword list indexed by first letter and length, and character tests for symbols,
 * numbers and quotes. The tables are function-local statics built on first use, and every
 * TPasParser installs the same ones and shares one prepared lookup through PasLookup. TPasTokens
 * scans a text once into a vector of tokens (offset, length, code, keyword) that IndexAt
 * binary-searches, which relies on the scan reporting tokens in rising offset order.
 */
#include "MigWizard/PasParser.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace migwiz {

namespace {

// Builds the list unsorted, sorts it with XnCmpStrings, then marks it sorted, so Find searches it
// with the same comparison that ordered it.
rtl::TStringList SortedTable(std::initializer_list<std::pair<const char*, int>> entries) {
  rtl::TStringList list;
  for (const auto& [text, code] : entries) list.AddInt(text, code);
  list.CustomSort(zel::XnCmpStrings);
  list.SetSorted(true);  // same order; lets Find search it
  return list;
}

// All instances install the same tables and tests, so they share one prepared lookup.
zel::TLookupShare& PasLookup() {
  static zel::TLookupShare share(typeid(TPasParser));
  return share;
}

}  // namespace

const rtl::TStringList& PasSymbols() {
  static const rtl::TStringList symbols = SortedTable({
      {"!", tkExclamation}, {"\"", tkDoubleQuote}, {"#", tkHash},       {"%", tkPercent},
      {"&", tkAmpersand},   {"'", tkApostrophe},   {"(", tkLParen},     {")", tkRParen},
      {"*", tkAsterisk},    {"+", tkPlus},         {",", tkComma},      {"-", tkMinus},
      {".", tkDot},         {"/", tkSlash},        {":", tkColon},      {";", tkSemicolon},
      {"<", tkLess},        {"=", tkEqual},        {">", tkGreater},    {"?", tkQuestion},
      {"@", tkAt},          {"[", tkLBracket},     {"\\", tkBackslash}, {"]", tkRBracket},
      {"^", tkCaret},       {"_", tkUnderscore},   {"`", tkBackQuote},
  });
  return symbols;
}

// Every entry in PasSymbols is a single character, so this set holds each symbol's only character.
const zel::TCharSet& PasSymbolStart() {
  static const zel::TCharSet start = [] {
    zel::TCharSet set;
    const rtl::TStringList& symbols = PasSymbols();
    for (int i = 0; i < symbols.Count(); ++i) set.set(static_cast<unsigned char>(symbols[i][0]));
    return set;
  }();
  return start;
}

// Only these six keywords go into the parser's keyword table, with codes from CodeOfKeyword; every
// other word in kKeywordTexts is recognised only through KeywordOf.
const rtl::TStringList& PasKeywords() {
  static const rtl::TStringList keywords = [] {
    rtl::TStringList list;
    for (TKeyword k : {TKeyword::End, TKeyword::Inherited, TKeyword::Inline, TKeyword::Item,
                       TKeyword::Object, TKeyword::Uses})
      list.AddInt(std::string(KeywordText(k)), pasdetail::CodeOfKeyword(k));
    list.CustomSort(zel::XnCmpStrings);
    list.SetSorted(true);
    return list;
  }();
  return keywords;
}

namespace {

// Indexed by TKeyword value, so the order must follow the enum; the static_assert below catches a
// length mismatch. Entry 0 belongs to None and is skipped by the index.
constexpr std::string_view kKeywordTexts[] = {
    "",
    "AND",
    "ARRAY",
    "AS",
    "ASM",
    "BEGIN",
    "CASE",
    "CLASS",
    "CONST",
    "CONSTRUCTOR",
    "DESTRUCTOR",
    "DISPINTERFACE",
    "DIV",
    "DO",
    "DOWNTO",
    "ELSE",
    "END",
    "EXCEPT",
    "EXPORTS",
    "FILE",
    "FINALIZATION",
    "FINALLY",
    "FOR",
    "FUNCTION",
    "GOTO",
    "IF",
    "IMPLEMENTATION",
    "IN",
    "INHERITED",
    "INITIALIZATION",
    "INLINE",
    "INTERFACE",
    "IS",
    "ITEM",
    "LABEL",
    "LIBRARY",
    "MOD",
    "NIL",
    "NOT",
    "OBJECT",
    "OF",
    "OPERATOR",
    "OR",
    "OUT",
    "PACKED",
    "PROCEDURE",
    "PROGRAM",
    "PROPERTY",
    "RAISE",
    "RECORD",
    "REPEAT",
    "RESOURCESTRING",
    "SET",
    "SHL",
    "SHR",
    "STRING",
    "THEN",
    "THREADVAR",
    "TO",
    "TRY",
    "TYPE",
    "UNIT",
    "UNTIL",
    "USES",
    "VAR",
    "WHILE",
    "WITH",
    "XOR",
};
static_assert(std::size(kKeywordTexts) == static_cast<size_t>(TKeyword::Count_));

// The keywords by first letter (upper case) and length: most words are told apart by these two.
struct TKeywordIndex {
  // The words are at most 14 characters long, so 32 bits hold every length. For example, "BEGIN"
  // sets bit 5 of lengths[1].
  std::uint32_t lengths[26] = {};  // a bit per length
  std::vector<TKeyword> byStart[26];
  TKeywordIndex() {
    for (size_t k = 1; k < std::size(kKeywordTexts); ++k) {
      const std::string_view t = kKeywordTexts[k];
      lengths[t[0] - 'A'] |= std::uint32_t{1} << t.size();
      byStart[t[0] - 'A'].push_back(static_cast<TKeyword>(k));
    }
  }
};
const TKeywordIndex kKeywordIndex;

}  // namespace

std::string_view KeywordText(TKeyword keyword) {
  return kKeywordTexts[static_cast<size_t>(keyword)];
}

TKeyword pasdetail::KeywordOf(const char* p, size_t n) {
  // Clearing bit 0x20 upper-cases a letter; any character that is not a letter gives a value of 26
  // or more, because unsigned subtraction wraps. Checking n < 32 first keeps the shift defined.
  const unsigned first = static_cast<unsigned char>(p[0] & ~0x20) - 'A';
  if (first >= 26 || n >= 32 || !((kKeywordIndex.lengths[first] >> n) & 1)) return TKeyword::None;
  for (TKeyword k : kKeywordIndex.byStart[first]) {
    const std::string_view t = kKeywordTexts[static_cast<size_t>(k)];
    if (t.size() != n) continue;
    size_t i = 1;
    while (i < n && (p[i] >= 'a' && p[i] <= 'z' ? char(p[i] - 32) : p[i]) == t[i]) ++i;
    if (i == n) return k;
  }
  return TKeyword::None;
}

TPasTokens::TPasTokens(std::string_view text) : text_(text) {
  // Token lengths are stored as 32-bit values.
  if (text.size() >= 0xFFFFFFFFu)  // a token's length must fit
    throw std::length_error("text too large to read");
  tokens_.reserve(text.size() / 6 + 16);
  pasdetail::Scan<true>(
      text,
      [this](int code, TKeyword keyword, size_t at, size_t length) {
        tokens_.push_back(
            {at, static_cast<std::uint32_t>(length), static_cast<std::int16_t>(code), keyword});
        return true;
      },
      nullptr, nullptr);
}

// Returns the index of the first token starting at or after offset, or the token count if there is
// none; with tokens at 0, 4 and 9, offset 5 gives 2.
size_t TPasTokens::IndexAt(size_t offset) const {
  auto it = std::lower_bound(tokens_.begin(), tokens_.end(), offset,
                             [](const TPasToken& t, size_t at) { return t.At < at; });
  return static_cast<size_t>(it - tokens_.begin());
}

// Comments can be written as { }, (* *) or //. Quotes stay in string tokens.
TPasParser::TPasParser(std::string_view text) : zel::TParser(text) {
  SetSymbols(&PasSymbols());
  SetSymbolStart(PasSymbolStart());
  SetKeywords(&PasKeywords());
  SetBlockComment("{", "}");
  AddBlockComment("(*", "*)");
  AddLineComment("//");
  SetOptions(false, false, false);
  KeepStringQuotes = true;
  ShareLookup(PasLookup());
}

// Covers the ASCII punctuation ranges except '$', which IsNumberChar takes instead.
bool TPasParser::IsSymbolChar(char ch) const {
  unsigned c = static_cast<unsigned char>(ch);
  return (c >= '!' && c <= '/' && c != '$') || (c >= ':' && c <= '@') || (c >= '[' && c <= '^') ||
         c == '`' || (c >= '{' && c <= '~');
}

// Accepts '$' and hex digits, so "$1F" reads as one number.
bool TPasParser::IsNumberChar(char ch) const {
  return ch == '$' || (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') ||
         (ch >= 'a' && ch <= 'f');
}

bool TPasParser::IsQuoteChar(char ch) const {
  return ch == '\'';
}

}  // namespace migwiz
