/*
 * Works out expressions in long double, either at once or as a compiled program that can be run
 * repeatedly. TLexer feeds one token at a time to the recursive-descent TParser, which reports
 * each node to a builder: TValueBuilder computes it on the spot, TProgramBuilder records it. Both
 * routes end in Apply, so an operator means the same in either. A compiled program keeps constants
 * and results in one array of cells and runs its operations in the order they were recorded.
 * Variables are held as pointers to the caller's doubles, so those must outlive the evaluator's
 * use of them.
 */
#include <automation/expression_evaluator.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

using namespace expression_detail;

namespace {

char16_t FoldAscii(char16_t c)
{
    // Only A to Z change; accented and other letters keep their case and so stay distinct. The
    // hash and the equality test both fold through here, which keeps them in agreement.
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

QString Message(const char* text)
{
    return QString::fromLatin1(text);
}

// Being noreturn lets Factor end in a call to this without returning a value.
[[noreturn]] void ParseError(const char* text)
{
    throw EExpressionError(Message(text));
}

// ---------------------------------------------------------------- lexer

enum class TToken : std::uint8_t {
    tkEnd, tkNumber, tkName,
    tkEq, tkNe, tkLt, tkLe, tkGt, tkGe,
    tkPlus, tkMinus, tkStar, tkSlash, tkCaret, tkPercent,
    tkLParen, tkRParen, tkComma,
    tkOther,
};

// Word operators, recognised by the parser only where an operator may stand.
enum class TWord : std::uint8_t {
    woNone, woCmp, woOr, woXor, woBOr, woBXor,
    woDiv, woMod, woAnd, woShl, woShr, woBAnd, woNot, woBNot,
};

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsNameChar(char16_t c)
{
    // These ranges apply from the second character on, since TLexer starts a name only at an ASCII
    // letter or underscore. The test sees single UTF-16 units, and surrogates lie in none of the
    // ranges, so they end a name.
    if (c < 0x80)
        return IsAsciiLetter(c) || IsDigit(c) || c == u'_';
    return c == 0x00B7 || (c >= 0x00C0 && c <= 0x00D6) || (c >= 0x00D8 && c <= 0x00F6)
        || (c >= 0x00F8 && c <= 0x037D) || (c >= 0x037F && c <= 0x1FFF)
        || (c >= 0x200C && c <= 0x200D) || (c >= 0x203F && c <= 0x2040)
        || (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF)
        || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF)
        || (c >= 0xFDF0 && c <= 0xFFFD);
}

TWord ClassifyWord(QStringView name)
{
    struct TEntry {
        const char16_t* Text;
        TWord Word;
    };
    static constexpr TEntry Words[] = {
        {u"cmp", TWord::woCmp}, {u"or", TWord::woOr}, {u"xor", TWord::woXor},
        {u"bor", TWord::woBOr}, {u"bxor", TWord::woBXor}, {u"div", TWord::woDiv},
        {u"mod", TWord::woMod}, {u"and", TWord::woAnd}, {u"shl", TWord::woShl},
        {u"shr", TWord::woShr}, {u"band", TWord::woBAnd}, {u"not", TWord::woNot},
        {u"bnot", TWord::woBNot},
    };
    // The table's words are two to four characters long, so most names skip the search. A longer
    // or shorter operator word would need these bounds widened.
    if (name.size() < 2 || name.size() > 4)
        return TWord::woNone;
    for (const TEntry& entry : Words) {
        if (TAsciiFoldEqual()(name, QStringView(entry.Text)))
            return entry.Word;
    }
    return TWord::woNone;
}

// Numbers are read locale-free into the nearest double and then widened, so
// that a literal compares equal to the same figure held by the caller as a
// double (a best price of 2.02 equals the literal 2.02).
long double ConvertNumber(QStringView text)
{
    // The scanned text holds only digits, ".", "e", "E", "+" and "-"; short
    // ones, nearly all of them, convert without an allocation.
    char small[64];
    std::string large;
    char* chars = small;
    // Text of exactly 64 characters still fits, because no terminator is written.
    if (text.size() > qsizetype(sizeof(small))) {
        large.resize(std::size_t(text.size()));
        chars = large.data();
    }
    for (qsizetype i = 0; i < text.size(); ++i)
        chars[i] = static_cast<char>(text[i].unicode());
    const char* end = chars + text.size();
    double value = 0;
    const auto [ptr, error] = std::from_chars(chars, end, value);
    // The second test catches an unfinished exponent: for "1e+" the conversion stops after "1" and
    // leaves "e+". A figure beyond the range of double, such as 1e999, comes back as an error
    // code.
    if (error != std::errc() || ptr != end)
        throw EConvertError(Message(SInvalidFloat).arg(text.toString()));
    return static_cast<long double>(value);
}

class TLexer {
public:
    // Without `convertNumbers` number tokens keep no value, and a malformed
    // one raises nothing.
    explicit TLexer(QStringView text, bool convertNumbers = true)
        : FText(text)
        , FConvertNumbers(convertNumbers)
    {
        // The first token is loaded here, so Token() is valid at once. The lexer holds only a
        // view, and the text must outlive it.
        Next();
    }

