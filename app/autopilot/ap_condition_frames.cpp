/*
 * Builds the Qt editors for autopilot conditions and finds the right one by class name. Data flows
 * both ways through a pair of overrides: DataToCtrls fills the controls while FInUpdate is set,
 * and CtrlsToData reads them back into the condition. In between, a control's change handler ends
 * in Changed, which passes the edit to OnChange unless a fill is running. List rows are cast
 * straight to enum values and back, so the row order of a list is part of the data contract.
 * RegisterAPConditionFrames has to run before CreateAPConditionFrame can return anything but the
 * blank base frame for the conditions defined here.
 */
#include <app/autopilot/ap_condition_frames.h>

#include <model/date_time.h>
#include <model/translation.h>
#include <ui/automation/condition_frames/condition_frame_parts.h>
#include <ui/automation/sub_frames/condition_sub_frames.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Greys every input under `parent`; containers are walked, not disabled, so
// that the labels in them stay as they are.
void SetInputsEnabled(QWidget* parent, bool enabled)
{
    // Recursion stops at a real input and goes on through plain containers such as group boxes and
    // row widgets. That keeps the containers themselves enabled; disabling one would make Qt grey
    // its labels too. Child windows are passed over, as they are not part of the panel's surface.
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow() || qobject_cast<QLabel*>(widget))
            continue;
        // TBaseEdit is tested before the Qt classes because it has its own SetEnabled, which must
        // be used for it even if the widget would also match one of the tests below.
        if (auto* edit = qobject_cast<TBaseEdit*>(widget))
            edit->SetEnabled(enabled);
        else if (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractButton*>(widget)
            || qobject_cast<QAbstractScrollArea*>(widget) || qobject_cast<QAbstractSpinBox*>(widget)
            || qobject_cast<QLineEdit*>(widget))
            SetControlEnabled(widget, enabled);
        else
            SetInputsEnabled(widget, enabled);
    }
}

QComboBox* NewAPCmpKindList(QWidget* parent)
{
    // The rows have to follow the numeric order of TAPCmpKind, since the two helpers below cast
    // between row and enum without a lookup table.
    return NewCmpKindList(parent);
}

void SetAPCmpKind(QComboBox* list, TAPCmpKind value)
{
    SetListIndex(list, static_cast<int>(value));
}

TAPCmpKind GetAPCmpKind(const QComboBox* list)
{
    return static_cast<TAPCmpKind>(GetListIndex(list));
}

// The memo's lines as a memo keeps them: no line for an empty text, none
// for the break that ends the last line.
QStringList MemoLines(const QPlainTextEdit* memo)
{
    // Examples: "a\nb\n" loses its last break and gives {"a", "b"}; "a\n\n" loses just one and
    // gives {"a", ""}; "\n" becomes empty and gives an empty list.
    QString text = memo->toPlainText();
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // Splitting an empty string would yield a list with one empty line, so the empty text is
    // handled apart.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

} // namespace

// ---- TBaseAPConditionFrame ----------------------------------------------------------

TBaseAPConditionFrame::TBaseAPConditionFrame(QWidget* parent)
    : TRuleSettingsFrame(parent)
{
}

// Does nothing, but is no pure virtual: the base frame is itself created for unknown class names,
// and the overrides call it first.
void TBaseAPConditionFrame::DataToCtrls(TCustomAPCondition*)
{
}

void TBaseAPConditionFrame::CtrlsToData(TCustomAPCondition*)
{
}

void TBaseAPConditionFrame::SetEnabled(bool value)
{
    // The state is stored here and pushed to the controls that exist at this moment. A control
    // added to the panel afterwards stays as created until the next call.
    FEnabled = value;
    SetInputsEnabled(BackgroundPanel(), value);
}

void TBaseAPConditionFrame::DoChange()
{
    // Does not look at FInUpdate. Callers come through Changed, or, like the runner choice, have
    // already filtered out changes made by their own filling.
    if (OnChange)
        OnChange(this);
}

