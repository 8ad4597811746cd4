#pragma once

#include <model/contender.h>
#include <model/view_settings.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/trading/market_grid.h>

#include <QObject>

#include <memory>
#include <stdexcept>

// The recorded race in a grid as the market view shows it, with the view
// settings of its frame; it lives as long as the dialog opened from it.
class TDialogSource : public QObject {
public:
    TDialogSource()
        : Settings(QString(), QString())
    {
        InitSignalColors();
        if (!Race.Loaded())
            throw std::runtime_error(Race.Error().toStdString());
        Grid.Market = Race.Market();
        Grid.ProductId = TRecordedRace::ExchangeId;
        Grid.EventId = TRecordedRace::MarketId;
        Grid.CurrencySign = QStringLiteral("\u00A3");
        Grid.CountryCode = QStringLiteral("GB");
        Grid.SetNumberOfWinners(1);
        for (auto& runner : Race.Runners())
            Grid.AppendItem(std::move(runner));
        Grid.UpdateFavNumbers();
    }
    qint32 Id(int row) const { return Grid.GetItem(row)->ContenderId(); }
    QString Name(int row) const { return Grid.GetItem(row)->ContenderName(); }

    TRecordedRace Race;
    TMarketView Grid;
    TSettings Settings;
};

template <class TForm> TForm* Adopt(std::unique_ptr<TDialogSource> source, TForm* form)
{
    source->setParent(form);
    source.release();
    return form;
}

