// The market view from the program options and its own view settings: the
// grid, the ladder columns and the lists follow both stores, and the frame's
// controls are set from the stored view at the initial fill.

#include "fr_market_view.h"

#include "market_view_host.h"

#include <automation/auto_market.h>
#include <market/market_watch_list.h>
#include <model/app_options.h>
#include <model/app_shortcuts.h>
#include <model/event_log.h>
#include <model/theme_probe.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/controls/collapse_panel.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/info_panel.h>
#include <ui/controls/list_view_ex.h>
#include <ui/controls/msg_notifier.h>
#include <ui/controls/my_list_box2.h>
#include <ui/controls/pl_utils.h>
#include <ui/controls/sort_ctrls.h>
#include <ui/controls/visual_styles.h>
#include <ui/marketview/fr_grid.h>
#include <ui/marketview/fr_ladder.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/marketview/fr_soccer_scoreboard.h>
#include <ui/marketview/fr_trading_bets.h>
#include <ui/marketview/score_boards.h>
#include <ui/trading/ladder/ladder_view.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/stake_buttons.h>

#include <QAction>
#include <QActionGroup>
#include <QBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>

namespace {

// "0.##": a stake button's caption.
QString StakeText(double amount)
{
    // Rounding comes first, then the regular expression strips trailing zeros together with a
    // point left bare: 2.5 becomes "2.50" and then "2.5", 10 becomes "10.00" and then "10", 0.125
    // ends as "0.13". The zeros of 100 survive, because the match has to reach the end of the text
    // and the text still has its decimals at that moment.
    return QString::number(std::round(amount * 100) / 100, 'f', 2)
        .remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

// Button indexes count from 0 and the stored options from 1, so index 0 reads the property
// "Stake1". The name is built at run time, so renaming a property breaks this without a compile
// error: an unknown name reads as 0 and the button shows "0".
double OptionStake(const TOptions& options, int index)
{
    return options.property(QStringLiteral("Stake%1").arg(index + 1).toLatin1().constData()).toDouble();
}

// Both stores must agree: the program option turns the swap on, and the view's own setting says
// whether the separate swap colours are used. The grid and every ladder column ask here, so their
// colours and captions follow one rule.
bool SwapColours(const TSettings& settings)
{
    return AppOptions().ManualSwap() && settings.FUseCustomSwapColors;
}

// The settings hold one entry per ladder column position (1..9).
bool PositionSetting(const TSettings& settings, const char* prefix, int position, const char* suffix)
{
    // Position 3 with "StakeButtons" and "Visible" reads "StakeButtons3Visible"; an empty suffix
    // gives names such as "TradedVolumeLadder3". A name that does not exist reads as false.
    const QByteArray name = QByteArray(prefix) + QByteArray::number(position) + QByteArray(suffix);
    return settings.property(name.constData()).toBool();
}

// The bar between the centre and the right pane: dragging it widens or
// narrows the pane (the pane and the centre keep at least `minimum`); the
// width is reported once, when the drag ends.
class TPaneSplitter : public QWidget {
public:
    // The minimum is passed as a function and asked again on each mouse move, so it can follow a
    // change of the screen scale. The bar does not own the pane, which has to outlive it.
    TPaneSplitter(QWidget* parent, QWidget* pane, std::function<int()> minimum, std::function<void(int)> moved)
        : QWidget(parent)
        , FPane(pane)
        , FMinimum(std::move(minimum))
        , FMoved(std::move(moved))
    {
        setCursor(Qt::SizeHorCursor);
        setFixedWidth(3);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // The start position is kept in global coordinates. The bar itself shifts while the pane
        // is resized, so a position relative to the bar would change under the mouse.
        FDragging = true;
        FStartX = event->globalPosition().toPoint().x();
        FStartWidth = FPane->width();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!FDragging)
            return;
        // The bar's own width is taken off, so what remains is shared by the centre and the pane.
        const int room = parentWidget()->width() - width();
        const int minimum = FMinimum();
        // The pane lies to the right of the bar, so moving left widens it: a drag from x 800 to x
        // 750 with a start width of 300 asks for 350.
        const int wanted = FStartWidth + FStartX - event->globalPosition().toPoint().x();
        // The limit that protects the centre is applied last and wins when there is no room for
        // both minimums. With room 500 and a minimum of 300, a wish for 350 ends at 200; a
        // negative result becomes 0.
        const int widthNow = std::max(0, std::min(std::max(wanted, minimum), room - minimum));
        if (widthNow != FPane->width())
            FPane->setFixedWidth(widthNow);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Releasing another button during a drag does not end it.
        if (!FDragging || event->button() != Qt::LeftButton)
            return;
        FDragging = false;
        mouseMoveEvent(event);
        FMoved(FPane->width());
    }

private:
    QWidget* FPane;
    std::function<int()> FMinimum;
    std::function<void(int)> FMoved;
    bool FDragging = false;
    int FStartX = 0;
    int FStartWidth = 0;
};

// The grid's sort fields in menu order (the tag is the field).
constexpr std::array<const char*, 12> GridSortCaptions = {
    "Default", "As on %1", "Back Odds", "Lay Odds", "LTP", "Name", "Volume", "Stall Draw",
    "Saddlecloth Nr.", "Days Since Last Run", "Near/Actual SP", "Far/Actual SP"};

// Checks the first item of the menu's group whose tag is `tag`.
void CheckMenuItem(QMenu* menu, int group, int tag)
{
    // Groups share one menu and their tags overlap, so both the group and the tag are compared.
    // When nothing matches, the check marks stay as they were.
    for (QAction* item : menu->actions())
        if (item->property("GroupIndex").toInt() == group && !item->isSeparator()
            && item->property("Tag").toInt() == tag) {
            item->setChecked(true);
            return;
        }
}

} // namespace