    TToken Token() const { return FToken; }
    TWord Word() const { return FWord; }
    long double Number() const { return FNumber; }
    // The text of the most recent number or name token.
    QStringView LastText() const { return FText.mid(FLastStart, FLastLength); }

    void Next()
    {
        const qsizetype size = FText.size();
        while (FPos < size && (FText[FPos] == u' ' || (FText[FPos] >= u'\t' && FText[FPos] <= u'\r')))
            ++FPos;
        // Only a name sets a word, so clearing it here keeps an earlier operator word from
        // clinging to a later token.
        FWord = TWord::woNone;
        if (FPos >= size) {
            FToken = TToken::tkEnd;
            return;
        }
        const qsizetype start = FPos;
        const char16_t c = FText[FPos++].unicode();
        // A number must start with a digit: ".5" begins with tkOther, and a sign is a token of its
        // own. "12.5e-3" is taken as digits, point, digits, "e", sign, digits.
        if (IsDigit(c)) {
            SkipDigits();
            if (At(u'.')) {
                ++FPos;
                SkipDigits();
            }
            // An "e" straight after the digits is taken as an exponent whatever follows, so "2exp"
            // splits into "2e" and "xp", and "2e" then fails to convert.
            if (At(u'e') || At(u'E')) {
                ++FPos;
                if (At(u'+') || At(u'-'))
                    ++FPos;
                SkipDigits();
            }
            // Must come before the conversion, because LastText() reads the range stored here.
            Remember(start);
            FNumber = FConvertNumbers ? ConvertNumber(LastText()) : 0;
            FToken = TToken::tkNumber;
            return;
        }
        if (IsAsciiLetter(c) || c == u'_') {
            while (FPos < size && IsNameChar(FText[FPos].unicode()))
                ++FPos;
            Remember(start);
            FWord = ClassifyWord(LastText());
            FToken = TToken::tkName;
            return;
        }
        switch (c) {
        case u'<':
            FToken = TToken::tkLt;
            if (At(u'=')) {
                ++FPos;
                FToken = TToken::tkLe;
            } else if (At(u'>')) {
                ++FPos;
                FToken = TToken::tkNe;
            }
            return;
        case u'>':
            FToken = TToken::tkGt;
            if (At(u'=')) {
                ++FPos;
                FToken = TToken::tkGe;
            }
            return;
        case u'=': FToken = TToken::tkEq; return;
        case u'+': FToken = TToken::tkPlus; return;
        case u'-': FToken = TToken::tkMinus; return;
        case u'*': FToken = TToken::tkStar; return;
        case u'/': FToken = TToken::tkSlash; return;
        case u'^': FToken = TToken::tkCaret; return;
        case u'%': FToken = TToken::tkPercent; return;
        case u'(': FToken = TToken::tkLParen; return;
        case u')': FToken = TToken::tkRParen; return;
        case u',': FToken = TToken::tkComma; return;
        // An unknown character is no error at this stage, which lets ExpressionNames pass over it;
        // the parser rejects it where it needs an operand.
        default: FToken = TToken::tkOther; return;
        }
    }

private:
    // False at the end of the text, so callers can look ahead without their own bounds check.
    bool At(char16_t c) const { return FPos < FText.size() && FText[FPos] == c; }
    void SkipDigits()
    {
        while (FPos < FText.size() && IsDigit(FText[FPos].unicode()))
            ++FPos;
    }
    void Remember(qsizetype start)
    {
        FLastStart = start;
        FLastLength = FPos - start;
    }

