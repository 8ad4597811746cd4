/*
 * Builds a market grid with a header strip above it and a row of stake buttons that can be shown
 * on top. The header's boxes sit outside any layout: AlignHeader asks the grid for its column
 * positions and scroll offset and moves the boxes over their columns, so code that changes
 * columns, mode or book percentages has to end there. The grid mode comes from two display flags
 * and the market's BSP state, and is handed to the grid before the captions and positions that
 * read it back. Updates that would touch a hidden page are put off, and showEvent catches up.
 * Clicks leave through optional callbacks, while a chart request looks up the price history first.
 */
#include <ui/marketview/fr_grid.h>

#include <market/price_history.h>
#include <ui/charts/fm_selection_chart_new.h>

#include <model/betting_math.h>
#include <model/contender.h>
#include <model/theme_probe.h>
#include <model/translation.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/new_pic_button.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/green_up_button.h>
#include <ui/trading/market_grid_columns.h>
#include <ui/trading/stake_buttons.h>

#include <QEvent>
#include <QShowEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int StakeStripHeight = 29;
constexpr int HeaderHeight = 35;
// Shared by the close-button panel and the spacer between the two stake strips, so both take the
// same width out of the room for buttons.
constexpr int SidePanelWidth = 36;
constexpr int CloseButtonSize = 18;

// Hands the widget back so that creation, naming and assignment fit in one expression. The object
// name is what findChild and style sheet selectors match on.
template <class T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel* HeaderLabel(QWidget* parent, const QString& text, const char* name, bool bold)
{
    auto* label = Named(new QLabel(text, parent), name);
    // Plain text keeps Qt from guessing the format and reading markup into a translated caption.
    label->setTextFormat(Qt::PlainText);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    // These labels are not in a layout, so nothing else gives them a size that fits their text.
    label->adjustSize();
    return label;
}

// The text colour of a label on a box of its own fill. Set as the label's
// own style so that a change of look does not take it back.
void SetTextColor(QLabel* label, TColor color)
{
    const QString style = QStringLiteral("color: %1;").arg(ToQColor(color).name());
    // AlignHeader comes through here on every scroll and resize, and setting a style sheet makes
    // Qt restyle the label, so an unchanged colour is skipped.
    if (label->styleSheet() != style)
        label->setStyleSheet(style);
}

// "0.#" followed by "%".
QString BookText(double value)
{
    // Rounds to one decimal and drops a zero one: 101.26 gives "101.3%" and 100 gives "100%".
    QString text = QString::number(value, 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text + QLatin1Char('%');
}

// "0.##".
QString DivisorText(double value)
{
    QString text = QString::number(std::round(value * 100) / 100, 'f', 2);
    // Strips trailing zeros, then the point itself: 2.5 goes from "2.50" to "2.5", and 10 from
    // "10.00" to "10." to "10". Testing for the point ends the loop there, so the zero of 10
    // survives.
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    return text;
}

// The header strip: the panel, then its one-pixel grey outline over it.
class THeaderPanel : public QWidget {
public:
    explicit THeaderPanel(QWidget* parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        QPainter painter(this);
        painter.setPen(QPen(ToQColor(TGridFrame::HeaderBorderColor), 1));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom edges at x + width and y + height, so the
        // size is cut by one to keep them inside the widget.
        painter.drawRect(0, 0, width() - 1, height() - 1);
    }
};

} // namespace

// ---- TGridHeaderBox ------------------------------------------------------------------------

