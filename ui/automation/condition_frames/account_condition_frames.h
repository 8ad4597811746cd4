#pragma once

#include <ui/automation/fr_base_rule_frames.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QComboBox;
class TAccountPLCondition;
class TCheckedComboBox;
class TFloatEdit;
class TRadioButtonEx;

// The settings of the conditions on the user's account: its balance, and its
// settled profit/loss over a recent period for chosen sports and market
// types, whose lists are read from the exchange in the background.

// "The account's Balance" "is" [comparison] [amount].
class TAccountBalanceConditionFrame : public TBaseRuleConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAccountBalanceConditionFrame)

public:
    explicit TAccountBalanceConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    QComboBox* cbCmpKind;
    TFloatEdit* edValue;

private:
    void Changed();
    bool FInUpdate = false;
};

// What keeps "(Any)" exclusive in a filter list after a change of checks.
enum class TAnyCheckFix : quint8 {
    acfNone,
    acfUncheckOthers, // "(Any)" was just checked
    acfCheckAny, // nothing is left checked
    acfUncheckAny, // a specific entry was checked beside "(Any)"
};
// `anyNow`: "(Any)" is checked; `anyBefore`: it was before the change;
// `checkedCount`: the checked entries now, "(Any)" included.
TAnyCheckFix AnyCheckFix(bool anyNow, bool anyBefore, int checkedCount);

// The item data of "(Any)".
inline constexpr int kAnyItemMarker = -2;

// The account's P/L over a period, for the sports and market types checked.
// Until a list has been filled from the exchange and its checks restored,
// saving writes the condition's own lines for it, so a rule never widens to
// every sport because the exchange was slow or failed.
class TAccountPLConditionFrame : public TBaseRuleConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAccountPLConditionFrame)

public:
    explicit TAccountPLConditionFrame(QWidget* parent = nullptr);
    ~TAccountPLConditionFrame() override;

    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    // Ask the exchange for the sports, then for the market types of the
    // checked sports; the answers arrive on the user-interface thread and
    // are dropped once the frame has gone.
    void AsyncRefreshSports();
    void AsyncRefreshMarketTypes();

    // Both lists hold what the exchange answered last (tests).
    bool SportsLoaded() const { return FSportsLoaded; }
    bool MarketTypesLoaded() const { return !FInInit; }
    bool Loading() const { return FSportsPending || FMarketTypesPending > 0; }

    QComboBox* cbCmpKind;
    TFloatEdit* edValue;
    TCheckedComboBox* cbSports;
    TCheckedComboBox* cbMarketTypes;
    QList<TRadioButtonEx*> rbTimeRange; // rbToday, rbLast2, ... rbLast12

private:
    void SportsArrived(const QString& answer);
    void MarketTypesArrived(int request, const QString& answer);
    void ListChanged(TCheckedComboBox* list);
    // Checks the entries `isChecked` picks; "(Any)" when none is.
    void RestoreChecks(TCheckedComboBox* list, QStringList& remembered,
        const std::function<bool(int index)>& isChecked);
    void Changed();

    bool FInUpdate = false;
    bool FInInit = false;
    bool FSportsLoaded = false;
    bool FSportsPending = false;
    int FMarketTypesPending = 0;
    // Only the answer to the latest market-type request is shown.
    int FMarketTypesRequest = 0;
    std::unique_ptr<TAccountPLCondition> FCondition;
    QStringList FPrevSports;
    QStringList FPrevMarketTypes;
};