    QStringView FText;
    bool FConvertNumbers = true;
    qsizetype FPos = 0;
    TToken FToken = TToken::tkEnd;
    TWord FWord = TWord::woNone;
    long double FNumber = 0;
    qsizetype FLastStart = 0;
    qsizetype FLastLength = 0;
};

// ---------------------------------------------------------------- operators

// Rounds half to even and gives the most negative 64-bit integer for NaN, the
// infinities and everything outside the 64-bit range.
std::int64_t ToInt64(long double value)
{
    // Under the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    const long double rounded = std::nearbyint(value);
    constexpr long double Limit = 9223372036854775808.0L; // 2^63
    // The negated form sends NaN this way too. The upper bound is exclusive because 2^63 itself
    // does not fit.
    if (!(rounded >= -Limit && rounded < Limit))
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

} // namespace

long double ExpressionPower(long double base, long double exponent)
{
    // Whole exponents of this size take at most 31 rounds of the loop below. An infinite or NaN
    // exponent fails the test and goes to the logarithm.
    if (exponent == std::trunc(exponent) && std::fabs(exponent) <= 2147483647.0L) {
        auto n = static_cast<std::int64_t>(exponent);
        const bool reciprocal = n < 0;
        if (reciprocal)
            n = -n;
        long double result = 1.0L;
        long double square = base;
        // Squares the base once per binary digit of n and multiplies in those whose digit is 1.
        // For 3^5, n is 101 in binary: result becomes 3, square goes to 9 and then 81, and 3 * 81
        // gives 243. With n = 0 the loop does not run and the result is 1.
        while (n != 0) {
            if (n & 1)
                result *= square;
            n >>= 1;
            // After the highest digit the next square would go unused, so it is not computed.
            if (n != 0)
                square *= square;
        }
        return reciprocal ? 1.0L / result : result;
    }
    // Keeps zero to a fractional power at 0 instead of taking the logarithm of 0.
    if (base == 0)
        return 0;
    // A negative base ends as NaN here, since its logarithm is NaN; whole exponents do not come
    // this way.
    return std::exp(exponent * std::log(base));
}

namespace {

long double IntDivide(TOpCode code, long double a, long double b)
{
    // Operands are rounded before dividing, so 7.6 div 2 is 8 / 2 = 4. The division then truncates
    // toward zero: -7 div 2 is -3 and -7 mod 2 is -1.
    const std::int64_t x = ToInt64(a);
    const std::int64_t y = ToInt64(b);
    // Tested after rounding, so a divisor of 0.4 also counts as zero.
    if (y == 0)
        throw EDivByZero(Message(SDivByZero));
    // The one quotient that does not fit traps on x86-64; its value is exact
    // in the extended type.
    if (x == std::numeric_limits<std::int64_t>::min() && y == -1)
        return code == TOpCode::ocIntDiv ? 9223372036854775808.0L : 0.0L;
    return static_cast<long double>(code == TOpCode::ocIntDiv ? x / y : x % y);
}

long double Bool(bool value)
{
    // Truth is 1 or 0 as a number, while the logical operators accept any nonzero operand as true.
    return value ? 1.0L : 0.0L;
}

// Every operator in one switch, so that a compiled program dispatches once
// per operation; a unary operator ignores b.
[[gnu::always_inline]] inline long double Apply(TOpCode code, long double a, long double b)
{
    switch (code) {
    case TOpCode::ocNeg: return -a;
    case TOpCode::ocNot: return Bool(a == 0);
    case TOpCode::ocBNot: return static_cast<long double>(~ToInt64(a));
    case TOpCode::ocEq: return Bool(a == b);
    case TOpCode::ocNe: return Bool(a != b);
    case TOpCode::ocLt: return Bool(a < b);
    case TOpCode::ocLe: return Bool(a <= b);
    case TOpCode::ocGt: return Bool(a > b);
    case TOpCode::ocGe: return Bool(a >= b);
    // With a NaN operand neither comparison holds, so the result is 0.
    case TOpCode::ocCmp: return a < b ? -1.0L : (a > b ? 1.0L : 0.0L);
    case TOpCode::ocAdd: return a + b;
    case TOpCode::ocSub: return a - b;
    case TOpCode::ocOr: return Bool(a != 0 || b != 0);
    case TOpCode::ocXor: return Bool((a != 0) != (b != 0));
    case TOpCode::ocBOr: return static_cast<long double>(ToInt64(a) | ToInt64(b));
    case TOpCode::ocBXor: return static_cast<long double>(ToInt64(a) ^ ToInt64(b));
    case TOpCode::ocMul: return a * b;
    // Plain floating division: a zero divisor throws nothing here, unlike div and mod.
    case TOpCode::ocDiv: return a / b;
    case TOpCode::ocIntDiv:
    case TOpCode::ocMod: return IntDivide(code, a, b);
    case TOpCode::ocAnd: return Bool(a != 0 && b != 0);
    // Shifts run on the unsigned pattern by a count taken modulo 64, which is
    // defined for every operand.
    case TOpCode::ocShl:
        // 1 shl 65 shifts by 65 & 63 = 1 and gives 2; a count of -1 becomes 63.
        return static_cast<long double>(static_cast<std::int64_t>(
            static_cast<std::uint64_t>(ToInt64(a)) << (static_cast<std::uint64_t>(ToInt64(b)) & 63)));
    case TOpCode::ocShr:
        // Zeros enter from the left even for negative values, so -1 shr 1 is 9223372036854775807.
        return static_cast<long double>(static_cast<std::int64_t>(
            static_cast<std::uint64_t>(ToInt64(a)) >> (static_cast<std::uint64_t>(ToInt64(b)) & 63)));
    case TOpCode::ocBAnd: return static_cast<long double>(ToInt64(a) & ToInt64(b));
    case TOpCode::ocPower: return ExpressionPower(a, b);
    // Variables and function calls are not worked out here; TCompiledEvaluator::Evaluate handles
    // those codes itself.
    default: return 0;
    }
}

// ---------------------------------------------------------------- parser

enum : int { lvNone, lvComparison, lvAdditive, lvMultiplicative };

struct TBinaryOperator {
    // lvNone matches no level the parser asks for, so a token that is no binary operator ends the
    // chain.
    int Level = lvNone;
    TOpCode Code = TOpCode::ocAdd;
};

// The binary operator a token stands for where an operator may stand.
TBinaryOperator BinaryOperator(TToken token, TWord word)
{
    switch (token) {
    case TToken::tkEq: return {lvComparison, TOpCode::ocEq};
    case TToken::tkNe: return {lvComparison, TOpCode::ocNe};
    case TToken::tkLt: return {lvComparison, TOpCode::ocLt};
    case TToken::tkLe: return {lvComparison, TOpCode::ocLe};
    case TToken::tkGt: return {lvComparison, TOpCode::ocGt};
    case TToken::tkGe: return {lvComparison, TOpCode::ocGe};
    case TToken::tkPlus: return {lvAdditive, TOpCode::ocAdd};
    case TToken::tkMinus: return {lvAdditive, TOpCode::ocSub};
    case TToken::tkStar: return {lvMultiplicative, TOpCode::ocMul};
    case TToken::tkSlash: return {lvMultiplicative, TOpCode::ocDiv};
    case TToken::tkName: break;
    // The caret and percent also land here, because PowerLevel and Factor deal with them.
    default: return {};
    }
    switch (word) {
    case TWord::woCmp: return {lvComparison, TOpCode::ocCmp};
    // "or" ranks with plus and "and" with times, both tighter than comparisons. "a > 1 and b > 2"
    // is therefore read as (a > (1 and b)) > 2, and the user needs parentheses around each
    // comparison.
    case TWord::woOr: return {lvAdditive, TOpCode::ocOr};
    case TWord::woXor: return {lvAdditive, TOpCode::ocXor};
    case TWord::woBOr: return {lvAdditive, TOpCode::ocBOr};
    case TWord::woBXor: return {lvAdditive, TOpCode::ocBXor};
    case TWord::woDiv: return {lvMultiplicative, TOpCode::ocIntDiv};
    case TWord::woMod: return {lvMultiplicative, TOpCode::ocMod};
    case TWord::woAnd: return {lvMultiplicative, TOpCode::ocAnd};
    case TWord::woShl: return {lvMultiplicative, TOpCode::ocShl};
    case TWord::woShr: return {lvMultiplicative, TOpCode::ocShr};
    case TWord::woBAnd: return {lvMultiplicative, TOpCode::ocBAnd};
    default: return {};
    }
}

// The grammar, once for both evaluators: the builder either computes each
// node as it is made or records it.
template <typename TBuilder>
class TParser {
public:
    using TValue = typename TBuilder::TValue;