TGridHeaderBox::TGridHeaderBox(QWidget* parent)
    : QWidget(parent)
{
    // The rounded corners are left unpainted and must show the header behind them, so the box may
    // not claim to paint its whole area.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TGridHeaderBox::SetFill(TColor value)
{
    // AlignHeader sets the fill each time it runs; only a real change costs a repaint.
    if (FFill == value)
        return;
    FFill = value;
    update();
}

void TGridHeaderBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    painter.setBrush(ToQColor(FFill));
    // The half-pixel inset puts the centre of the one-pixel outline on pixel centres, which keeps
    // the straight edges sharp under antialiasing and inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// ---- TGridFrame ------------------------------------------------------------------------------

TGridFrame::TGridFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("GridFrame1"));
    // Must come first: the calls below use MarketView1 and the header boxes that it creates.
    BuildControls();
    MarketView1->SetDarkMode(IsDarkTheme());
    UpdateGridMode();
}

TGridFrame::~TGridFrame()
{
    // The hook goes before the children it watches.
    plStakeButtons->removeEventFilter(this);
}

void TGridFrame::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    plStakeButtons = Named(new QWidget(this), "plStakeButtons");
    plStakeButtons->setFixedHeight(StakeStripHeight);
    BackStakeButtons = Named(new TGridStakeButtonsFrame(plStakeButtons), "BackStakeButtons");
    BackStakeButtons->SetBetType(btBack);
    LayStakeButtons = Named(new TGridStakeButtonsFrame(plStakeButtons), "LayStakeButtons");
    LayStakeButtons->SetBetType(btLay);
    for (TGridStakeButtonsFrame* strip : {BackStakeButtons, LayStakeButtons}) {
        strip->SetActiveButton(gb1);
        strip->resize(245, StakeStripHeight);
        // Both strips report to the same handler, which tells them apart by the sender.
        strip->OnGridStakeButtonClick
            = [this](TGridStakeButtonsFrame* sender, bool rightClick) { StakeButtonsClick(sender, rightClick); };
    }
    plSpace = Named(new QWidget(plStakeButtons), "plSpace");
    plSpace->resize(SidePanelWidth, StakeStripHeight);
    plCloseBtn = Named(new QWidget(plStakeButtons), "plCloseBtn");
    plCloseBtn->resize(SidePanelWidth, StakeStripHeight);
    btnClose = Named(new QToolButton(plCloseBtn), "btnClose");
    btnClose->setAutoRaise(true);
    btnClose->setText(QStringLiteral("\u00D7"));
    btnClose->setToolTip(TranslateText(QStringLiteral("Close stake buttons")));
    // Centres the button in its panel: (36 - 18) / 2 = 9 from the left and (29 - 18) / 2 = 5 from
    // the top.
    btnClose->setGeometry((SidePanelWidth - CloseButtonSize) / 2, (StakeStripHeight - CloseButtonSize) / 2,
                          CloseButtonSize, CloseButtonSize);
    connect(btnClose, &QToolButton::clicked, this, [this] { btnCloseClick(); });
    // The strip is a plain QWidget, so its resizes are caught through eventFilter, which then lays
    // out the buttons by hand.
    plStakeButtons->installEventFilter(this);
    layout->addWidget(plStakeButtons);

    plHeader = Named(new THeaderPanel(this), "plHeader");
    plHeader->setFixedHeight(HeaderHeight);
    plHeader->setAutoFillBackground(true);
    plHeader->setBackgroundRole(QPalette::Base);
    lbSelCount = HeaderLabel(plHeader, TranslateText(QStringLiteral("Selections: (0)")), "lbSelCount", false);

    plLeftHeader = Named(new TGridHeaderBox(plHeader), "plLeftHeader");
    lbBackBookPerc = HeaderLabel(plLeftHeader, QString(), "lbBackBookPerc", false);
    // This 6 is also the right-hand margin of lbBack: AlignHeader reads it back from the label's
    // x. The lay box does the same with lbLay.
    lbBackBookPerc->move(6, 0);
    lbBack = HeaderLabel(plLeftHeader, TranslateText(QStringLiteral("BACK")), "lbBack", true);
    plRightHeader = Named(new TGridHeaderBox(plHeader), "plRightHeader");
    lbLay = HeaderLabel(plRightHeader, TranslateText(QStringLiteral("LAY")), "lbLay", true);
    lbLay->move(6, 0);
    lbLayBookPerc = HeaderLabel(plRightHeader, QString(), "lbLayBookPerc", false);

    // Makes a box with one bold centred label. The label goes out through the reference parameter
    // and the box is the return value, so one call fills both members.
    const auto infoBox = [this](const char* boxName, QLabel*& label, const char* labelName, const QString& text) {
        auto* box = Named(new TGridHeaderBox(plHeader), boxName);
        label = HeaderLabel(box, text, labelName, true);
        label->setAlignment(Qt::AlignCenter);
        return box;
    };
    plWoM = infoBox("plWoM", lbWoM, "lbWoM", TranslateText(QStringLiteral("WoM")));
    plWoM->setToolTip(TranslateText(QStringLiteral("Weight of Money")));
    plLTPVol = infoBox("plLTPVol", lbLTPVol, "lbLTPVol", TranslateText(QStringLiteral("LTP/LTA")));
    plVol = infoBox("plVol", lbVol, "lbVol", TranslateText(QStringLiteral("Volume")));
    // The top of 4 and the height of 35 - 8 = 27 are final, because PlaceOver later changes only x
    // and width. The zero x and the width of 60 are placeholders until then.
    for (TGridHeaderBox* box : {plLeftHeader, plRightHeader, plWoM, plLTPVol, plVol})
        box->setGeometry(0, 4, 60, HeaderHeight - 8);

    btnGreenUpAll = Named(new TGreeningUpButton(plHeader), "btnGreenUpAll");
    btnGreenUpAll->setToolTip(TranslateText(QStringLiteral("Green Up All")));
    {
        QFont font = btnGreenUpAll->font();
        font.setBold(true);
        font.setPointSize(10);
        btnGreenUpAll->setFont(font);
    }
    btnGreenUpAll->setGeometry(0, 4, 60, HeaderHeight - 8);
    connect(btnGreenUpAll, &QAbstractButton::clicked, this, [this] {
        if (OnGreenUpAllClick)
            OnGreenUpAllClick(this);
    });
    layout->addWidget(plHeader);

    MarketView1 = Named(new TMarketView(this), "MarketView1");
    MarketView1->SetFavCount(3);
    MarketView1->SetShowPL(true);
    MarketView1->SetShowWhatIf(true);
    MarketView1->SetWoMType(wmType1);
    MarketView1->SetBackColCount(3);
    MarketView1->SetLayColCount(3);
    MarketView1->SetShowLTPCol(true);
    MarketView1->SetShowGreenUpCol(true);
    MarketView1->SetShowVolumeCol(true);
    MarketView1->SetVolumeKind(vkBoth);
    // Set after the header boxes exist, since AlignHeader uses all of them. Without these two
    // hooks the boxes would stay put while the columns move beneath them.
    MarketView1->OnHScroll = [this](TMarketView*) { AlignHeader(); };
    MarketView1->OnResize = [this](TMarketView*) { AlignHeader(); };
    MarketView1->OnShowChart
        = [this](TMarketView* sender, qint32 selectionId, double handicap) { MarketView1ShowChart(sender, selectionId, handicap); };
    // The stretch of 1 gives the grid all the height that the two fixed-height strips leave.
    layout->addWidget(MarketView1, 1);

    // Colours of the boxes follow the grid's and the look's.
    plLeftHeader->SetFill(MarketView1->BackColor());
    plRightHeader->SetFill(MarketView1->LayColor());
    for (TGridHeaderBox* box : {plWoM, plLTPVol, plVol})
        box->SetFill(ToTColor(palette().color(QPalette::ToolTipBase)));
    for (QLabel* label : {lbWoM, lbLTPVol, lbVol})
        SetTextColor(label, ContrastTextColor(plWoM->Fill()));
    plStakeButtons->hide();
}

void TGridFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    AlignHeader();
}

void TGridFrame::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // What was left while the page was not shown.
    UpdateSelCount();
    AlignHeader();
}

bool TGridFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: the base class's answer is returned, so the strip still gets its
    // own resize.
    if (watched == plStakeButtons && event->type() == QEvent::Resize)
        plStakeButtonsResize();
    return QFrame::eventFilter(watched, event);
}

// ---- Modes and captions -----------------------------------------------------------------------

void TGridFrame::UpdateGridMode()
{
    // Starting prices win over weight of money, but only on a BSP market. With both flags set, a
    // market without BSP falls through to gmShowWoM; with neither usable the mode stays gmNone.
    TGridMode mode = gmNone;
    if (FShowBSP && MarketView1->BSPMarket())
        mode = gmShowBSP;
    else if (FShowWoM)
        mode = gmShowWoM;
    // The mode goes in first because the captions and the middle box are both chosen from the
    // grid's own GridMode.
    MarketView1->SetGridMode(mode);
    UpdateHeaderCaptions();
    AlignHeader();
}

void TGridFrame::UpdateHeaderCaptions()
{
    switch (MarketView1->GridMode()) {
    case gmShowWoM:
        lbWoM->setText(TranslateText(QStringLiteral("WoM")));
        break;
    case gmShowBSP:
        // Uses the same HasActualSP test as AlignHeader, so the caption matches the kind of column
        // the box is placed over.
        lbWoM->setText(MarketView1->HasActualSP() ? TranslateText(QStringLiteral("SP"))
                                                  : TranslateText(QStringLiteral("Starting Price")));
        break;
    // The caption keeps its old text; AlignHeader hides the box in this mode.
    case gmNone:
        break;
    }
    if (MarketView1->ShowLTPCol())
        lbLTPVol->setText(TranslateText(QStringLiteral("LTP/LTA")));
    if (MarketView1->ShowVolumeCol())
        lbVol->setText(TranslateText(QStringLiteral("Volume")));
}

