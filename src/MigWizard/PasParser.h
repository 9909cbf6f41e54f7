// The Pascal tokenizer TPasParser (unit PasParser): the tokenizer base
// with Pascal's symbols, keywords, comments and character classes. It tokenizes units, project
// files and form files in text form.
//
// Like its base it does not own its text: the caller keeps the characters alive and unchanged
// while the parser and the lexeme views it handed out are in use (see zel/XnParser.h).
//
// Also "(* ... *)" and "//" comments (to the line break, not included) are comment
// tokens too, so an apostrophe in them never opens a string; bytes from 128 on are no letters, so
// a class name beside them ("TQueryé") is still a word of its own.
//
// All instances share one prepared lookup, so a fresh parser per comment costs about 100 ns.
// Note for re-tokenizing comment text: an apostrophe in prose ("don't") opens a string that runs
// to the end of that line, and identifiers after it on that line come inside the string token.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Classes.h"
#include "zel/XnParser.h"

namespace migwiz {

// Token codes callers test.
inline constexpr int tkEOF = zel::tkEOF;          // 0, empty lexeme
inline constexpr int tkBlanks = zel::tkBlanks;    // blanks and line breaks
inline constexpr int tkIdent = zel::tkIdent;      // -103
inline constexpr int tkNumber = zel::tkNumber;    // 12, $FF, also "12abc"
inline constexpr int tkString = zel::tkString;    // -106, 'It''s' is one token
inline constexpr int tkComment = zel::tkComment;  // -108, delimiters included
inline constexpr int tkOther = zel::tkOther;      // a character of no other kind: | } ~ DEL

// The 27 one-character symbols, codes of the symbol table.
inline constexpr int tkExclamation = 1;  // !
inline constexpr int tkDoubleQuote = 2;  // "
inline constexpr int tkHash = 3;         // #
inline constexpr int tkPercent = 4;      // %
inline constexpr int tkAmpersand = 5;    // &
inline constexpr int tkApostrophe = 6;   // ' (never returned: it opens a string)
inline constexpr int tkLParen = 7;       // (
inline constexpr int tkRParen = 8;       // )
inline constexpr int tkAsterisk = 9;     // *
inline constexpr int tkPlus = 10;        // +
inline constexpr int tkComma = 11;       // ,
inline constexpr int tkMinus = 12;       // -
inline constexpr int tkDot = 13;         // .
inline constexpr int tkSlash = 14;       // /
inline constexpr int tkColon = 15;       // :
inline constexpr int tkSemicolon = 16;   // ;
inline constexpr int tkLess = 17;        // <
inline constexpr int tkEqual = 18;       // =
inline constexpr int tkGreater = 19;     // >
inline constexpr int tkQuestion = 20;    // ?
inline constexpr int tkAt = 21;          // @
inline constexpr int tkLBracket = 22;    // [
inline constexpr int tkBackslash = 23;   // backslash
inline constexpr int tkRBracket = 24;    // ]
inline constexpr int tkCaret = 25;       // ^
inline constexpr int tkUnderscore = 26;  // _ (never returned: it is a letter)
inline constexpr int tkBackQuote = 27;   // `

// Keywords, recognised in any letter case.
inline constexpr int tkEnd = 28;
inline constexpr int tkInherited = 29;
inline constexpr int tkInline = 30;
inline constexpr int tkItem = 31;
inline constexpr int tkObject = 32;
inline constexpr int tkUses = 33;

// The shared tables, built on first use and freed at program end; instances only refer to them.
const rtl::TStringList& PasSymbols();   // symbol -> code (entry's integer), sorted
const zel::TCharSet& PasSymbolStart();  // first character of every symbol
const rtl::TStringList& PasKeywords();  // keyword -> code (entry's integer), sorted

class TPasParser : public zel::TParser {
 public:
  explicit TPasParser(std::string_view text);
  explicit TPasParser(const char* text) : TPasParser(std::string_view(text)) {}
  TPasParser(std::string&&) = delete;  // the parser does not own its text

