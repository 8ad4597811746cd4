/*
 * Builds the price editors of the automation rules from the bottom up: offset editors, a list of
 * price kinds with a bet clarifier, and frames that combine them. Data goes down through nested
 * DataToCtrls calls and comes back through CtrlsToData, while edits climb from frame to frame by
 * OnChange. The frames that raise FInUpdate while loading drop the reports of the controls inside
 * them. The chosen price kind governs the rest, as it decides which inputs are visible and which
 * clarifiers are offered. The time entries have to be put in place before a clarifier is selected.
 */
#include <ui/automation/sub_frames/price_frames.h>

#include <model/translation.h>
#include <ui/automation/fm_expression_help.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The space between the kind lists and the kind's inputs.
constexpr int kDetailsMargin = 8;

// Passing the parent to the constructor installs the layout on it, so a widget may go through here
// only once.
QHBoxLayout* RowLayout(QWidget* parent, int spacing = 6)
{
    auto* layout = new QHBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QComboBox* NewList(QWidget* parent, const char* name)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

// The price kinds in TPriceKind order.
const char* const kPriceKindNames[] = {
    "Fixed Odds",
    "Best Back Odds",
    "Best Lay Odds",
    "LTP",
    "Min Traded Odds",
    "Max Traded Odds",
    "Most Traded Odds",
    "Near SP",
    "Far SP",
    "Actual SP",
    "Unmatched Back Bet's Odds",
    "Unmatched Lay Bet's Odds",
    "Matched Back Bet's Odds",
    "Matched Lay Bet's Odds",
    "Selection Expression",
};

// The clarifier travels as item data, because its row shifts when the time entries come and go.
void AddClarifier(QComboBox* combo, int position, TBetClarifier clarifier)
{
    combo->insertItem(position, GetBetClarifierName(clarifier), static_cast<int>(clarifier));
}

// The entries every bet kind offers; the time-matched ones come and go.
void FillClarifiers(QComboBox* combo)
{
    combo->clear();
    for (const TBetClarifier clarifier : {bcMaxBetRefId, bcMaxOdds, bcMinBetRefId, bcMinOdds})
        AddClarifier(combo, combo->count(), clarifier);
    combo->setCurrentIndex(0);
}

bool IsTimeClarifier(const QVariant& data)
{
    return data.isValid() && (data.toInt() == bcMaxTimeMatched || data.toInt() == bcMinTimeMatched);
}

// The time entries are offered for matched bets only; a list that loses the
// chosen one falls back to its first entry.
void ApplyTimeEntries(QComboBox* combo, bool withTime, bool visible)
{
    // Inserting and removing can move the current row; the blocker keeps that from reaching the
    // frames as a user's edit.
    const QSignalBlocker quiet(combo);
    if (withTime) {
        // The four basic entries fill rows 0 to 3. Putting the maximum time at 2 pushes the
        // minimum pair to 3 and 4, so the minimum time at 5 lands at the end and each group of
        // three stays together. The findData tests stop a second call from adding duplicates.
        if (combo->findData(static_cast<int>(bcMaxTimeMatched)) < 0)
            AddClarifier(combo, 2, bcMaxTimeMatched);
        if (combo->findData(static_cast<int>(bcMinTimeMatched)) < 0)
            AddClarifier(combo, 5, bcMinTimeMatched);
    } else {
        // Asked before the removal, since afterwards the current row already belongs to another
        // entry.
        const bool lostChoice = IsTimeClarifier(combo->currentData());
        for (const TBetClarifier clarifier : {bcMaxTimeMatched, bcMinTimeMatched}) {
            const int index = combo->findData(static_cast<int>(clarifier));
            if (index >= 0)
                combo->removeItem(index);
        }
        if (lostChoice || combo->currentIndex() < 0)
            combo->setCurrentIndex(0);
    }
    combo->setVisible(visible);
}

void SelectClarifier(QComboBox* combo, TBetClarifier clarifier)
{
    const QSignalBlocker quiet(combo);
    // A clarifier that is not in the list gives -1 and clears the choice; ReadClarifier then finds
    // no data and leaves the caller's value alone.
    combo->setCurrentIndex(combo->findData(static_cast<int>(clarifier)));
}

void ReadClarifier(const QComboBox* combo, TBetClarifier& clarifier)
{
    const QVariant data = combo->currentData();
    if (data.isValid())
        clarifier = static_cast<TBetClarifier>(data.toInt());
}

} // namespace

