/*
 * Throws random expression texts and damaged selection values at the binding, compiling and
 * evaluating code and demands that errors belong to the Exception family. The first test prepares
 * one market and awkward user variables, then takes each text through the market and the selection
 * context. The second damages the text of a selection value and reads it back. Survives wraps
 * these steps and fails the test for a foreign exception, while results are not compared.
 */
#include <automation/auto_market.h>
#include <automation/expression_evaluator.h>
#include <automation/market_expressions.h>
#include <automation/user_vars.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

// Expression texts and the variables they read come from strategy files and
// the user's typing: whatever they hold, binding, compiling and evaluating in
// either context gives a value or raises one of our exceptions.

namespace {

class TMarketExprFuzzer {
public:
    explicit TMarketExprFuzzer(std::uint32_t seed) : FRandom(seed) {}

    QString Text(int tokens)
    {
        static const char* const Vocabulary[] = {
            "BO1", "bo2", "BA1", "LO1", "LA3", "NSP", "FSP", "ASP", "LTP", "V", "MV", "N", "P",
            "M_PL", "M_NET_PL", "I", "R", "Offset", "GOP", "Exp", "Power", "Sqrt", "Min", "Max",
            "Stake", "stake", "Fav", "Note", "Big", "X", "MAX", "(", ")", ",", "+", "-", "*", "/",
            "^", "=", "<", ">=", "and", "or", "not", "div", "mod", "0", "1", "2.5", "1e300", "-1e300",
            "0/0", "1/0", "4.5", "5.5", "1e", " ", "%", "'", "\"", "é", "{", "}",
        };
        QString text;
        for (int i = 0; i < tokens; ++i)
            text += QString::fromUtf8(Vocabulary[Pick(std::size(Vocabulary))]);
        return text;
    }

    // A text with characters inserted, dropped or replaced.
    QString Mutate(QString text)
    {
        const int edits = 1 + int(Pick(4));
        for (int i = 0; i < edits; ++i) {
            // The range includes the end of the text, where an insertion is possible but removal
            // and replacement are skipped. An empty text still gives a valid count of 1.
            const auto at = qsizetype(Pick(std::size_t(text.size()) + 1));
            switch (Pick(3)) {
            case 0: text.insert(at, QChar(char16_t(Pick(0x80)))); break;
            case 1:
                if (at < text.size())
                    text.remove(at, 1);
                break;
            default:
                if (at < text.size())
                    text[at] = QChar(char16_t(Pick(0x80)));
                break;
            }
        }
        return text;
    }

    std::size_t Pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(FRandom); }

private:
    std::mt19937 FRandom;
};

// An Exception is an accepted result and ends the step early, so the calls after the one that
// raised do not run for that text.
template <typename F>
void Survives(F&& step, const QString& text)
{
    try {
        step();
    } catch (const Exception&) {
    } catch (...) {
        ADD_FAILURE() << "foreign exception for " << text.toStdString();
    }
}

} // namespace

TEST(MarketExpressionsFuzz, AnyTextInEitherContextRaisesOnlyOurErrors)
{
    // The variable store outlives a single test, so it is emptied here and again at the end to
    // keep these variables away from others.
    AppVarStore().ClearAll();
    auto market = std::make_shared<TAutoMarket>(1, 42);
    {
        // The inner block ends the write access before the market is read below.
        auto selections = market->Selections().WriteLocked();
        for (int i = 0; i < 5; ++i) {
            auto runner = std::make_unique<TContender>();
            runner->SetContenderId(i + 1);
            runner->SetStartPos(i);
            runner->SetBackAmount(2.0 + i, 10.5);
            runner->SetLayAmount(2.1 + i, 3);
            selections->push_back(std::move(runner));
        }
    }
    const TAppVarContext context = GetMarketVarContext(market.get());
    // The variables differ in kind and scope: Stake is a number globally and numeric text for the
    // market, Fav holds a selection, Note is text that is no number, and Big is near the top of
    // the double range.
    AppVarStore().SetVarInContext(QStringLiteral("Stake"), 2, context, vsGlobal);
    AppVarStore().SetVarInContext(QStringLiteral("Stake"), QStringLiteral("3.5"), context, vsMarket);
    AppVarStore().SetVarInContext(QStringLiteral("Fav"), MakeSelectionVariant(1, QStringLiteral("A"), 0),
                                  context, vsMarket);
    AppVarStore().SetVarInContext(QStringLiteral("Note"), QStringLiteral("text"), context, vsEvent);
    AppVarStore().SetVarInContext(QStringLiteral("Big"), 1e300, context, vsSport);

    TMarketExprFuzzer fuzzer(20261214);
    for (int round = 0; round < 3000; ++round) {
        QString text = fuzzer.Text(1 + int(fuzzer.Pick(12)));
        // Two rounds in three keep whole tokens, so more texts get past the scanning and into
        // evaluation.
        if (round % 3 == 0)
            text = fuzzer.Mutate(text);
        Survives(
            [&] {
                TCompiledEvaluator evaluator;
                TMEVarData data;
                TUserVarData vars;
                // Names must be registered before Compile looks them up, and the data must be
                // filled before evaluation reads it.
                AddMarketExprFuncs(evaluator, data);
                AddUserVarsToEvaluator(market.get(), evaluator, text, vars);
                evaluator.Compile(text);
                // The remainders by 7 and 2 run through 14 pairings of sort key and order as the
                // rounds go on.
                FillMarketExprData(market.get(), TSortBy(round % 7), TSortOrder(round % 2), data);
                RefreshUserVarValues(market.get(), vars);
                EvaluateMarketExpr(evaluator, data);
            },
            text);
        Survives(
            [&] {
                TEvaluator evaluator;
                TSEVarData data;
                TUserVarData vars;
                AddSelectionExprVars(evaluator, data);
                AddUserVarsToEvaluator(market.get(), evaluator, text, vars);
                // This selection is not one of the market's own; it has a single back price, so
                // the other prices are read as missing.
                TContender selection;
                selection.SetBackAmount(3.0, 1);
                FillSelectionExprData(market.get(), selection, 5, data);
                RefreshUserVarValues(market.get(), vars);
                evaluator.Evaluate(text);
            },
            text);
    }
    AppVarStore().ClearAll();
}

TEST(MarketExpressionsFuzz, DamagedSelectionValuesAreReadSafely)
{
    TMarketExprFuzzer fuzzer(7);
    const QString original =
        MakeSelectionVariant(123, QStringLiteral("Red Rum"), -0.25).toString();
    for (int round = 0; round < 3000; ++round) {
        const QString text = fuzzer.Mutate(original);
        Survives(
            [&] {
                // The readers raise for a value that is no selection. The check lets them see just
                // the damaged texts that still pass as one.
                if (IsSelectionVariant(text)) {
                    GetSelectionVariantId(text);
                    GetSelectionVariantHandicap(text);
                    GetSelectionVariantName(text);
                }
            },
            text);
        // Damaged JSON is also read as a number, as would happen if it were stored in a numeric
        // variable.
        Survives([&] { UserVarToDouble(text); }, text);
    }
}
