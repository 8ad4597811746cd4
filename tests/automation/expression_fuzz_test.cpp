/*
 * Feeds random, damaged, deeply nested and very long texts to the direct and the compiled
 * evaluator and checks that they agree. The tests build texts with TExpressionFuzzer's generators
 * and hand them to Check, which runs both evaluators and counts the texts the direct one accepts.
 * The generators and the tests' own choices draw from one seeded random engine, so adding or
 * moving a draw changes the texts that follow. The accepted count at the end shows whether enough
 * valid expressions were compared.
 */
#include "expression_fixture.h"

#include <automation/expression_evaluator.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

// Expressions come from strategy files and the user's typing: whatever the
// text, both evaluators return a value or raise one of our exceptions.

namespace {

class TExpressionFuzzer {
public:
    explicit TExpressionFuzzer(std::uint32_t seed) : FRandom(seed) {}

    // Runs one text through both evaluators. When the direct evaluator
    // accepts the whole text, the compiled program must give the same value.
    void Check(const QString& text)
    {
        ++FChecked;
        // Fresh symbols for each text keep a failed compilation or a changed variable from
        // reaching the next check.
        TExpressionSymbols symbols;
        const TOutcome direct = Run([&] { return symbols.Direct(text); }, text);
        const TOutcome compiled = Run([&] { return symbols.Compiled(text); }, text);
        // The comparison runs one way: a text the direct evaluator refuses may still compile, for
        // instance when stray text follows a complete expression.
        if (!direct.Failed) {
            ++FAccepted;
            EXPECT_FALSE(compiled.Failed) << Shown(text) << ": " << compiled;
            EXPECT_TRUE(SameValue(direct.Value, compiled.Value))
                << Shown(text) << ": direct " << direct << ", compiled " << compiled;
        }
    }

    QString TokenSoup(int tokens)
    {
        static const char* const Vocabulary[] = {
            "1", "0", "2.5", "1e3", "1e", "1e+", "9e999", "1e-999", "007.", "3.e-2", "50%", "%", "%%",
            "A", "b", "Bo1", "c", "Max(", "Neg(", "Boom(", "max", "x", "_", "é",
            "+", "-", "*", "/", "^", "(", ")", ",", "=", "<", ">", "<=", ">=", "<>", "<<", "=>",
            "and", "OR", "Xor", "not", "BNOT", "div", "mod", "shl", "shr", "band", "bor", "bxor", "cmp",
            " ", "\t", "\n", "\r\n", ".", "$", "#", "'", "\"", ";", "[", "]", "{", "}", "~", "!",
        };
        QString text;
        for (int i = 0; i < tokens; ++i) {
            // About one token in ten is a random character. The rest come from the vocabulary,
            // read as UTF-8 because it holds a letter outside ASCII.
            if (Chance(10))
                text += RandomChar();
            else
                text += QString::fromUtf8(Vocabulary[Pick(std::size(Vocabulary))]);
        }
        return text;
    }

    // A well-formed expression over the fixture's symbols, every operator in
    // any case.
    QString RandomExpression(int depth)
    {
        static const char* const Operators[] = {
            "=", "<>", "<", "<=", ">", ">=", "cmp", "+", "-", "or", "xor", "bor", "bxor",
            "*", "/", "div", "mod", "and", "shl", "shr", "band", "^",
        };
        static const char* const Prefixes[] = {"-", "+", "not ", "bnot "};
        static const char* const Operands[] = {"A", "b", "BO1", "c", "0", "1", "2.5", "7", "1e3", "0.25e-1", "50%", "3%%"};
        QString text;
        if (Chance(25))
            text += QString::fromLatin1(Prefixes[Pick(std::size(Prefixes))]);
        // Nested calls pass depth - 1 and depth 0 forces an operand, so the recursion ends. The 40
        // percent chance also ends many branches early.
        if (depth <= 0 || Chance(40)) {
            text += QString::fromLatin1(Operands[Pick(std::size(Operands))]);
        } else {
            switch (Pick(4)) {
            case 0: text += u'(' + RandomExpression(depth - 1) + u')'; break;
            case 1: text += QStringLiteral("Max(") + RandomExpression(depth - 1) + u',' + RandomExpression(depth - 1) + u')'; break;
            case 2: text += QStringLiteral("neg(") + RandomExpression(depth - 1) + u')'; break;
            default: text += QStringLiteral("MAX(neg(") + RandomExpression(depth - 1) + QStringLiteral("), 1)"); break;
            }
        }
        // Adds 0 to 2 operators. At depth 0 there are none, which keeps the recursive call below
        // from going under zero.
        const int operators = depth > 0 ? int(Pick(3)) : 0;
        for (int i = 0; i < operators; ++i) {
            QString word = QString::fromLatin1(Operators[Pick(std::size(Operators))]);
            for (QChar& c : word) {
                if (Chance(30))
                    c = c.toUpper();
            }
            text += u' ' + word + u' ' + RandomExpression(depth - 1);
        }
        return text;
    }

