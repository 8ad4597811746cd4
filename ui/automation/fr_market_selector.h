#pragma once

#include <automation/rule_idents.h>
#include <model/exception.h>

#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QGroupBox;
class TMarketTypesTask;
class TRadioButtonEx;
class TReadOnlyMarket;

// A market type the chooser does not know.
class EMarketSelectorError : public ExceptionOf<EMarketSelectorError> {
public:
    using ExceptionOf::ExceptionOf;
};

// "%1": the text the market-type list shows.
inline constexpr char SUnknownMarketType[] = "Unknown market type (%1).";

// Which market a rule's condition or action acts on: the rule's own
// ("Default") or another market of its event by market type ("Other"). The
// types come from the exchange in the background; until they arrive (and
// without a market) "Other" cannot be chosen, though a stored choice of it
// stays shown. The list offers the fetched types only: its text cannot be
// typed.
class TMarketSelectorFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketSelectorFrame)

public:
    explicit TMarketSelectorFrame(QWidget* parent = nullptr);
    ~TMarketSelectorFrame() override;

    // Shows the identifier and asks for the market types of `market`'s
    // event (none: a strategy edited without a market); fires no OnChange.
    void DataToCtrls(TReadOnlyMarket* market, const TMarketIdent& ident);
    // Raises EMarketSelectorError SUnknownMarketType for a text that is
    // neither "(NONE)", nor the stored type, nor a fetched one; the kind is
    // written by then.
    void CtrlsToData(TMarketIdent& ident) const;
    // Starts fetching the types of `market`'s event for the list; a fetch
    // still running is called off.
    void AsyncRefreshMarketTypes(TReadOnlyMarket* market);
    // A fetch is running.
    bool IsRefreshing() const { return FTask != nullptr; }
    const std::shared_ptr<TMarketTypesTask>& Task() const { return FTask; }

    // Fired when the user clicks either button or picks a market type.
    std::function<void(TMarketSelectorFrame* sender)> OnChange;

    QGroupBox* gbMarket() const { return FGroup; }
    TRadioButtonEx* rbDefault() const { return FDefault; }
    TRadioButtonEx* rbOther() const { return FOther; }
    QComboBox* cbMarketType() const { return FMarketType; }

private:
    void MarketTypesArrived(const QStringList& marketTypes);
    void ApplyEnabling();
    void CancelTask();
    void rbDefaultClick();
    void cbMarketTypeChange();
    void Changed();

    QGroupBox* FGroup;
    TRadioButtonEx* FDefault;
    TRadioButtonEx* FOther;
    QComboBox* FMarketType;
    std::shared_ptr<TMarketTypesTask> FTask;
    // The texts of the list -> market type codes.
    QHash<QString, QString> FDict;
    QString FOrigOtherMarketType;
    bool FInUpdate = false;
};
