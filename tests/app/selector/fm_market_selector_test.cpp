/*
 * Runs the market selector window against an exchange double and checks what it lists, filters,
 * stores and passes on. SetUp logs in, adds four markets and replaces the main window's part with
 * hooks; Open shows the window and waits for its queries. A tick on a list entry becomes a chip,
 * the chip narrows the markets after a refresh, and closing saves the choices for the next
 * opening. The hooks, answer cache, options and search choices are shared by the whole process, so
 * SetUp resets them before each test.
 */
#include <app/selector/fm_edit_preset_name.h>
#include <app/selector/fm_market_selector.h>
#include <app/selector/presets.h>

#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <model/app_options.h>
#include <model/clock.h>
#include <model/data_folders.h>
#include <model/date_time.h>
#include <model/main_thread_notify.h>
#include <model/object_file.h>
#include <tests/exchange_double/exchange_double.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/list_view_ex.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Turns a local December 2026 time into UTC text for the exchange double, so the markets keep
// their place in the local day whatever time zone the tests run in. The format itself writes no
// zone, hence the added Z. With a zone one hour ahead of UTC, day 15 at 16:00 becomes
// 2026-12-15T15:00:00.000Z.
QString LocalAsUtc(int day, int hour, int minute)
{
    const QDateTime local(QDate(2026, 12, day), QTime(hour, minute), Qt::LocalTime);
    return local.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// Builds a market whose remaining fields follow from the arguments: event type 7 is horse racing
// with a venue and no competition, any other is soccer with a competition and no venue. That split
// is what the checks on column 6 rest on.
TDoubleMarket Market(const char* id, const char* eventTypeId, const char* country, bool turning,
    bool inplay, double matched, int startHour = 16)
{
    TDoubleMarket market;
    market.MarketId = id;
    market.MarketName = std::string("Market ") + id;
    market.MarketStartTime = LocalAsUtc(15, startHour, 0).toStdString();
    market.EventTypeId = eventTypeId;
    market.EventTypeName = std::string(eventTypeId) == "7" ? "Horse Racing" : "Soccer";
    market.CountryCode = country;
    market.TurnInPlayEnabled = turning;
    market.Inplay = inplay;
    // Skips the two characters "1." of the id, so "1.103" gives event 9103; an id with a different
    // prefix length would give another number.
    market.EventId = std::string("9") + (id + 2);
    market.Venue = std::string(eventTypeId) == "7" ? "Thirsk" : "";
    market.CompetitionId = std::string(eventTypeId) == "7" ? "" : "10932509";
    market.TotalMatched = matched;
    TDoubleRunner runner;
    runner.SelectionId = 11;
    runner.Name = "One";
    market.Runners = {runner, runner};
    market.Runners[1].SelectionId = 12;
    return market;
}

QString SearchParamsFile()
{
    return GetUserDataFolder(true) + QString::fromLatin1(SearchParamsFileName);
}

// The selector against the local exchange, logged in, on a clock of the
// test's (2026-12-15 14:00 local), with the main window's part played by the
// hooks.
class MarketSelectorTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        SetGlobalSessionToken(QString::fromStdString(Token));
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        // Answers cached or choices made by an earlier test would otherwise decide what this one
        // sees.
        SelectorAnswerCache().Clear();
        FreeGlobalSearchParams();
        QFile::remove(SearchParamsFile());
        AppOptions().SetMarketSelectorAlwaysOnTop(false);
        Betting.Install(Double());
        // Three soccer markets and one race; three are in GB and one in IE. Only 1.102 does not
        // turn in-play, only 1.103 is in play, and the matched amounts all differ so that sorting
        // has one right order.
        Betting.AddMarket(Market("1.101", "1", "GB", true, false, 250.5));
        Betting.AddMarket(Market("1.102", "1", "GB", false, false, 10));
        Betting.AddMarket(Market("1.103", "1", "IE", true, true, 1000, 14));
        Betting.AddMarket(Market("1.104", "7", "GB", true, false, 40));
        MarketSelectorHooks() = {};
        MarketSelectorHooks().SelectMarket
            = [this](qint32 exchangeId, qint32 marketId, TDateTime, const QString& name) {
                  Selected << QStringLiteral("%1.%2 %3").arg(exchangeId).arg(marketId).arg(name);
              };
        // 9103 is the event of market 1.103, so exactly that row gets the live video mark.
        MarketSelectorHooks().HasTVEvent = [](qint32 eventId) { return eventId == 9103; };
        MarketSelectorHooks().LoggedIn = [] { return true; };
    }
    void TearDown() override
    {
        // Hooks a test pointed at its own objects go before the window does.
        MarketSelectorHooks().Presets = {};
        MarketSelectorHooks().SaveAutopilotData = {};
        MarketSelectorHooks().MainWindow = nullptr;
        CloseMarketSelector();
        // Closing leaves the window's deletion to a posted event. Sending the deferred deletes by
        // hand carries it out here, where no event loop would get to it before the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(MarketSelector(), nullptr);
        // Worker threads may still be using the session, so they have to end before the APIs are
        // finalized and the token is cleared.
        EXPECT_TRUE(PumpUntil([] { return RunningWorkerThreadCount() == 0; }, 15000));
        MarketSelectorHooks() = {};
        FinalizeSessionAPIs(5000);
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
        SelectorAnswerCache().Clear();
        FreeGlobalSearchParams();
        QFile::remove(SearchParamsFile());
    }

    // Returns the shown window after its first refresh, or null if there is none. A timeout in
    // Idle is not reported here; callers notice it only through their own checks.
    TMarketSelectorForm* Open()
    {
        ShowMarketSelector();
        TMarketSelectorForm* form = MarketSelector();
        if (form)
            Idle(form);
        return form;
    }
    // Pumps events until the window has no query in refresh and no worker thread runs, for at most
    // 15 seconds; false means the time ran out. Call it after anything that changes the choices,
    // because the market list is refilled by that refresh.
    static bool Idle(TMarketSelectorForm* form)
    {
        return PumpUntil(
            [form] {
                return form->Queries().InRefreshCount() == 0 && RunningWorkerThreadCount() == 0;
            },
            15000);
    }
    // Closes and destroys the window at once, so pointers to it or its entries are dead
    // afterwards.
    static void Close()
    {
        CloseMarketSelector();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static QStringList Chips(TMarketSelectorForm* form)
    {
        QStringList chips;
        for (const TFacet& chip : form->lvFacets->Facets().Items())
            chips << chip.Text;
        return chips;
    }
    // Entries carry a count, as in "Soccer (3)", so callers may give just the name. The first
    // entry starting with the prefix is returned, or null. Look an entry up again after a refresh
    // instead of keeping the pointer.
    static QListWidgetItem* Entry(TFacetListFrame* list, const QString& prefix)
    {
        for (int row = 0; row < list->lstFacets->count(); ++row)
            if (list->lstFacets->item(row)->text().startsWith(prefix))
                return list->lstFacets->item(row);
        return nullptr;
    }
    // Clicks the tick box itself, not the row: the style is asked where the indicator lies inside
    // the item's rectangle, and without HasCheckIndicator it would reserve no place for one. The
    // item must belong to this list and be laid out in view, since the click is sent to the
    // viewport at that point.
    static void ClickBox(TFacetListFrame* list, QListWidgetItem* item)
    {
        QStyleOptionViewItem option;
        option.initFrom(list->lstFacets);
        option.rect = list->lstFacets->visualItemRect(item);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QPoint point
            = list->lstFacets->style()
                  ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list->lstFacets)
                  .center();
        QTest::mouseClick(list->lstFacets->viewport(), Qt::LeftButton, {}, point);
    }
    // Searches by market id because the row's position depends on the sort order; null when the
    // market is filtered out.
    static QTreeWidgetItem* Row(TMarketSelectorForm* form, int marketId)
    {
        for (int row = 0; row < form->lvMarkets->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = form->lvMarkets->topLevelItem(row);
            if (TMarketSelectorForm::RowData(item)->MarketId == marketId)
                return item;
        }
        return nullptr;
    }

    TDoubleBetting Betting;
    // Time is declared before UseTime, which is built from it and so has to be destroyed first.
    TManualClock Time {EncodeDateTime(2026, 12, 15, 14, 0, 0, 0)};
    TScopedClock UseTime {Time};
    QStringList Selected;
};

} // namespace

