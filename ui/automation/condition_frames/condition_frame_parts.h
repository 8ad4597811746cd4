#pragma once

#include <automation/conditions/condition_base.h>

#include <QString>

#include <functional>
#include <initializer_list>

#include <QList>

class QBoxLayout;
class QComboBox;
class QGroupBox;
class QLabel;
class QWidget;
class TCustomFloatEdit;
class TFloatEdit;
class TIntEdit;
class TCheckBoxEx;
class TRadioButtonEx;

// The pieces the condition frames are made of: the comparison list, number
// edits with their ranges, titled boxes whose labels read as a sentence
// around the inputs, and information panels. User-interface thread only.

// "less than" .. "greater than" in TCmpKind order, showing "greater than or
// equal to".
QComboBox* NewCmpKindList(QWidget* parent, const char* name = "cbCmpKind");
void SetCmpKind(QComboBox* list, TCmpKind value);
TCmpKind GetCmpKind(const QComboBox* list);

// A drop-down list whose entries stand for an enumeration by ordinal; it
// shows the first entry.
QComboBox* NewEnumList(QWidget* parent, const char* name, std::initializer_list<const char*> items);
// Shows the entry of that ordinal (none for an ordinal the list lacks).
void SetListIndex(QComboBox* list, int ordinal);
// The chosen entry's ordinal, 0 when none is chosen.
int GetListIndex(const QComboBox* list);

TFloatEdit* NewFloatEdit(QWidget* parent, const char* name, double min, double max, double start,
    double step, const char* format = "0.##");
TIntEdit* NewIntEdit(QWidget* parent, const char* name, int min, int max, int start);

// A group box aligned like every other box of a frame, with a vertical
// layout for its rows.
QGroupBox* NewGroupBox(QWidget* parent, const char* name, const QString& title);
// "Condition Details".
QGroupBox* NewDetailsBox(QWidget* parent);
QBoxLayout* BoxLayout(QGroupBox* box);

// A row of the box: texts become labels, widgets stay as they are, and the
// row is closed by a stretch so the sentence keeps to the left.
class TSentencePart {
public:
    TSentencePart(const char* text)
        : FText(text)
    {
    }
    TSentencePart(QWidget* widget)
        : FWidget(widget)
    {
    }
    const char* Text() const { return FText; }
    QWidget* Widget() const { return FWidget; }

private:
    const char* FText = nullptr;
    QWidget* FWidget = nullptr;
};
QWidget* AddSentence(QGroupBox* box, std::initializer_list<TSentencePart> parts);

TCheckBoxEx* NewCheckBox(QWidget* parent, const char* name, const char* caption);
TRadioButtonEx* NewRadioButton(QWidget* parent, const char* name, const char* caption);
// A box of radio buttons one under the other, the first checked.
QList<TRadioButtonEx*> AddRadioGroup(QGroupBox* box, std::initializer_list<TRadioButtonEx*> buttons);

// An information panel on the tooltip colours, wrapping its text.
QLabel* NewInfoPanel(QWidget* parent, const char* name, const QString& text);

// Calls `changed` on every change of the comparison list, a list or an edit.
void OnListChange(QComboBox* list, std::function<void()> changed);
void OnEditChange(TCustomFloatEdit* edit, std::function<void()> changed);
void OnEditChange(TIntEdit* edit, std::function<void()> changed);

// Sets an in-update flag for a scope, clearing it however the scope ends.
class TInUpdate {
public:
    explicit TInUpdate(bool& flag)
        : FFlag(flag)
    {
        FFlag = true;
    }
    ~TInUpdate() { FFlag = false; }
    TInUpdate(const TInUpdate&) = delete;
    TInUpdate& operator=(const TInUpdate&) = delete;

private:
    bool& FFlag;
};