 protected:
  // "!" through "/" except "$"; ":" through "@"; "[" through "^"; "`"; "{" through "~".
  bool IsSymbolChar(char ch) const override;
  // "$", 0-9, A-F, a-f.
  bool IsNumberChar(char ch) const override;
  // The single quote only.
  bool IsQuoteChar(char ch) const override;
};

// The reserved words, and the few directives the readers of a unit go by, in any letter case.
enum class TKeyword : std::uint8_t {
  None,
  And,
  Array,
  As,
  Asm,
  Begin,
  Case,
  Class,
  Const,
  Constructor,
  Destructor,
  Dispinterface,
  Div,
  Do,
  Downto,
  Else,
  End,
  Except,
  Exports,
  File,
  Finalization,
  Finally,
  For,
  Function,
  Goto,
  If,
  Implementation,
  In,
  Inherited,
  Initialization,
  Inline,
  Interface,
  Is,
  Item,
  Label,
  Library,
  Mod,
  Nil,
  Not,
  Object,
  Of,
  Operator,
  Or,
  Out,
  Packed,
  Procedure,
  Program,
  Property,
  Raise,
  Record,
  Repeat,
  Resourcestring,
  Set,
  Shl,
  Shr,
  String,
  Then,
  Threadvar,
  To,
  Try,
  Type,
  Unit,
  Until,
  Uses,
  Var,
  While,
  With,
  Xor,
  Count_
};
// Their texts, upper-cased, in the order of TKeyword.
std::string_view KeywordText(TKeyword keyword);

// One token of a text: where it stands, TPasParser's code for it, and for a word the reserved
// word it is.
struct TPasToken {
  size_t At;
  std::uint32_t Length;
  std::int16_t Code;
  TKeyword Keyword;
};

// Every token of a unit but its blanks, in order, read once: what the rewrite, the uses addition,
// the resource directives and the scan of what is left all go by. Does not own its text.
class TPasTokens {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  explicit TPasTokens(std::string_view text);
  explicit TPasTokens(const char* text) : TPasTokens(std::string_view(text)) {}
  TPasTokens(std::string&&) = delete;

  std::string_view Text() const { return text_; }
  size_t Count() const { return tokens_.size(); }
  const TPasToken& operator[](size_t i) const { return tokens_[i]; }
  std::string_view Lexeme(size_t i) const { return text_.substr(tokens_[i].At, tokens_[i].Length); }
  size_t End(size_t i) const { return tokens_[i].At + tokens_[i].Length; }
  // The nearest token before or after i that is no comment; npos when there is none.
  size_t Prev(size_t i) const {
    while (i-- > 0)
      if (tokens_[i].Code != tkComment) return i;
    return npos;
  }
  size_t Next(size_t i) const {
    while (++i < tokens_.size())
      if (tokens_[i].Code != tkComment) return i;
    return npos;
  }
  // Token i has the code (npos has none); Is(i, kw): it is that reserved word.
  bool Is(size_t i, int code) const { return i < tokens_.size() && tokens_[i].Code == code; }
  bool Is(size_t i, TKeyword keyword) const {
    return i < tokens_.size() && tokens_[i].Keyword == keyword;
  }
  // Token i is ":" with "=" right behind it: an assignment.
  bool IsAssign(size_t i) const {
    return Is(i, tkColon) && Is(i + 1, tkEqual) && tokens_[i + 1].At == tokens_[i].At + 1;
  }
  // The index of the first token at or after an offset of the text.
  size_t IndexAt(size_t offset) const;

