#pragma once

// What the automated market places by itself and places again after a
// failure (parts of follow-up bets, stop losses of pairs, single stop
// losses) must never reach the exchange twice. A failed request may have
// been carried out all the same (its answer lost, the connection dropped
// after sending), so a failed item waits for a bets read begun after the
// failure: when the read shows the bet, the item takes it; when not, the
// item goes again under the key of its failed request, which the exchange
// refuses when it did carry that request out.

#include <model/bets.h>
#include <model/date_time.h>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <mutex>

// A bet as an item sends it.
struct TSentBet {
    qint32 SelectionId = 0;
    double Handicap = 0;
    TBidType Side = btBack;
    double Odds = 0;
    double Stake = 0;
    bool operator==(const TSentBet& other) const;
};

// A new key for a placing request: unique to this run of the program and
// the exchange's form (at most 32 letters, digits and ".").
QString NewCustomerRef();

class TRepeatKeys {
public:
    // The key item `id` is sent with: the key of its failed request when it
    // goes again as it went then, else `fresh`. The item is then on its way.
    QString KeyFor(quint64 id, const TSentBet& bet, const QString& fresh);
    // The requests of these items failed, or ended without saying what
    // became of them, at `at`.
    void Failed(const QList<quint64>& ids, TDateTime at);
    // The item's bet is known: it needs no key any more.
    void Done(quint64 id);
    // Whether the item's last request failed; then the bet it sent and when.
    bool FailedAttempt(quint64 id, TSentBet& sent, TDateTime& at) const;
    bool AnyFailed() const;
    // Forgets the items that are gone.
    void Retain(const QSet<quint64>& live);

private:
    struct TEntry {
        QString Key;
        TSentBet Sent;
        bool Failed = false;
        TDateTime FailedAt = 0;
    };
    mutable std::mutex FLock;
    QHash<quint64, TEntry> FEntries;
    int FFailedCount = 0;
};

// A bet in the lists that no trading pair or follow-up bet knows and that
// has the shape of `sent` (its whole size, matched and unmatched portions
// together); "" when none. The id found is added to `known`.
QString FindUnknownBet(const TSingleBets& matched, const TSingleBets& unmatched, QSet<QString>& known,
                       const TSentBet& sent);
