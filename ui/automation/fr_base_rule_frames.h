#pragma once

#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;
class TRuleAction;
class TRuleCondition;

// The settings panels of the rule editor: one frame class per action and
// condition class edits that class's published properties. The editor
// creates a frame, fills it once (DataToCtrls), asks again and again whether
// its input can be saved (IsReadyToSave) and writes it into a new object of
// the class (CtrlsToData), which must therefore get every property the frame
// edits, whatever it held before.

// What both frame bases share: plBackground, a scroll area without border
// and without a horizontal scroll bar, filling the frame. Leaf frames stack
// their group boxes and sub-frames on it with AddToBackground; each keeps the
// area's width less equal margins on both sides.
class TRuleSettingsFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRuleSettingsFrame)

public:
    explicit TRuleSettingsFrame(QWidget* parent = nullptr);

    QScrollArea* plBackground() const { return FBackground; }
    // The panel inside the scroll area that holds the leaf frame's controls.
    QWidget* BackgroundPanel() const { return FPanel; }
    // Adds a control below the ones added before.
    void AddToBackground(QWidget* control);

private:
    QScrollArea* FBackground;
    QWidget* FPanel;
    QVBoxLayout* FPanelLayout;
};

// The frame of an action class; as it stands, the empty frame of an action
// without settings. An action frame copies what it needs in DataToCtrls and
// keeps no reference to the action.
class TBaseRuleActionFrame : public TRuleSettingsFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBaseRuleActionFrame)

public:
    explicit TBaseRuleActionFrame(QWidget* parent = nullptr);

    // May the editor accept the input now.
    virtual bool IsReadyToSave() { return true; }
    // Action -> controls.
    virtual void DataToCtrls(TRuleAction* Action);
    // Controls -> action.
    virtual void CtrlsToData(TRuleAction* Action);
};

// The frame of a condition class; as it stands, the empty frame of a
// condition without settings. The condition given to DataToCtrls belongs to
// the rule being edited and lives as long as the editor.
class TBaseRuleConditionFrame : public TRuleSettingsFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBaseRuleConditionFrame)

public:
    explicit TBaseRuleConditionFrame(QWidget* parent = nullptr);

    virtual bool IsReadyToSave() { return true; }
    virtual void DataToCtrls(TRuleCondition* Condition);
    virtual void CtrlsToData(TRuleCondition* Condition);

    // Fired after each edit that changes what CtrlsToData would write.
    std::function<void(TBaseRuleConditionFrame* sender)> OnChange;

protected:
    void DoChange();
};