void TBaseAPConditionFrame::Changed()
{
    // Setting a control from DataToCtrls can raise the same signal as a user's edit. Without this
    // test, merely showing a condition could be reported as a change to it.
    if (!FInUpdate)
        DoChange();
}

// ---- TAPSelectionFrame ------------------------------------------------------------------

TAPSelectionFrame::TAPSelectionFrame(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    gbSelection = NewGroupBox(this, "gbSelection", TranslateText("Choose Selection"));
    layout->addWidget(gbSelection);
    // Row order must match TAPSelectionIdentKind, because DataToCtrls and CtrlsToData cast the row
    // number to that enum. A new kind goes at the same position here, in the enum and in the code
    // table of APSelectionIdentKindCode.
    cbChooseBy = NewEnumList(gbSelection, "cbChooseBy",
        {"By Betfair Row", "By Position (Back Odds)", "By Position (Lay Odds)", "By Position (LTP)",
            "By Position (Volume)", "By Position (Near SP)", "By Position (Far SP)", "By Position (Actual SP)"});
    cbChooseBy->setMaxVisibleItems(8);
    cbChooseBy->setCurrentIndex(0);
    edSelectionPos = NewIntEdit(gbSelection, "edSelectionPos", 1, 100, 1);
    edSelectionPos->SetIncrement(1);
    // Row 1 stands for descending; the load, the save and the flip in ChooseByChanged rely on
    // that.
    cbSortPos = NewEnumList(gbSelection, "cbSortPos", {"Ascending", "Descending"});
    cbSortPos->setCurrentIndex(0);

    auto* row = new QWidget(gbSelection);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    // The lists and the edit were created under the group box; they move into this row widget so
    // that they share one horizontal line. The order of the addWidget calls is the order on
    // screen.
    cbChooseBy->setParent(row);
    rowLayout->addWidget(cbChooseBy);
    lbPosName = new QLabel(row);
    lbPosName->setObjectName(QStringLiteral("lbPosName"));
    rowLayout->addWidget(lbPosName);
    edSelectionPos->setParent(row);
    rowLayout->addWidget(edSelectionPos);
    lbSortPos = new QLabel(TranslateText("Sort"), row);
    lbSortPos->setObjectName(QStringLiteral("lbSortPos"));
    rowLayout->addWidget(lbSortPos);
    cbSortPos->setParent(row);
    rowLayout->addWidget(cbSortPos);
    rowLayout->addStretch(1);
    BoxLayout(gbSelection)->addWidget(row);
    // The signals are not connected yet, so the label gets its first text from this direct call.
    ShowPosName();

    connect(cbChooseBy, &QComboBox::currentIndexChanged, this, [this](int) { ChooseByChanged(); });
    connect(cbSortPos, &QComboBox::currentIndexChanged, this, [this](int) { Changed(); });
    edSelectionPos->OnChange = [this](TBaseEdit*) { Changed(); };
}

void TAPSelectionFrame::DataToCtrls(const TAPSelectionIdent& ident)
{
    // The flag has two effects here: OnChange stays silent, and ChooseByChanged leaves the sort
    // order alone. Without it, loading a volume choice could flip the order that the condition
    // holds.
    const TInUpdate update(FInUpdate);
    SetListIndex(cbChooseBy, static_cast<int>(ident.IdentKind()));
    // Recorded by hand, since ChooseByChanged skips this while the frame is filling. A stale value
    // would make the user's next choice flip the sort order wrongly, or fail to flip it.
    FChooseByIndex = GetListIndex(cbChooseBy);
    edSelectionPos->SetValue(ident.Index());
    cbSortPos->setCurrentIndex(ident.SortDesc() ? 1 : 0);
    // Called directly so that the label fits the loaded kind whether or not setting the list
    // raised a signal.
    ShowPosName();
}

