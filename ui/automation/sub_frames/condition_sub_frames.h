#pragma once

#include <automation/conditions/condition_base.h>
#include <automation/rule_idents.h>
#include <automation/rule_values.h>

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class TEditTimeFrame;
class TFloatEdit;
class TIntEdit;
class TRadioButtonEx;

// Small editors of one value each that condition frames place inline. The
// price kind, price time and race distance editors tell of changes through
// OnChange; the hosts of the volume and score offsets listen to their
// controls. Offsets show magnitudes: the direction is the sign list.

// Which price of a selection: back, lay, last traded or a starting price.
class TPriceKind3Frame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPriceKind3Frame)

public:
    explicit TPriceKind3Frame(QWidget* parent = nullptr);

    void DataToCtrls(TPriceKind3 value);
    TPriceKind3 CtrlsToData() const;

    std::function<void(TPriceKind3Frame* sender)> OnChange;

    QComboBox* cbPriceKind() const { return FPriceKind; }

private:
    bool FInUpdate = false;
    QComboBox* FPriceKind;
};

// A moment of a price history: now, or an amount of time ago.
class TPriceTimeIdentFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPriceTimeIdentFrame)

public:
    explicit TPriceTimeIdentFrame(QWidget* parent = nullptr);

    void DataToCtrls(const TPriceTimeIdent& value);
    void CtrlsToData(TPriceTimeIdent& value) const;

    std::function<void(TPriceTimeIdentFrame* sender)> OnChange;

    TRadioButtonEx* rbNow() const { return FNow; }
    TRadioButtonEx* rbTimeAgo() const { return FTimeAgo; }
    TEditTimeFrame* edTimeAgo() const { return FTime; }

private:
    void KindClicked();
    void Changed();

    bool FInUpdate = false;
    TRadioButtonEx* FNow;
    TRadioButtonEx* FTimeAgo;
    TEditTimeFrame* FTime;
};

// An offset of a traded volume: plus or minus, an amount of money or a
// percentage.
class TVolumeOffsetFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TVolumeOffsetFrame)

public:
    explicit TVolumeOffsetFrame(QWidget* parent = nullptr);

    void DataToCtrls(const TVolumeOffset& value);
    void CtrlsToData(TVolumeOffset& value) const;
    // The frame and its three controls, greyed alike.
    void SetEnabled(bool value);

    QComboBox* cbSign() const { return FSign; }
    TFloatEdit* edValue() const { return FValue; }
    QComboBox* cbKind() const { return FKind; }

private:
    QComboBox* FSign;
    TFloatEdit* FValue;
    QComboBox* FKind;
};

// An offset of a score in goals.
class TScoreOffsetFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TScoreOffsetFrame)

public:
    explicit TScoreOffsetFrame(QWidget* parent = nullptr);

    void DataToCtrls(const TScoreOffset& value);
    void CtrlsToData(TScoreOffset& value) const;
    void SetEnabled(bool value);

    QComboBox* cbSign() const { return FSign; }
    TIntEdit* edValue() const { return FValue; }

private:
    QComboBox* FSign;
    TIntEdit* FValue;
};

// A race distance: metres, or miles and furlongs.
class TRaceDistanceFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRaceDistanceFrame)

public:
    explicit TRaceDistanceFrame(QWidget* parent = nullptr);

    void DataToCtrls(const TRaceDistance& value);
    // The furlongs are written whatever the unit.
    void CtrlsToData(TRaceDistance& value) const;

    std::function<void(TRaceDistanceFrame* sender)> OnChange;

    TIntEdit* edValue() const { return FValue; }
    QComboBox* cbMeasureUnit() const { return FMeasureUnit; }
    TIntEdit* edFurlongs() const { return FFurlongs; }
    QLabel* lbFurlongs() const { return FFurlongsLabel; }

private:
    void ShowFurlongs();
    void Changed();

    bool FInUpdate = false;
    TIntEdit* FValue;
    QComboBox* FMeasureUnit;
    TIntEdit* FFurlongs;
    QLabel* FFurlongsLabel;
};
