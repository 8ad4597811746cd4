/*
 * Lets the user choose between the rule's own market and another one by market type, and converts
 * that choice to and from a TMarketIdent. The list shows translated texts, while identifiers hold
 * the untranslated types; FDict and the remembered stored type lead from text back to type.
 * DataToCtrls shows the stored choice at once and then starts a background fetch, whose answer
 * rebuilds the list without changing the text shown. ApplyEnabling derives the state of the
 * controls from the list and the buttons, so it has to follow a change of either. User edits leave
 * through Changed, which stays silent during a fill.
 */
#include <ui/automation/fr_market_selector.h>

#include <market/market_types_cache.h>
#include <market/read_only_market.h>
#include <model/market_records.h>
#include <model/translation.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/editor_widgets.h>

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>

namespace {

constexpr int kMarketTypeRows = 16;

// Doubles as the marker for an empty market type: CtrlsToData recognises it by comparing texts.
QString NoneText()
{
    return TranslateText("(NONE)");
}

} // namespace

TMarketSelectorFrame::TMarketSelectorFrame(QWidget* parent)
    : QWidget(parent)
    , FGroup(new QGroupBox(TranslateText("Choose Market"), this))
    , FDefault(new TRadioButtonEx(TranslateText("Default"), FGroup))
    , FOther(new TRadioButtonEx(TranslateText("Other"), FGroup))
    , FMarketType(new QComboBox(FGroup))
{
    setObjectName(QStringLiteral("TMarketSelectorFrame"));
    FGroup->setObjectName(QStringLiteral("gbMarket"));
    FDefault->setObjectName(QStringLiteral("rbDefault"));
    FOther->setObjectName(QStringLiteral("rbOther"));
    FMarketType->setObjectName(QStringLiteral("cbMarketType"));
    FDefault->setChecked(true);

    // An edit part that cannot be typed into: the stored type shows even
    // when the fetched list lacks it, but only listed types can be picked.
    FMarketType->setEditable(true);
    // The completer and the line edit exist only once the box is editable, so these calls must
    // follow setEditable.
    FMarketType->setCompleter(nullptr);
    FMarketType->setInsertPolicy(QComboBox::NoInsert);
    FMarketType->lineEdit()->setReadOnly(true);
    FMarketType->setMaxVisibleItems(kMarketTypeRows);
    // The width follows the minimum length of 24 characters and not the longest entry, so an
    // arriving list does not resize the frame.
    FMarketType->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FMarketType->setMinimumContentsLength(24);
    FMarketType->setEditText(NoneText());

    auto* layout = new QHBoxLayout(FGroup);
    layout->addWidget(FDefault);
    layout->addSpacing(12);
    layout->addWidget(FOther);
    layout->addWidget(FMarketType, 1);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(FGroup);

    FDefault->OnClick = [this](TRadioButtonEx*) { rbDefaultClick(); };
    FOther->OnClick = [this](TRadioButtonEx*) { rbDefaultClick(); };
    connect(FMarketType, &QComboBox::currentIndexChanged, this, [this] { cbMarketTypeChange(); });
    // The list is still empty here, so "Other" starts out disabled.
    ApplyEnabling();
}

TMarketSelectorFrame::~TMarketSelectorFrame()
{
    // Calls off a running fetch, whose answer would have no frame to go to.
    CancelTask();
}

void TMarketSelectorFrame::DataToCtrls(TReadOnlyMarket* market, const TMarketIdent& ident)
{
    FInUpdate = true;
    try {
        if (ident.IdentKind() == mikOther)
            FOther->setChecked(true);
        else
            FDefault->setChecked(true);
        {
            // Keeps the box's own signals quiet for other listeners too; FInUpdate only holds back
            // this frame's OnChange.
            const QSignalBlocker quiet(FMarketType);
            const QString type = ident.OtherMarketType();
            const QString shown = type.isEmpty() ? NoneText() : TranslateText(type);
            const int index
                = FMarketType->findText(shown, Qt::MatchFixedString | Qt::MatchCaseSensitive);
            // For a type not in the list the index is -1, which clears the edit part. The text
            // must therefore be set afterwards, and a stored type shows even while the list is
            // empty.
            FMarketType->setCurrentIndex(index);
            FMarketType->setEditText(shown);
        }
        // Kept so that CtrlsToData can return the stored type before the fetch has answered or
        // when the answer lacks it.
        FOrigOtherMarketType = ident.OtherMarketType();
        FMarketType->lineEdit()->setReadOnly(true);
    } catch (...) {
        FInUpdate = false;
        throw;
    }
    FInUpdate = false;
    // Runs after the flag is cleared, so an exception from starting the fetch cannot leave the
    // frame stuck in its update state.
    AsyncRefreshMarketTypes(market);
    ApplyEnabling();
}

