#pragma once

#include <app/autopilot/ap_conditions.h>
#include <ui/automation/fr_base_rule_frames.h>

#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QTimeEdit;
class TCheckBoxEx;
class TFloatEdit;
class TIntEdit;
class TOddsEdit;
class TRaceDistanceFrame;

// The editors of the autopilot conditions, one frame per condition class,
// shown by the autopilot manager for the selected condition. A frame shows a
// condition (DataToCtrls), writes its controls back (CtrlsToData) and tells
// of every edit through OnChange; it keeps no reference to the condition.

// The base: the borderless scrolling background the frames stack their
// boxes on. Each DataToCtrls / CtrlsToData acts only on a condition of its
// own class, after the inherited one.
class TBaseAPConditionFrame : public TRuleSettingsFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBaseAPConditionFrame)

public:
    explicit TBaseAPConditionFrame(QWidget* parent = nullptr);

    virtual void DataToCtrls(TCustomAPCondition* condition);
    virtual void CtrlsToData(TCustomAPCondition* condition);

    // Enables or disables (greys) every control on the background, at any
    // depth, but leaves the labels readable.
    void SetEnabled(bool value);
    bool Enabled() const { return FEnabled; }

    std::function<void(TBaseAPConditionFrame* sender)> OnChange;

protected:
    void DoChange();
    // DoChange unless the frame is filling its controls.
    void Changed();

    bool FInUpdate = false;

private:
    bool FEnabled = true;
};

// The choice of one runner, shared by the selection-level frames.
class TAPSelectionFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAPSelectionFrame)

public:
    explicit TAPSelectionFrame(QWidget* parent = nullptr);

    void DataToCtrls(const TAPSelectionIdent& ident);
    void CtrlsToData(TAPSelectionIdent& ident) const;

    std::function<void(TAPSelectionFrame* sender)> OnChange;

    QGroupBox* gbSelection;
    QComboBox* cbChooseBy;
    QLabel* lbPosName;
    TIntEdit* edSelectionPos;
    QLabel* lbSortPos;
    QComboBox* cbSortPos;

private:
    void ChooseByChanged();
    void ShowPosName();
    void Changed();

    bool FInUpdate = false;
    int FChooseByIndex = 0;
};

// The frames of the selection-level conditions: the runner choice on top.
class TSelectionAPConditionFrame : public TBaseAPConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionAPConditionFrame)

public:
    explicit TSelectionAPConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TCustomAPCondition* condition) override;
    void CtrlsToData(TCustomAPCondition* condition) override;

    TAPSelectionFrame* APSelectionFrame1;
};

class TSelectionFixedOddsAPConditionFrame : public TSelectionAPConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionFixedOddsAPConditionFrame)

public:
    explicit TSelectionFixedOddsAPConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TCustomAPCondition* condition) override;
    void CtrlsToData(TCustomAPCondition* condition) override;

    QComboBox* cbOddsType;
    QComboBox* cbCmpKind;
    TOddsEdit* edPriceValue;
};

// The two text frames: which name, then the lines and the search options.
class TTextAPConditionFrame : public TBaseAPConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTextAPConditionFrame)

public:
    void DataToCtrls(TCustomAPCondition* condition) override;
    void CtrlsToData(TCustomAPCondition* condition) override;

    QComboBox* cbExclude;
    QPlainTextEdit* edText;
    TCheckBoxEx* chkCaseSensitive;

protected:
    // `subject` is the first label; the frame edits conditions of `conditionClass`.
    TTextAPConditionFrame(QWidget* parent, const char* subject, const QMetaObject* conditionClass);

private:
    TTextAPConditionBase* OwnCondition(TCustomAPCondition* condition) const;

    const QMetaObject* FConditionClass;
};

class TMarketNameTextAPConditionFrame : public TTextAPConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketNameTextAPConditionFrame)

public:
    explicit TMarketNameTextAPConditionFrame(QWidget* parent = nullptr);
};

class TCompNameTextAPConditionFrame : public TTextAPConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCompNameTextAPConditionFrame)

public:
    explicit TCompNameTextAPConditionFrame(QWidget* parent = nullptr);
};

class TMarketNumberOfSelectionsAPConditionFrame : public TBaseAPConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketNumberOfSelectionsAPConditionFrame)

public:
    explicit TMarketNumberOfSelectionsAPConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TCustomAPCondition* condition) override;
    void CtrlsToData(TCustomAPCondition* condition) override;

    QComboBox* cbCmpKind;
    TIntEdit* edSelCount;
};

class TMarketStartTimeAPConditionFrame : public TBaseAPConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketStartTimeAPConditionFrame)

public:
    explicit TMarketStartTimeAPConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TCustomAPCondition* condition) override;
    void CtrlsToData(TCustomAPCondition* condition) override;

    QComboBox* cbCmpKind;
    QTimeEdit* edTime;
};

class TMarketVolumeAPConditionFrame : public TBaseAPConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketVolumeAPConditionFrame)

public:
    explicit TMarketVolumeAPConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TCustomAPCondition* condition) override;
    void CtrlsToData(TCustomAPCondition* condition) override;

    QComboBox* cbCmpKind;
    TFloatEdit* edTotalMatched;
};

class TMarketRaceDistanceAPConditionFrame : public TBaseAPConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketRaceDistanceAPConditionFrame)

public:
    explicit TMarketRaceDistanceAPConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TCustomAPCondition* condition) override;
    void CtrlsToData(TCustomAPCondition* condition) override;

    QComboBox* cbCmpKind;
    TRaceDistanceFrame* edDistance;
};

// The frames by the class names the conditions give
// (GetAPConditionFrameClass); registering a name again replaces its factory.
using TAPConditionFrameFactory = std::function<TBaseAPConditionFrame*(QWidget* parent)>;
void RegisterAPConditionFrame(const QString& className, TAPConditionFrameFactory factory);
template <typename T> void RegisterAPConditionFrame()
{
    RegisterAPConditionFrame(QString::fromLatin1(T::staticMetaObject.className()),
        [](QWidget* parent) -> TBaseAPConditionFrame* { return new T(parent); });
}
// Registers the seven frames (once; later calls do nothing).
void RegisterAPConditionFrames();
// A new frame of that class; the empty base frame for a name nobody registered.
TBaseAPConditionFrame* CreateAPConditionFrame(const QString& className, QWidget* parent = nullptr);