void TAPSelectionFrame::CtrlsToData(TAPSelectionIdent& ident) const
{
    ident.SetIdentKind(static_cast<TAPSelectionIdentKind>(GetListIndex(cbChooseBy)));
    ident.SetIndex(edSelectionPos->Value());
    ident.SetSortDesc(cbSortPos->currentIndex() == 1);
}

void TAPSelectionFrame::ChooseByChanged()
{
    if (!FInUpdate) {
        // Volume ranks the other way round from the prices: the order flips
        // whenever the choice enters or leaves it.
        const int chosen = GetListIndex(cbChooseBy);
        // FChooseByIndex still holds the previous choice here. Going from LTP, ascending, to
        // Volume turns the order to descending; going on to Near SP turns it back to ascending. A
        // move between two price kinds leaves it as it is. The flip is relative, so LTP,
        // descending, becomes Volume, ascending.
        if (chosen == asikByPosVol || FChooseByIndex == asikByPosVol) {
            // With its signals live, the sort list would call Changed as well, and one choice by
            // the user would be reported twice.
            const QSignalBlocker blocker(cbSortPos);
            cbSortPos->setCurrentIndex(cbSortPos->currentIndex() == 1 ? 0 : 1);
        }
        FChooseByIndex = chosen;
    }
    // Stays outside the test above because Changed also refreshes the position label, which is
    // wanted during a fill too.
    Changed();
}

void TAPSelectionFrame::ShowPosName()
{
    lbPosName->setText(TranslateText(GetListIndex(cbChooseBy) == asikByRow ? "Row Number" : "Position"));
}

void TAPSelectionFrame::Changed()
{
    // The label is updated even while filling; the test below holds back just the notification.
    ShowPosName();
    if (!FInUpdate && OnChange)
        OnChange(this);
}

// ---- TSelectionAPConditionFrame -------------------------------------------------------

TSelectionAPConditionFrame::TSelectionAPConditionFrame(QWidget* parent)
    : TBaseAPConditionFrame(parent)
{
    APSelectionFrame1 = new TAPSelectionFrame(BackgroundPanel());
    APSelectionFrame1->setObjectName(QStringLiteral("APSelectionFrame1"));
    AddToBackground(APSelectionFrame1);
}

void TSelectionAPConditionFrame::DataToCtrls(TCustomAPCondition* condition)
{
    TBaseAPConditionFrame::DataToCtrls(condition);
    // A null condition or one of another class gives null here, and the controls keep what they
    // showed before.
    auto* own = dynamic_cast<TSelectionAPCondition*>(condition);
    if (!own)
        return;
    APSelectionFrame1->DataToCtrls(own->APSelectionIdent());
    // The link is made on load, so edits to the runner choice are reported once a matching
    // condition has been shown. DoChange is enough, as the nested frame checks its own FInUpdate
    // before it calls OnChange.
    APSelectionFrame1->OnChange = [this](TAPSelectionFrame*) { DoChange(); };
}

void TSelectionAPConditionFrame::CtrlsToData(TCustomAPCondition* condition)
{
    TBaseAPConditionFrame::CtrlsToData(condition);
    if (auto* own = dynamic_cast<TSelectionAPCondition*>(condition))
        APSelectionFrame1->CtrlsToData(own->APSelectionIdent());
}

// ---- TSelectionFixedOddsAPConditionFrame ----------------------------------------------