void TGridFrame::SetShowBSP(bool value)
{
    if (FShowBSP == value)
        return;
    FShowBSP = value;
    UpdateGridMode();
}

void TGridFrame::SetShowWoM(bool value)
{
    if (FShowWoM == value)
        return;
    FShowWoM = value;
    UpdateGridMode();
}

void TGridFrame::SetBSPMarket(bool value)
{
    // The flag lives in the grid alone, so the comparison is made against it and no second copy
    // can drift. A change can switch the mode even when neither display flag moved.
    if (MarketView1->BSPMarket() == value)
        return;
    MarketView1->SetBSPMarket(value);
    UpdateGridMode();
}

void TGridFrame::SetInplayDelay(int value)
{
    if (MarketView1->InplayDelay() == value)
        return;
    MarketView1->SetInplayDelay(value);
    UpdateHeaderCaptions();
    AlignHeader();
}

bool TGridFrame::ShowStakeButtons() const
{
    // isHidden tells whether the strip itself was hidden. isVisible would also be false whenever
    // the frame or its page is not on screen.
    return !plStakeButtons->isHidden();
}

void TGridFrame::SetShowStakeButtons(bool value)
{
    plStakeButtons->setVisible(value);
    if (value) {
        // Back to the top of the frame, above the header.
        auto* box = static_cast<QVBoxLayout*>(layout());
        box->removeWidget(plStakeButtons);
        box->insertWidget(0, plStakeButtons);
    }
}

TSettings* TGridFrame::GetViewSettings() const
{
    // Climbs through the parents to the nearest TMarketViewFrame and uses its settings. The result
    // is null when the grid stands outside one, and callers must allow for that.
    for (QWidget* owner = parentWidget(); owner; owner = owner->parentWidget()) {
        if (auto* frame = qobject_cast<TMarketViewFrame*>(owner))
            return frame->Settings();
    }
    return nullptr;
}

// ---- Header layout ------------------------------------------------------------------------------