TEST_F(MarketSelectorTest, FirstOpeningShowsTheDefaultChoicesAndTheMarkets)
{
    TMarketSelectorForm* form = Open();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QLatin1String("Market Selector"));
    EXPECT_TRUE(form->rbToday->isChecked());
    EXPECT_TRUE(form->rbTurnInplayBoth->isChecked());
    EXPECT_TRUE(form->rbInplayBoth->isChecked());
    EXPECT_FALSE(form->chkMyBetsOnly->isChecked());
    EXPECT_TRUE(Chips(form).isEmpty());
    EXPECT_FALSE(form->btnReset->isEnabled());
    EXPECT_EQ(form->cbPreset->currentText(), QLatin1String("NONE"));
    EXPECT_FALSE(form->plRefreshProgress->isVisible());

    EXPECT_EQ(form->lvMarkets->topLevelItemCount(), 4);
    EXPECT_EQ(form->lbStatus->text(), QLatin1String("4 market(s), 0 selected"));
    ASSERT_NE(Entry(form->flSports, QStringLiteral("Soccer (3)")), nullptr);
    ASSERT_NE(Entry(form->flCountries, QStringLiteral("GB (3)")), nullptr);

    // The in-play market keeps its going-in-play row with the in-play mark.
    const QTreeWidgetItem* inplay = Row(form, 103);
    ASSERT_NE(inplay, nullptr);
    // 103 is both enabled to turn in-play and already in play, and the latter decides. 101 and 102
    // are told apart by TurnInPlayEnabled.
    EXPECT_EQ(TMarketSelectorForm::RowData(inplay)->InplayState, isInplay);
    EXPECT_EQ(TMarketSelectorForm::RowData(Row(form, 101))->InplayState, isGoingInplay);
    EXPECT_EQ(TMarketSelectorForm::RowData(Row(form, 102))->InplayState, isNotGoingInplay);
    EXPECT_FALSE(inplay->text(4).isEmpty());
    EXPECT_TRUE(inplay->data(5, Qt::UserRole + 20).toBool()); // live video
    EXPECT_EQ(inplay->text(7), QLatin1String("2"));
    EXPECT_TRUE(inplay->text(9).endsWith(QLatin1String("1000")));
    // Soccer shows its competition; racing without a racing chip asks for no
    // venue and shows none.
    EXPECT_FALSE(Row(form, 101)->text(6).isEmpty());
    EXPECT_TRUE(Row(form, 104)->text(6).isEmpty());
    EXPECT_TRUE(Double().CallsTo(TExchangeDouble::BettingPath("listEvents")).empty());
}

