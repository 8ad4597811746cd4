/*
 * Builds small inline editors that carry one value each between the rule data and Qt controls.
 * DataToCtrls loads the controls and CtrlsToData reads them back, with list rows standing for enum
 * ordinals, so the order of the captions must match the enums. The editors with an OnChange raise
 * FInUpdate while loading, which keeps their own writes from being reported as user edits. The two
 * offset editors have no such flag and split a value into a sign row and a magnitude.
 */
#include <ui/automation/sub_frames/condition_sub_frames.h>

#include <model/account_currency.h>
#include <model/translation.h>
#include <ui/automation/fr_edit_time.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace {

// More rows than the six price kinds need, so the popup opens without scrolling.
constexpr int kPriceKindRows = 9;
constexpr int kNarrowEditWidth = TBaseEdit::kDesignedWidth * 2 / 3;

QComboBox* NewList(const char* name, std::initializer_list<const char*> items, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    for (const char* item : items)
        combo->addItem(TranslateText(item));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

QComboBox* NewSignList(QWidget* parent)
{
    return NewList("cbSign", {"plus", "minus"}, parent);
}

// The limits go in before the value, so the starting value meets the range it has to lie in.
TIntEdit* NewIntEdit(const char* name, int min, int max, int value, QWidget* parent)
{
    auto* edit = new TIntEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->SetMin(min);
    edit->SetMax(max);
    edit->SetValue(value);
    edit->setMaximumWidth(kNarrowEditWidth);
    return edit;
}

QHBoxLayout* NewRow(QWidget* frame)
{
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

// Keeps an ordinal from a rule inside the list: with six entries, 0 to 5 pass and -1 or 6 become
// 0, the first row.
int IndexOf(int ordinal, const QComboBox* combo)
{
    return ordinal >= 0 && ordinal < combo->count() ? ordinal : 0;
}

} // namespace

// ---- TPriceKind3Frame ------------------------------------------------------------

TPriceKind3Frame::TPriceKind3Frame(QWidget* parent)
    : QWidget(parent)
    , FPriceKind(NewList("cbPriceKind",
          {"Back Price", "Lay Price", "LTP", "Near SP", "Far SP", "Actual SP"}, this))
{
    setObjectName(QStringLiteral("TPriceKind3Frame"));
    FPriceKind->setMaxVisibleItems(kPriceKindRows);
    QHBoxLayout* row = NewRow(this);
    row->addWidget(FPriceKind);
    row->addStretch(1);
    connect(FPriceKind, &QComboBox::currentIndexChanged, this, [this] {
        if (!FInUpdate && OnChange)
            OnChange(this);
    });
}

void TPriceKind3Frame::DataToCtrls(TPriceKind3 value)
{
    // setCurrentIndex emits its signal before it returns, so the flag has to be up around the call
    // for OnChange to stay silent.
    FInUpdate = true;
    FPriceKind->setCurrentIndex(IndexOf(value, FPriceKind));
    FInUpdate = false;
}

TPriceKind3 TPriceKind3Frame::CtrlsToData() const
{
    // An empty choice has index -1 and is read as ordinal 0.
    return static_cast<TPriceKind3>(std::max(0, FPriceKind->currentIndex()));
}

// ---- TPriceTimeIdentFrame ---------------------------------------------------------

TPriceTimeIdentFrame::TPriceTimeIdentFrame(QWidget* parent)
    : QWidget(parent)
    , FNow(new TRadioButtonEx(TranslateText("&Now"), this))
    , FTimeAgo(new TRadioButtonEx(QString(), this))
    , FTime(new TEditTimeFrame(this))
{
    setObjectName(QStringLiteral("TPriceTimeIdentFrame"));
    FNow->setObjectName(QStringLiteral("rbNow"));
    FTimeAgo->setObjectName(QStringLiteral("rbTimeAgo"));
    FTime->setObjectName(QStringLiteral("edTimeAgo"));
    // The button stands for the amount beside it.
    FTimeAgo->setAccessibleName(TranslateText("Time ago"));
    auto* ago = new QLabel(TranslateText("ago"), this);
    ago->setObjectName(QStringLiteral("lbAgo"));
    QHBoxLayout* row = NewRow(this);
    row->addWidget(FNow);
    row->addSpacing(12);
    row->addWidget(FTimeAgo);
    row->addWidget(FTime);
    row->addWidget(ago);
    row->addStretch(1);

    FNow->setChecked(true);
    // Matches the Now button checked above; the click handlers are attached only afterwards.
    FTime->SetEnabled(false);
    FNow->OnClick = [this](TRadioButtonEx*) { KindClicked(); };
    FTimeAgo->OnClick = [this](TRadioButtonEx*) { KindClicked(); };
    FTime->edTime()->OnChange = [this](TBaseEdit*) { Changed(); };
    connect(FTime->cbTimeKind(), &QComboBox::currentIndexChanged, this, [this] { Changed(); });
}

void TPriceTimeIdentFrame::DataToCtrls(const TPriceTimeIdent& value)
{
    FInUpdate = true;
    if (value.TimeKind() == tk2BeforeNow)
        FTimeAgo->setChecked(true);
    else
        FNow->setChecked(true);
    // The amount is loaded for Now as well, so it is there when the user turns to Time ago.
    FTime->SetTime(value.Duration(), value.Value());
    FTime->SetEnabled(FTimeAgo->isChecked());
    FInUpdate = false;
}

void TPriceTimeIdentFrame::CtrlsToData(TPriceTimeIdent& value) const
{
    // With neither button checked the kind already in the value stays.
    if (FNow->isChecked())
        value.SetTimeKind(tk2Now);
    else if (FTimeAgo->isChecked())
        value.SetTimeKind(tk2BeforeNow);
    value.SetValue(FTime->Value());
    value.SetDuration(FTime->Duration());
}

void TPriceTimeIdentFrame::KindClicked()
{
    // The time editor is switched before the host hears of it, so the host finds the controls in
    // their new state.
    FTime->SetEnabled(FTimeAgo->isChecked());
    Changed();
}

void TPriceTimeIdentFrame::Changed()
{
    if (!FInUpdate && OnChange)
        OnChange(this);
}

// ---- TVolumeOffsetFrame -------------------------------------------------------------

TVolumeOffsetFrame::TVolumeOffsetFrame(QWidget* parent)
    : QWidget(parent)
    , FSign(NewSignList(this))
    , FValue(new TFloatEdit(this))
    , FKind(NewList("cbKind", {"unit(s)", "%"}, this))
{
    setObjectName(QStringLiteral("TVolumeOffsetFrame"));
    FValue->setObjectName(QStringLiteral("edValue"));
    FValue->SetFormat(QStringLiteral("0.##"));
    FValue->SetMin(0);
    FValue->SetMax(1000);
    FValue->SetIncrement(1);
    FValue->SetValue(5);
    FValue->setMaximumWidth(kNarrowEditWidth);
    // Money in the account's currency; "unit(s)" until the session knows it.
    const QString symbol = GetAccountCurrencySymbol();
    // Only the caption of the ok2Value row changes; the row's position, which is what gets stored,
    // stays.
    if (!symbol.isEmpty())
        FKind->setItemText(ok2Value, symbol);
    QHBoxLayout* row = NewRow(this);
    row->addWidget(FSign);
    row->addWidget(FValue);
    row->addWidget(FKind);
    row->addStretch(1);
}

void TVolumeOffsetFrame::DataToCtrls(const TVolumeOffset& value)
{
    FSign->setCurrentIndex(IndexOf(value.Sign(), FSign));
    // The magnitude alone is shown: -5 appears as 5, and the sign list carries the direction by
    // itself.
    FValue->SetValue(std::abs(value.Value()));
    FKind->setCurrentIndex(IndexOf(value.Kind(), FKind));
}

void TVolumeOffsetFrame::CtrlsToData(TVolumeOffset& value) const
{
    value.SetSign(static_cast<TOffsetSign>(std::max(0, FSign->currentIndex())));
    // The stored value is made non-negative again, so the sign is held in one place, the
    // TOffsetSign.
    value.SetValue(std::abs(FValue->Value()));
    value.SetKind(static_cast<TOffsetKind2>(std::max(0, FKind->currentIndex())));
}

void TVolumeOffsetFrame::SetEnabled(bool value)
{
    setEnabled(value);
    SetControlEnabled(FSign, value);
    FValue->SetEnabled(value);
    SetControlEnabled(FKind, value);
}

// ---- TScoreOffsetFrame --------------------------------------------------------------

TScoreOffsetFrame::TScoreOffsetFrame(QWidget* parent)
    : QWidget(parent)
    , FSign(NewSignList(this))
    , FValue(NewIntEdit("edValue", 0, 100, 0, this))
{
    setObjectName(QStringLiteral("TScoreOffsetFrame"));
    auto* goals = new QLabel(TranslateText("goal(s)"), this);
    goals->setObjectName(QStringLiteral("lbGoals"));
    QHBoxLayout* row = NewRow(this);
    row->addWidget(FSign);
    row->addWidget(FValue);
    row->addWidget(goals);
    row->addStretch(1);
}

void TScoreOffsetFrame::DataToCtrls(const TScoreOffset& value)
{
    FSign->setCurrentIndex(IndexOf(value.Sign(), FSign));
    // The editor's range starts at 0, so a value of -2 goes in as 2 and the minus must come from
    // the sign list.
    FValue->SetValue(std::abs(value.Value()));
}

void TScoreOffsetFrame::CtrlsToData(TScoreOffset& value) const
{
    value.SetSign(static_cast<TOffsetSign>(std::max(0, FSign->currentIndex())));
    value.SetValue(std::abs(FValue->Value()));
}

void TScoreOffsetFrame::SetEnabled(bool value)
{
    setEnabled(value);
    SetControlEnabled(FSign, value);
    FValue->SetEnabled(value);
}

// ---- TRaceDistanceFrame -------------------------------------------------------------

TRaceDistanceFrame::TRaceDistanceFrame(QWidget* parent)
    : QWidget(parent)
    , FValue(NewIntEdit("edValue", 0, 10000, 2, this))
    , FMeasureUnit(NewList("cbMeasureUnit", {"mile(s)", "meter(s)"}, this))
    , FFurlongs(NewIntEdit("edFurlongs", 0, 7, 7, this))
    , FFurlongsLabel(new QLabel(TranslateText("furlong(s)"), this))
{
    // Furlongs stop at 7 because eight make a mile, which belongs in the value field.
    setObjectName(QStringLiteral("TRaceDistanceFrame"));
    FFurlongsLabel->setObjectName(QStringLiteral("lbFurlongs"));
    // Set before the signal is connected, so construction reports no change; the ShowFurlongs call
    // below then hides the furlongs by hand.
    FMeasureUnit->setCurrentIndex(muMeter);
    QHBoxLayout* row = NewRow(this);
    row->addWidget(FValue);
    row->addWidget(FMeasureUnit);
    row->addWidget(FFurlongs);
    row->addWidget(FFurlongsLabel);
    row->addStretch(1);
    ShowFurlongs();

    FValue->OnChange = [this](TBaseEdit*) { Changed(); };
    FFurlongs->OnChange = [this](TBaseEdit*) { Changed(); };
    connect(FMeasureUnit, &QComboBox::currentIndexChanged, this, [this] {
        // The host is told first; the furlong controls follow the unit afterwards, and this also
        // happens while DataToCtrls runs, when only the report is held back.
        Changed();
        ShowFurlongs();
    });
}

void TRaceDistanceFrame::DataToCtrls(const TRaceDistance& value)
{
    FInUpdate = true;
    FValue->SetValue(value.Value());
    FMeasureUnit->setCurrentIndex(IndexOf(value.MeasureUnit(), FMeasureUnit));
    FFurlongs->SetValue(value.Furlongs());
    FInUpdate = false;
    // The signal fires only if the unit's row changes, so the visibility is settled here for
    // either case.
    ShowFurlongs();
}

void TRaceDistanceFrame::CtrlsToData(TRaceDistance& value) const
{
    value.SetValue(FValue->Value());
    value.SetMeasureUnit(static_cast<TMeasureUnit>(std::max(0, FMeasureUnit->currentIndex())));
    value.SetFurlongs(FFurlongs->Value());
}

void TRaceDistanceFrame::ShowFurlongs()
{
    // Furlongs belong to miles only: in metres the editor is hidden but keeps its number, so a
    // return to miles brings it back.
    const bool miles = FMeasureUnit->currentIndex() == muMile;
    FFurlongs->setVisible(miles);
    FFurlongsLabel->setVisible(miles);
}

void TRaceDistanceFrame::Changed()
{
    if (!FInUpdate && OnChange)
        OnChange(this);
}