    // The symbol table and the builder are kept by reference and must outlive the parser.
    TParser(QStringView text, const TSymbolTable& symbols, TBuilder& builder)
        : FLexer(text)
        , FSymbols(symbols)
        , FBuilder(builder)
    {
    }

    TToken Token() const { return FLexer.Token(); }
    QString LastText() const { return FLexer.LastText().toString(); }

    // Stops at the first token that cannot continue the expression and leaves it current; nested
    // calls then look there for a closing parenthesis or comma.
    TValue Comparison() { return BinaryLevel(lvComparison); }

private:
    // Counts one level of nesting for as long as it lives.
    class TNestingGuard {
    public:
        explicit TNestingGuard(int& depth) : FDepth(depth)
        {
            if (++FDepth > MaxExpressionNesting) {
                // A destructor does not run for an object whose constructor throws, so the count
                // is taken back by hand.
                --FDepth;
                ParseError(SNestedTooDeeply);
            }
        }
        ~TNestingGuard() { --FDepth; }
        TNestingGuard(const TNestingGuard&) = delete;
        TNestingGuard& operator=(const TNestingGuard&) = delete;

    private:
        int& FDepth;
    };

    // Levels 1 to 3: left-associative chains of their binary operators.
    TValue BinaryLevel(int level)
    {
        // Each operand is parsed one level tighter, and the loop folds results to the left: 10 - 4
        // - 3 is (10 - 4) - 3 = 3. An operator of another level is left for the caller, so in 1 +
        // 2 * 3 the product is finished before the sum.
        TValue left = Operand(level);
        for (;;) {
            const TBinaryOperator op = BinaryOperator(FLexer.Token(), FLexer.Word());
            if (op.Level != level)
                return left;
            FLexer.Next();
            const TValue right = Operand(level);
            left = FBuilder.Binary(op.Code, left, right);
        }
    }