// The multiplication has to come before the division, since these are integers and 96 / 72 alone
// would be 1. 9 points give 12 pixels and 10 points give 13 (13.33 cut), before the screen scaling
// is applied.
int TMarketViewFrame::LadderFontPixels(int points)
{
    return ScaleToScreenDPI(points * 96 / 72);
}

// Pairs each command with its stored hot key. Either side of a pair may be null, so the caller has
// to test both, as ApplyOptions does. The commands of other panes are looked up on each call: one
// that does not exist yet is left out and gets its key only when the options are applied again.
QList<std::pair<QAction*, TAppShortcut*>> TMarketViewFrame::ShortcutActions() const
{
    const TOptions& options = AppOptions();
    QList<std::pair<QAction*, TAppShortcut*>> result = {
        {cmdCancelAllBets, options.SC_CancelAll()},
        {cmdAmendBet, options.SC_AmendBet()},
        {cmdBackFirst, options.SC_BackFirst()},
        {cmdLayFirst, options.SC_LayFirst()},
        {cmdBackSecond, options.SC_BackSecond()},
        {cmdLaySecond, options.SC_LaySecond()},
        {cmdCancelBackFirst, options.SC_CancelBackFirst()},
        {cmdCancelLayFirst, options.SC_CancelLayFirst()},
        {cmdCancelBackSecond, options.SC_CancelBackSecond()},
        {cmdCancelLaySecond, options.SC_CancelLaySecond()},
        {cmdCancelBackFirstLaySecond, options.SC_CancelBackFirstLaySecond()},
        {cmdCancelLayFirstBackSecond, options.SC_CancelLayFirstBackSecond()},
        {cmdAddMarketToMWL, options.SC_AddMarketToMWL()},
        {cmdRemoveMarketFromMWL, options.SC_RemoveMarketFromMWL()},
        {cmdCancelSelectedBets, options.SC_CancelSelected()},
    };
    // Actions that other panes add by name (dutching, green up all).
    for (const auto& [name, shortcut] :
         {std::pair<const char*, TAppShortcut*>{"cmdDutchingBack", options.SC_DutchingBack()},
          {"cmdDutchingLay", options.SC_DutchingLay()},
          {"cmdGreenUpAll", options.SC_PerformGreenUpAll()}})
        if (auto* action = findChild<QAction*>(QLatin1String(name)))
            result.append({action, shortcut});
    return result;
}

// ---- Commands of the watch list that have hot keys -------------------------------------------

