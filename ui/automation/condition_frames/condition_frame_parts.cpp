/*
 * Builds the widgets that condition frames are put together from, gives them object names and
 * translates their captions. Lists stand for enumerations by position: SetListIndex and
 * GetListIndex convert between entry and ordinal, and the comparison functions are built on them.
 * NewGroupBox installs the vertical layout that BoxLayout, AddSentence and AddRadioGroup rely on.
 * The OnListChange and OnEditChange functions reduce the different change notices to one callback
 * without arguments.
 */
#include <ui/automation/condition_frames/condition_frame_parts.h>

#include <model/translation.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

// The captions must stay in the order of TCmpKind, because the enumeration's value is used
// directly as the entry's index.
QComboBox* NewCmpKindList(QWidget* parent, const char* name)
{
    QComboBox* list = NewEnumList(parent, name,
        {"less than", "less than or equal to", "equal to", "greater than or equal to",
            "greater than"});
    list->setCurrentIndex(ckGreaterThanOrEqual);
    return list;
}

void SetCmpKind(QComboBox* list, TCmpKind value)
{
    SetListIndex(list, value);
}

TCmpKind GetCmpKind(const QComboBox* list)
{
    return static_cast<TCmpKind>(GetListIndex(list));
}

QComboBox* NewEnumList(QWidget* parent, const char* name, std::initializer_list<const char*> items)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    for (const char* item : items)
        list->addItem(TranslateText(item));
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return list;
}

// With five entries, ordinal 4 shows the last one, while 5 or -1 leaves the list blank.
void SetListIndex(QComboBox* list, int ordinal)
{
    list->setCurrentIndex(ordinal >= 0 && ordinal < list->count() ? ordinal : -1);
}

int GetListIndex(const QComboBox* list)
{
    // Qt reports -1 for a blank list; raising it to 0 keeps the casts to an enumeration at its
    // first value or above.
    return std::max(list->currentIndex(), 0);
}

TFloatEdit* NewFloatEdit(QWidget* parent, const char* name, double min, double max, double start,
    double step, const char* format)
{
    auto* edit = new TFloatEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->SetFormat(QString::fromLatin1(format));
    edit->SetMin(min);
    edit->SetMax(max);
    edit->SetIncrement(step);
    edit->SetValue(start);
    edit->setMaximumWidth(TBaseEdit::kDesignedWidth);
    return edit;
}

TIntEdit* NewIntEdit(QWidget* parent, const char* name, int min, int max, int start)
{
    auto* edit = new TIntEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->SetMin(min);
    edit->SetMax(max);
    edit->SetValue(start);
    edit->setMaximumWidth(TBaseEdit::kDesignedWidth);
    return edit;
}

QGroupBox* NewGroupBox(QWidget* parent, const char* name, const QString& title)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    // A layout created with the box as its parent installs itself there and is owned by it, so no
    // pointer is kept.
    new QVBoxLayout(box);
    return box;
}

QGroupBox* NewDetailsBox(QWidget* parent)
{
    return NewGroupBox(parent, "gbConditionDetails", TranslateText("Condition Details"));
}

// The cast is unchecked: the box must come from NewGroupBox or have another QBoxLayout.
QBoxLayout* BoxLayout(QGroupBox* box)
{
    return static_cast<QBoxLayout*>(box->layout());
}

// The parts {"is", list, edit, "%"} become label, list, edit, label and a closing stretch. Texts
// are passed untranslated, since the translation happens here. The widgets become children of the
// returned row, so hiding or deleting the row takes them along.
QWidget* AddSentence(QGroupBox* box, std::initializer_list<TSentencePart> parts)
{
    auto* row = new QWidget(box);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const TSentencePart& part : parts) {
        if (part.Widget()) {
            part.Widget()->setParent(row);
            layout->addWidget(part.Widget());
        } else {
            layout->addWidget(new QLabel(TranslateText(part.Text()), row));
        }
    }
    layout->addStretch(1);
    BoxLayout(box)->addWidget(row);
    return row;
}

TCheckBoxEx* NewCheckBox(QWidget* parent, const char* name, const char* caption)
{
    auto* box = new TCheckBoxEx(TranslateText(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

TRadioButtonEx* NewRadioButton(QWidget* parent, const char* name, const char* caption)
{
    auto* button = new TRadioButtonEx(TranslateText(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// The returned list keeps the order of the arguments, so a button's position can serve as its
// ordinal. At least one button is required, because the first is checked without a test.
QList<TRadioButtonEx*> AddRadioGroup(QGroupBox* box, std::initializer_list<TRadioButtonEx*> buttons)
{
    for (TRadioButtonEx* button : buttons)
        BoxLayout(box)->addWidget(button);
    const QList<TRadioButtonEx*> group(buttons);
    group.first()->setChecked(true);
    return group;
}

QLabel* NewInfoPanel(QWidget* parent, const char* name, const QString& text)
{
    auto* panel = new QLabel(text, parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setWordWrap(true);
    panel->setMargin(6);
    panel->setFrameShape(QFrame::StyledPanel);
    // The info colours of the look in use, not the window's.
    panel->setAutoFillBackground(true);
    // A label fills its background with this role's colour only while automatic filling is on.
    panel->setBackgroundRole(QPalette::ToolTipBase);
    panel->setForegroundRole(QPalette::ToolTipText);
    return panel;
}

void OnListChange(QComboBox* list, std::function<void()> changed)
{
    // The signal also fires when code changes the index, so a frame has to mute it while loading.
    // The list is the connection's context, which ends the connection with the list; whatever
    // `changed` captures must live as long.
    QObject::connect(list, &QComboBox::currentIndexChanged, list,
        [changed = std::move(changed)](int) { changed(); });
}

void OnEditChange(TCustomFloatEdit* edit, std::function<void()> changed)
{
    // The edit holds a single handler, so a second call replaces the first, unlike OnListChange,
    // which adds one.
    edit->OnChange = [changed = std::move(changed)](TBaseEdit*) { changed(); };
}

void OnEditChange(TIntEdit* edit, std::function<void()> changed)
{
    edit->OnChange = [changed = std::move(changed)](TBaseEdit*) { changed(); };
}