// ---- TSimpleOffsetFrame ------------------------------------------------------

TSimpleOffsetFrame::TSimpleOffsetFrame(QWidget* parent)
    : QWidget(parent)
    , FValue(new TFloatEdit(this))
    , FKind(NewList(this, "cbKind"))
{
    setObjectName(QStringLiteral("TSimpleOffsetFrame"));
    FValue->setObjectName(QStringLiteral("edValue"));
    FValue->SetFormat(QStringLiteral("0.##"));
    FValue->SetMin(0);
    FValue->SetMax(1000);
    FValue->SetIncrement(1);
    FValue->SetValue(5);
    FValue->setMaximumWidth(TFloatEdit::kDesignedWidth * 2 / 3);
    // The rows are cast to and from TOffsetKind, so the units have to come in that order.
    for (const QString& unit : OddsOffsetUnits())
        FKind->addItem(unit);
    FKind->setCurrentIndex(0);
    // No in-update flag here: loading values can raise OnChange too, and the odds frames that host
    // this editor drop it through their own flag.
    FValue->OnChange = [this](TBaseEdit*) { DoChange(); };
    connect(FKind, &QComboBox::currentIndexChanged, this, [this] { DoChange(); });

    QHBoxLayout* layout = RowLayout(this);
    layout->addWidget(FValue);
    layout->addWidget(FKind);
    layout->addStretch(1);
}

void TSimpleOffsetFrame::DataToCtrls(const TSimpleOffset& offset)
{
    FValue->SetValue(offset.Value());
    FKind->setCurrentIndex(static_cast<int>(offset.Kind()));
}

void TSimpleOffsetFrame::CtrlsToData(TSimpleOffset& offset) const
{
    offset.SetValue(FValue->Value());
    // With no row chosen the index is -1, which would be no TOffsetKind, so the first unit is
    // taken.
    offset.SetKind(static_cast<TOffsetKind>(std::max(FKind->currentIndex(), 0)));
}

void TSimpleOffsetFrame::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::EnabledChange)
        return;
    // Qt sends EnabledChange also when a parent is enabled or disabled, so the controls follow the
    // effective state and not just direct calls on this frame.
    FValue->SetEnabled(isEnabled());
    SetControlEnabled(FKind, isEnabled());
}

void TSimpleOffsetFrame::DoChange()
{
    if (OnChange)
        OnChange(this);
}

// ---- TOddsOffsetFrame ----------------------------------------------------------

TOddsOffsetFrame::TOddsOffsetFrame(QWidget* parent)
    : TSimpleOffsetFrame(parent)
    , FSign(NewList(this, "cbSign"))
{
    setObjectName(QStringLiteral("TOddsOffsetFrame"));
    FSign->addItem(TranslateText("plus"));
    FSign->addItem(TranslateText("minus"));
    FSign->setCurrentIndex(0);
    connect(FSign, &QComboBox::currentIndexChanged, this, [this] { DoChange(); });
    // The cast holds because the base constructor installs a QHBoxLayout through RowLayout;
    // position 0 puts the sign before the value.
    static_cast<QHBoxLayout*>(layout())->insertWidget(0, FSign);
}

void TOddsOffsetFrame::DataToCtrls(const TOddsOffset& offset)
{
    FSign->setCurrentIndex(static_cast<int>(offset.Sign()));
    // Only the magnitude is shown, since the value editor starts at 0: -3 appears as 3, with the
    // direction left to the sign list.
    FValue->SetValue(std::fabs(offset.Value()));
    FKind->setCurrentIndex(static_cast<int>(offset.Kind()));
}

void TOddsOffsetFrame::CtrlsToData(TOddsOffset& offset) const
{
    offset.SetSign(static_cast<TOffsetSign>(std::max(FSign->currentIndex(), 0)));
    // The base writes value and kind; it knows nothing of the sign, which is stored above.
    TSimpleOffsetFrame::CtrlsToData(offset);
}

void TOddsOffsetFrame::changeEvent(QEvent* event)
{
    // The base greys the value and kind; the sign list exists only in this class and has to follow
    // separately.
    TSimpleOffsetFrame::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        SetControlEnabled(FSign, isEnabled());
}