    QString Mutated(QString text, int edits)
    {
        for (int i = 0; i < edits; ++i) {
            // The + 1 makes the end of the text a possible place and keeps the count at 1 or more
            // for an empty text. Removal and replacement have to skip that end place.
            const auto at = qsizetype(Pick(text.size() + 1));
            switch (Pick(4)) {
            case 0: text.insert(at, RandomChar()); break;
            case 1:
                if (at < text.size())
                    text.remove(at, 1 + Pick(3));
                break;
            // Copies up to 7 characters from elsewhere in the text, which doubles operators,
            // brackets or parts of numbers.
            case 2: text.insert(at, text.mid(Pick(text.size() + 1), Pick(8))); break;
            default:
                if (at < text.size())
                    text.replace(at, 1, RandomChar());
                break;
            }
        }
        return text;
    }

    // Gives 0 to count - 1. The count must be at least 1, because 0 - 1 wraps to the largest
    // std::size_t.
    std::size_t Pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(FRandom); }
    // Pick(100) gives 0 to 99, so Chance(25) is true for the 25 values 0 to 24.
    bool Chance(int percent) { return int(Pick(100)) < percent; }

    int Checked() const { return FChecked; }
    int Accepted() const { return FAccepted; }

private:
    // Any character at all: controls, NUL, Latin-1, letters of other scripts,
    // lone surrogates and pairs, the last code units.
    QString RandomChar()
    {
        static const char16_t Special[] = {0x0000, 0x0001, 0x0008, 0x000B, 0x001F, 0x007F, 0x0080, 0x00A0,
                                           0x00B7, 0x00D7, 0x00F7, 0x037E, 0x2040, 0x2041, 0x3000, 0xD800,
                                           0xDBFF, 0xDC00, 0xDFFF, 0xFDD0, 0xFEFF, 0xFFFE, 0xFFFF};
        switch (Pick(4)) {
        case 0: return QString(QChar(char16_t(Pick(128))));
        case 1: return QString(QChar(Special[Pick(std::size(Special))]));
        case 2: return QString(QChar(char16_t(Pick(0x10000))));
        default: return QString::fromUtf8("\xF0\x9F\x8E\xB2"); // a surrogate pair
        }
    }

    // Cuts the text at 120 code units, so a failure on a megabyte text stays readable in the log.
    static std::string Shown(const QString& text)
    {
        return '"' + text.left(120).toStdString() + (text.size() > 120 ? "...\"" : "\"");
    }

    // Expression errors were already turned into outcomes by the fixture, so whatever is caught
    // here is foreign and fails the test. The failed outcome returned afterwards lets the
    // remaining texts still run.
    template <typename TRun>
    TOutcome Run(TRun run, const QString& text)
    {
        try {
            return run();
        } catch (const std::exception& e) {
            ADD_FAILURE() << Shown(text) << " raised a foreign exception: " << e.what();
        } catch (...) {
            ADD_FAILURE() << Shown(text) << " raised something that is not an exception";
        }
        return {true, 0, {}, {}};
    }