TSelectionFixedOddsAPConditionFrame::TSelectionFixedOddsAPConditionFrame(QWidget* parent)
    : TSelectionAPConditionFrame(parent)
{
    // The base constructor has already added the runner choice, so this box lands below it.
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    // Rows follow TAPPriceKind by number, the same order as the names in APPriceKindName, although
    // the wording differs for the first two.
    cbOddsType = NewEnumList(
        details, "cbOddsType", {"Best Back Odds", "Best Lay Odds", "LTP", "Near SP", "Far SP", "Actual SP"});
    cbOddsType->setMaxVisibleItems(15);
    cbOddsType->setCurrentIndex(0);
    cbCmpKind = NewAPCmpKindList(details);
    edPriceValue = new TOddsEdit(details);
    edPriceValue->setObjectName(QStringLiteral("edPriceValue"));
    edPriceValue->SetFormat(QStringLiteral("0.##"));
    edPriceValue->SetMin(TOddsEdit::kMinOdds);
    edPriceValue->SetMax(TOddsEdit::kMaxOdds);
    edPriceValue->setMaximumWidth(TBaseEdit::kDesignedWidth);
    AddSentence(details, {"The selection's", cbOddsType});
    AddSentence(details, {"is", cbCmpKind, edPriceValue});
    AddToBackground(details);

    OnListChange(cbOddsType, [this] { Changed(); });
    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edPriceValue, [this] { Changed(); });
}

void TSelectionFixedOddsAPConditionFrame::DataToCtrls(TCustomAPCondition* condition)
{
    TSelectionAPConditionFrame::DataToCtrls(condition);
    auto* own = dynamic_cast<TSelectionFixedOddsAPCondition*>(condition);
    if (!own)
        return;
    // The inherited call above has filled the runner choice under that frame's own flag. This one
    // covers the three controls below, whose handlers go through Changed.
    const TInUpdate update(FInUpdate);
    SetListIndex(cbOddsType, static_cast<int>(own->APPriceKind()));
    SetAPCmpKind(cbCmpKind, own->APCmpKind());
    edPriceValue->SetValue(own->PriceValue());
}

void TSelectionFixedOddsAPConditionFrame::CtrlsToData(TCustomAPCondition* condition)
{
    // Writes the runner choice first. A selection condition of some other class would get that
    // part and nothing more, because the cast below then fails.
    TSelectionAPConditionFrame::CtrlsToData(condition);
    auto* own = dynamic_cast<TSelectionFixedOddsAPCondition*>(condition);
    if (!own)
        return;
    own->SetAPPriceKind(static_cast<TAPPriceKind>(GetListIndex(cbOddsType)));
    own->SetAPCmpKind(GetAPCmpKind(cbCmpKind));
    own->SetPriceValue(edPriceValue->Value());
}

// ---- The text frames ---------------------------------------------------------------------

TTextAPConditionFrame::TTextAPConditionFrame(QWidget* parent, const char* subject, const QMetaObject* conditionClass)
    : TBaseAPConditionFrame(parent)
    , FConditionClass(conditionClass)
{
    // Both text frames share this constructor and differ in the label text and the accepted class.
    // Row 1 of cbExclude means "doesn't contain", which the load and save code below depend on.
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbExclude = NewEnumList(details, "cbExclude", {"contains", "doesn't contain"});
    cbExclude->setCurrentIndex(0);
    AddSentence(details, {subject, cbExclude, "ANY of the following lines of text:"});
    edText = new QPlainTextEdit(details);
    edText->setObjectName(QStringLiteral("edText"));
    edText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Every line of the memo is a search text of its own, so a long one must not be wrapped to
    // look like two.
    edText->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the next control instead of putting a tab character into a search line.
    edText->setTabChangesFocus(true);
    BoxLayout(details)->addWidget(edText);
    AddToBackground(details);
    QGroupBox* options = NewGroupBox(BackgroundPanel(), "gbSearchOptions", TranslateText("Search Options"));
    chkCaseSensitive = NewCheckBox(options, "chkCaseSensitive", "Case sensitive");
    BoxLayout(options)->addWidget(chkCaseSensitive);
    AddToBackground(options);

    OnListChange(cbExclude, [this] { Changed(); });
    connect(edText, &QPlainTextEdit::textChanged, this, [this] { Changed(); });
    chkCaseSensitive->OnClick = [this](TCheckBoxEx*) { Changed(); };
}