// ---- TSingleOddsFrame ------------------------------------------------------------

TSingleOddsFrame::TSingleOddsFrame(QWidget* parent)
    : QWidget(parent)
    , FLeftPane(new QWidget(this))
    , FOddsType(NewList(FLeftPane, "cbOddsType"))
    , FBetClarifier(NewList(FLeftPane, "cbBetClarifier"))
    , FDetails(new QWidget(this))
    , FFixedOdds(new QWidget(FDetails))
    , FOdds(new TOddsEdit(FFixedOdds))
    , FRelativeOdds(new QWidget(FDetails))
    , FOffset(new TOddsOffsetFrame(FRelativeOdds))
    , FSelExprPanel(new QWidget(FDetails))
    , FSelExpr(new QLineEdit(FSelExprPanel))
    , FHelp(NewExpressionHelpButton(FSelExprPanel, true))
{
    setObjectName(QStringLiteral("TSingleOddsFrame"));
    FLeftPane->setObjectName(QStringLiteral("plLeftPane"));
    FDetails->setObjectName(QStringLiteral("plDetails"));
    FFixedOdds->setObjectName(QStringLiteral("plFixedOdds"));
    FOdds->setObjectName(QStringLiteral("edOdds"));
    FRelativeOdds->setObjectName(QStringLiteral("plRelativeOdds"));
    FOffset->setObjectName(QStringLiteral("edOffset"));
    FSelExprPanel->setObjectName(QStringLiteral("plSelExpr"));
    FSelExpr->setObjectName(QStringLiteral("edSelExpr"));

    // Filled in table order so that the row is the TPriceKind ordinal, on which the loading,
    // reading and panel rules depend.
    for (const char* name : kPriceKindNames)
        FOddsType->addItem(TranslateText(name));
    FOddsType->setMaxVisibleItems(16);
    FOddsType->setCurrentIndex(0);
    FillClarifiers(FBetClarifier);

    // The left pane is as wide as its visible lists; plDetails starts a
    // margin after it.
    QHBoxLayout* left = RowLayout(FLeftPane, kDetailsMargin);
    left->addWidget(FOddsType);
    left->addWidget(FBetClarifier);
    FLeftPane->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    QHBoxLayout* fixed = RowLayout(FFixedOdds);
    auto* oddsLabel = new QLabel(TranslateText("Odds"), FFixedOdds);
    oddsLabel->setBuddy(FOdds->Edit1());
    fixed->addWidget(oddsLabel);
    fixed->addWidget(FOdds);
    fixed->addStretch(1);
    QHBoxLayout* relative = RowLayout(FRelativeOdds);
    relative->addWidget(FOffset);
    relative->addStretch(1);
    QHBoxLayout* expression = RowLayout(FSelExprPanel);
    expression->addWidget(FSelExpr, 1);
    expression->addWidget(FHelp);

    QHBoxLayout* details = RowLayout(FDetails);
    details->setContentsMargins(kDetailsMargin, 0, 0, 0);
    details->addWidget(FFixedOdds, 1);
    details->addWidget(FRelativeOdds, 1);
    details->addWidget(FSelExprPanel, 1);

    QHBoxLayout* layout = RowLayout(this, 0);
    layout->addWidget(FLeftPane);
    layout->addWidget(FDetails, 1);

    // Connected after the lists are filled, so building the frame reports nothing; the two rule
    // calls at the end set up visibility instead.
    connect(FOddsType, &QComboBox::currentIndexChanged, this, [this] { OddsTypeChanged(); });
    connect(FBetClarifier, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
    FOdds->OnChange = [this](TBaseEdit*) { Changed(); };
    FOffset->OnChange = [this](QWidget*) { Changed(); };
    connect(FSelExpr, &QLineEdit::textChanged, this, [this] { Changed(); });

    ApplyClarifierRule();
    ApplyPanelRule();
}

void TSingleOddsFrame::DataToCtrls(const TPriceIdent& price)
{
    FInUpdate = true;
    // With the flag up OddsTypeChanged returns at once, which is why both rules are applied by
    // hand below.
    FOddsType->setCurrentIndex(static_cast<int>(price.PriceKind()));
    FOdds->SetValue(price.FixedPrice());
    FOffset->DataToCtrls(*price.Offset());
    FSelExpr->setText(price.SelExpr());
    ApplyClarifierRule();
    // The clarifier rule must have run: for a matched kind it adds the time entries, and a stored
    // bcMaxTimeMatched could not be found without them.
    if (price.PriceKind() >= pkUBBOdds && price.PriceKind() <= pkMLBOdds)
        SelectClarifier(FBetClarifier, price.BetClarifier());
    ApplyPanelRule();
    FInUpdate = false;
}

void TSingleOddsFrame::CtrlsToData(TPriceIdent& price) const
{
    const int kind = std::max(FOddsType->currentIndex(), 0);
    price.SetPriceKind(static_cast<TPriceKind>(kind));
    // The price, offset and expression are all stored whatever the kind, so inputs that are hidden
    // at the moment are not lost.
    price.SetFixedPrice(FOdds->Value());
    FOffset->CtrlsToData(*price.Offset());
    price.SetSelExpr(FSelExpr->text().trimmed());
    if (kind >= pkUBBOdds && kind <= pkMLBOdds) {
        // Starts from the stored clarifier, so a list without a choice writes back what was there.
        TBetClarifier clarifier = price.BetClarifier();
        ReadClarifier(FBetClarifier, clarifier);
        price.SetBetClarifier(clarifier);
    }
}

void TSingleOddsFrame::OddsTypeChanged()
{
    if (FInUpdate)
        return;
    // Panels and clarifiers are settled before the report, so a host that measures or reads the
    // frame sees the new kind's inputs.
    ApplyPanelRule();
    ApplyClarifierRule();
    Changed();
}

void TSingleOddsFrame::ApplyPanelRule()
{
    // One panel shows at a time: "Fixed Odds" brings the odds, "Selection Expression" the text
    // line, and a kind such as "LTP" the offset.
    const int kind = FOddsType->currentIndex();
    FFixedOdds->setVisible(kind == pkFixedPrice);
    FSelExprPanel->setVisible(kind == pkSelExpr);
    FRelativeOdds->setVisible(kind != pkFixedPrice && kind != pkSelExpr);
}

void TSingleOddsFrame::ApplyClarifierRule()
{
    const int kind = FOddsType->currentIndex();
    // Kinds without bets hide the list, unmatched bets show four entries and matched bets six, as
    // an unmatched bet has no matching time.
    ApplyTimeEntries(FBetClarifier, kind == pkMBBOdds || kind == pkMLBOdds,
        kind >= pkUBBOdds && kind <= pkMLBOdds);
}

void TSingleOddsFrame::Changed()
{
    if (!FInUpdate && OnChange)
        OnChange(this);
}

// ---- TPriceIdentFrame ------------------------------------------------------------

TPriceIdentFrame::TPriceIdentFrame(QWidget* parent)
    : QWidget(parent)
    , FBox(new QGroupBox(TranslateText("Price"), this))
    , FOdds(new TSingleOddsFrame(FBox))
{
    // This frame only adds the titled box; a host reaches the inner editor through
    // SingleOddsFrame1 and attaches OnChange there.
    setObjectName(QStringLiteral("TPriceIdentFrame"));
    FBox->setObjectName(QStringLiteral("gbPrice"));
    FOdds->setObjectName(QStringLiteral("SingleOddsFrame1"));
    auto* inner = new QVBoxLayout(FBox);
    inner->addWidget(FOdds);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FBox);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// ---- TPriceKind2Frame ------------------------------------------------------------

TPriceKind2Frame::TPriceKind2Frame(QWidget* parent)
    : QWidget(parent)
    , FOddsType(NewList(this, "cbOddsType"))
    , FBetClarifier(NewList(this, "cbBetClarifier"))
{
    setObjectName(QStringLiteral("TPriceKind2Frame"));
    // The market kinds: every kind but the fixed price and the expression.
    for (int kind = pkBackPrice; kind <= pkMLBOdds; ++kind)
        FOddsType->addItem(TranslateText(kPriceKindNames[kind]));
    FOddsType->setMaxVisibleItems(15);
    FOddsType->setCurrentIndex(0);
    FillClarifiers(FBetClarifier);

    QHBoxLayout* layout = RowLayout(this, kDetailsMargin);
    layout->addWidget(FOddsType);
    layout->addWidget(FBetClarifier);
    // Sized to its visible lists, so a host's row closes up when the
    // clarifier goes.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    connect(FOddsType, &QComboBox::currentIndexChanged, this, [this] {
        if (FInUpdate)
            return;
        ApplyClarifierRule();
        Changed();
    });
    connect(FBetClarifier, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
    ApplyClarifierRule();
}

