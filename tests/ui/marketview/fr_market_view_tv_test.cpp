// The market view's live-stream button follows the events that have video.
#include <automation/auto_market.h>
#include <model/market_info.h>
#include <model/view_settings.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>
#include <ui/charts/tv_events.h>
#include <ui/marketview/fr_market_view.h>

#include <QAction>
#include <QLayout>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <exception>

namespace {


// Runs against the local exchange, from which the list of events with video is fetched. That list
// is shared by the whole process, so it is cleared after each test.
class MarketViewTVTest : public TExchangeDoubleTest {
protected:
    void TearDown() override
    {
        // The frame goes before the event list its button depends on, and the base class comes
        // last.
        Frame.reset();
        ClearTVEvents();
        ShutdownTVEvents();
        TExchangeDoubleTest::TearDown();
    }
    static std::shared_ptr<TAutoMarket> Market(qint32 eventId)
    {
        // The market id is set 7 above the event id, so mixing up the two would not find the
        // video.
        auto market = std::make_shared<TAutoMarket>(1, eventId + 7);
        auto info = market->MarketInfo().WriteLocked();
        info->SetEventId(eventId);
        info->SetMarketStatus(QStringLiteral("OPEN"));
        return market;
    }
    void Show(const std::shared_ptr<TAutoMarket>& market)
    {
        Frame->SetMarket(market);
        static_cast<TReadOnlyMarket&>(*market).SetInitialized(true);
        // A failed assertion here leaves only this helper; the test itself carries on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame->plInitPage->isVisible(); }, WaitMs));
    }

    // Declared before the frame, which keeps a pointer to it.
    TSettings Settings {QString(), QString()};
    std::unique_ptr<TMarketViewFrame> Frame
        = std::make_unique<TMarketViewFrame>(nullptr, &Settings);
};

TEST_F(MarketViewTVTest, TheButtonShowsExactlyForAnEventWithVideo)
{
    Frame->resize(1066, 668);
    Frame->show();
    bool done = false;
    // The callback ignores the error it is given; a failed fetch shows up in the HasTVEvent check
    // instead.
    AsyncRefreshTVEvents([&](std::exception_ptr) { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, WaitMs));
    ASSERT_TRUE(HasTVEvent(28001001));

    Show(Market(28001001));
    EXPECT_TRUE(Frame->btnTV->isVisible());
    EXPECT_TRUE(Frame->cmdTV->isEnabled());
    EXPECT_EQ(Frame->btnTV->geometry().left(),
        Frame->btnTV->parentWidget()->layout()->contentsMargins().left())
        << "at the left edge of the header";
    EXPECT_FALSE(Frame->btnTV->icon().pixmap(18, 18).toImage().isNull());

    Show(Market(555));
    EXPECT_FALSE(Frame->btnTV->isVisible());
    // The list emptied: the button goes at the next update.
    Show(Market(28001001));
    ClearTVEvents();
    // Clearing the list does not by itself touch the button, so the update is called directly.
    Frame->UpdateTVBtn();
    EXPECT_FALSE(Frame->btnTV->isVisible());
}

} // namespace