TEST_F(MarketSelectorTest, TicksMakeChipsAndChipsUntickTheirEntries)
{
    TMarketSelectorForm* form = Open();
    ASSERT_NE(form, nullptr);
    QListWidgetItem* gb = Entry(form->flCountries, QStringLiteral("GB"));
    ASSERT_NE(gb, nullptr);
    ClickBox(form->flCountries, gb);
    EXPECT_EQ(Chips(form), QStringList {QStringLiteral("GB")});
    EXPECT_TRUE(form->btnReset->isEnabled());
    ASSERT_TRUE(Idle(form));
    // Unticking the same entry leaves no chip.
    gb = Entry(form->flCountries, QStringLiteral("GB"));
    ASSERT_NE(gb, nullptr);
    // The refresh in between may have rebuilt the list, so the entry was fetched again; its tick
    // must have survived.
    EXPECT_EQ(gb->checkState(), Qt::Checked);
    ClickBox(form->flCountries, gb);
    EXPECT_TRUE(Chips(form).isEmpty());
    ASSERT_TRUE(Idle(form));

    // Horse racing as a chip: its market shows its venue.
    QListWidgetItem* racing = Entry(form->flSports, QStringLiteral("Horse Racing"));
    ASSERT_NE(racing, nullptr);
    ClickBox(form->flSports, racing);
    ASSERT_TRUE(Idle(form));
    // Market 1.104 is the only race. With the chip set, its row now carries the venue that was
    // blank on first opening.
    EXPECT_EQ(form->lvMarkets->topLevelItemCount(), 1);
    ASSERT_NE(Row(form, 104), nullptr);
    EXPECT_EQ(Row(form, 104)->text(6), QLatin1String("Thirsk"));

    // The chip's close button unticks the entry.
    const QRect chip = form->lvFacets->FacetRects().at(0);
    QTest::mouseClick(form->lvFacets, Qt::LeftButton, {},
        ChipCloseRect(chip, form->lvFacets->CloseButtonSize()).center());
    EXPECT_TRUE(Chips(form).isEmpty());
    racing = Entry(form->flSports, QStringLiteral("Horse Racing"));
    ASSERT_NE(racing, nullptr);
    EXPECT_EQ(racing->checkState(), Qt::Unchecked);
    EXPECT_FALSE(form->btnReset->isEnabled());
    ASSERT_TRUE(Idle(form));
    EXPECT_EQ(form->lvMarkets->topLevelItemCount(), 4);
}

