#pragma once

#include <QList>

#include <cstdint>
#include <functional>

class QObject;

// The shared enumerations of the trading model. Each value's ordinal is its
// position, from 0; the word tables of the records index by it.

enum TBidType : std::uint8_t { btBack, btLay };
enum TBetPersistence : std::uint8_t { bpNone, bpIP, bpSP };
enum TBetCategory : std::uint8_t { bcE, bcMoC, bcLoC };
enum TWoMType : std::uint8_t { wmType1, wmType2, wmType3, wmType4, wmType5, wmType6, wmType7 };
enum TBettingType : std::uint8_t {
    mtUnknown,
    mtOdds,
    mtLine,
    mtRange,
    mtAHDouble,
    mtAHSingle,
    mtFixedOdds
};
enum TGreeningUpPrice : std::uint8_t { gpAvailable, gpTheBestPossible };
enum TGreenUpPriceNew : std::uint8_t { gpnAvail, gpnBest, gpnCustom };
enum TPriceDisplay : std::uint8_t { pdStandard, pdHybrid, pdComplete };
enum TVirtualBetsMode : std::uint8_t { vbmAuto, vbmOn, vbmOff };
enum TSortOrder : std::uint8_t { soAsc, soDesc };
enum TAvailAmntsMode : std::uint8_t { aaHighlightBest, aaShowBars, aaShowTransparentBars };
enum TRunnerStatus : std::uint8_t { rsActive, rsWinner, rsPlaced, rsLoser };
enum TListChange : std::uint8_t { lcAdd, lcRemove, lcUpdate };
enum TLadderBottomChartType : std::uint8_t { lbcSkelvor, lbcBetfair };
// The exchange jurisdiction of a session; the exchange's hosts depend on it.
enum TLoginDomain : std::uint8_t { ldCOM, ldAU, ldRO, ldSE };
constexpr int LoginDomainCount = 4;
// Which way round a trading pair was opened.
enum TTradeKind : std::uint8_t { tkUnknown, tkBackLay, tkLayBack, tkBoth };

// A small set of enumeration values, as the model's "set of" types.
template <typename E>
class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> values)
    {
        for (E v : values)
            Include(v);
    }
    constexpr bool Contains(E v) const { return (FBits >> static_cast<unsigned>(v)) & 1u; }
    constexpr void Include(E v) { FBits |= 1u << static_cast<unsigned>(v); }
    constexpr void Exclude(E v) { FBits &= ~(1u << static_cast<unsigned>(v)); }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr bool operator==(const TEnumSet&) const = default;

private:
    std::uint32_t FBits = 0;
};

using TBidTypes = TEnumSet<TBidType>;
using TBetPersistences = TEnumSet<TBetPersistence>;
using TArrayOfDouble = QList<double>;

// Told about one selection: the sender, the selection id and its handicap.
using TSelectionEvent = std::function<void(QObject* sender, qint32 ASelectionId, double AHandicap)>;
