#pragma once

#include <model/contender.h>
#include <tests/market/market_fixture.h>

#include <QString>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One price level of a test ladder.
struct TTestLevel {
    double Price;
    double Amount;
};

// A selection with these ladders.
std::unique_ptr<TContender> MakeSelection(qint32 selectionId, std::initializer_list<TTestLevel> back,
                                          std::initializer_list<TTestLevel> lay, double handicap = 0);

// A ladder as text, lowest price first: "1.99:50.25 2:30" (two decimals,
// no trailing zeros), "" when empty. Amounts are rounded to cents so that
// cases compare exact texts.
std::string LadderText(const TPriceItems& levels);
std::string BackText(const TBaseContender& selection);
std::string LayText(const TBaseContender& selection);
std::string TradedText(const TBaseContender& selection);

// The selection of a list with that id (handicap 0), or a test failure.
TContender& SelectionOf(const TContenderList& list, qint32 selectionId);

// One runner line of a price read.
struct TTestRunner {
    qint32 Id = 0;
    std::vector<TTestLevel> Back{};
    std::vector<TTestLevel> Lay{};
    double LastPriceTraded = 0;
    double TotalMatched = 0;
    TRunnerStatus Status = rsActive;
    double Handicap = 0;
};

// The runner price record of a runner, and the price data of several.
QString PriceLine(const TTestRunner& runner);
QString PriceData(const std::vector<TTestRunner>& runners);

// The first difference among the best `depth` levels a side (all for 0) of
// two ladders, best first, bit for bit; "" when they are the same. The back
// ladder's best level is its last.
std::string BestLevelsDifference(const TPriceItems& limited, const TPriceItems& full, bool back, int depth);
// The same for every selection of two lists, named by its place.
std::string MarketDifference(const TContenderList& limited, const TContenderList& full, int depth);