TEST_F(MarketSelectorTest, ResetRemovesEveryChipAndDetachesThePreset)
{
    TPresets presets;
    TSearchParams soccer;
    soccer.Facets().AddFacet(fkEventType, QStringLiteral("1"), QStringLiteral("Soccer"));
    soccer.Facets().AddFacet(fkCountry, QStringLiteral("GB"), QStringLiteral("GB"));
    // Saving marks the preset as selected, and that mark is what makes the window open with its
    // name and chips.
    SavePresetAs(presets, QStringLiteral("Football"), soccer);
    MarketSelectorHooks().Presets = [&presets] { return &presets; };

    TMarketSelectorForm* form = Open();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->cbPreset->currentText(), QLatin1String("Football"));
    EXPECT_EQ(Chips(form), QStringList({QStringLiteral("Soccer"), QStringLiteral("GB")}));
    ASSERT_NE(Entry(form->flSports, QStringLiteral("Soccer")), nullptr);
    EXPECT_EQ(Entry(form->flSports, QStringLiteral("Soccer"))->checkState(), Qt::Checked);
    EXPECT_EQ(form->lvMarkets->topLevelItemCount(), 2); // 101 and 102

    QTest::mouseClick(form->btnReset, Qt::LeftButton);
    EXPECT_TRUE(Chips(form).isEmpty());
    EXPECT_FALSE(form->btnReset->isEnabled());
    EXPECT_EQ(form->cbPreset->currentText(), QLatin1String("NONE"));
    EXPECT_FALSE(presets.GetItem(0)->Selected());
    EXPECT_EQ(Entry(form->flSports, QStringLiteral("Soccer"))->checkState(), Qt::Unchecked);
    ASSERT_TRUE(Idle(form));
    EXPECT_EQ(form->lvMarkets->topLevelItemCount(), 4);
    Close(); // before the presets go
}

TEST_F(MarketSelectorTest, ChoicesSurviveClosingAndAreWrittenToTheFile)
{
    int autopilotSaves = 0;
    MarketSelectorHooks().SaveAutopilotData = [&autopilotSaves] { ++autopilotSaves; };
    TMarketSelectorForm* form = Open();
    ASSERT_NE(form, nullptr);
    QTest::mouseClick(form->rbThisWeek, Qt::LeftButton);
    QTest::mouseClick(form->rbInplayNo, Qt::LeftButton);
    ClickBox(form->flCountries, Entry(form->flCountries, QStringLiteral("IE")));
    ASSERT_TRUE(Idle(form));
    Close();
    EXPECT_TRUE(QFile::exists(SearchParamsFile()));
    // One call per close: 1 here, 3 after the third.
    EXPECT_EQ(autopilotSaves, 1);

    // The choices are still in memory at this point, so this opening alone would not prove that
    // the file can be read.
    form = Open();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->rbThisWeek->isChecked());
    EXPECT_TRUE(form->rbInplayNo->isChecked());
    EXPECT_EQ(Chips(form), QStringList {QStringLiteral("IE")});
    Close();

    // A restart reads the file.
    FreeGlobalSearchParams();
    form = Open();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->rbThisWeek->isChecked());
    EXPECT_EQ(Chips(form), QStringList {QStringLiteral("IE")});
    Close();
    EXPECT_EQ(autopilotSaves, 3);
    // The hook refers to a local counter, so it is dropped before the counter goes out of scope.
    MarketSelectorHooks().SaveAutopilotData = {};
}

