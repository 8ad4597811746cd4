/*
 * Builds two pictures of the green-up window lying over a market grid, one plain and one each-way.
 * The scene registers itself as the main window's services, so a market lookup through them finds
 * the recorded race. Scene, grid and form are children of one container, and deleting it frees
 * them all.
 */
#include "screens.h"

#include <automation/main_window_services.h>
#include <model/view_settings.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/trading/fm_adv_cash_out.h>
#include <ui/trading/market_grid.h>

#include <QObject>

#include <memory>
#include <stdexcept>

namespace {

// The race, the view settings and the main window's market lookup, alive as
// long as the picture's window.
class TAdvGreenUpScene : public QObject, public IMainWindowServices {
public:
    explicit TAdvGreenUpScene(QObject* parent)
        : QObject(parent)
    {
        SetMainWindowServices(this);
    }
    ~TAdvGreenUpScene() override
    {
        // Cleared only if the slot still holds this scene: a later scene may have registered
        // itself since, and its entry must survive.
        if (MainWindowServices() == this)
            SetMainWindowServices(nullptr);
    }
    std::shared_ptr<TAutoMarket> GetAutoMarket(qint32, qint32, TDateTime, const QString&) override
    {
        return nullptr;
    }
    // Ignores the ids, because the scene has only one market to offer.
    std::shared_ptr<TAutoMarket> FindMarket(qint32, qint32) override { return Race.Market(); }
    void SwitchToMarket(const std::shared_ptr<TAutoMarket>&) override {}
    void EnumMarketViewFrames(const std::function<void(const std::shared_ptr<TReadOnlyMarket>&)>&) override {}

    TRecordedRace Race;
    TSettings Settings {QString(), QString()};
};

// The window dropped down under the first runner's button, over the grid
// showing the proposed bet.
QWidget* BuildScene(double eachWayDivisor)
{
    InitSignalColors();
    auto container = std::make_unique<QWidget>();
    auto* scene = new TAdvGreenUpScene(container.get());
    if (!scene->Race.Loaded())
        throw std::runtime_error(scene->Race.Error().toStdString());
    auto* grid = new TMarketView(container.get());
    grid->Market = scene->Race.Market();
    grid->ProductId = TRecordedRace::ExchangeId;
    grid->EventId = TRecordedRace::MarketId;
    grid->SetNumberOfWinners(1);
    grid->CurrencySign = QStringLiteral("\u00A3");
    grid->SetEachWayDivisor(eachWayDivisor);
    for (auto& runner : scene->Race.Runners(8))
        grid->AppendItem(std::move(runner));
    // Room for eight rows, the frame above and below, and one pixel more. Rows of 20 and a frame
    // of 1, for example, give 160 + 2 + 1 = 163.
    grid->setGeometry(0, 0, 900, 8 * grid->RowHeight() + 2 * grid->frameWidth() + 1);
    auto* form = new TAdvCashOutForm(&scene->Settings);
    // Qt::Widget drops the window flag, so the form is drawn inside the container instead of as a
    // window of its own.
    form->setParent(container.get(), Qt::Widget);
    form->Setup(grid, TRecordedRace::ExchangeId, TRecordedRace::MarketId,
                scene->Race.SelectionId(0), 0, 0);
    form->move(300, grid->RowHeight() + 4);
    container->resize(900, std::max(grid->height(), form->y() + form->height() + 8));
    return container.release();
}

const TScreenRegistrar AdvGreenUp("adv-green-up", [] { return BuildScene(0); });
const TScreenRegistrar AdvGreenUpEachWay("adv-green-up-each-way", [] { return BuildScene(4); });

} // namespace