 private:
  std::string_view text_;
  std::vector<TPasToken> tokens_;
};

// The tokens a rewrite looks at in text it reads only once (a form's, a comment's), found as
// TPasTokens finds them but without keeping them: on(code, lexeme) is called, in order, for
// every identifier (tkIdent), keyword, comment and semicolon, with the code and the exact text
// TPasParser's GetNext would return; blanks, strings, numbers and the other symbols are passed
// over. on returns false to stop the scan. With wordStarts, a word (identifier or keyword) is
// reported only when wordStarts[its first byte]; with wordLengths too, only when bit
// min(length, 63) of wordLengths[its first byte] is set.
template <class OnToken>
void ScanPascalTokens(std::string_view text, OnToken&& on, const bool* wordStarts = nullptr,
                      const std::uint64_t* wordLengths = nullptr);

namespace pasdetail {

enum : unsigned char { kSkip, kBlank, kLetter, kNumber, kQuote, kBrace, kParen, kSlash, kSemi };
struct TClasses {
  unsigned char start[256];
  bool ident[256];    // continues an identifier: a letter, a digit, "_"
  bool number[256];   // continues a number word: that or "$"
  short symbol[256];  // the code of a one-character symbol; tkOther for no symbol
};
constexpr TClasses MakeClasses() {
  TClasses t{};
  constexpr std::string_view symbols = "!\"#%&'()*+,-./:;<=>?@[\\]^_`";  // codes 1 to 27
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    t.ident[c] = letter || digit;
    t.number[c] = letter || digit || c == '$';
    t.start[c] = c <= ' '    ? kBlank
                 : letter    ? kLetter
                 : digit     ? kNumber
                 : c == '$'  ? kNumber
                 : c == '\'' ? kQuote
                 : c == '{'  ? kBrace
                 : c == '('  ? kParen
                 : c == '/'  ? kSlash
                 : c == ';'  ? kSemi
                             : kSkip;
    const size_t at = symbols.find(static_cast<char>(c));
    t.symbol[c] = static_cast<short>(at == std::string_view::npos ? tkOther : at + 1);
  }
  return t;
}
inline constexpr TClasses kClasses = MakeClasses();

// The reserved word a word is, TKeyword::None for any other.
TKeyword KeywordOf(const char* p, size_t n);
// TPasParser's code for a word that is that reserved word.
inline int CodeOfKeyword(TKeyword keyword) {
  switch (keyword) {
    case TKeyword::End:
      return tkEnd;
    case TKeyword::Inherited:
      return tkInherited;
    case TKeyword::Inline:
      return tkInline;
    case TKeyword::Item:
      return tkItem;
    case TKeyword::Object:
      return tkObject;
    case TKeyword::Uses:
      return tkUses;
    default:
      return tkIdent;
  }
}

// TPasParser's code of a word, tkIdent for any but its keywords.
inline int WordCode(const char* p, size_t n) {
  // Every keyword of TPasParser starts with E, I, O or U.
  switch (p[0] | 0x20) {
    case 'e':
    case 'i':
    case 'o':
    case 'u':
      return CodeOfKeyword(KeywordOf(p, n));
    default:
      return tkIdent;
  }
}

// The one scanner of Pascal text. on(code, keyword, at, length); with kAll every token but the
// blanks, else only words, comments and semicolons (keyword then None).
template <bool kAll, class OnToken>
void Scan(std::string_view text, OnToken&& on, const bool* wordStarts,
          const std::uint64_t* wordLengths) {
  const char* const s = text.data();
  const size_t n = text.size();
  const auto byte = [s](size_t i) { return static_cast<unsigned char>(s[i]); };
  size_t i = 0;
  while (i < n) {
    const size_t p = i;
    switch (kClasses.start[byte(i)]) {
      case kBlank:
        ++i;
        while (i < n && byte(i) <= ' ') ++i;
        break;
      case kLetter: {
        ++i;
        while (i < n && kClasses.ident[byte(i)]) ++i;
        if constexpr (kAll) {
          const TKeyword keyword = KeywordOf(s + p, i - p);
          if (!on(CodeOfKeyword(keyword), keyword, p, i - p)) return;
          break;
        }
        if (wordStarts && !wordStarts[byte(p)]) break;
        if (wordLengths && !((wordLengths[byte(p)] >> (i - p < 63 ? i - p : 63)) & 1)) break;
        if (!on(WordCode(s + p, i - p), TKeyword::None, p, i - p)) return;
        break;
      }
      case kNumber:
        ++i;
        while (i < n && kClasses.number[byte(i)]) ++i;
        if constexpr (kAll)
          if (!on(tkNumber, TKeyword::None, p, i - p)) return;
        break;
      case kQuote:
        // To the closing quote (a doubled one stands for one inside), else to the line break.
        for (++i; i < n; ++i) {
          if (s[i] == '\'') {
            if (i + 1 < n && s[i + 1] == '\'') {
              ++i;
              continue;
            }
            ++i;
            break;
          }
          if (s[i] == '\r' || s[i] == '\n') break;
        }
        if constexpr (kAll)
          if (!on(tkString, TKeyword::None, p, i - p)) return;
        break;
      case kBrace: {
        const size_t end = text.find('}', i + 1);
        i = end == std::string_view::npos ? n : end + 1;
        if (!on(tkComment, TKeyword::None, p, i - p)) return;
        break;
      }
      case kParen: {
        if (i + 1 >= n || s[i + 1] != '*') {
          ++i;
          if constexpr (kAll)
            if (!on(tkLParen, TKeyword::None, p, 1)) return;
          break;
        }
        const size_t end = text.find("*)", i + 2);
        i = end == std::string_view::npos ? n : end + 2;
        if (!on(tkComment, TKeyword::None, p, i - p)) return;
        break;
      }
      case kSlash: {
        if (i + 1 >= n || s[i + 1] != '/') {
          ++i;
          if constexpr (kAll)
            if (!on(tkSlash, TKeyword::None, p, 1)) return;
          break;
        }
        i += 2;
        while (i < n && s[i] != '\r' && s[i] != '\n') ++i;
        if (!on(tkComment, TKeyword::None, p, i - p)) return;
        break;
      }
      case kSemi:
        ++i;
        if (!on(tkSemicolon, TKeyword::None, p, 1)) return;
        break;
      default:
        ++i;
        if constexpr (kAll)
          if (!on(kClasses.symbol[byte(p)], TKeyword::None, p, 1)) return;
        break;
    }
  }
}

}  // namespace pasdetail

template <class OnToken>
void ScanPascalTokens(std::string_view text, OnToken&& on, const bool* wordStarts,
                      const std::uint64_t* wordLengths) {
  pasdetail::Scan<false>(
      text,
      [&](int code, TKeyword, size_t at, size_t length) {
        return on(code, text.substr(at, length));
      },
      wordStarts, wordLengths);
}

}  // namespace migwiz