TEST_F(MarketSelectorTest, GoToMarketNeedsExactlyOneRowAndRunsOnEnterAndDoubleClick)
{
    TMarketSelectorForm* form = Open();
    ASSERT_NE(form, nullptr);
    form->lvMarkets->SetSortOrder(9, true); // "Matched": largest first
    form->lvMarkets->Sort();
    ASSERT_EQ(form->lvMarkets->topLevelItemCount(), 4);
    // By amount the order is 1000, 250.5, 40, 10, that is 103, 101, 104, 102. Compared as text, 40
    // would come first.
    EXPECT_EQ(TMarketSelectorForm::RowData(form->lvMarkets->topLevelItem(0))->MarketId, 103);
    EXPECT_EQ(TMarketSelectorForm::RowData(form->lvMarkets->topLevelItem(3))->MarketId, 102);

    form->lvMarkets->setFocus();
    const QRect first = form->lvMarkets->visualItemRect(form->lvMarkets->topLevelItem(0));
    const QRect second = form->lvMarkets->visualItemRect(form->lvMarkets->topLevelItem(1));
    QTest::mouseClick(form->lvMarkets->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseClick(
        form->lvMarkets->viewport(), Qt::LeftButton, Qt::ControlModifier, second.center());
    EXPECT_FALSE(form->cmdGotoMarket->isEnabled());
    EXPECT_TRUE(form->cmdAddToMWL->isEnabled());
    EXPECT_EQ(form->lbStatus->text(), QLatin1String("4 market(s), 2 selected"));
    QTest::keyClick(form->lvMarkets, Qt::Key_Return);
    EXPECT_TRUE(Selected.isEmpty());

    QTest::mouseClick(form->lvMarkets->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_TRUE(form->cmdGotoMarket->isEnabled());
    QTest::keyClick(form->lvMarkets, Qt::Key_Return);
    EXPECT_EQ(Selected, QStringList {QStringLiteral("1.103 Market 1.103")});
    QTest::mouseClick(form->lvMarkets->viewport(), Qt::LeftButton, {}, second.center());
    // A double-click on the selected row adds exactly one entry; the plain click before it adds
    // none.
    QTest::mouseDClick(form->lvMarkets->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(Selected.size(), 2);
    EXPECT_EQ(Selected[1], QLatin1String("1.101 Market 1.101"));

    // Select All, then Select None.
    form->cmdSelectAll->trigger();
    EXPECT_FALSE(form->cmdSelectAll->isEnabled());
    form->cmdSelectNone->trigger();
    EXPECT_FALSE(form->cmdSelectNone->isEnabled());
}

// A selected row is filled with the highlight while the list has the focus
// and with the button face when it has not; others with the list's colour.
TEST_F(MarketSelectorTest, SelectedRowsShowWhetherTheListHasTheFocus)
{
    TMarketSelectorForm* form = Open();
    ASSERT_NE(form, nullptr);
    ASSERT_GE(form->lvMarkets->topLevelItemCount(), 2);
    form->activateWindow();
    form->lvMarkets->setFocus();
    const QRect first = form->lvMarkets->visualItemRect(form->lvMarkets->topLevelItem(0));
    QTest::mouseClick(form->lvMarkets->viewport(), Qt::LeftButton, {}, first.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->lvMarkets->hasFocus(); }, 5000));
    const QPalette palette = form->lvMarkets->palette();
    // Renders the viewport afresh on each call and takes the pixel one step inside the top left
    // corner of the cell in column 4, where the fill shows rather than text. The state compared is
    // therefore the one at the time of the call.
    const auto cellColour = [&](int row) {
        const QRect cell = form->lvMarkets->visualRect(form->lvMarkets->model()->index(row, 4));
        return form->lvMarkets->viewport()->grab().toImage().pixelColor(
            cell.left() + 1, cell.top() + 1);
    };
    const QColor focusedSelected = cellColour(0);
    const QColor plain = cellColour(1);
    form->cbPreset->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->lvMarkets->hasFocus(); }, 5000));
    const QColor unfocusedSelected = cellColour(0);
    // The look's highlight (its active shade) while focused.
    EXPECT_NE(focusedSelected, plain);
    EXPECT_NE(focusedSelected, unfocusedSelected);
    // Blue has to exceed red by more than 60, so a grey or only faintly tinted fill does not pass
    // as a highlight.
    EXPECT_GT(focusedSelected.blue(), focusedSelected.red() + 60);
    EXPECT_EQ(plain, palette.color(QPalette::Base));
    EXPECT_EQ(unfocusedSelected, palette.color(QPalette::Button));
}

