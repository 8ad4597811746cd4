#include <model/account_currency.h>

#include <atomic>
#include <mutex>

namespace {

// The texts change rarely and are read from many threads; a reader copies
// them under the lock, so it gets either the old or the new text whole. A
// standard mutex, which the thread checker sees.
struct TCurrencyTexts {
    std::mutex Lock;
    QString Code;
    QString Symbol;
};

TCurrencyTexts& CurrencyTexts()
{
    static TCurrencyTexts texts;
    return texts;
}

// Stake checks on the queue and strategy threads read the minimum while the
// session thread writes it: a torn double would let a bet below the
// exchange's minimum through, so the value is only ever moved whole.
std::atomic<double> MinBetSize{0.0};
static_assert(std::atomic<double>::is_always_lock_free);

}  // namespace

QString GetAccountCurrencyCode()
{
    auto& texts = CurrencyTexts();
    std::lock_guard locker(texts.Lock);
    return texts.Code;
}

QString GetAccountCurrencySymbol()
{
    auto& texts = CurrencyTexts();
    std::lock_guard locker(texts.Lock);
    return texts.Symbol;
}

void SetAccountCurrencyCode(const QString& code)
{
    auto& texts = CurrencyTexts();
    std::lock_guard locker(texts.Lock);
    texts.Code = code;
}

void SetAccountCurrencySymbol(const QString& symbol)
{
    auto& texts = CurrencyTexts();
    std::lock_guard locker(texts.Lock);
    texts.Symbol = symbol;
}

double GetAccountMinBetSize()
{
    return MinBetSize.load(std::memory_order_acquire);
}

void SetAccountMinBetSize(double value)
{
    MinBetSize.store(value, std::memory_order_release);
}
