#pragma once

#include <automation/rule_components.h>
#include <automation/rule_idents.h>
#include <automation/strategy_files.h>

#include <market/transaction_market.h>

#include <QString>

#include <memory>
#include <vector>

// Stand-ins for the conditions and actions that hold identifiers: they hold
// them as the later classes will (object-valued properties), and the mail
// action keeps its SMTP password as the e-mail action will.

class TIdentTestCondition : public TRuleCondition {
    Q_OBJECT
    Q_PROPERTY(TMarketIdent* MarketIdent READ MarketIdent)
    Q_PROPERTY(TSelectionIdent* SelectionIdent READ SelectionIdent)
    Q_PROPERTY(TPriceIdent* Price READ Price)
    Q_PROPERTY(TPriceIdentOptional3* VolumePrice READ VolumePrice)
    Q_PROPERTY(TPriceTimeIdent* PriceTime READ PriceTime)
    Q_PROPERTY(TVolumeOffset* VolumeOffset READ VolumeOffset)
public:
    TIdentTestCondition();

    TMarketIdent* MarketIdent() { return &FMarketIdent; }
    TSelectionIdent* SelectionIdent() { return &FSelectionIdent; }
    TPriceIdent* Price() { return &FPrice; }
    TPriceIdentOptional3* VolumePrice() { return &FVolumePrice; }
    TPriceTimeIdent* PriceTime() { return &FPriceTime; }
    TVolumeOffset* VolumeOffset() { return &FVolumeOffset; }

    bool Check() override { return true; }
    QString GetDisplayStr() const override { return QString(); }
    QString GetConditionName() const override { return QStringLiteral("Ident Condition"); }

private:
    TMarketIdent FMarketIdent;
    TSelectionIdent FSelectionIdent;
    TPriceIdent FPrice;
    TPriceIdentOptional3 FVolumePrice;
    TPriceTimeIdent FPriceTime;
    TVolumeOffset FVolumeOffset;
};

class TIdentTestAction : public TRuleAction {
    Q_OBJECT
    Q_PROPERTY(TSelectionIdent* SelectionIdent READ SelectionIdent)
    Q_PROPERTY(TPriceIdent2* Price READ Price)
    Q_PROPERTY(TStakeIdent* Stake READ Stake)
    Q_PROPERTY(TMarketAmountIdent* Amount READ Amount)
    Q_PROPERTY(TSelectionSortingIdent* Sorting READ Sorting)
    Q_PROPERTY(TScoreOffset* ScoreOffset READ ScoreOffset)
public:
    TIdentTestAction();

    TSelectionIdent* SelectionIdent() { return &FSelectionIdent; }
    TPriceIdent2* Price() { return &FPrice; }
    TStakeIdent* Stake() { return &FStake; }
    TMarketAmountIdent* Amount() { return &FAmount; }
    TSelectionSortingIdent* Sorting() { return &FSorting; }
    TScoreOffset* ScoreOffset() { return &FScoreOffset; }

    QString GetActionName() const override { return QStringLiteral("Ident Action"); }

private:
    TSelectionIdent FSelectionIdent;
    TPriceIdent2 FPrice;
    TStakeIdent FStake;
    TMarketAmountIdent FAmount;
    TSelectionSortingIdent FSorting;
    TScoreOffset FScoreOffset;
};

// An action that sends mail through an SMTP account.
class TMailTestAction : public TRuleAction, public ISecretHolder {
    Q_OBJECT
    Q_PROPERTY(QString Host MEMBER FHost)
    Q_PROPERTY(int Port MEMBER FPort)
    Q_PROPERTY(QString User MEMBER FUser)
public:
    QString GetActionName() const override { return QStringLiteral("Mail Action"); }
    void DefineProperties(TFiler& filer) override { FPass.DefineProperty(filer); }
    void Loaded() override { FPass.Loaded(FUser, FHost, FPort); }
    void StoreSecrets() override { FPass.Store(FUser, FHost, FPort); }

    QString FHost;
    int FPort = 25;
    QString FUser;
    TSmtpPassword FPass;
};

// Registers the rule model and the stand-ins (once per process).
void RegisterIdentTestClasses();

// One runner of a test market.
struct TRunnerSetup {
    qint32 Id = 0;
    double Back = 0;
    double Lay = 0;
    double Ltp = 0;
    double Volume = 0;
    double NearSP = 0;
    double FarSP = 0;
    double ActualSP = 0;
    QString Name;
};

// A market of those runners in that start order, and a copy of its
// selections as the rules take one.
std::shared_ptr<TTransactionMarket> MakeIdentMarket(const std::vector<TRunnerSetup>& runners);
TContenderList SelectionsOf(TTransactionMarket& market);

// A bet in the market's matched or unmatched list.
void AddBet(TTransactionMarket& market, bool matched, qint32 selectionId, TBidType side,
    double odds, const QString& betRefId, TDateTime matchedDate = 0, double handicap = 0);