void TPriceKind2Frame::DataToCtrls(TPriceKind2 priceKind, TBetClarifier clarifier)
{
    FInUpdate = true;
    FOddsType->setCurrentIndex(static_cast<int>(priceKind));
    // Runs before the selection, since it adds or removes the time entries the clarifier may name.
    ApplyClarifierRule();
    if (priceKind >= TPriceKind2::pkUBBOdds)
        SelectClarifier(FBetClarifier, clarifier);
    FInUpdate = false;
    // The clarifier's visibility changes the size hint, and the host's layout has to measure this
    // fixed-size frame again.
    updateGeometry();
}

void TPriceKind2Frame::CtrlsToData(TPriceKind2& priceKind, TBetClarifier& clarifier) const
{
    const int kind = std::max(FOddsType->currentIndex(), 0);
    priceKind = static_cast<TPriceKind2>(kind);
    if (priceKind >= TPriceKind2::pkUBBOdds)
        ReadClarifier(FBetClarifier, clarifier);
}

void TPriceKind2Frame::ApplyClarifierRule()
{
    const auto kind = static_cast<TPriceKind2>(std::max(FOddsType->currentIndex(), 0));
    // The comparisons rely on the enum's order: the bet kinds come last, the matched ones after
    // the unmatched, so two lower bounds are enough.
    ApplyTimeEntries(FBetClarifier, kind >= TPriceKind2::pkMBBOdds, kind >= TPriceKind2::pkUBBOdds);
}