TTextAPConditionBase* TTextAPConditionFrame::OwnCondition(TCustomAPCondition* condition) const
{
    // Both name conditions derive from TTextAPConditionBase, so the cast alone would let a market
    // name frame take a competition name condition. The meta object tells them apart, and the null
    // test has to come first because it is reached through the pointer.
    return condition && condition->metaObject()->inherits(FConditionClass)
        ? dynamic_cast<TTextAPConditionBase*>(condition)
        : nullptr;
}

void TTextAPConditionFrame::DataToCtrls(TCustomAPCondition* condition)
{
    TBaseAPConditionFrame::DataToCtrls(condition);
    TTextAPConditionBase* own = OwnCondition(condition);
    if (!own)
        return;
    const TInUpdate update(FInUpdate);
    cbExclude->setCurrentIndex(own->Exclude() ? 1 : 0);
    // One list entry becomes one row. The way back through MemoLines drops a single trailing
    // break, so {"a", ""} is shown as "a" plus an empty row and is saved as {"a"}.
    edText->setPlainText(own->Lines().join(QLatin1Char('\n')));
    chkCaseSensitive->setChecked(own->CaseSensitive());
}

void TTextAPConditionFrame::CtrlsToData(TCustomAPCondition* condition)
{
    TBaseAPConditionFrame::CtrlsToData(condition);
    TTextAPConditionBase* own = OwnCondition(condition);
    if (!own)
        return;
    // Blank rows between others are stored as they are; CheckText skips them when it searches.
    own->SetLines(MemoLines(edText));
    own->SetExclude(cbExclude->currentIndex() == 1);
    own->SetCaseSensitive(chkCaseSensitive->isChecked());
}

// The meta object is a static member, so the pointer that the base keeps stays valid for as long
// as the frame lives.
TMarketNameTextAPConditionFrame::TMarketNameTextAPConditionFrame(QWidget* parent)
    : TTextAPConditionFrame(parent, "The market's name", &TMarketNameTextAPCondition::staticMetaObject)
{
}

TCompNameTextAPConditionFrame::TCompNameTextAPConditionFrame(QWidget* parent)
    : TTextAPConditionFrame(parent, "The competition's name", &TCompNameTextAPCondition::staticMetaObject)
{
}

// ---- TMarketNumberOfSelectionsAPConditionFrame -----------------------------------------

TMarketNumberOfSelectionsAPConditionFrame::TMarketNumberOfSelectionsAPConditionFrame(QWidget* parent)
    : TBaseAPConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewAPCmpKindList(details);
    edSelCount = NewIntEdit(details, "edSelCount", 0, 1000, 10);
    AddSentence(details, {"The Number of Selections is", cbCmpKind, edSelCount});
    AddToBackground(details);

    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edSelCount, [this] { Changed(); });
}

void TMarketNumberOfSelectionsAPConditionFrame::DataToCtrls(TCustomAPCondition* condition)
{
    // The pattern of the remaining frames: inherited call, cast, return if the class does not fit,
    // then fill under the flag so that the handlers connected in the constructor report nothing.
    TBaseAPConditionFrame::DataToCtrls(condition);
    auto* own = dynamic_cast<TMarketNumberOfSelectionsAPCondition*>(condition);
    if (!own)
        return;
    const TInUpdate update(FInUpdate);
    SetAPCmpKind(cbCmpKind, own->APCmpKind());
    edSelCount->SetValue(own->SelCount());
}

void TMarketNumberOfSelectionsAPConditionFrame::CtrlsToData(TCustomAPCondition* condition)
{
    TBaseAPConditionFrame::CtrlsToData(condition);
    auto* own = dynamic_cast<TMarketNumberOfSelectionsAPCondition*>(condition);
    if (!own)
        return;
    own->SetAPCmpKind(GetAPCmpKind(cbCmpKind));
    own->SetSelCount(edSelCount->Value());
}