void TMarketSelectorFrame::CtrlsToData(TMarketIdent& ident) const
{
    // The type below is resolved whichever button is checked, so it is written, or raises, for
    // "Default" as well.
    ident.SetIdentKind(FDefault->isChecked() ? mikDefault : mikOther);
    const QString text = FMarketType->currentText();
    if (text == NoneText()) {
        ident.SetOtherMarketType(QString());
        return;
    }
    // Tested before FDict: if two types share one translated text, an unchanged choice keeps its
    // stored type and does not take the one in the table.
    if (!FOrigOtherMarketType.isEmpty() && text == TranslateText(FOrigOtherMarketType)) {
        ident.SetOtherMarketType(FOrigOtherMarketType);
        return;
    }
    const auto found = FDict.constFind(text);
    if (found == FDict.constEnd())
        throw EMarketSelectorError(TranslateText(SUnknownMarketType).arg(text));
    ident.SetOtherMarketType(found.value());
}

void TMarketSelectorFrame::AsyncRefreshMarketTypes(TReadOnlyMarket* market)
{
    CancelTask();
    try {
        // The frame may go before the answer; the task is cancelled then,
        // and the guard covers an answer already on its way.
        const QPointer<TMarketSelectorFrame> self(this);
        FTask = AsyncGetMarketTypes(market, [self](const QStringList& marketTypes) {
            if (self)
                self->MarketTypesArrived(marketTypes);
        });
    } catch (...) {
        // The old task is already gone, so the controls are set from the list as it stands before
        // the error goes on to the caller.
        ApplyEnabling();
        throw;
    }
}

void TMarketSelectorFrame::MarketTypesArrived(const QStringList& marketTypes)
{
    // Dropped first, so IsRefreshing is false from here on.
    FTask.reset();
    FDict.clear();
    const QString none = NoneText();
    // Entered before the fetched types, so one translating to the same text adds no second list
    // entry.
    FDict.insert(none, QString());
    QStringList entries;
    for (const QString& line : marketTypes) {
        QString type;
        int count = 0;
        // Lines that cannot be decoded are left out; the count is not used.
        if (!DecodeMarketTypeItem(line, type, count))
            continue;
        const QString text = TranslateText(type);
        // Types with equal translated texts share one entry. If A and B both read "X", the list
        // gets "X" once and FDict ends up with B, because insert replaces the earlier value.
        if (!FDict.contains(text))
            entries.append(text);
        FDict.insert(text, type);
    }
    entries.append(none);
    // "(NONE)" is sorted in with the other texts and has no fixed place.
    std::sort(entries.begin(), entries.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    {
        const QSignalBlocker quiet(FMarketType);
        // Read before clear, because emptying and refilling the list changes the current item and
        // its text. The last call puts the text back even when the new list lacks it.
        const QString shown = FMarketType->currentText();
        FMarketType->clear();
        FMarketType->addItems(entries);
        FMarketType->setCurrentIndex(
            FMarketType->findText(shown, Qt::MatchFixedString | Qt::MatchCaseSensitive));
        FMarketType->setEditText(shown);
    }
    ApplyEnabling();
}

void TMarketSelectorFrame::ApplyEnabling()
{
    // A fetched list holds at least "(NONE)", so "Other" becomes available after an answer without
    // types too. The list itself also needs "Other" to be checked.
    const bool otherEnabled = FMarketType->count() > 0;
    FOther->setEnabled(otherEnabled);
    SetControlEnabled(FMarketType, otherEnabled && FOther->isChecked());
}

// Does nothing without a task, so the destructor and a new refresh can call it unconditionally.
void TMarketSelectorFrame::CancelTask()
{
    if (FTask) {
        FTask->Cancel();
        FTask.reset();
    }
}

// Handles both radio buttons. The enabling comes first, so that OnChange finds the controls in
// their new state.
void TMarketSelectorFrame::rbDefaultClick()
{
    ApplyEnabling();
    Changed();
}

void TMarketSelectorFrame::cbMarketTypeChange()
{
    Changed();
}

void TMarketSelectorFrame::Changed()
{
    // The second test is needed because calling an empty std::function throws.
    if (!FInUpdate && OnChange)
        OnChange(this);
}