void TMarketViewFrame::BuildOptionCommands()
{
    // Creates a command owned by the frame. The object name matters as well as the caption, since
    // commands can be looked up by name, as ShortcutActions does for those of other panes.
    const auto command = [this](const char* name, const char* caption) {
        auto* action = new QAction(TranslateText(QLatin1String(caption)), this);
        action->setObjectName(QLatin1String(name));
        // Window-wide, as every hot key of the view.
        action->setShortcutContext(Qt::WindowShortcut);
        // These commands are put in no menu here, and Qt reacts to a shortcut only if its action
        // is attached to a widget. Without this line the hot key would do nothing.
        addAction(action);
        return action;
    };
    cmdAddMarketToMWL = command("cmdAddMarketToMWL", "Add Market to the Watch List");
    cmdRemoveMarketFromMWL = command("cmdRemoveMarketFromMWL", "Remove Market from the Watch List");
    // The market is read when the command fires, not when it is built, so the command acts on
    // whatever market the view shows then. The list check makes a repeated key press harmless: a
    // market already on the list is not added twice, and the command below likewise removes only
    // one that is there.
    connect(cmdAddMarketToMWL, &QAction::triggered, this, [this] {
        if (FMarket && !IsMarketInMWL(FMarket))
            AddMarketToMWL(FMarket, eiUser);
    });
    connect(cmdRemoveMarketFromMWL, &QAction::triggered, this, [this] {
        if (FMarket && IsMarketInMWL(FMarket))
            RemoveMarketFromMWL(FMarket, eiUser);
    });
}

// Builds one menu with two independent choices, the sort field in group 0 and the direction in
// group 1. A field's tag is its index in GridSortCaptions, and GridSortClick casts that tag
// straight to TSortField, so the captions must stay in the order of the enumeration. plGridHeader
// and chkShowBSP have to exist before this runs.
void TMarketViewFrame::BuildGridSortMenu()
{
    pmGridSort = new QMenu(this);
    pmGridSort->setObjectName(QStringLiteral("pmGridSort"));
    // A QActionGroup is exclusive by default, so checking one field unchecks the previous one. The
    // directions get a group of their own below; sharing one would let a direction uncheck the
    // field.
    auto* fields = new QActionGroup(pmGridSort);
    for (int tag = 0; tag < static_cast<int>(GridSortCaptions.size()); ++tag) {
        QString caption = TranslateText(QLatin1String(GridSortCaptions[tag]));
        // The placeholder is filled after the translation, so a translated caption has to keep its
        // %1.
        if (tag == sfBetfairRow)
            caption = caption.arg(QStringLiteral("Betfair"));
        QAction* item = pmGridSort->addAction(caption);
        item->setCheckable(true);
        item->setProperty("GroupIndex", 0);
        item->setProperty("Tag", tag);
        fields->addAction(item);
    }
    // An action without the property reads as group 0, the group of the sort fields, so the
    // separator is given a number that no choice uses.
    pmGridSort->addSeparator()->setProperty("GroupIndex", -1);
    auto* orders = new QActionGroup(pmGridSort);
    for (const auto& [caption, order] : {std::pair{"Ascending", soAsc}, std::pair{"Descending", soDesc}}) {
        QAction* item = pmGridSort->addAction(TranslateText(QLatin1String(caption)));
        item->setCheckable(true);
        item->setProperty("GroupIndex", 1);
        item->setProperty("Tag", static_cast<int>(order));
        orders->addAction(item);
    }
    CheckMenuItem(pmGridSort, 0, FSettings->FGridSortFieldNew2);
    CheckMenuItem(pmGridSort, 1, FSettings->FGridSortOrderNew);
    // QMenu emits triggered when the user picks an item, not on setChecked, so the check marks set
    // above do not reach GridSortClick.
    connect(pmGridSort, &QMenu::triggered, this, [this](QAction* item) { GridSortClick(item); });

    QWidget* gridHeader = tsGrid->findChild<QWidget*>(QStringLiteral("plGridHeader"));
    SortByCtrl1 = new TSortByCtrl(gridHeader);
    SortByCtrl1->setObjectName(QStringLiteral("SortByCtrl1"));
    SortByCtrl1->SetCaption(TranslateText(QStringLiteral("Sort Order:")));
    SortByCtrl1->SetDropDownMenu(pmGridSort);
    SortByCtrl1->SetColor(gridHeader->palette().color(QPalette::Window));
    SortByCtrl1->setFixedSize(ScaleToScreenDPI(200), ScaleToScreenDPI(20));
    // The control goes directly behind the check box. If the box were not in this layout, indexOf
    // would give -1 and the control would land in the first place.
    if (auto* layout = qobject_cast<QHBoxLayout*>(gridHeader->layout()))
        layout->insertWidget(layout->indexOf(chkShowBSP) + 1, SortByCtrl1);

    // The signal toggled also fires when RestoreSettings sets the box from the stored value. The
    // flag stops that from being written back to the store as if the user had clicked.
    connect(chkShowBSP, &QCheckBox::toggled, this, [this](bool on) {
        if (FInRestoreSettings)
            return;
        // UpdateOptionsCache comes before the field is changed and WriteOptions after it.
        // GridSortClick and RightPaneSplitterMoved keep the same order.
        FSettings->UpdateOptionsCache();
        FSettings->FShowBSP = on;
        FSettings->WriteOptions();
        GridFrame1->SetShowBSP(on);
    });
}