void TPriceKind2Frame::Changed()
{
    if (!FInUpdate && OnChange)
        OnChange(this);
}

// ---- TSingleOddsFrame2 -----------------------------------------------------------

TSingleOddsFrame2::TSingleOddsFrame2(QWidget* parent)
    : QWidget(parent)
    , FKind(new TPriceKind2Frame(this))
    , FBevel(new QWidget(this))
    , FOffset(new TOddsOffsetFrame(this))
{
    setObjectName(QStringLiteral("TSingleOddsFrame2"));
    FKind->setObjectName(QStringLiteral("PriceKind2Frame1"));
    FBevel->setObjectName(QStringLiteral("plBevel"));
    FOffset->setObjectName(QStringLiteral("edOffset"));
    auto* line = new QFrame(FBevel);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    QHBoxLayout* bevel = RowLayout(FBevel);
    bevel->addWidget(line);

    // The row keeps its spacing when the kind frame grows or shrinks.
    QHBoxLayout* layout = RowLayout(this, kDetailsMargin);
    layout->addWidget(FKind);
    layout->addWidget(FBevel);
    layout->addWidget(FOffset);
    layout->addStretch(1);

    FKind->OnChange = [this](QWidget*) { Changed(); };
    FOffset->OnChange = [this](QWidget*) { Changed(); };
}

void TSingleOddsFrame2::DataToCtrls(const TPriceIdent2& price)
{
    // The kind frame mutes itself while loading, but the offset editor does not, so this flag
    // holds back its reports.
    FInUpdate = true;
    FKind->DataToCtrls(price.PriceKind2(), price.BetClarifier());
    FOffset->DataToCtrls(*price.Offset());
    FInUpdate = false;
}

void TSingleOddsFrame2::CtrlsToData(TPriceIdent2& price) const
{
    // Both locals start from the stored values because the kind frame writes the clarifier only
    // for bet kinds.
    TPriceKind2 kind = price.PriceKind2();
    TBetClarifier clarifier = price.BetClarifier();
    FKind->CtrlsToData(kind, clarifier);
    price.SetPriceKind2(kind);
    price.SetBetClarifier(clarifier);
    FOffset->CtrlsToData(*price.Offset());
}

void TSingleOddsFrame2::Changed()
{
    if (!FInUpdate && OnChange)
        OnChange(this);
}

// ---- TBetOddsFrame ------------------------------------------------------------------

