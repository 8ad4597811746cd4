#pragma once

#include <market/score_service.h>
#include <model/date_time.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

// Live tennis data (set scores, points, server, status) for the events the
// user watches, from the maker's score service; the exchange's catalogue
// names the two players. One request runs at a time on a worker thread;
// readers get copies.

class TTSData {
public:
    int EventId = 0;
    QString ResponseCode; // "OK" when the data is good
    QString EventStatus;  // "IN_PROGRESS" and "FINISHED" are understood
    TDateTime ServerLastUpdated = 0;
    TDateTime ClientLastUpdated = 0;
    int Player1 = 0; // the service's identifier of the player
    QString Player1Name;
    QString Player1SetScores;
    QString Player1PointsWon;
    int Player2 = 0;
    QString Player2Name;
    QString Player2SetScores;
    QString Player2PointsWon;
    int Server = 0; // which player serves, as sent
    TDateTime EventTime = 0;
    int AttamptsToGetPN = 0; // look-ups of player names made for the event
    TDateTime ClientLastReqTime = 0;

    // Asked for: in progress, or no status yet.
    bool IsActive() const;
    bool IsFinished() const;
    // "OK" with both names, and finished, or in progress and updated by the
    // service at most 12 hours ago.
    bool IsDataValid() const;
    // Everything but AttamptsToGetPN and ClientLastReqTime.
    void Assign(const TTSData& source);
};

using TTSDataList = TScoreList<TTSData>;

TTSDataList& TennisScoreList();

void AddTennisScoreEvent(int EventId);
void SetTennisScoreEvents(const QList<int>& EventIds);
std::unique_ptr<TTSData> GetTennisScoreData(int EventId);
void ClearTSDataList(TTSDataList& List);

using TTSRefreshEndEvent = TScoreEndEvent;

// One refresh cycle, on the user-interface thread: a score request for up to
// 8 active matches (those asked longest ago first), followed by a look-up of
// the names of updated players. Nothing while a request runs. True when a
// request was started; its end event then follows.
bool AsyncRefreshTennisScores(TTSRefreshEndEvent AEndEvent);

// ---- The steps of a cycle, for its worker and for tests -------------------

// Fills the tracked records from a score answer; the updated events and the
// refresh period as the end event gets them.
void ParseTennisScores(const QByteArray& answer, QString& updatedEventIds, int& refreshPeriod);
// Names the players of the updated events ("," between ids) that are
// tracked, were never looked up and lack a name, from the exchange's
// catalogue.
void LookUpTennisPlayerNames(const QString& updatedEventIds);
// Names the players of tracked events from a catalogue answer and keeps the
// names found per event.
void ApplyTennisPlayerNames(const QByteArray& catalogue);

// The names known per event: lines "key=selection id:runner name" whose key
// is a selection id or a player identifier of the service. Copies.
QStringList TennisPlayerNamesOf(int eventId);
// Forgets them (tests; the program never does).
void ClearTennisPlayerNames();