    TValue Operand(int level) { return level < lvMultiplicative ? BinaryLevel(level + 1) : PowerLevel(); }

    TValue PowerLevel()
    {
        // Signs bind tighter than the caret, so -2^2 is 4. The loop groups to the left, making
        // 2^3^2 equal 64, and a sign may follow the caret, as in 2^-1.
        TValue left = Prefix();
        while (Token() == TToken::tkCaret) {
            FLexer.Next();
            // Released at the end of each round, so a long chain of powers does not use up the
            // nesting allowance.
            TNestingGuard guard(FDepth);
            const TValue right = Prefix();
            left = FBuilder.Binary(TOpCode::ocPower, left, right);
        }
        return left;
    }

    TValue Prefix()
    {
        TOpCode code;
        switch (Token()) {
        // ocAdd merely marks unary plus here; it does not reach the builder as a unary code.
        case TToken::tkPlus: code = TOpCode::ocAdd; break;
        case TToken::tkMinus: code = TOpCode::ocNeg; break;
        case TToken::tkName:
            if (FLexer.Word() == TWord::woNot)
                code = TOpCode::ocNot;
            else if (FLexer.Word() == TWord::woBNot)
                code = TOpCode::ocBNot;
            else
                return Factor();
            break;
        default: return Factor();
        }
        FLexer.Next();
        // Each prefix recurses, so a long run of signs must count toward the nesting limit.
        TNestingGuard guard(FDepth);
        const TValue operand = Prefix();
        // Unary plus is the identity and needs no node.
        return code == TOpCode::ocAdd ? operand : FBuilder.Unary(code, operand);
    }

