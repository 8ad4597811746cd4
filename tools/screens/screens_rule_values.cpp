/*
 * Builds windows that show the small frames for prices, stakes, amounts, sorting and rule links,
 * along with the expression help pages. Most builders follow one path: NewWindow makes a window
 * with a vertical layout, value objects are set up as locals and pushed into frames with
 * DataToCtrls, and Finish sizes the result. Finish has to come last because it measures what the
 * layout holds. The value objects end with the builder while the frames live on in the window.
 */
#include "screens.h"

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_idents.h>
#include <ui/automation/fm_expression_help.h>
#include <ui/automation/sub_frames/price_frames.h>
#include <ui/automation/sub_frames/stake_frames.h>

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace {

// A host box the way the bet and condition settings embed a value frame.
QGroupBox* Host(QWidget* parent, const char* caption, QWidget* frame)
{
    auto* box = new QGroupBox(QString::fromLatin1(caption), parent);
    auto* layout = new QVBoxLayout(box);
    frame->setParent(box);
    layout->addWidget(frame);
    return box;
}

QWidget* NewWindow(const char* title)
{
    auto* window = new QWidget;
    window->setWindowTitle(QString::fromLatin1(title));
    // The layout installs itself on the window through its parent argument, which is why the
    // pointer is not kept: callers fetch it back with window->layout().
    new QVBoxLayout(window);
    return window;
}

// Expects a window from NewWindow, as the cast to QVBoxLayout is unchecked. The stretch gathers
// spare height below the frames, and the height comes from the size hint, so a frame added after
// this call would not be counted.
void Finish(QWidget* window, int width)
{
    static_cast<QVBoxLayout*>(window->layout())->addStretch(1);
    window->resize(width, window->sizeHint().height());
}

TPriceIdentFrame* PriceFrame(const char* title, TPriceKind kind, TBetClarifier clarifier)
{
    auto* frame = new TPriceIdentFrame;
    frame->gbPrice()->setTitle(QString::fromLatin1(title));
    // Every call fills in the same fixed price of 3.45, an offset of 2 with a minus sign and the
    // same expression, whatever the kind. Samples therefore differ only in title, kind and
    // clarifier, and the frame has a value at hand for whichever kind is chosen.
    TPriceIdent price;
    price.SetPriceKind(kind);
    price.SetFixedPrice(3.45);
    price.SetBetClarifier(clarifier);
    price.Offset()->SetSign(osMinus);
    price.Offset()->SetValue(2);
    price.SetSelExpr(QStringLiteral("(BO1 + LO1) / 2"));
    frame->SingleOddsFrame1()->DataToCtrls(price);
    return frame;
}

const TScreenRegistrar prices("RuleValues-prices", [] {
    QWidget* window = NewWindow("Prices");
    QLayout* layout = window->layout();
    layout->addWidget(PriceFrame("Bet Odds", pkBackPrice, bcMaxBetRefId));
    layout->addWidget(PriceFrame("Trigger Odds", pkMBBOdds, bcMinTimeMatched));
    layout->addWidget(PriceFrame("Custom Price", pkFixedPrice, bcMaxBetRefId));
    layout->addWidget(PriceFrame("Initial Bet Odds", pkSelExpr, bcMaxBetRefId));

    // This frame takes a TPriceIdent2 with its own set of kinds, so it cannot go through
    // PriceFrame.
    auto* dutching = new TSingleOddsFrame2;
    TPriceIdent2 price2;
    price2.SetPriceKind2(TPriceKind2::pkULBOdds);
    price2.SetBetClarifier(bcMinOdds);
    price2.Offset()->SetValue(1);
    dutching->DataToCtrls(price2);
    layout->addWidget(Host(window, "Dutching Price", dutching));

    auto* offsets = new QWidget;
    auto* form = new QFormLayout(offsets);
    auto* simple = new TSimpleOffsetFrame(offsets);
    TSimpleOffset offset;
    offset.SetValue(3);
    offset.SetKind(okPercentTrue);
    simple->DataToCtrls(offset);
    // Gets no offset, only the disabled look, so it shows the values it starts with.
    auto* disabled = new TOddsOffsetFrame(offsets);
    disabled->SetEnabled(false);
    form->addRow(QStringLiteral("Trade offset:"), simple);
    form->addRow(QStringLiteral("Disabled offset:"), disabled);
    layout->addWidget(Host(window, "Offsets", offsets));
    Finish(window, 760);
    return window;
});

// Shows a range whose ends are of different kinds: it runs from the back price with an offset of 3
// to a fixed price of 12. Each end is a full price of its own inside the optional price object.
const TScreenRegistrar betOdds("RuleValues-bet-odds-range", [] {
    QWidget* window = NewWindow("Bet odds");
    auto* frame = new TBetOddsFrame(window);
    TPriceIdentOptional3 odds;
    odds.SetPriceKind(pk3OddsRange);
    odds.FromPrice()->SetPriceKind(pkBackPrice);
    odds.FromPrice()->Offset()->SetValue(3);
    odds.ToPrice()->SetPriceKind(pkFixedPrice);
    odds.ToPrice()->SetFixedPrice(12);
    frame->DataToCtrls(odds);
    window->layout()->addWidget(frame);
    Finish(window, 720);
    return window;
});

// One stake object serves the three stake frames in turn, so each DataToCtrls has to run before
// the next change to it.
const TScreenRegistrar stakes("RuleValues-stakes", [] {
    QWidget* window = NewWindow("Stakes and amounts");
    QLayout* layout = window->layout();

    auto* lay = new TBetStakeFrame;
    TStakeIdent stake;
    stake.SetValue(25);
    stake.SetStakeIsLiability(true);
    lay->DataToCtrls(stake, btLay);
    layout->addWidget(Host(window, "Stake (lay)", lay));

    auto* share = new TBetStakeFrame;
    // Only the type and the number change here. The liability flag set for the lay sample is not
    // cleared by this code, but this frame is filled for the back side.
    stake.SetStakeType(stPercOfBalance);
    stake.SetValue(2.5);
    share->DataToCtrls(stake, btBack);
    layout->addWidget(Host(window, "Stake (back)", share));

    auto* expression = new TBetStakeFrame;
    // The value of 2.5 is not reset here; what sets this sample apart is the type and the
    // expression text.
    stake.SetStakeType(stSelExpr);
    stake.SetSelExpr(QStringLiteral("BA1 / 10"));
    expression->DataToCtrls(stake, btBack);
    layout->addWidget(Host(window, "Stake (expression)", expression));

    auto* amount = new TAmountIdentFrame;
    TAmountIdent amountIdent;
    amountIdent.SetValue(150);
    amount->DataToCtrls(amountIdent);
    layout->addWidget(Host(window, "SP Amount", amount));

    // Uses the expression kind, so the amount comes from the text rather than from a number as in
    // the frame above.
    auto* marketAmount = new TMarketAmountIdentFrame;
    TMarketAmountIdent marketIdent;
    marketIdent.SetMarketAmount(maMarketExpr);
    marketIdent.SetMarketExpr(QStringLiteral("BA1(1) + BA1(2)"));
    marketAmount->DataToCtrls(marketIdent);
    layout->addWidget(Host(window, "Market Amount", marketAmount));
    Finish(window, 640);
    return window;
});

const TScreenRegistrar sortingAndLinks("RuleValues-sorting-rule-link", [] {
    QWidget* window = NewWindow("Sorting and rule link");
    auto* sorting = new TSelectionSortingFrame(window);
    TSelectionSortingIdent sortingIdent;
    sortingIdent.SetSortBy(sbTradedVolume);
    sortingIdent.SetSortOrder(soDesc);
    sorting->DataToCtrls(sortingIdent);
    window->layout()->addWidget(sorting);

    // The list is read once: the strategy may go after it is filled.
    auto strategy = std::make_shared<TAutoStrategy>();
    std::shared_ptr<TAutoRule> edited;
    std::shared_ptr<TAutoRule> linked;
    // The first rule goes to edited and each later one overwrites linked. After the three names,
    // edited is "Back the favourite" and linked is "Stop loss 10%", while the middle rule only
    // adds a choice to the list. The order of the names therefore decides what the link frame
    // shows as selected.
    for (const char* name : {"Back the favourite", "Green up at the off", "Stop loss 10%"}) {
        auto rule = std::make_shared<TAutoRule>(0.0);
        rule->SetRuleName(QString::fromLatin1(name));
        rule->SetStrategy(strategy);
        (edited ? linked : edited) = rule;
    }
    auto* link = new TRuleLinkFrame(window);
    link->DataToCtrls(edited.get(), linked);
    window->layout()->addWidget(link);
    Finish(window, 520);
    return window;
});

// Both help screens use the same form; the flag passed to BuildPage picks the selection page or
// the market page.
QWidget* HelpWindow(bool selectionKind)
{
    auto* form = new TExpressionHelpForm;
    form->BuildPage(selectionKind);
    return form;
}

const TScreenRegistrar helpSelection("ExpressionHelp-selection", [] { return HelpWindow(true); });
const TScreenRegistrar helpMarket("ExpressionHelp-market", [] { return HelpWindow(false); });

} // namespace
