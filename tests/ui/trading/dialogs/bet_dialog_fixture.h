#pragma once

#include <model/bet_records.h>
#include <model/view_settings.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/trading/market_grid.h>

#include <gtest/gtest.h>

#include <QPoint>
#include <QString>

#include <memory>

class TBaseBetConfirmForm;
class TEventPriceData;

// The recorded race in a grid, as the market view shows it, and the view
// settings of its frame: what every bet dialog is opened from.
class BetDialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    bool HaveRace() const { return Race.Loaded(); }
    // A place-bet record on a runner of the grid.
    static QString Record(qint32 id, double price, double stake, TBidType side,
        TBetPersistence persistence = bpNone, TBetCategory category = bcE, double liability = 0);
    qint32 Id(int row) const;
    QString Name(int row) const;
    // The centre of a strip cell, in the strip's viewport.
    static QPoint StripCell(const TBaseBetConfirmForm& form, int col);
    // A left click on a cell of the strip (the dialog shown).
    static void ClickStrip(TBaseBetConfirmForm& form, int col);
    // The strip's back column next to the middle, and its first lay column.
    static int BestBackCol(const TBaseBetConfirmForm& form);
    static int BestLayCol(const TBaseBetConfirmForm& form);

    TRecordedRace Race;
    TMarketView Grid;
    std::unique_ptr<TSettings> Settings;
    std::shared_ptr<TEventPriceData> PriceData;
};

class TBaseEdit;
// Types a new value into a number edit as a user does: the text selected
// (as focusing the box with the keyboard selects it), then the keys.
void Retype(TBaseEdit* edit, const QString& text);

#define SKIP_WITHOUT_RACE()                                                                        \
    do {                                                                                           \
        if (!HaveRace())                                                                           \
            GTEST_SKIP() << Race.Error().toStdString();                                            \
    } while (false)