// Stores the picked field or direction and passes it on to the grid, then sorts at once. This
// differs from ApplyOptions, which sets the same two values and leaves the sorting to the next
// refresh. While settings are being restored only the check mark is set.
void TMarketViewFrame::GridSortClick(QAction* item)
{
    item->setChecked(true);
    if (FInRestoreSettings)
        return;
    const int tag = item->property("Tag").toInt();
    FSettings->UpdateOptionsCache();
    // Group 0 is the sort field, anything else is taken as the direction. A further group in this
    // menu would need a branch of its own.
    if (item->property("GroupIndex").toInt() == 0) {
        FSettings->FGridSortFieldNew2 = static_cast<TSortField>(tag);
        MarketView1->SortField = FSettings->FGridSortFieldNew2;
    } else {
        FSettings->FGridSortOrderNew = static_cast<TSortOrder>(tag);
        MarketView1->SortOrder = FSettings->FGridSortOrderNew;
    }
    FSettings->WriteOptions();
    MarketView1->SortItems();
    MarketView1->viewport()->update();
}

// Puts a draggable bar in front of the right pane. If the area has no horizontal box layout, the
// method leaves early and Splitter3 is not created. The minimum handed over is the same scaled
// constant that ClampRightPane uses.
void TMarketViewFrame::BuildRightPaneSplitter()
{
    auto* layout = qobject_cast<QHBoxLayout*>(plCentralRightPane->layout());
    if (!layout)
        return;
    // The splitter is the gap between the centre and the pane.
    layout->setSpacing(0);
    Splitter3 = new TPaneSplitter(
        plCentralRightPane, plRightPane, [] { return ScaleToScreenDPI(RightPaneCentreMin); },
        [this](int width) { RightPaneSplitterMoved(width); });
    Splitter3->setObjectName(QStringLiteral("Splitter3"));
    // Inserting at the pane's own index places the bar immediately to its left, which is the side
    // TPaneSplitter assumes when it turns mouse movement into width.
    layout->insertWidget(layout->indexOf(plRightPane), Splitter3);
    // isVisibleTo asks whether the pane would show once the frame is shown. Plain isVisible would
    // be false while the frame is still hidden, and the bar would be hidden with it.
    Splitter3->setVisible(plRightPane->isVisibleTo(this));
}

// The width the user chose is remembered as the wanted width as well as stored, because
// ClampRightPane starts from it. Without that, a later clamp would go back to the earlier width.
void TMarketViewFrame::RightPaneSplitterMoved(int width)
{
    FRightPaneWanted = width;
    FSettings->UpdateOptionsCache();
    FSettings->FSplitter3Pos = width;
    FSettings->WriteOptions();
}

// ---- Options ----------------------------------------------------------------------------------

