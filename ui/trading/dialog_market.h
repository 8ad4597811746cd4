#pragma once

#include <model/contender.h>

#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class TAutoMarket;
class TMarketView;

// The market terms a dialog works with, as the grid showed them.
struct TDialogMarketTerms {
    bool AHMarket = false;
    double EachWayDivisor = 0;
    int NumberOfWinners = 0;
    int InplayDelay = 0;
    double Comission = 0;
    double ComissionDiscount = 0;

    bool PlaceMarket() const { return NumberOfWinners > 1; }
};

// The market a dialog was opened for. The source grid may switch to another
// market while the dialog is open (a strategy's "Show Market" runs inside its
// event loop), and other markets share selection ids (every soccer "The
// Draw"), so the dialog reads the grid only while the grid still shows this
// market; after a switch it reads the market's own runners and keeps the
// terms last seen in the grid. Held weakly, so an open dialog keeps no market
// alive. A grid without a market (made up by hand) is read as it is.
// User-interface thread only.
class TDialogMarket {
public:
    void Take(TMarketView* view);

    // The grid while it shows this market (or when none was taken).
    TMarketView* Grid() const;
    // The market itself, none when gone or none was taken.
    std::shared_ptr<TAutoMarket> Market() const;
    bool Taken() const { return FTaken; }
    // A market was taken and has been freed since.
    bool Gone() const;

    // The market's title mark-up (an empty text when no market was taken),
    // or the closed-market notice once it is gone.
    QString TitleMarkup() const;
    // The runners: the grid's rows, or copies of the market's runners that
    // last until the next call.
    std::vector<const TContender*> Runners() const;
    const TContender* FindRunner(qint32 selectionId, double handicap) const;
    const TDialogMarketTerms& Terms() const;

private:
    QPointer<TMarketView> FView;
    std::weak_ptr<TAutoMarket> FMarket;
    bool FTaken = false;
    // Caches of what was read last.
    mutable TContenderList FCopies;
    mutable TDialogMarketTerms FTerms;
};

// What a dialog says when its market has closed meanwhile.
inline constexpr char DialogMarketGoneText[]
    = "That event is no longer available as it has been settled or closed recently.";
