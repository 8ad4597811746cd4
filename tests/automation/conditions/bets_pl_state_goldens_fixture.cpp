/*
 * Supplies the stored texts of six conditions, each a complete object block from its "object" line
 * to its "end" line. The texts are compared byte for byte after being read and written again, so
 * indentation, property order and the number of decimals are all part of the expected result.
 * Properties that a condition leaves out when storing must be left out here too, or the comparison
 * fails. Between them the texts cover sets, enumerations, nested price settings and string lists.
 */
#include "bets_pl_state_goldens_fixture.h"

namespace {

// Ends every line with a carriage return and a line feed, the last one included. Without the final
// pair the texts would differ from what a condition writes.
QByteArray Lines(std::initializer_list<const char*> lines)
{
    QByteArray text;
    for (const char* line : lines) {
        text += QByteArray(line);
        text += "\r\n";
    }
    return text;
}

} // namespace

// The order is part of the contract: the golden test takes the first text for a market bet count
// and the second for a selection profit-and-loss condition by index. New texts belong at the end.
std::vector<QByteArray> BetsPLStateGoldens()
{
    // The first two blocks must match conditions built from defaults plus a few setters, so a
    // changed default shows up here. For example, the first expects a greater-than comparison with
    // a count of 0 and has no BetPrice line, since an unset price is not stored.
    return {
        Lines({
            "    object TBetCountMarketCondition",
            "      BetKinds = [bkUnmatched, bkMatched]",
            "      BetTypes = [btBack]",
            "      CmpKind = ckGreaterThan",
            "      BetCount = 0",
            "      CountFullyMatchedOnly = True",
            "    end",
        }),
        Lines({
            "    object TSelectionPLCondition",
            "      SelectionIdent.IdentKind = ikByRow",
            "      SelectionIdent.Row = 1",
            "      MarketType = mtPlace",
            "      PlaceOutcome = poWin",
            "      CmpKind = ckGreaterThan",
            "      Amount = 100.000000000000000000",
            "    end",
        }),
        Lines({
            "    object TBetCountSelectionCondition",
            "      SelectionIdent.IdentKind = ikByRow",
            "      SelectionIdent.Row = 1",
            "      BetKinds = [bkPendingSL, bkPendingSSL]",
            "      BetTypes = [btBack, btLay]",
            "      CmpKind = ckLessThan",
            "      BetCount = 3",
            "      BetPrice.PriceKind = pk3OddsRange",
            "      BetPrice.FromPrice.PriceKind = pkBackPrice",
            "      BetPrice.FromPrice.Offset.Kind = okTicks",
            "      BetPrice.FromPrice.Offset.Sign = osMinus",
            "      BetPrice.FromPrice.Offset.Value = 2.000000000000000000",
            "      BetPrice.ToPrice.PriceKind = pkLayPrice",
            "      BetPrice.ToPrice.Offset.Kind = okTicks",
            "      BetPrice.ToPrice.Offset.Sign = osPlus",
            "      BetPrice.ToPrice.Offset.Value = 3.000000000000000000",
            "    end",
        }),
        Lines({
            "    object TGreenUpSelectionCondition",
            "      SelectionIdent.IdentKind = ikByRow",
            "      SelectionIdent.Row = 1",
            "      CmpKind = ckGreaterThan",
            "      FuturePL = 10.000000000000000000",
            "      GreenUpPriceNew = gpnCustom",
            "      CustomPrice.PriceKind = pkBackPrice",
            "      CustomPrice.Offset.Kind = okTicks",
            "      CustomPrice.Offset.Sign = osPlus",
            "      CustomPrice.Offset.Value = 1.000000000000000000",
            "      FuturePLType = ttPrcBackProfit",
            "    end",
        }),
        Lines({
            "    object TRaceDistanceCondition",
            "      CmpKind = ckGreaterThanOrEqual",
            "      Distance.MeasureUnit = muMile",
            "      Distance.Value = 1",
            "      Distance.Furlongs = 0",
            "    end",
        }),
        Lines({
            "    object TAccountPLCondition",
            "      CmpKind = ckLessThan",
            "      Value = 2.000000000000000000",
            "      Sports.Strings = (",
            "        'Soccer=1')",
            "      MarketTypes.Strings = (",
            "        'MATCH_ODDS'",
            "        'WIN')",
            "      TimeRange = plrLast4Hours",
            "    end",
        }),
    };
}