void TMarketViewFrame::ApplyOptions()
{
    // Carries the program options into the grid, the stake buttons, the ladder columns and the hot
    // keys. It sets everything from the current values and keeps no record of what changed, so it
    // can be run again after a change of options.
    const TOptions& options = AppOptions();
    // 1.
    MarketView1->SetShowFavPos(options.DisplayFavPos());
    MarketView1->SetFavCount(options.PosCount());
    MarketView1->SetShowJointCoFavs(options.ManualShowJointCoFavs());
    MarketView1->SetWoMType(options.WoMType());
    MarketView1->SetGreeningUpPrice(options.GreeningUpPrice());
    MarketView1->SetSmallGraphColor(options.SmallGraphColor());
    MarketView1->SetSmallGraphInPlayColor(options.SmallGraphInPlayColor());
    // 2.
    for (int i = 0; i < TGridFrame::MaxStripButtons; ++i) {
        // One stake list serves both strips, so back and lay buttons with the same index show the
        // same amount.
        const QString caption = StakeText(OptionStake(options, i));
        GridFrame1->BackStakeButtons->SetStakeBtnCaption(i, caption);
        GridFrame1->LayStakeButtons->SetStakeBtnCaption(i, caption);
    }
    // 3.
    MarketView1->SetAdvGreenUpEnabled(options.AdvGreenUpEnabled());
    GridFrame1->AlignHeader();
    // 4.
    for (int i = 0; i < LadderViewFrame1->LadderCount(); ++i)
        ApplyLadderOptions(LadderViewFrame1->GetLadder(i));
    // 5.
    if (MarketView1->EventId != 0 || MarketView1->ProductId != 0)
        DoUpdateLadder();
    // 6. Without a re-sort: the next refresh sorts.
    MarketView1->SortField = FSettings->FGridSortFieldNew2;
    MarketView1->SortOrder = FSettings->FGridSortOrderNew;
    // 7. A missing or disabled hot key leaves its command without a key.
    for (const auto& [action, shortcut] : ShortcutActions()) {
        if (!action)
            continue;
        // Left empty for a missing or disabled hot key. The empty sequence is still set on the
        // action, which takes away a key it had before; skipping the call would keep the old key
        // working.
        std::optional<QKeyCombination> key;
        if (shortcut && shortcut->Enabled())
            key = ShortCutToKeyCombination(shortcut->Shortcut());
        action->setShortcut(key ? QKeySequence(*key) : QKeySequence());
    }
    // 8.
    MsgNotifier1->SetRetainMsgSecs(options.ErrorRetainTime());
    // 9: the green-up buttons follow with the next refresh of the prices.
}

void TMarketViewFrame::ApplyLadderOptions(TLadderFrame* ladder)
{
    // The options of a single ladder column, called by ApplyOptions for each column in turn. Its
    // buttons read the same stakes as the grid's strips.
    const TOptions& options = AppOptions();
    ladder->InfoPanel1->SetWoMType(options.WoMType());
    for (int i = 0; i < TGridFrame::MaxStripButtons; ++i)
        ladder->StakeButtonsFrame1->SetStakeBtnCaption(i, StakeText(OptionStake(options, i)));
    ladder->StakeButtonsFrame1->SetShowNetBtn(options.ShowNETBtn());
    ladder->SetAdvGreenUpEnabled(options.AdvGreenUpEnabled());
}

// ---- View settings ----------------------------------------------------------------------------