    std::mt19937 FRandom;
    int FChecked = 0;
    // Counts texts the direct evaluator accepted, whatever the compiled one did.
    int FAccepted = 0;
};

const char* const ValidSeeds[] = {
    "(A + B) * C - 1.5 > 2",
    "Max(A, Neg(B)) cmp 2 ^ -1",
    "not (BO1 = 2.02) or 50% * 3 div 2",
    "1 shl 3 bor 5 band bnot 0 bxor 7 shr 1 mod 4",
    "-(-(-A)) ^ 0.5 <= Max(1e3, 2.5e-1) <> 0",
};

} // namespace

TEST(ExpressionFuzz, TokenSoupAndMutationsNeverCrash)
{
    TExpressionFuzzer fuzzer(20261214);
    for (int i = 0; i < 6000; ++i)
        fuzzer.Check(fuzzer.TokenSoup(1 + int(fuzzer.Pick(40))));
    for (int i = 0; i < 4000; ++i) {
        const QString seed = QString::fromUtf8(ValidSeeds[fuzzer.Pick(std::size(ValidSeeds))]);
        fuzzer.Check(fuzzer.Mutated(seed, 1 + int(fuzzer.Pick(6))));
    }
    // About three quarters of these 4000 expressions stay unmutated, roughly 3000, which leaves
    // room above the 2500 asked for below.
    for (int i = 0; i < 4000; ++i) {
        const QString expression = fuzzer.RandomExpression(1 + int(fuzzer.Pick(4)));
        fuzzer.Check(fuzzer.Chance(25) ? fuzzer.Mutated(expression, 1) : expression);
    }
    // Most well-formed expressions must pass, or the comparison of the two
    // evaluators proves little.
    EXPECT_GT(fuzzer.Accepted(), 2500) << "of " << fuzzer.Checked();
}

TEST(ExpressionFuzz, DeepNestingIsRefusedNotOverflowed)
{
    TExpressionFuzzer fuzzer(7);
    static const char* const Openers[] = {"(", "-", "+", "not ", "bnot ", "Neg(", "Max(1,", "2^", "2^(", "Max("};
    for (int i = 0; i < 60; ++i) {
        QString text;
        // Gives 200 to 100199 levels. The nesting itself is under test: unbounded recursion would
        // end the process instead of failing a check.
        const int depth = 200 + int(fuzzer.Pick(100000));
        for (int level = 0; level < depth; ++level)
            text += QString::fromLatin1(Openers[fuzzer.Pick(std::size(Openers))]);
        text += QStringLiteral("A");
        // Openers such as "-" or "2^" need no bracket, so this often closes more than was opened.
        if (fuzzer.Chance(50))
            text += QString(depth, QLatin1Char(')'));
        fuzzer.Check(fuzzer.Chance(30) ? fuzzer.Mutated(text, 5) : text);
    }
}

TEST(ExpressionFuzz, MegabyteTexts)
{
    TExpressionFuzzer fuzzer(99);
    constexpr int Megabyte = 1 << 20;
    QString chain = QStringLiteral("A");
    // Each step adds 12 characters and whole operator-operand pairs, so the chain stays a valid
    // expression at any length.
    while (chain.size() < Megabyte)
        chain += QStringLiteral(" + B * 2 - C");
    fuzzer.Check(chain);
    fuzzer.Check(fuzzer.Mutated(chain, 50));
    fuzzer.Check(QString(Megabyte, QLatin1Char('(')));
    fuzzer.Check(QString(Megabyte, QLatin1Char('-')) + QStringLiteral("1"));
    fuzzer.Check(QString(Megabyte, QLatin1Char('9')));
    fuzzer.Check(QString(Megabyte, QLatin1Char('x')));
    QString soup;
    while (soup.size() < Megabyte)
        soup += fuzzer.TokenSoup(1000);
    fuzzer.Check(soup);
    // The flat chain must pass, so length alone is no ground for refusal. The other texts, a
    // megabyte of nines included, must be refused by the direct evaluator.
    EXPECT_EQ(fuzzer.Accepted(), 1) << "only the clean chain is an expression";
}