void TGridFrame::PlaceOver(QWidget* box, int first, int last, int leftInset, int widthAdjust)
{
    // Spans from the left edge of the first column to the right edge of the last, and keeps the
    // box's y and height. With columns at 100 and 160, each 60 wide, a scroll of 40, an origin of
    // 1, an inset of 2 and an adjustment of -3, the box starts at 1 + 100 - 40 + 2 = 63 and is 160
    // + 60 - 100 - 3 = 117 wide.
    const int scroll = MarketView1->GetScrollPos().x();
    int x1 = 0, w1 = 0, x2 = 0, w2 = 0;
    MarketView1->GetColumnInfo(first, x1, w1);
    MarketView1->GetColumnInfo(last, x2, w2);
    // The grid's client area starts at its viewport, inside the frame.
    const int origin = MarketView1->viewport()->x() + MarketView1->x();
    box->setGeometry(origin + x1 - scroll + leftInset, box->y(), x2 + w2 - x1 + widthAdjust, box->height());
}

void TGridFrame::CentreVertically(QLabel* label)
{
    // The size has to follow the current text before the centre is worked out; a label 17 high in
    // a box of 27 then lands at y = 5. The x is left alone.
    label->adjustSize();
    const QWidget* parent = label->parentWidget();
    label->move(label->x(), (parent->height() - label->height()) / 2);
}

void TGridFrame::AlignHeader()
{
    // Nothing can be aligned until the grid exists.
    if (!MarketView1)
        return;
    // 1. Label colours on their box's fill.
    plLeftHeader->SetFill(MarketView1->BackColor());
    plRightHeader->SetFill(MarketView1->LayColor());
    for (QLabel* label : {lbBackBookPerc, lbBack})
        SetTextColor(label, ContrastTextColor(plLeftHeader->Fill()));
    for (QLabel* label : {lbLay, lbLayBookPerc})
        SetTextColor(label, ContrastTextColor(plRightHeader->Fill()));

    // 2. Back and lay boxes over their price columns.
    const auto priceBox = [this](QWidget* box, TBidType side) {
        const int first = MarketView1->GetOddsColStartIndex(side);
        const int last = MarketView1->GetOddsColEndIndex(side);
        // A negative index means that side has no price column, so its box is hidden rather than
        // left over some other column.
        if (first >= 0 && last >= 0) {
            PlaceOver(box, first, last, 0, 1);
            box->show();
        } else {
            box->hide();
        }
    };
    priceBox(plLeftHeader, btBack);
    priceBox(plRightHeader, btLay);
    // 3.
    lbBack->setVisible(MarketView1->BackColCount() > 1);
    lbLay->setVisible(MarketView1->LayColCount() > 1);

    // 4. The middle box.
    const TGridMode mode = MarketView1->GridMode();
    if (mode == gmShowWoM) {
        const int col = MarketView1->GetColStartIndex<TWoMCol>();
        if (col >= 0)
            PlaceOver(plWoM, col, col, 2, -3);
    } else if (mode == gmShowBSP) {
        // Before the actual price is in, the middle box spans the button columns, and afterwards
        // the price columns. UpdateSPBtnCols swaps the columns themselves.
        const bool actual = MarketView1->HasActualSP();
        const int first = actual ? MarketView1->GetColStartIndex<TSPCol>() : MarketView1->GetColStartIndex<TSPBtnCol>();
        const int last = actual ? MarketView1->GetColEndIndex<TSPCol>() : MarketView1->GetColEndIndex<TSPBtnCol>();
        if (first >= 0 && last >= 0)
            PlaceOver(plWoM, first, last, 2, -3);
    }
    plWoM->setVisible(mode == gmShowWoM || mode == gmShowBSP);

    // 5. The count scrolls with the grid.
    lbSelCount->move(6 - MarketView1->GetScrollPos().x(), lbSelCount->y());

    // 7 (first, so that 6 mirrors the sized labels).
    for (QLabel* label : {lbBackBookPerc, lbBack, lbLay, lbLayBookPerc})
        CentreVertically(label);
    // 6. Mirrored margins.
    lbBack->move(plLeftHeader->width() - lbBackBookPerc->x() - lbBack->width(), lbBack->y());
    // Needs the width that CentreVertically has just set. In a box 180 wide with lbLay at 6, a
    // percentage 40 wide goes to 180 - 6 - 40 = 134, which leaves 6 on the right as well.
    lbLayBookPerc->move(plRightHeader->width() - lbLay->x() - lbLayBookPerc->width(), lbLayBookPerc->y());

    // 8. Green up all.
    const int greenUp = MarketView1->GetColStartIndex<TGreenUpCol>();
    if (greenUp >= 0)
        PlaceOver(btnGreenUpAll, greenUp, greenUp, 2, -3);

    // 9. Last traded price and volume.
    const auto singleBox = [this](QWidget* box, int col) {
        if (col >= 0) {
            PlaceOver(box, col, col, 0, 1);
            box->show();
        } else {
            box->hide();
        }
    };
    singleBox(plLTPVol, MarketView1->GetColStartIndex<TLTPCol>());
    singleBox(plVol, MarketView1->GetColStartIndex<TVolumeCol>());
    // These labels fill their box and centre the text by alignment, so they need no sizing or
    // centring of their own.
    for (QLabel* label : {lbWoM, lbLTPVol, lbVol})
        label->setGeometry(0, 0, label->parentWidget()->width(), label->parentWidget()->height());
}

