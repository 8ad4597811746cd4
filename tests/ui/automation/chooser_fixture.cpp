/*
 * Sets up the exchange double, the market caches and the named markets that the chooser tests run
 * on, and provides helpers that work widgets through real key and mouse events. SetUp clears what
 * an earlier test may have left in the shared caches before it builds its own data, and TearDown
 * clears them again. Hold and Release steer a market look-up by writing its cache entry under the
 * same key, first as loading and then as found or unavailable.
 */
#include <tests/ui/automation/chooser_fixture.h>

#include <automation/actions/action_family.h>
#include <automation/market_lookup.h>
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <market/market_types_cache.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/stream_class_registry.h>

#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <limits>

namespace {

// Used both in the look-up keys and as the start time of the edited rule's market, so that the two
// agree.
constexpr TDateTime Kickoff = 46100.8125;

QString KeyOf(const QString& marketType)
{
    return BuildMarketKey(TChooserTest::Soccer, TChooserTest::MatchEvent, Kickoff, marketType);
}

// The attempt is stamped with the current monotonic time, so the entry looks freshly tried. Half
// of the largest value for the watch list check leaves room to add to it without overflow.
TMyMarketData LookupEntry(TMyMarketState state)
{
    TMyMarketData data;
    data.State = state;
    data.AttemptCnt = 1;
    data.LastAttempt = Clock().MonotonicMs();
    // The market found is the test's: nobody is to put it on the watch list.
    data.LastMWLCheck = std::numeric_limits<qint64>::max() / 2;
    return data;
}

} // namespace

const QStringList TChooserTest::MarketTypeLines
    = {QStringLiteral("MATCH_ODDS;1"), QStringLiteral("OVER_UNDER_25;1"),
        QStringLiteral("CORRECT_SCORE;1"), QStringLiteral("ASIAN_HANDICAP;2")};

void TChooserTest::SetUp()
{
    TExchangeDoubleTest::SetUp();
    RegisterRuleFrameClasses();
    RegisterChooserTestClasses();
    SetGlobalSessionToken(QString::fromStdString(Token));
    SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
    ClearMarketTypesCache();
    ResetMarketLookup();
    Double().SetOperation(TDoubleEndpoint::Betting, "listMarketTypes",
        [](const nlohmann::json&, const TDoubleContext&) {
            // Each line splits at the semicolon into name and count: "ASIAN_HANDICAP;2" becomes a
            // marketType of ASIAN_HANDICAP with a marketCount of 2.
            nlohmann::json answer = nlohmann::json::array();
            for (const QString& line : MarketTypeLines) {
                const QStringList fields = line.split(QLatin1Char(';'));
                answer.push_back(
                    {{"marketType", fields[0].toStdString()}, {"marketCount", fields[1].toInt()}});
            }
            return answer;
        });

    Setup = MakeRuleFrameSetup();
    {
        // The braces end the write lock before the rest of the set-up goes on.
        auto info = Setup.Market->MarketInfo().WriteLocked();
        info->SetEventTypeId(Soccer);
        info->SetEventId(MatchEvent);
        info->SetMarketStartTime(Kickoff);
    }
    OverUnder = MakeNamedMarket(4301, {"Under 2.5 Goals", "Over 2.5 Goals"});
    CorrectScore = MakeNamedMarket(4302, {"0 - 0", "1 - 0", "0 - 1", "1 - 1"});
}

void TChooserTest::TearDown()
{
    // Look-ups still polling end with the cache they poll.
    ResetMarketLookup();
    ClearMarketTypesCache();
    FinalizeSessionAPIs(5000);
    SetSessionAPICreator({});
    ClearGlobalSessionToken();
}

void TChooserTest::Hold(const QString& marketType)
{
    // The entry stays in the loading state until Release writes over it under the same key, which
    // lets a test look at the chooser while it waits.
    SetMarketLookupData(KeyOf(marketType), LookupEntry(mmLoading));
}

void TChooserTest::Release(const QString& marketType, const std::shared_ptr<TAutoMarket>& market)
{
    // A null market means that the look-up found nothing: the entry is marked unavailable, and its
    // ids and market stay unset.
    TMyMarketData data = LookupEntry(market ? mmLoaded : mmUnavail);
    if (market) {
        data.ExchangeId = market->ExchangeId();
        data.MarketId = market->MarketId();
        data.Market = market;
    }
    SetMarketLookupData(KeyOf(marketType), data);
}

std::shared_ptr<TRuleFrameMarket> MakeNamedMarket(
    qint32 marketId, std::initializer_list<const char*> names)
{
    auto market = std::make_shared<TRuleFrameMarket>(1, marketId);
    {
        auto info = market->MarketInfo().WriteLocked();
        info->SetMarketStatus(QStringLiteral("OPEN"));
        info->SetEventTypeId(TChooserTest::Soccer);
        info->SetEventId(TChooserTest::MatchEvent);
    }
    {
        auto selections = market->Selections().WriteLocked();
        // Ids count up from 201 in the order of the names, so four scores get 201 to 204.
        qint32 id = 201;
        for (const char* name : names) {
            auto contender = std::make_unique<TContender>();
            contender->SetContenderId(id++);
            contender->SetContenderName(QString::fromUtf8(name));
            selections->push_back(std::move(contender));
        }
    }
    // Set last, once the info and the selections are filled in.
    market->SetInitialized(true);
    return market;
}

QStringList ComboItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

void ChooseItem(QComboBox* combo, const QString& text)
{
    // MatchFixedString compares the whole text but ignores case by default, so the case flag is
    // added.
    const int target = combo->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    ASSERT_GE(target, 0) << "no entry " << text.toStdString();
    // Each key should move one row, starting with Down when no row is current (-1). The guard
    // stops a list that does not respond: with 3 entries it gives up after 8 keys, and the check
    // below then fails.
    for (int guard = 0; combo->currentIndex() != target && guard < 2 * combo->count() + 2; ++guard)
        QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(combo->currentIndex(), target);
}

void ClickButton(QAbstractButton* button)
{
    // Aims at the left edge, where a check box or radio button has its indicator. The middle,
    // which mouseClick uses by default, can miss when the button is stretched wider than its text.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

void RegisterChooserTestClasses()
{
    RegisterStreamClass<TMarketAction>(QStringLiteral("TMarketAction"));
    RegisterStreamClass<TSelectionAction>(QStringLiteral("TSelectionAction"));
    RegisterStreamClass<TFrameTestMarketCondition>(QStringLiteral("TFrameTestMarketCondition"));
    RegisterStreamClass<TFrameTestSelectionCondition>(
        QStringLiteral("TFrameTestSelectionCondition"));
}

void TypeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    // Deleting first means that an empty text clears the box; typing nothing over a selection
    // would leave the old text there. No Return follows, so the entry is not finished by a key.
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}