void TMarketViewFrame::ApplyViewSettings()
{
    // Carries the view's stored settings into the grid, the ladders and the score boards. It only
    // reads the store. RestoreSettings calls it after ApplyOptions.
    const TSettings& s = *FSettings;
    // 1. Hybrid styles paint the grid's own cells light even in the dark look.
    if (IsDarkTheme() && IsHybridStyle())
        MarketView1->SetPriceCellBkgdColor(clWhite);
    // 2.
    MarketView1->SetShowPL(s.FManualShowPL);
    MarketView1->SetNetPL(s.FManualNetPL);
    MarketView1->SetShowWhatIf(s.FDisplayWhatIf);
    MarketView1->SetShowPriceCharts(s.FShowPriceChartsOnTheGrid);
    GridFrame1->SetShowStakeButtons(s.FShowGridStakeButtons);
    GridFrame1->SetShowWoM(s.FShowWoM);
    MarketView1->SetShowJockeySilks(s.FShowJockeySilks);
    MarketView1->SetShowSaddleclothNumbers(s.FShowSaddleClothNumbers);
    MarketView1->SetShowStallDraws(s.FShowStallDraws);
    MarketView1->SetWoMColorIfPriceLengthens(s.FWoMColorIfPriceLengthens);
    MarketView1->SetWoMColorIfPriceShortens(s.FWoMColorIfPriceShortens);
    MarketView1->SetWoMHighlightIfExceeds(s.FWoMHighlightIfExceeds);
    MarketView1->SetWoMHighlightThreshold(s.FWoMHighlightThreshold);
    MarketView1->SetWoMOldStyle(s.FWoMOldStyle);
    MarketView1->SetBackColCount(s.FBackColCount);
    MarketView1->SetLayColCount(s.FLayColCount);
    MarketView1->SetShowLTPCol(s.FShowLTPCol);
    MarketView1->SetShowVolumeCol(s.FGridShowVolumeCol);
    MarketView1->SetVolumeColor(s.FGridVolumeColor);
    MarketView1->SetVolumeKind(s.FGridVolumeKind);
    // 3. With the sides swapped the left price columns are the lay prices.
    const bool swap = SwapColours(s);
    // These are colours for places, not for bet sides. With the swap on, the left columns get
    // FSwapBackColor while their header reads "LAY", and the right ones get FSwapLayColor under
    // "BACK".
    const TColor back = swap ? s.FSwapBackColor : s.FBackColor;
    const TColor lay = swap ? s.FSwapLayColor : s.FLayColor;
    GridFrame1->lbBack->setText(TranslateText(swap ? QStringLiteral("LAY") : QStringLiteral("BACK")));
    GridFrame1->lbLay->setText(TranslateText(swap ? QStringLiteral("BACK") : QStringLiteral("LAY")));
    MarketView1->SetBackColor(back);
    MarketView1->SetLayColor(lay);
    GridFrame1->plLeftHeader->SetFill(back);
    GridFrame1->plRightHeader->SetFill(lay);
    // 4.
    GridFrame1->AlignHeader();
    for (int i = 0; i < LadderViewFrame1->LadderCount(); ++i)
        ApplyLadderViewSettings(LadderViewFrame1->GetLadder(i));
    // 5.
    if (IMarketViewHost* host = MarketViewHost())
        host->UpdateMarketMan(this);
    // 6, 7. The boards' fonts (their heights follow), then their switches;
    // the status bar below them keeps its place by the layout.
    ApplyScoreBoardFonts();
    // Without a market there is no event to follow. Switching a score off forgets the tracked
    // event, so switching it on again later registers the same event afresh.
    if (FMarket) {
        if (s.FShowTennisLiveScore)
            TrackTennisScore(FMarket);
        else
            ResetTennisScore(FMarket);
        if (s.FShowFootballLiveScore)
            TrackSoccerScore(FMarket);
        else
            ResetSoccerScore(FMarket);
    }
    // 8.
    DoUpdateLadder();
    MarketView1->viewport()->update();
    for (TCustomListViewEx* list : {lvPendingBets, lvUnmatchedBets, lvMatchedBets})
        list->viewport()->update();
    TradingBetsFrame1->ListBox1->viewport()->update();
}

void TMarketViewFrame::ApplyScoreBoardFonts()
{
    const TSettings& s = *FSettings;
    // Setting a font makes Qt send change events and lay out again, so an unchanged size is
    // skipped. A font defined in pixels reports a point size of -1 and is therefore replaced.
    const auto pointSize = [](QWidget* board, int points) {
        QFont font = board->font();
        if (font.pointSize() != points) {
            font.setPointSize(points);
            board->setFont(font);
        }
    };
    pointSize(TennisScoreBoard1, s.FTennisFontSize);
    pointSize(SoccerScoreboardFrame1->SoccerScoreBoard1, s.FFootballFontSize);
    // The statistics are two points smaller than the score and at most 9 points: a score font of
    // 10 gives 8, one of 14 gives 9 rather than 12.
    pointSize(SoccerScoreboardFrame1->stStats, std::min(s.FFootballFontSize - 2, 9));
    // Called after both fonts are set, so the panel is sized with the new ones.
    SoccerScoreboardFrame1->UpdateScorePanelSize();
}