// ---- Book percentages and the count --------------------------------------------------------------

void TGridFrame::UpdateClassicBookPerc()
{
    bool computed = false;
    double backBook = 0, layBook = 0;
    // Asian handicap style markets (AHMarket) get no total: computed stays false and both labels
    // are hidden below.
    if (!MarketView1->AHMarket()) {
        computed = true;
        for (int row = 0; row < MarketView1->ItemCount(); ++row) {
            const TContender* runner = MarketView1->GetItem(row);
            // One absent runner would make the sum misleading, so the whole result is dropped.
            if (!runner) {
                computed = false;
                break;
            }
            const double back = runner->BackOdd3();
            const double lay = runner->LayOdd1();
            // A runner without a back price counts as a full 100, while one without a lay price
            // adds nothing to the lay sum. Back prices of 2 and 4 plus one unpriced runner give 50
            // + 25 + 100 = 175%. The test against 1 also keeps zero out of the division.
            backBook += back > 1 ? 100 / back : 100;
            if (lay > 1)
                layBook += 100 / lay;
        }
    }
    if (computed) {
        lbBackBookPerc->setText(BookText(backBook));
        lbLayBookPerc->setText(BookText(layBook));
    }
    lbBackBookPerc->setVisible(computed);
    lbLayBookPerc->setVisible(computed);
    // New text changes the label widths and so the mirrored margins. On a hidden page this can
    // wait, as showEvent aligns again.
    if (!OnHiddenPage())
        AlignHeader();
}

void TGridFrame::UpdateSelCount()
{
    // Nothing is lost by leaving here, because showEvent calls this again.
    if (OnHiddenPage())
        return;
    QString text = TranslateText(QStringLiteral("Selections: (%d)"))
                       .replace(QStringLiteral("%d"), QString::number(MarketView1->ItemCount()));
    // Each-way terms appear only for a divisor above zero. A divisor of 4 with 3 winners adds the
    // line "EW Terms: 1/4 odds, 3 places". The placeholders are filled after translation, so a
    // translated text may put them in another order.
    if (CompareDouble(MarketView1->EachWayDivisor(), 0) > 0) {
        text += QLatin1Char('\n')
            + TranslateText(QStringLiteral("EW Terms: 1/%s odds, %d places"))
                  .replace(QStringLiteral("%s"), DivisorText(MarketView1->EachWayDivisor()))
                  .replace(QStringLiteral("%d"), QString::number(MarketView1->NumberOfWinners()));
    }
    lbSelCount->setText(text);
    lbSelCount->adjustSize();
    // Recentred because the text may have one line or two. The x is kept, since AlignHeader has
    // set it from the scroll position.
    lbSelCount->move(lbSelCount->x(), (plHeader->height() - lbSelCount->height()) / 2);
}