    TValue Factor()
    {
        switch (Token()) {
        case TToken::tkNumber: {
            // Saved before Next(), which may overwrite the lexer's number.
            long double value = FLexer.Number();
            FLexer.Next();
            // Percent signs apply to literals only and may repeat: 50% is 0.5 and 50%% is 0.005.
            while (Token() == TToken::tkPercent) {
                value /= 100;
                FLexer.Next();
            }
            return FBuilder.Constant(value);
        }
        case TToken::tkName: return Symbol();
        case TToken::tkLParen: {
            FLexer.Next();
            TNestingGuard guard(FDepth);
            const TValue value = Comparison();
            if (Token() != TToken::tkRParen)
                ParseError(SRParenExpected);
            FLexer.Next();
            return value;
        }
        default: ParseError(SFactorExpected);
        }
    }

    TValue Symbol()
    {
        // The lookup and its error message both need the name, so Next() is called only after
        // them.
        const auto found = FSymbols.find(FLexer.LastText());
        if (found == FSymbols.end())
            throw EExpressionError(Message(SUnknownSymbol).arg(LastText()));
        const TSymbol& symbol = found->second;
        FLexer.Next();
        // A variable ends here; a parenthesis after it is not taken as an argument list.
        if (symbol.Kind == TSymbolKind::skVariable)
            return FBuilder.Variable(symbol.Var);
        if (Token() != TToken::tkLParen)
            ParseError(SFuncFirstParamExpected);
        FLexer.Next();
        // Each argument is parsed in a statement of its own, which fixes the order in which tokens
        // are consumed.
        const TValue first = Argument();
        if (symbol.Kind == TSymbolKind::skUnaryFunc) {
            CloseArguments();
            return FBuilder.Call1(symbol.Unary, first);
        }
        if (Token() != TToken::tkComma)
            ParseError(SFuncNextParamExpected);
        FLexer.Next();
        const TValue second = Argument();
        CloseArguments();
        return FBuilder.Call2(symbol.Binary, first, second);
    }

    TValue Argument()
    {
        TNestingGuard guard(FDepth);
        return Comparison();
    }

    void CloseArguments()
    {
        if (Token() != TToken::tkRParen)
            ParseError(SFuncCloseExpected);
        FLexer.Next();
    }

    TLexer FLexer;
    const TSymbolTable& FSymbols;
    TBuilder& FBuilder;
    int FDepth = 0;
};

// Computes every node as soon as it is made.
struct TValueBuilder {
    using TValue = long double;
    TValue Constant(long double value) { return value; }
    // The value is read at the moment the parser reaches the name.
    TValue Variable(const double* location) { return *location; }
    TValue Unary(TOpCode code, TValue a) { return Apply(code, a, 0); }
    // Both operands are already computed, so "and" and "or" do not cut evaluation short: 0 and (1
    // div 0) still throws.
    TValue Binary(TOpCode code, TValue a, TValue b) { return Apply(code, a, b); }
    TValue Call1(TUnaryFunc function, TValue a) { return function(a); }
    TValue Call2(TBinaryFunc function, TValue a, TValue b) { return function(a, b); }
};

// Records the nodes in creation order; a node is an index, constants are
// told apart by a separate list.
struct TProgramBuilder {
    using TValue = std::int32_t;

    // Constants and operations are numbered apart because the number of constants, and with it the
    // first operation cell, is unknown until parsing ends.
    struct TNode {
        bool IsConstant = false;
        std::int32_t Index = 0; // into Constants or Operations
    };

    std::vector<TNode> Nodes;
    std::vector<long double> Constants;
    std::vector<TOperation> Operations;