// ---- TMarketStartTimeAPConditionFrame -------------------------------------------------

TMarketStartTimeAPConditionFrame::TMarketStartTimeAPConditionFrame(QWidget* parent)
    : TBaseAPConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewAPCmpKindList(details);
    edTime = new QTimeEdit(details);
    edTime->setObjectName(QStringLiteral("edTime"));
    edTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    AddSentence(details, {"The market's Start Time"});
    AddSentence(details, {"is", cbCmpKind, edTime});
    AddToBackground(details);

    OnListChange(cbCmpKind, [this] { Changed(); });
    connect(edTime, &QTimeEdit::timeChanged, this, [this] { Changed(); });
}

void TMarketStartTimeAPConditionFrame::DataToCtrls(TCustomAPCondition* condition)
{
    TBaseAPConditionFrame::DataToCtrls(condition);
    auto* own = dynamic_cast<TMarketStartTimeAPCondition*>(condition);
    if (!own)
        return;
    const TInUpdate update(FInUpdate);
    SetAPCmpKind(cbCmpKind, own->APCmpKind());
    // The time is a fraction of a day, turned into milliseconds: 10:00 is 10/24, times 86400000
    // gives 36000000. Rounding matters because a product just below that, if truncated, would show
    // as 09:59:59. fabs drops a minus sign, since QTime counts up from 0. The remainder turns a
    // fraction that rounds up to a full day, 86400000, into 0, as QTime has no such time and would
    // be invalid.
    const qint64 msecs = std::llround(std::fabs(TimeOf(own->Time())) * 86400000.0) % 86400000;
    edTime->setTime(QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

void TMarketStartTimeAPConditionFrame::CtrlsToData(TCustomAPCondition* condition)
{
    TBaseAPConditionFrame::CtrlsToData(condition);
    auto* own = dynamic_cast<TMarketStartTimeAPCondition*>(condition);
    if (!own)
        return;
    own->SetAPCmpKind(GetAPCmpKind(cbCmpKind));
    const QTime time = edTime->time();
    // Milliseconds are written as 0, in line with the HH:mm:ss display. The result holds a time of
    // day, which suffices because the condition compares times without their dates.
    own->SetTime(EncodeTime(time.hour(), time.minute(), time.second(), 0));
}

// ---- TMarketVolumeAPConditionFrame ----------------------------------------------------

TMarketVolumeAPConditionFrame::TMarketVolumeAPConditionFrame(QWidget* parent)
    : TBaseAPConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewAPCmpKindList(details);
    edTotalMatched = NewFloatEdit(details, "edTotalMatched", 0, 100000000, 1000, 1);
    AddSentence(details, {"The market's Volume"});
    AddSentence(details, {"is", cbCmpKind, edTotalMatched});
    AddToBackground(details);

    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edTotalMatched, [this] { Changed(); });
}

void TMarketVolumeAPConditionFrame::DataToCtrls(TCustomAPCondition* condition)
{
    TBaseAPConditionFrame::DataToCtrls(condition);
    auto* own = dynamic_cast<TMarketVolumeAPCondition*>(condition);
    if (!own)
        return;
    // Guards both controls, as each reports through Changed.
    const TInUpdate update(FInUpdate);
    SetAPCmpKind(cbCmpKind, own->APCmpKind());
    edTotalMatched->SetValue(own->Volume());
}

void TMarketVolumeAPConditionFrame::CtrlsToData(TCustomAPCondition* condition)
{
    TBaseAPConditionFrame::CtrlsToData(condition);
    auto* own = dynamic_cast<TMarketVolumeAPCondition*>(condition);
    if (!own)
        return;
    own->SetAPCmpKind(GetAPCmpKind(cbCmpKind));
    own->SetVolume(edTotalMatched->Value());
}