TBetOddsFrame::TBetOddsFrame(QWidget* parent)
    : QWidget(parent)
    , FBox(new QGroupBox(TranslateText("Bet Odds"), this))
    , FSingle(new TPriceIdentFrame(this))
    , FFrom(new TPriceIdentFrame(this))
    , FTo(new TPriceIdentFrame(this))
{
    setObjectName(QStringLiteral("TBetOddsFrame"));
    FBox->setObjectName(QStringLiteral("gbOdds"));
    FSingle->setObjectName(QStringLiteral("piSingleOdds"));
    FFrom->setObjectName(QStringLiteral("piFrom"));
    FTo->setObjectName(QStringLiteral("piTo"));
    FSingle->gbPrice()->setTitle(TranslateText("At"));
    FFrom->gbPrice()->setTitle(TranslateText("From"));
    FTo->gbPrice()->setTitle(TranslateText("To"));

    auto* buttons = new QHBoxLayout(FBox);
    const struct {
        const char* name;
        const char* caption;
    } kinds[] = {
        {"rbAnyOdds", "Any Odds"},
        {"rbSingleOdds", "Single Odds"},
        {"rbOddsRange", "Odds Range"},
    };
    // The button's position is the stored kind, so this table has to keep the order of
    // TPriceKindOptional3.
    for (const auto& kind : kinds) {
        auto* button = new TRadioButtonEx(TranslateText(kind.caption), FBox);
        button->setObjectName(QString::fromLatin1(kind.name));
        buttons->addWidget(button);
        FKindButtons.append(button);
    }
    buttons->addStretch(1);
    // Checked before the handlers are attached and before LayOut, which reads the choice and hides
    // all three prices for Any Odds.
    FKindButtons.first()->setChecked(true);
    for (TRadioButtonEx* button : FKindButtons)
        button->OnClick = [this](TRadioButtonEx*) { KindClicked(); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FBox);
    layout->addWidget(FSingle);
    layout->addWidget(FFrom);
    layout->addWidget(FTo);

    for (TPriceIdentFrame* price : {FSingle, FFrom, FTo})
        price->SingleOddsFrame1()->OnChange = [this](QWidget*) { Changed(); };
    LayOut();
}

void TBetOddsFrame::DataToCtrls(const TPriceIdentOptional3& odds)
{
    SetRadioButtonIndex(FKindButtons, static_cast<int>(odds.PriceKind()));
    // All three prices are loaded whatever the kind, so switching between the buttons shows stored
    // values at once; each inner frame mutes its own reports.
    FSingle->SingleOddsFrame1()->DataToCtrls(*odds.SinglePrice());
    FFrom->SingleOddsFrame1()->DataToCtrls(*odds.FromPrice());
    FTo->SingleOddsFrame1()->DataToCtrls(*odds.ToPrice());
}

void TBetOddsFrame::CtrlsToData(TPriceIdentOptional3& odds) const
{
    odds.SetPriceKind(
        static_cast<TPriceKindOptional3>(std::max(GetRadioButtonIndex(FKindButtons), 0)));
    // The identifier's own prices: each frame writes every field it shows
    // and leaves the rest (a clarifier of a kind without bets) as it was.
    FSingle->SingleOddsFrame1()->CtrlsToData(*odds.SinglePrice());
    FFrom->SingleOddsFrame1()->CtrlsToData(*odds.FromPrice());
    FTo->SingleOddsFrame1()->CtrlsToData(*odds.ToPrice());
}

void TBetOddsFrame::KindClicked()
{
    // Resized first, so a host that reacts to OnChange measures the height that fits the new kind.
    LayOut();
    Changed();
}

void TBetOddsFrame::LayOut()
{
    const int kind = GetRadioButtonIndex(FKindButtons);
    // One price, a pair or none: the single editor and the range editors never show together.
    FSingle->setVisible(kind == pk3SingleOdds);
    FFrom->setVisible(kind == pk3OddsRange);
    FTo->setVisible(kind == pk3OddsRange);
    // As tall as the box and the visible prices: a host's next control
    // follows right below.
    layout()->invalidate();
    // Hidden widgets do not count in a layout's size hint, so Any Odds leaves only the button
    // box's height, and a range adds two prices.
    setFixedHeight(layout()->sizeHint().height());
}

void TBetOddsFrame::Changed()
{
    if (OnChange)
        OnChange(this);
}