    TValue Constant(long double value)
    {
        Constants.push_back(value);
        return Add(true, Constants.size() - 1);
    }
    TValue Variable(const double* location)
    {
        TOperation op;
        op.Code = TOpCode::ocVariable;
        // A variable is recorded as an operation, not a constant, so that each run fetches its
        // current value.
        op.Var = location;
        return AddOperation(op);
    }
    TValue Unary(TOpCode code, TValue a)
    {
        TOperation op;
        op.Code = code;
        // In1 holds a node number until Compile turns it into a cell number. In2 keeps its
        // default, which must name an existing cell, because Evaluate reads it even though Apply
        // ignores it.
        op.In1 = a;
        return AddOperation(op);
    }
    TValue Binary(TOpCode code, TValue a, TValue b)
    {
        TOperation op;
        op.Code = code;
        op.In1 = a;
        op.In2 = b;
        return AddOperation(op);
    }
    TValue Call1(TUnaryFunc function, TValue a)
    {
        TOperation op;
        op.Code = TOpCode::ocCall1;
        op.In1 = a;
        op.Unary = function;
        return AddOperation(op);
    }
    TValue Call2(TBinaryFunc function, TValue a, TValue b)
    {
        TOperation op;
        op.Code = TOpCode::ocCall2;
        op.In1 = a;
        op.In2 = b;
        op.Binary = function;
        return AddOperation(op);
    }

    // The cell of a node once the constants come first and the operations
    // follow them.
    std::int32_t CellOf(TValue node) const
    {
        // Meaningful only once parsing is done. For 2*x+3 the constants 2 and 3 take cells 0 and
        // 1, and x, the product and the sum take cells 2, 3 and 4.
        const TNode& n = Nodes[node];
        return n.IsConstant ? n.Index : std::int32_t(Constants.size()) + n.Index;
    }

private:
    TValue Add(bool isConstant, std::size_t index)
    {
        Nodes.push_back({isConstant, std::int32_t(index)});
        return std::int32_t(Nodes.size() - 1);
    }
    TValue AddOperation(const TOperation& op)
    {
        // Operands are made before the operation that uses them, so recording order is also a
        // valid running order.
        Operations.push_back(op);
        return Add(false, Operations.size() - 1);
    }
};

} // namespace

// ---------------------------------------------------------------- symbols

std::size_t TAsciiFoldHash::operator()(QStringView name) const noexcept
{
    // An FNV-1a hash taken over folded UTF-16 units instead of bytes. Names that TAsciiFoldEqual
    // calls equal must hash alike, so any change to the folding has to reach both.
    std::size_t hash = 14695981039346656037ULL;
    for (const QChar c : name) {
        hash ^= FoldAscii(c.unicode());
        hash *= 1099511628211ULL;
    }
    return hash;
}

bool TAsciiFoldEqual::operator()(QStringView a, QStringView b) const noexcept
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i].unicode()) != FoldAscii(b[i].unicode()))
            return false;
    }
    return true;
}

void TEasyEvaluator::Add(const QString& name, const TSymbol& symbol)
{
    // try_emplace leaves an existing entry as it was. Variables and both kinds of function share
    // this table, so one name cannot serve two of them.
    if (!FSymbols.try_emplace(name, symbol).second)
        throw EExpressionError(Message(SDuplicateSymbol).arg(name));
}

void TEasyEvaluator::AddVar(const QString& name, double* location)
{
    TSymbol symbol;
    symbol.Kind = TSymbolKind::skVariable;
    // The address is stored, not the value, so later changes to the variable are seen without
    // registering it again.
    symbol.Var = location;
    Add(name, symbol);
}

void TEasyEvaluator::AddFunc(const QString& name, TUnaryFunc function)
{
    TSymbol symbol;
    symbol.Kind = TSymbolKind::skUnaryFunc;
    symbol.Unary = function;
    Add(name, symbol);
}

void TEasyEvaluator::AddFunc(const QString& name, TBinaryFunc function)
{
    TSymbol symbol;
    symbol.Kind = TSymbolKind::skBinaryFunc;
    symbol.Binary = function;
    Add(name, symbol);
}

// ---------------------------------------------------------------- evaluators

long double TEvaluator::Evaluate(const QString& text) const
{
    // Nothing is kept between calls: the text is parsed anew each time. Unlike the compiled form,
    // an empty text throws here, as the parser finds no operand.
    TValueBuilder builder;
    TParser<TValueBuilder> parser(text, Symbols(), builder);
    const long double value = parser.Comparison();
    // Catches leftovers such as the second number in "1 2", which the grammar does not join to the
    // first.
    if (parser.Token() != TToken::tkEnd)
        throw EExpressionError(Message(SUnknownSymbol).arg(parser.LastText()));
    return value;
}

