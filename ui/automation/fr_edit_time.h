#pragma once

#include <model/duration.h>

#include <QWidget>

class QComboBox;
class QMenu;
class TIntEdit;

// An amount of time: a whole number (edTime) and its unit (cbTimeKind),
// 5 minute(s) at first. The units offered are second(s), minute(s) and
// hour(s); a stored amount in another unit (milliseconds, days, weeks) gets
// an item of its own so that it reads back unchanged. The amount edit's
// context menu offers presets ("30 seconds", "10 minutes", ...).
//
// The frame has no change event of its own: a host that reacts to edits
// listens to edTime's OnChange and cbTimeKind's currentIndexChanged. Units
// set by code (Duration, SetTime) raise no change of the unit list.
class TEditTimeFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TEditTimeFrame)

public:
    explicit TEditTimeFrame(QWidget* parent = nullptr);

    TIntEdit* edTime() const { return FTime; }
    QComboBox* cbTimeKind() const { return FTimeKind; }
    QMenu* PresetMenu() const { return FPresets; }

    // The unit shown. EConvertError "Unknown duration" when no unit is chosen.
    TDuration Duration() const;
    void SetDuration(TDuration value);
    int Value() const;
    void SetValue(int value);
    // Writes the unit, then the amount.
    void SetTime(TDuration duration, int amount);

    // Enables or disables the frame; its inputs turn grey when disabled.
    void SetEnabled(bool value) { setEnabled(value); }
    // Focuses the amount edit.
    void SetFocus();

protected:
    void changeEvent(QEvent* event) override;

private:
    void ChoosePreset(const QString& caption, int unitIndex);
    void ShowPresets(const QPoint& position);

    TIntEdit* FTime;
    QComboBox* FTimeKind;
    QMenu* FPresets;
};