void TGridFrame::UpdateSPBtnCols()
{
    if (MarketView1->GridMode() != gmShowBSP)
        return;
    // The columns are stale when buttons remain although the actual price is known, or are missing
    // although it is not; in both cases the two flags are equal. When they differ the columns
    // already fit and the rebuild is skipped.
    const bool hasButtons = MarketView1->GetColStartIndex<TSPBtnCol>() >= 0;
    if (MarketView1->HasActualSP() != hasButtons)
        return;
    MarketView1->RebuildColumns();
    UpdateHeaderCaptions();
    AlignHeader();
}

// ---- Stake-button strip --------------------------------------------------------------------------

int TGridFrame::StripButtonsPerSide(int room, int pitch)
{
    // Also keeps a zero pitch out of the division below.
    if (pitch <= 0 || room <= 0)
        return 0;
    // Whole buttons only, the same number on each side: a room of 700 at a pitch of 60 gives 350 /
    // 60 = 5, subject to the cap.
    return std::min((room / 2) / pitch, MaxStripButtons);
}

void TGridFrame::plStakeButtonsResize()
{
    const int width = plStakeButtons->width();
    const int room = width - plCloseBtn->width() - plSpace->width();
    // Measured between the left edges of two neighbouring buttons, so any gap between them is
    // included.
    const int pitch = BackStakeButtons->GetStakeButton(gb2)->x() - BackStakeButtons->GetStakeButton(gb1)->x();
    const int count = StripButtonsPerSide(room, pitch);
    const int stripWidth = count * pitch;
    const int height = plStakeButtons->height();
    // Places the parts from right to left, so spare width ends up at the far left. At a width of
    // 772, two panels of 36 leave a room of 700; with a pitch of 50 and 7 buttons a side, the
    // close panel starts at 736, the lay strip at 386, the spacer at 350 and the back strip at 0.
    int right = width;
    plCloseBtn->setGeometry(right - plCloseBtn->width(), 0, plCloseBtn->width(), height);
    right -= plCloseBtn->width();
    LayStakeButtons->setGeometry(right - stripWidth, 0, stripWidth, height);
    right -= stripWidth;
    plSpace->setGeometry(right - plSpace->width(), 0, plSpace->width(), height);
    right -= plSpace->width();
    BackStakeButtons->setGeometry(right - stripWidth, 0, stripWidth, height);
}

void TGridFrame::StakeButtonsClick(TGridStakeButtonsFrame* sender, bool rightClick)
{
    if (!rightClick)
        return;
    // A right click carries the sender's active button over to the opposite strip; a left click
    // leaves the two sides independent.
    TGridStakeButtonsFrame* other = sender == BackStakeButtons ? LayStakeButtons : BackStakeButtons;
    other->SetActiveButton(sender->ActiveButton());
}

void TGridFrame::btnCloseClick()
{
    // Hidden before the callback runs, so a listener that asks ShowStakeButtons already gets
    // false. Calling SetShowStakeButtons directly does not notify anyone.
    SetShowStakeButtons(false);
    if (OnCloseStakeButtons)
        OnCloseStakeButtons(this);
}

void TGridFrame::MarketView1ShowChart(TMarketView* sender, qint32 selectionId, double handicap)
{
    // Without recorded prices for the event no chart opens. The settings passed on may be null, as
    // GetViewSettings explains.
    if (const auto history = FindEventPriceData(sender->ProductId, sender->EventId))
        ShowSelectionChart(sender->Market, selectionId, history, handicap, GetViewSettings());
}