void TMarketViewFrame::ApplyLadderViewSettings(TLadderFrame* ladder)
{
    const TSettings& s = *FSettings;
    // Stored positions count from 1. A column outside the stored range skips the first block,
    // which holds the switches kept per position, and still gets the settings shared by all
    // columns.
    const int position = LadderViewFrame1->IndexOf(ladder) + 1;
    TLadderView* view = ladder->LadderView1;
    // 1. The column's own stored switches, quietly.
    if (position >= 1 && position <= MaxMaxLadderCount) {
        // The earlier value is saved because RestoreSettings gets here with the flag already set.
        // Ending with a plain false would drop its protection halfway through, and later control
        // changes would be treated as user input.
        const bool restoring = FInRestoreSettings;
        FInRestoreSettings = true;
        // The store says whether the buttons are visible and the panel asks whether it is
        // collapsed, hence the negation.
        ladder->CollapsePanel1->SetCollapsed(!PositionSetting(s, "StakeButtons", position, "Visible"));
        ladder->UpdateBFArrow();
        const bool traded = PositionSetting(s, "TradedVolumeLadder", position, "");
        if (ladder->chkTradedVolume->isChecked() != traded) {
            ladder->chkTradedVolume->setChecked(traded);
            if (!traded) {
                // Switching off removes the column's volumes and repaints straight away. Switching
                // on fills in nothing here.
                view->ClearTradedVolumes();
                view->viewport()->update();
            }
        }
        FInRestoreSettings = restoring;
    }
    // 2.
    view->SetProfitLossType(s.FLadderProfitLossType);
    ladder->plGraph->setVisible(s.FShowLadderCharts);
    // Only this kind of chart gets a fixed height; for the others the height is left as it is.
    if (s.FShowLadderCharts && s.FLadderBottomChart == lbcSkelvor)
        ladder->plGraph->setFixedHeight(ScaleToScreenDPI(48));
    view->SetNetPL(s.FManualNetPL);
    // 3.
    const bool swap = SwapColours(s);
    // One decision selects all four colours, so the ordinary and the best prices of a side cannot
    // come from different sets.
    view->SetBackColor(swap ? s.FSwapBackColor : s.FBackColor);
    view->SetLayColor(swap ? s.FSwapLayColor : s.FLayColor);
    view->SetBestPricesBackColor(swap ? s.FSwapLadderBPBackColor : s.FLadderBPBackColor);
    view->SetBestPricesLayColor(swap ? s.FSwapLadderBPLayColor : s.FLadderBPLayColor);
    // 4.
    ladder->lbPL->SetNetPL(s.FManualNetPL);
    view->SetReverseLadder(s.FReverseLadder);
    ladder->InfoPanel1->SetWoMColorIfPriceLengthens(s.FWoMColorIfPriceLengthens);
    ladder->InfoPanel1->SetWoMColorIfPriceShortens(s.FWoMColorIfPriceShortens);
    ladder->InfoPanel1->SetWoMHighlightIfExceeds(s.FWoMHighlightIfExceeds);
    ladder->InfoPanel1->SetWoMHighlightThreshold(s.FWoMHighlightThreshold);
    view->SetPendingBetColor(s.FLadderPendingBetColor);
    view->SetStopLossColor(s.FLadderStopLossColor);
    // 5. Points to pixels at 96 dpi, then to the screen.
    const int pixels = LadderFontPixels(s.FLadderFontSize);
    QFont font = ladder->InfoPanel1->font();
    // A font defined in points reports a pixel size of -1, so the first call sets it and later
    // calls with the same size do nothing. The info panel and the ladder hold separate fonts and
    // are compared separately.
    if (font.pixelSize() != pixels) {
        font.setPixelSize(pixels);
        ladder->InfoPanel1->setFont(font);
    }
    ladder->InfoPanel1->SetVertCellPadding(s.FLadderVertCellPadding);
    QFont ladderFont = view->font();
    if (ladderFont.pixelSize() != pixels) {
        ladderFont.setPixelSize(pixels);
        view->setFont(ladderFont);
    }
    view->SetVertCellPadding(s.FLadderVertCellPadding);
    view->SetHorzCellPadding(s.FLadderHorzCellPadding);
    // 6.
    view->SetCrossoverColor(s.FLadderCrossoverColor);
    view->SetSeparatePLColumn(s.FLadderSeparatePLCol);
    view->SetAvailAmntsMode(s.FLadderAvailAmtsMode);
    view->SetShowChart(s.FLadderShowLeftChart);
    view->SetChartWidth(s.FLadderLeftChartWidth);
    view->SetLineChart(s.FLadderLeftChartLine);
    view->viewport()->update();
}