void TCompiledEvaluator::Clear()
{
    FText.clear();
    // One zero cell with no operations is the empty program; Evaluate then returns cell 0.
    FCells.assign(1, 0.0L);
    FOperations.clear();
    FFirstOpCell = 1;
    FResultCell = 0;
}

void TCompiledEvaluator::Compile(const QString& text)
{
    // The text alone decides whether to rebuild, so symbols registered later do not alter a
    // program already compiled from the same text.
    if (text == FText)
        return;
    // Clearing before parsing means that a text which throws leaves the empty program behind, not
    // the previous one.
    Clear();
    // Counts each attempt past the text check, including empty texts and those that fail to parse.
    ++FBuildCount;
    // An empty text is the empty program, whose value is 0.
    if (text.isEmpty())
        return;

    TProgramBuilder builder;
    // A node takes at least one character of text, mostly two or more; long
    // texts grow the lists as usual.
    const auto expected = std::size_t(std::min<qsizetype>(text.size() / 2 + 1, 1024));
    builder.Nodes.reserve(expected);
    builder.Operations.reserve(expected);
    builder.Constants.reserve(expected);
    TParser<TProgramBuilder> parser(text, Symbols(), builder);
    const std::int32_t root = parser.Comparison();

    std::vector<long double> cells = builder.Constants;
    // Constants keep their places at the front, and one zeroed cell per operation follows.
    cells.resize(builder.Constants.size() + builder.Operations.size());
    // Turns node numbers into cell numbers, possible only now that the constants are counted. A
    // variable has no operands, and the one-operand codes must leave In2 alone because it names no
    // node; a new one-operand code belongs in that group.
    for (TOperation& op : builder.Operations) {
        switch (op.Code) {
        case TOpCode::ocVariable: break;
        case TOpCode::ocCall1:
        case TOpCode::ocNeg:
        case TOpCode::ocNot:
        case TOpCode::ocBNot: op.In1 = builder.CellOf(op.In1); break;
        default:
            op.In1 = builder.CellOf(op.In1);
            op.In2 = builder.CellOf(op.In2);
            break;
        }
    }
    FCells = std::move(cells);
    FOperations = std::move(builder.Operations);
    FFirstOpCell = std::int32_t(builder.Constants.size());
    FResultCell = builder.CellOf(root);
    // Set last, so that FText names a text only when its program was completed; a failed text is
    // parsed again on the next call.
    FText = text;
}

long double TCompiledEvaluator::Evaluate()
{
    long double* cells = FCells.data();
    // Operation number i writes cell FFirstOpCell + i, the place CellOf gave it. For 2*x+3 with x
    // = 5 the cells end as 2, 3, 5, 10, 13, and 13 is returned. Constant cells are not written, so
    // the program can be run again.
    long double* out = cells + FFirstOpCell;
    for (const TOperation& op : FOperations) {
        switch (op.Code) {
        case TOpCode::ocVariable: *out = *op.Var; break;
        case TOpCode::ocCall1: *out = op.Unary(cells[op.In1]); break;
        case TOpCode::ocCall2: *out = op.Binary(cells[op.In1], cells[op.In2]); break;
        default: *out = Apply(op.Code, cells[op.In1], cells[op.In2]); break;
        }
        ++out;
    }
    return cells[FResultCell];
}

// Names come in order of appearance with repeats, and include functions and operator words:
// "Max(a, 2) and a" gives Max, a, and, a. The views point into the caller's text, which must
// outlive them.
std::vector<QStringView> ExpressionNames(QStringView text)
{
    std::vector<QStringView> names;
    // Number conversion is off, so an unfinished literal such as "1e" does not stop the scan.
    for (TLexer lexer(text, false); lexer.Token() != TToken::tkEnd; lexer.Next()) {
        if (lexer.Token() == TToken::tkName)
            names.push_back(lexer.LastText());
    }
    return names;
}
