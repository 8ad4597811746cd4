#include <model/account_currency.h>

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <thread>

namespace {

// Puts the process-wide values back the way a fresh program has them, so that
// no other test sees what one of these left behind.
struct CurrencyReset {
    ~CurrencyReset()
    {
        SetAccountCurrencyCode(QString());
        SetAccountCurrencySymbol(QString());
        SetAccountMinBetSize(0);
    }
};

}  // namespace

TEST(AccountCurrencyDeathTest, NothingIsKnownBeforeTheSessionStoresIt)
{
    // A child process started afresh shows the values of a new program, even
    // when tests run before this one have stored something.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool fresh = GetAccountMinBetSize() == 0.0 &&
                               GetAccountCurrencyCode().isEmpty() &&
                               GetAccountCurrencySymbol().isEmpty();
            std::_Exit(fresh ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AccountCurrency, StoresAndReturnsTheValues)
{
    CurrencyReset reset;
    SetAccountCurrencyCode(QStringLiteral("EUR"));
    SetAccountCurrencySymbol(QStringLiteral("\u20ac"));
    SetAccountMinBetSize(2);
    EXPECT_EQ(GetAccountCurrencyCode(), QStringLiteral("EUR"));
    EXPECT_EQ(GetAccountCurrencySymbol(), QStringLiteral("\u20ac"));
    EXPECT_EQ(GetAccountMinBetSize(), 2.0);

    // The session clears them before it reads the account again.
    SetAccountCurrencyCode(QString());
    SetAccountMinBetSize(0);
    EXPECT_TRUE(GetAccountCurrencyCode().isEmpty());
    EXPECT_EQ(GetAccountMinBetSize(), 0.0);
}

TEST(AccountCurrency, AReaderNeverSeesAMinimumThatWasNotStored)
{
    CurrencyReset reset;
    // Both halves of each bit pattern differ, so a value read in two pieces
    // would be none of these.
    const double stored[] = {0.0, 2.0 / 3.0, 123456.789, 1.0e-300, -7.1};
    SetAccountMinBetSize(stored[0]);

    std::latch start(2);
    std::atomic<bool> done{false};
    std::atomic<int> foreign{0};
    std::atomic<long> reads{0};
    std::thread writer([&] {
        start.arrive_and_wait();
        // Keep writing until the reader has really overlapped the writes.
        for (int i = 0; i < 200000 || reads.load() < 1000; ++i)
            SetAccountMinBetSize(stored[i % 5]);
        done = true;
    });
    std::thread reader([&] {
        start.arrive_and_wait();
        while (!done) {
            const double value = GetAccountMinBetSize();
            bool known = false;
            for (double s : stored)
                known = known || value == s;
            if (!known)
                ++foreign;
            ++reads;
        }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(foreign.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

TEST(AccountCurrency, AReaderGetsTheOldOrTheNewTextWhole)
{
    CurrencyReset reset;
    const QStringList codes = {QStringLiteral("GBP"), QStringLiteral("EURO-DOLLAR-LONG-CODE")};
    SetAccountCurrencyCode(codes[0]);

    std::latch start(2);
    std::atomic<bool> done{false};
    std::atomic<int> foreign{0};
    std::thread writer([&] {
        start.arrive_and_wait();
        for (int i = 0; i < 20000; ++i)
            SetAccountCurrencyCode(codes[i % 2]);
        done = true;
    });
    std::thread reader([&] {
        start.arrive_and_wait();
        while (!done)
            if (!codes.contains(GetAccountCurrencyCode()))
                ++foreign;
    });
    writer.join();
    reader.join();
    EXPECT_EQ(foreign.load(), 0);
}
