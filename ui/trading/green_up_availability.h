#pragma once

#include <QtGlobal>

class TAutoMarket;

// Whether the green-up button of a selection may be used now. While a
// selection's bets are still being placed its green-up is held back, so a
// second green-up is not sent on top of the first; in a two-runner market
// the other runner's bets count too, as greening either one trades the
// same book.
bool IsGreenUpBtnEnabled(TAutoMarket* market, qint32 selectionId, double handicap);