// Toggling the command replaces the window: with the option on, the new one has the main window as
// parent, with it off it has none. The chip and the visible state have to carry over.
TEST_F(MarketSelectorTest, AlwaysOnTopKeepsTheWindowAndItsChoicesAndIsStored)
{
    QWidget main;
    MarketSelectorHooks().MainWindow = &main;
    TMarketSelectorForm* form = Open();
    ASSERT_NE(form, nullptr);
    ClickBox(form->flCountries, Entry(form->flCountries, QStringLiteral("GB")));
    ASSERT_TRUE(Idle(form));
    form->cmdAlwaysOnTop->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(AppOptions().MarketSelectorAlwaysOnTop());
    TMarketSelectorForm* next = MarketSelector();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, form);
    EXPECT_TRUE(next->isVisible());
    EXPECT_EQ(next->parentWidget(), &main);
    EXPECT_TRUE(next->cmdAlwaysOnTop->isChecked());
    ASSERT_TRUE(Idle(next));
    EXPECT_EQ(Chips(next), QStringList {QStringLiteral("GB")});
    // 101, 102 and 104 are the GB markets, so the new window has queried with the carried chip.
    EXPECT_EQ(next->lvMarkets->topLevelItemCount(), 3);
    next->cmdAlwaysOnTop->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(AppOptions().MarketSelectorAlwaysOnTop());
    ASSERT_NE(MarketSelector(), nullptr);
    EXPECT_EQ(MarketSelector()->parentWidget(), nullptr);
    Close();
}

TEST_F(MarketSelectorTest, WithoutASessionNoWindowIsLeft)
{
    ClearGlobalSessionToken();
    EXPECT_THROW(ShowMarketSelector(), Exception);
    EXPECT_EQ(MarketSelector(), nullptr);
    // MarketSelector() could be null while a half-built window still exists, so the top-level
    // widgets are searched as well.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TMarketSelectorForm*>(widget), nullptr);
}

TEST_F(MarketSelectorTest, PresetsAreSavedChosenAndDeletedFromThePresetBar)
{
    TPresets presets;
    MarketSelectorHooks().Presets = [&presets] { return &presets; };
    TMarketSelectorForm* form = Open();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->btnDeletePreset->isEnabled());
    EXPECT_FALSE(form->btnSavePresetTo->isEnabled());
    ClickBox(form->flCountries, Entry(form->flCountries, QStringLiteral("GB")));
    ASSERT_TRUE(Idle(form));

    TDialogDriver driver;
    // Queued before the click, because the click returns only after the modal dialog has closed.
    driver.Then<TEditPresetNameForm>([](TEditPresetNameForm* dialog) {
        dialog->edPresetName->clear();
        QTest::keyClicks(dialog->edPresetName, QStringLiteral("British"));
        QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    });
    QTest::mouseClick(form->btnSavePresetAs, Qt::LeftButton);
    EXPECT_TRUE(driver.Finished());
    ASSERT_EQ(presets.Count(), 1);
    EXPECT_EQ(presets.GetItem(0)->SearchParams().Facets().Count(), 1);
    EXPECT_EQ(form->cbPreset->currentText(), QLatin1String("British"));
    EXPECT_TRUE(form->btnDeletePreset->isEnabled());

    // A manual change detaches the window from the preset; choosing it again
    // brings its chips back.
    QTest::mouseClick(form->btnReset, Qt::LeftButton);
    EXPECT_EQ(form->cbPreset->currentText(), QLatin1String("NONE"));
    EXPECT_TRUE(form->btnSavePresetTo->isEnabled());
    ASSERT_TRUE(Idle(form));
    // Setting the index in code does not emit activated, which Qt reserves for a choice by the
    // user, so it is emitted by hand. Index 0 is "NONE" and 1 is "British".
    form->cbPreset->setCurrentIndex(1);
    emit form->cbPreset->activated(1);
    EXPECT_EQ(Chips(form), QStringList {QStringLiteral("GB")});
    EXPECT_TRUE(presets.GetItem(0)->Selected());
    ASSERT_TRUE(Idle(form));

    driver.Then<QMessageBox>([](QMessageBox* box) {
        EXPECT_TRUE(box->text().contains(QLatin1String("\"British\"")));
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    QTest::mouseClick(form->btnDeletePreset, Qt::LeftButton);
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(presets.Count(), 0);
    EXPECT_EQ(form->cbPreset->currentText(), QLatin1String("NONE"));
    EXPECT_EQ(Chips(form), QStringList {QStringLiteral("GB")}); // the choices stay
    Close(); // before the presets go
}