// ---- The initial fill's settings step ---------------------------------------------------------

void TMarketViewFrame::RestoreSettings()
{
    // Set for the whole run, cleared again on every way out.
    struct TRestoring {
        bool& Flag;
        // The flag goes back to what it was, not simply to false, so a call made while an outer
        // one is restoring does not end the outer one's protection. The destructor also runs when
        // an exception leaves the method.
        bool Previous;
        ~TRestoring() { Flag = Previous; }
    } restoring {FInRestoreSettings, FInRestoreSettings};
    // This has to follow the guard above, which has just copied the old value. Set earlier, the
    // flag would be saved as true and stay true afterwards.
    FInRestoreSettings = true;
    {
        const TSettings& s = *FSettings;
        // 1-5. The bet page (its boxes, sort menus and sections) and the rest.
        RestoreBetSettings();
        RestoreTradingBetsSettings();
        CheckMenuItem(pmGridSort, 0, s.FGridSortFieldNew2);
        CheckMenuItem(pmGridSort, 1, s.FGridSortOrderNew);
        // The box's handler returns early while the flag is set, so the grid frame would not hear
        // of the stored value. That is why SetShowBSP is called directly on the next line.
        chkShowBSP->setChecked(s.FShowBSP);
        GridFrame1->SetShowBSP(s.FShowBSP);
        cbPriceDisplay->setCurrentIndex(s.FPriceDisplay);
        cbLadderPLType->setCurrentIndex(s.FLadderProfitLossType);
        // This check box may be absent, so it is tested before use.
        if (chkShowConditionValues)
            chkShowConditionValues->setChecked(s.FDebugConditions);
        // 7.
        ApplyOptions();
        ApplyViewSettings();
        for (int i = 0; i < LadderViewFrame1->LadderCount(); ++i)
            LadderViewFrame1->GetLadder(i)->LadderView1->SetProfitLossType(s.FLadderProfitLossType);
        // 8. The centre keeps at least its minimum.
        PlaceRightPane(s.FSplitter3Pos);
    }
}

void TMarketViewFrame::PlaceRightPane(int width)
{
    // Keeps the requested width apart from the width the pane really gets. The clamp may give
    // less, but the wish survives and can be met once there is more room.
    FRightPaneWanted = width;
    ClampRightPane();
}

void TMarketViewFrame::ClampRightPane()
{
    // A negative wish means that no width is stored, and the pane is left alone.
    if (FRightPaneWanted < 0)
        return;
    // Before the first layout the pane keeps its width; the resize places it.
    const int room = plCentralRightPane->width();
    if (!plCentralRightPane->testAttribute(Qt::WA_Resized) && !isVisible())
        return;
    // The centre is served first. With a scaled minimum of 500, a wish for 400 is met in a room of
    // 1000, cut to 300 in a room of 800, and becomes 0 in a room of 450.
    const int width = std::max(0, std::min(FRightPaneWanted, room - ScaleToScreenDPI(RightPaneCentreMin)));
    // The minimum width is compared too: a pane that happens to have the right width but is not
    // fixed yet could still be resized by the layout.
    if (plRightPane->width() != width || plRightPane->minimumWidth() != width)
        plRightPane->setFixedWidth(width);
}