// ---- TMarketRaceDistanceAPConditionFrame ----------------------------------------------

TMarketRaceDistanceAPConditionFrame::TMarketRaceDistanceAPConditionFrame(QWidget* parent)
    : TBaseAPConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewAPCmpKindList(details);
    edDistance = new TRaceDistanceFrame(details);
    edDistance->setObjectName(QStringLiteral("edDistance"));
    AddSentence(details, {"The market's race distance"});
    AddSentence(details, {"is", cbCmpKind, edDistance});
    AddToBackground(details);

    OnListChange(cbCmpKind, [this] { Changed(); });
}

void TMarketRaceDistanceAPConditionFrame::DataToCtrls(TCustomAPCondition* condition)
{
    TBaseAPConditionFrame::DataToCtrls(condition);
    auto* own = dynamic_cast<TMarketRaceDistanceAPCondition*>(condition);
    if (!own)
        return;
    {
        // The braces end the update before the handler is attached. On later loads the handler is
        // already in place, and then it is this flag that stops the fill from being reported as an
        // edit.
        const TInUpdate update(FInUpdate);
        SetAPCmpKind(cbCmpKind, own->APCmpKind());
        edDistance->DataToCtrls(own->Distance());
    }
    // Attached here and not in the constructor, so edits to the distance are reported after the
    // first matching condition has been loaded, whereas cbCmpKind reports from the start.
    edDistance->OnChange = [this](TRaceDistanceFrame*) { Changed(); };
}

void TMarketRaceDistanceAPConditionFrame::CtrlsToData(TCustomAPCondition* condition)
{
    TBaseAPConditionFrame::CtrlsToData(condition);
    auto* own = dynamic_cast<TMarketRaceDistanceAPCondition*>(condition);
    if (!own)
        return;
    own->SetAPCmpKind(GetAPCmpKind(cbCmpKind));
    // The distance frame writes into a local object, which is then handed over whole, so the
    // condition does not see a half-filled distance.
    TRaceDistance distance;
    edDistance->CtrlsToData(distance);
    own->SetDistance(distance);
}

// ---- The registry -----------------------------------------------------------------------

namespace {

QHash<QString, TAPConditionFrameFactory>& Factories()
{
    // A function-local static is built on the first call, so registering works even from another
    // file's static initialiser, whatever order those run in.
    static QHash<QString, TAPConditionFrameFactory> factories;
    return factories;
}

} // namespace

void RegisterAPConditionFrame(const QString& className, TAPConditionFrameFactory factory)
{
    Factories().insert(className, std::move(factory));
}

void RegisterAPConditionFrames()
{
    // A second run would put the standard factories back over any that were registered later under
    // the same names.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // The key is the frame's Qt class name. It must equal the string that the matching condition
    // returns from GetAPConditionFrameClass; a frame not listed here is replaced by the blank base
    // frame without an error.
    RegisterAPConditionFrame<TSelectionFixedOddsAPConditionFrame>();
    RegisterAPConditionFrame<TMarketNameTextAPConditionFrame>();
    RegisterAPConditionFrame<TCompNameTextAPConditionFrame>();
    RegisterAPConditionFrame<TMarketNumberOfSelectionsAPConditionFrame>();
    RegisterAPConditionFrame<TMarketStartTimeAPConditionFrame>();
    RegisterAPConditionFrame<TMarketVolumeAPConditionFrame>();
    RegisterAPConditionFrame<TMarketRaceDistanceAPConditionFrame>();
}

TBaseAPConditionFrame* CreateAPConditionFrame(const QString& className, QWidget* parent)
{
    const auto it = Factories().constFind(className);
    // The test of *it covers a name registered with an empty std::function, which would throw
    // std::bad_function_call when called. The result is a new object, and a caller that passes no
    // parent has to delete it.
    return it != Factories().constEnd() && *it ? (*it)(parent) : new TBaseAPConditionFrame(parent);
}
