/*
 * Builds and runs one ladder column: a runner chooser, a profit row, an information panel, the
 * price ladder with a stake strip under it, and a chart at the bottom. The runner list is the
 * source for the chooser, whose rows follow it by index once UpdateItemCount has run. Width flows
 * outwards from the ladder to the frame, and a queued pass then divides the height among the
 * children. Mouse events of the ladder's viewport are filtered here to move a bet from one price
 * to another, which ends in OnChangeOdds. View settings and the grid are looked up through the
 * parent widgets at each use, so both can be null.
 */
#include "fr_ladder.h"

#include "fr_market_view.h"
#include "ladder_rules.h"

#include <model/app_options.h>
#include <model/clock.h>
#include <model/color_utils.h>
#include <model/contender.h>
#include <model/theme_probe.h>
#include <market/price_history.h>
#include <model/view_settings.h>
#include <ui/charts/bf_chart_cache.h>
#include <ui/controls/bf_arrow.h>
#include <ui/controls/collapse_panel.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/info_panel.h>
#include <ui/controls/pl_utils.h>
#include <ui/trading/green_up_button.h>
#include <ui/trading/ladder/ladder_view.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/market_grid_cells.h>
#include <ui/trading/stake_buttons.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Margins of the column: the group box's left and the information panel's.
constexpr int GroupLeft = 1;
// Used as both the left and right margin of the group box, so ColumnWidth counts it twice.
constexpr int InfoLeft = 4;
// Height of the stake strip before it is collapsed. Less the 17 pixel header and a 1 pixel gap, 60
// pixels remain for the buttons.
constexpr int CollapsePanelHeight = 78;
constexpr int CollapseHeaderHeight = 17;
// The straight-line distance the mouse travels before a bet is dragged.
constexpr int DragThreshold = 5;

// Hands the same pointer back, so a widget can be created, named and stored in one expression.
template <class T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Draws chooser items through the column.
class TSelItemDelegate : public QStyledItemDelegate {
public:
    // The frame is the delegate's parent and so deletes it; a combo box does not take ownership of
    // a delegate set on it.
    explicit TSelItemDelegate(TLadderFrame* frame)
        : QStyledItemDelegate(frame)
        , FFrame(frame)
    {
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        FFrame->DrawSelectionItem(*painter, option.rect, index.row(), option.state & QStyle::State_Selected);
    }
    // Each row of the list is 15 pixels high whatever the font. DrawSelectionItem scales the silk
    // to the row height it is given.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {100, 15}; }

private:
    TLadderFrame* FFrame;
};

// The closed chooser shows its current item as the list draws it.
class TSelCombo : public QComboBox {
public:
    TSelCombo(TLadderFrame* frame, QWidget* parent)
        : QComboBox(parent)
        , FFrame(frame)
    {
    }

protected:
    // Draws the box and its arrow through the style, then the current item into the edit field.
    // With no current item (index -1) the field stays empty.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.currentText.clear();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect edit = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        if (currentIndex() >= 0)
            FFrame->DrawSelectionItem(painter, edit, currentIndex(), false);
    }

private:
    TLadderFrame* FFrame;
};

// The chart area below the ladder.
class TGraphBox : public QWidget {
public:
    TGraphBox(TLadderFrame* frame, QWidget* parent)
        : QWidget(parent)
        , FFrame(frame)
    {
        // Qt does not clear the widget before a paint when this is set, so DrawGraph fills the
        // whole area before it looks at the settings.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        FFrame->DrawGraph(painter, FFrame->GetGridView());
    }

private:
    TLadderFrame* FFrame;
};

// The hybrid style counts as light here, even on a dark theme.
bool DarkLook() { return IsDarkTheme() && !IsHybridStyle(); }

} // namespace

// The picture is drawn once and then shared. A caller that changes its copy, as DrawGraph does
// when it inverts it, detaches from the shared one and leaves it intact.
QImage EmptyBFChartImage()
{
    // A blank chart frame: axes and faint grid lines, the look of an exchange
    // chart with no prices on it.
    static const QImage image = [] {
        QImage result(310, 140, QImage::Format_RGB32);
        result.fill(Qt::white);
        QPainter painter(&result);
        painter.setPen(QColor(0xE0, 0xE0, 0xE0));
        for (int y = 20; y < 120; y += 20)
            painter.drawLine(30, y, 300, y);
        // Vertical lines fall at 30, 75, 120 and so on up to 300, which is the right end of the
        // horizontal lines too.
        for (int x = 30; x <= 300; x += 45)
            painter.drawLine(x, 10, x, 120);
        // The axes come last, so the darker line at x = 30 covers the faint one already drawn
        // there.
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.drawLine(30, 120, 300, 120);
        painter.drawLine(30, 10, 30, 120);
        return result;
    }();
    return image;
}

// The controls must exist before anything else here runs. The direct DeferredLayout call gives the
// children a geometry at once, without waiting for a pass posted by UpdateColumnWidth.
TLadderFrame::TLadderFrame(QWidget* parent)
    : QFrame(parent)
{
    BuildControls();
    if (DarkLook()) {
        LadderView1->SetDarkMode(true);
        InfoPanel1->SetDarkMode(true);
        LadderView1->SetVolumeColor(DarkenColor(LadderView1->VolumeColor(), 32));
    }
    lbPL->SetPositiveColor(ProfitColor);
    lbPL->SetNegativeColor(LossColor);
    UpdateColumnWidth();
    DeferredLayout();
}

TLadderFrame::~TLadderFrame()
{
    // The ladder's events end before its owner goes.
    LadderView1->viewport()->removeEventFilter(this);
    // Done while the chooser still exists: the base class deletes the child widgets only after
    // this body has ended.
    ClearSelections();
}

void TLadderFrame::BuildControls()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(GroupLeft, 8, GroupLeft, 0);
    outer->setSpacing(0);
    gbLadder = Named(new QGroupBox(QStringLiteral(" "), this), "gbLadder");
    outer->addWidget(gbLadder);
    auto* box = new QVBoxLayout(gbLadder);
    box->setContentsMargins(InfoLeft, 4, InfoLeft, 4);
    box->setSpacing(3);

    auto* top = new QHBoxLayout;
    top->setSpacing(2);
    cbSelection = Named(new TSelCombo(this, gbLadder), "cbSelection");
    cbSelection->setItemDelegate(new TSelItemDelegate(this));
    cbSelection->setMaxVisibleItems(20);
    {
        QFont font = cbSelection->font();
        font.setBold(true);
        cbSelection->setFont(font);
    }
    // With the size policy below, the chooser asks for room for four characters and not for its
    // longest runner name, so a long name cannot push the column wider than the ladder.
    cbSelection->setMinimumContentsLength(4);
    cbSelection->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    btnGraph = Named(new QToolButton(gbLadder), "btnGraph");
    btnGraph->setFixedSize(28, 23);
    btnGraph->setText(QStringLiteral("\u2197"));
    btnGraph->setToolTip(QStringLiteral("Selection details"));
    // The click goes through a lambda whose context is the frame, so the connection ends with it.
    connect(btnGraph, &QToolButton::clicked, this, [this] { btnGraphClick(); });
    top->addWidget(cbSelection, 1);
    top->addWidget(btnGraph);
    box->addLayout(top);

    auto* plRow = new QHBoxLayout;
    plRow->setSpacing(0);
    lbPL = Named(new TWhatIfPLLabel(gbLadder), "lbPL");
    lbPL->SetPLFormat(QStringLiteral("0.00"));
    {
        QFont font = lbPL->font();
        font.setBold(true);
        lbPL->setFont(font);
    }
    btnGreenUp = Named(new TGreeningUpButton(gbLadder), "btnGreenUp");
    btnGreenUp->setFixedSize(60, 27);
    btnGreenUp->hide();
    btnGreenUp->setToolTip(QStringLiteral("Greening Up"));
    btnAdvGreenUp = Named(new QToolButton(gbLadder), "btnAdvGreenUp");
    btnAdvGreenUp->setFixedSize(17, 27);
    btnAdvGreenUp->setArrowType(Qt::DownArrow);
    btnAdvGreenUp->hide();
    // Columns with and without a position keep their rows level.
    for (QWidget* button : {static_cast<QWidget*>(btnGreenUp), static_cast<QWidget*>(btnAdvGreenUp)}) {
        QSizePolicy policy = button->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        button->setSizePolicy(policy);
    }
    plRow->addWidget(lbPL, 1);
    plRow->addWidget(btnGreenUp);
    plRow->addWidget(btnAdvGreenUp);
    box->addLayout(plRow);

    chkTradedVolume = Named(new QCheckBox(QStringLiteral("Traded Volume"), gbLadder), "chkTradedVolume");
    connect(chkTradedVolume, &QCheckBox::clicked, this, [this] { chkTradedVolumeClick(); });
    box->addWidget(chkTradedVolume);

    InfoPanel1 = Named(new TInfoPanel(gbLadder), "InfoPanel1");
    InfoPanel1->SetWoMType(wmType1);
    InfoPanel1->SetWoMColorIfPriceLengthens(clLime);
    InfoPanel1->SetWoMColorIfPriceShortens(clRed);
    InfoPanel1->SetWoMHighlightThreshold(200);
    InfoPanel1->SetVertCellPadding(4);
    InfoPanel1->setAttribute(Qt::WA_OpaquePaintEvent);
    // The panel sizes itself to its font; the column's layout keeps that height.
    InfoPanel1->setFixedHeight(InfoPanel1->height());
    box->addWidget(InfoPanel1);

    plContainer = Named(new QWidget(gbLadder), "plContainer");
    auto* container = new QVBoxLayout(plContainer);
    container->setContentsMargins(0, 3, 0, 0);
    container->setSpacing(2);
    plLadder = Named(new QWidget(plContainer), "plLadder");
    LadderView1 = Named(new TLadderView(plLadder), "LadderView1");
    // Starts hidden to agree with the unticked "Traded Volume" box; chkTradedVolumeClick keeps the
    // two in step afterwards.
    LadderView1->SetShowTradedColumn(false);
    LadderView1->SetProfitLossType(plNone);
    LadderView1->SetAvailAmntsMode(aaHighlightBest);
    LadderView1->SetChartWidth(2);
    LadderView1->SetCrossoverColor(clBlue);
    // Two filters are needed: mouse events arrive at the viewport and go to LadderMouse, while the
    // resizes that drive the column width are taken from the view itself.
    LadderView1->viewport()->installEventFilter(this);
    LadderView1->installEventFilter(this);
    CollapsePanel1 = Named(new TCollapsePanel(plLadder), "CollapsePanel1");
    CollapsePanel1->SetHeaderSize(CollapseHeaderHeight);
    CollapsePanel1->SetHeaderColor(0xBFA584);
    CollapsePanel1->SetCollapseSteps(1);
    CollapsePanel1->SetCollapseDelay(0);
    // The height set here is the one DeferredLayout reads back, so it decides how much of plLadder
    // the strip takes at first.
    CollapsePanel1->resize(LadderView1->width(), CollapsePanelHeight);
    CollapsePanel1->installEventFilter(this);
    lbInfo = Named(new QLabel(QStringLiteral("Stake Buttons are disabled"), CollapsePanel1), "lbInfo");
    {
        QFont font = lbInfo->font();
        font.setBold(true);
        lbInfo->setFont(font);
        QPalette palette = lbInfo->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        lbInfo->setPalette(palette);
    }
    lbInfo->move(4, 1);
    lbInfo->hide();
    BFArrow1 = Named(new TBFArrow(CollapsePanel1), "BFArrow1");
    BFArrow1->resize(CollapseHeaderHeight - 2, CollapseHeaderHeight - 2);
    BFArrow1->OnClick = [this](TBFArrow*) { CollapsePanel1->SetCollapsed(!CollapsePanel1->Collapsed()); };
    StakeButtonsFrame1 = Named(new TStakeButtonsFrame(CollapsePanel1), "StakeButtonsFrame1");
    StakeButtonsFrame1->SetShowNetBtn(true);
    // No layout manages the inside of plLadder, so its resizes are watched and DeferredLayout
    // places the ladder and the strip by hand.
    plLadder->installEventFilter(this);
    container->addWidget(plLadder, 1);
    plGraph = Named(new TGraphBox(this, plContainer), "plGraph");
    // A provisional height, replaced by UpdateGraphHeight or DrawGraph when charts are shown.
    plGraph->setFixedHeight(60);
    container->addWidget(plGraph);
    box->addWidget(plContainer, 1);
    UpdateBFArrow();
}

// ---- Layout ----------------------------------------------------------------------------------

int TLadderFrame::ColumnWidth() const { return LadderView1->width() + 2 * InfoLeft + 2 * GroupLeft + 2; }

// Fits the frame to the ladder: a ladder 200 pixels wide gives 200 + 8 + 2 + 2 = 212. An unchanged
// width returns at once, which keeps repeated resize events cheap.
void TLadderFrame::UpdateColumnWidth()
{
    const int width = ColumnWidth();
    if (width == FLastWidth)
        return;
    FLastWidth = width;
    setFixedWidth(width);
    // Posted because this can run inside the ladder's own resize event, and DeferredLayout sets
    // the ladder's geometry. The flag folds several width changes into one pass, and the queued
    // call is dropped if the frame is destroyed first.
    if (!FLayoutPosted) {
        FLayoutPosted = true;
        QMetaObject::invokeMethod(this, [this] { DeferredLayout(); }, Qt::QueuedConnection);
    }
}

// Places everything inside plLadder from its current height. It can be called directly or from the
// queue, and running it twice gives the same result.
void TLadderFrame::DeferredLayout()
{
    // Cleared first, so a width change caused by the steps below can post another pass.
    FLayoutPosted = false;
    // The ladder and the stake strip share plLadder: the strip at the bottom
    // at its own height (which collapsing changes), the ladder above it.
    const int panel = CollapsePanel1->height();
    // With plLadder at 500 and the panel at 78, the ladder gets 422 and the panel starts at y =
    // 422. A container lower than the panel gives the ladder zero height, not a negative one.
    const int ladderHeight = std::max(plLadder->height() - panel, 0);
    LadderView1->setGeometry(0, 0, LadderView1->width(), ladderHeight);
    // A resize of this panel leads back here through eventFilter. The panel keeps its own height,
    // so the second pass changes no size and the recursion ends.
    CollapsePanel1->setGeometry(0, ladderHeight, LadderView1->width(), panel);
    BFArrow1->move(CollapsePanel1->width() - BFArrow1->width() - 1, 1);
    // The strip starts at 18, just below the header. A panel of 78 leaves it 60 pixels; one of 17
    // would give -1, which is raised to 0.
    StakeButtonsFrame1->setGeometry(0, CollapseHeaderHeight + 1, CollapsePanel1->width(),
                                    std::max(panel - CollapseHeaderHeight - 1, 0));
    lbInfo->resize(std::max(CollapsePanel1->width() - BFArrow1->width() - 8, 0), CollapseHeaderHeight - 2);
    UpdateGraphHeight();
}

bool TLadderFrame::eventFilter(QObject* watched, QEvent* event)
{
    // A true result from LadderMouse swallows the event, so the ladder itself does not see it.
    // Everything else goes on as usual.
    if (watched == LadderView1->viewport())
        return LadderMouse(event) || QFrame::eventFilter(watched, event);
    if (event->type() == QEvent::Resize) {
        if (watched == LadderView1) {
            UpdateColumnWidth();
            // A ladder filled before it had its height is centred again once
            // it is laid out.
            if (!FLaidOut && LadderView1->height() > 4 * std::max(LadderView1->RowHeight(), 1)) {
                // Centring happens once in the frame's life, so later resizes keep the user's
                // scroll position. With rows of 20 pixels the ladder must be higher than 80 first;
                // a row height of 0 counts as 1.
                FLaidOut = true;
                // A price of zero or less means there is no traded price to centre on, so the
                // ladder picks its own centre.
                if (LadderView1->LastPriceMatched() > 0)
                    LadderView1->CenterToOdds(LadderView1->LastPriceMatched());
                else
                    LadderView1->CenterView();
            }
        }
        else if (watched == plLadder || watched == CollapsePanel1)
            DeferredLayout();
    }
    return QFrame::eventFilter(watched, event);
}

void TLadderFrame::SetAdvGreenUpEnabled(bool value)
{
    FAdvGreenUpEnabled = value;
    LadderView1->SetAdvGreenUpEnabled(false);
    UpdateColumnWidth();
}

// Reads the panel's state and does not change it, so call it after the panel has been collapsed or
// expanded.
void TLadderFrame::UpdateBFArrow()
{
    BFArrow1->SetArrowDirection(CollapsePanel1->Collapsed() ? adTop : adBottom);
}

// Connected to the clicked signal, which setChecked does not emit. Code that ticks the box must
// therefore set the ladder's column itself.
void TLadderFrame::chkTradedVolumeClick()
{
    LadderView1->SetShowTradedColumn(chkTradedVolume->isChecked());
    UpdateColumnWidth();
}

// ---- Runner chooser ------------------------------------------------------------------------

TLadderSelInfo* TLadderFrame::AddSelInfo(qint32 selectionId, double handicap, const QString& caption, int& index)
{
    // The new runner goes at the end without a check for duplicates, so callers look it up with
    // FindSelInfo first if it may be there already. The chooser gets its row at the next
    // UpdateItemCount.
    TLadderSelInfo info;
    info.SelectionId = selectionId;
    info.Handicap = handicap;
    info.SelectionName = caption;
    FSelInfoList.push_back(std::move(info));
    index = GetSelInfoCount() - 1;
    // Points into the list, so it must not be kept across a later add, delete or clear.
    return &FSelInfoList.back();
}

// Handicaps are compared with a tolerance, as they are floating point: 1.5 and 1.5004 are the same
// runner, 1.5 and 1.75 are not. When nothing matches, index becomes -1 and the result is null.
TLadderSelInfo* TLadderFrame::FindSelInfo(qint32 selectionId, double handicap, int& index)
{
    for (int i = 0; i < GetSelInfoCount(); ++i) {
        TLadderSelInfo& info = FSelInfoList[static_cast<std::size_t>(i)];
        if (info.SelectionId == selectionId && std::fabs(info.Handicap - handicap) <= 0.001) {
            index = i;
            return &info;
        }
    }
    index = -1;
    return nullptr;
}

// The index must be within the list; it is not checked. Later runners move down by one, and the
// chooser keeps its old row count until UpdateItemCount is called.
void TLadderFrame::DeleteSelInfo(int index)
{
    FSelInfoList.erase(FSelInfoList.begin() + index);
}

// Empties the chooser along with the list. The card text width is left as it was, since there is
// nothing to measure.
void TLadderFrame::ClearSelections()
{
    FSelInfoList.clear();
    UpdateItemCount(false);
}

// Brings the chooser's rows in line with the runner list, adding or removing at the end so that
// row i stands for list entry i. With updateMaxW it also finds the width of the race card column
// that DrawSelectionItem uses.
void TLadderFrame::UpdateItemCount(bool updateMaxW)
{
    // Adding the first row or removing the current one changes the combo box's current index. The
    // blocker keeps that from being reported as the user's choice of a runner.
    const QSignalBlocker blocker(cbSelection);
    while (cbSelection->count() < GetSelInfoCount())
        cbSelection->addItem(QString());
    while (cbSelection->count() > GetSelInfoCount())
        cbSelection->removeItem(cbSelection->count() - 1);
    // The item texts serve the accessibility tree and the list's search.
    for (int i = 0; i < GetSelInfoCount(); ++i) {
        const QString& name = FSelInfoList[static_cast<std::size_t>(i)].SelectionName;
        if (cbSelection->itemText(i) != name)
            cbSelection->setItemText(i, name);
    }
    if (!updateMaxW)
        return;
    const TSettings* settings = GetViewSettings();
    if (!settings) {
        FMaxW = 0;
        FMeasuredTexts.clear();
        return;
    }
    // The same non-bold font as in DrawSelectionItem; measuring in the chooser's own bold font
    // would give a column wider than the text drawn.
    QFont font = cbSelection->font();
    font.setBold(false);
    QStringList texts;
    texts.reserve(GetSelInfoCount());
    for (const TLadderSelInfo& info : FSelInfoList)
        texts.append(LadderRaceCardText(info.SaddleCloth, info.StallDraw, settings->FShowSaddleClothNumbers,
                                        settings->FShowStallDraws));
    // Measured again only when a text or the font has changed: the chooser
    // is brought up to date at every price refresh.
    if (texts == FMeasuredTexts && font == FMeasuredFont)
        return;
    FMaxW = 0;
    const QFontMetrics metrics(font);
    for (const QString& text : texts)
        FMaxW = std::max(FMaxW, metrics.horizontalAdvance(text));
    FMeasuredTexts = texts;
    FMeasuredFont = font;
}

// Paints one row from left to right: race card text, silk, favourite badge, name. The variable
// left carries the position from one part to the next. A row without a runner gets only its
// background, so a list shorter than the chooser does no harm.
void TLadderFrame::DrawSelectionItem(QPainter& painter, const QRect& rect, int index, bool selected) const
{
    painter.save();
    const QPalette& palette = cbSelection->palette();
    painter.fillRect(rect, palette.color(selected ? QPalette::Highlight : QPalette::Base));
    const QColor textColor = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QFont font = cbSelection->font();
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(textColor);
    const QFontMetrics metrics(font);
    const TLadderSelInfo* info = index >= 0 && index < GetSelInfoCount()
        ? &FSelInfoList[static_cast<std::size_t>(index)]
        : nullptr;
    int left = rect.left() + 1;
    const TSettings* settings = GetViewSettings();
    if (info && settings) {
        const QString card = LadderRaceCardText(info->SaddleCloth, info->StallDraw,
                                                settings->FShowSaddleClothNumbers, settings->FShowStallDraws);
        if (!card.isEmpty()) {
            painter.drawText(QRect(left, rect.top() + 1, FMaxW + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             card);
            // The step is the widest card text and not this one's own width, so the parts that
            // follow line up between rows. With FMaxW at 20 and the row starting at 0, the text is
            // at 1 and the next part at 21 + 1 = 22.
            left += FMaxW + 1;
        }
        if (settings->FShowJockeySilks && !info->Silk.isNull() && info->Silk.height() > 0) {
            left += metrics.horizontalAdvance(QLatin1Char(' '));
            // Keeps the silk's proportions at the row's height: a 30 by 20 picture in a 15 pixel
            // row gives 15 * 30 / 20 = 22 in whole numbers, plus 1, so 23. The height was tested
            // above, which avoids a division by zero.
            const int width = rect.height() * info->Silk.width() / info->Silk.height() + 1;
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRect(left, rect.top(), width, rect.height()),
                              info->Silk.scaled(width, rect.height(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
            left += width + 2;
        }
    }
    // The favourite badge, as wide and high as a "W".
    const QRect badge(left + 1, rect.top() + (rect.height() - metrics.height()) / 2 + 1,
                      metrics.horizontalAdvance(QLatin1Char('W')), metrics.height() - 1);
    TColor fill = 0;
    TColor digit = 0;
    // Draws the badge only for a runner that is given badge colours. FavNumber counts from zero,
    // so 0 is shown as 1.
    if (info && LadderFavBadgeColors(info->FavNumber, AppOptions().PosCount(), fill, digit)) {
        painter.setPen(palette.color(QPalette::Text));
        painter.setBrush(ToQColor(fill));
        // An outline drawn with a one pixel pen reaches one pixel past the rectangle on the right
        // and bottom, hence the adjustment.
        painter.drawRect(badge.adjusted(0, 0, -1, -1));
        painter.setPen(ToQColor(digit));
        painter.drawText(badge, Qt::AlignCenter, QString::number(info->FavNumber + 1));
    }
    if (info) {
        painter.setPen(textColor);
        // The name starts after the badge's place whether or not a badge was drawn, which keeps
        // the names of all runners level.
        painter.drawText(QRect(badge.right() + 3, rect.top() + 1, rect.right() - badge.right() - 3, rect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, info->SelectionName);
    }
    painter.restore();
}

// Switches the column to another runner and does nothing if it is the current one. The exchange
// and market ids must already be right, since they pick the cached chart.
void TLadderFrame::SetCurrentSelection(qint32 selectionId, double handicap)
{
    if (selectionId == FSelectionId && std::fabs(handicap - FHandicap) <= 0.001)
        return;
    FSelectionId = selectionId;
    FHandicap = handicap;
    LadderView1->SetSelectionId(selectionId);
    LadderView1->SetHandicap(handicap);
    // The runner's chart as last downloaded, so the column shows it at once.
    QImage chart;
    // These start at zero and the picture starts null, so if the cache fills in nothing,
    // SetBFChart drops the previous runner's chart.
    TDateTime refreshed = 0;
    TDateTime attempted = 0;
    GetCachedBFChart(FExchangeId, FMarketId, selectionId, handicap, chart, refreshed, attempted);
    SetBFChart(chart, refreshed);
    SetBFChartLastAttempt(attempted);
}

// Succeeds unconditionally, so true does not show that a runner has been chosen; the drop handling
// tests for a zero selection id instead.
bool TLadderFrame::GetCurrentSelection(qint32& selectionId, double& handicap) const
{
    selectionId = FSelectionId;
    handicap = FHandicap;
    return true;
}

// ---- Charts ----------------------------------------------------------------------------------

void TLadderFrame::SetBFChart(const QImage& chart, TDateTime lastRefreshed)
{
    // A null picture clears the chart and its time. DrawGraph then shows the blank frame in its
    // place.
    if (chart.isNull()) {
        FBFChart = QImage();
        FBFChartLastRefreshed = 0;
        return;
    }
    // A deep copy with a cache key of its own, so GraphLookChanged notices each new chart, even
    // one with the same pixels.
    FBFChart = chart.copy();
    FBFChartLastRefreshed = lastRefreshed;
    UpdateGraphHeight();
}

// Draws the framed background, then either the runner's own price history or the downloaded chart.
// With charts switched off only the background remains.
void TLadderFrame::DrawGraph(QPainter& painter, TMarketView* marketView)
{
    if (!marketView)
        return;
    const bool dark = DarkLook();
    QRect rect(0, 0, plGraph->width(), plGraph->height());
    painter.setPen(Qt::gray);
    painter.setBrush(dark ? Qt::black : Qt::white);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    const TSettings* settings = GetViewSettings();
    if (!settings || !settings->FShowLadderCharts)
        return;
    if (settings->FLadderBottomChart != lbcBetfair) {
        // The program's own chart: the runner's price history as the grid
        // draws it in its small charts.
        if (const auto history = FindEventPriceData(marketView->ProductId, marketView->EventId))
            DrawGraphNew(painter, rect, history->FindPriceData(FSelectionId, FHandicap),
                marketView->SmallGraphColor(), marketView->SmallGraphInPlayColor(), dark ? clBlack : clWhite);
        return;
    }
    QImage picture = FBFChart.isNull() ? EmptyBFChartImage() : FBFChart;
    // Only the blank frame is inverted for the dark look; a downloaded chart keeps its colours.
    if (FBFChart.isNull() && dark)
        picture.invertPixels();
    rect.adjust(1, 1, -1, -1);
    if (picture.width() <= 0 || picture.height() <= 0 || rect.height() <= 0 || rect.width() <= 0)
        return;
    const int wanted = GraphContentHeight(picture, rect.width(), settings->FLadderBFChartHeight);
    // The 2 extra pixels are the border. When the height is wrong it is corrected and nothing more
    // is drawn, as the resize brings another paint with the right size.
    if (plGraph->height() != wanted + 2) {
        plGraph->setFixedHeight(wanted + 2);
        return;
    }
    StretchDrawHalftone(painter, rect, true, picture);
    if (!FBFChart.isNull() && settings->FLadderBFChartShowElapsedTime) {
        // Times are counted in days, so the difference is multiplied by 86400 to get seconds. The
        // small addition stops a result such as 59.9999999 from being cut to 59.
        const qint64 seconds = static_cast<qint64>((Clock().Now() - FBFChartLastRefreshed) * 86400.0 + 1e-6);
        TColor color = 0;
        const QString text = LadderChartAgeText(seconds, settings->FLadderBFChartRefreshInterval, color);
        if (!text.isEmpty()) {
            painter.setPen(ToQColor(color));
            painter.setFont(plGraph->font());
            // Text drawn at a point sits with its baseline there, so the ascent is added to keep
            // it inside the top edge.
            painter.drawText(QPoint(2, 2 + painter.fontMetrics().ascent()), text);
        }
    }
}

// Tells whether the chart would look different from the last time this was asked. The answer is
// used up by asking: the new key is stored, so a second call with nothing changed returns false.
bool TLadderFrame::GraphLookChanged(const TMarketView* marketView)
{
    TLookHash hash;
    const TSettings* settings = GetViewSettings();
    // The size, theme and market view count even when charts are off, because the background
    // depends on them.
    hash.Add(marketView).Add(DarkLook()).Add(plGraph->size().width()).Add(plGraph->size().height());
    if (marketView && settings && settings->FShowLadderCharts) {
        hash.Add(settings->FLadderBottomChart);
        if (settings->FLadderBottomChart != lbcBetfair) {
            const auto history = FindEventPriceData(marketView->ProductId, marketView->EventId);
            if (!FGraphLook)
                FGraphLook = std::make_unique<TChartLook>();
            // A runner without price history is passed as null, so the arrival of its first
            // history can change the key.
            hash.Add(FGraphLook->Key(history ? history->FindPriceData(FSelectionId, FHandicap) : nullptr))
                .Add(marketView->SmallGraphColor())
                .Add(marketView->SmallGraphInPlayColor());
        } else {
            hash.Add(FBFChart.cacheKey()).Add(FBFChartLastRefreshed).Add(settings->FLadderBFChartShowElapsedTime);
        }
    }
    const bool changed = hash.Value() != FGraphKey;
    FGraphKey = hash.Value();
    return changed;
}

// The height that keeps the picture's proportions, capped by the chart height setting less the
// border. A 310 by 140 picture at width 198 would be 89 high; if the setting scales to 80, the
// result is 78. The picture's width must not be zero, which both callers check.
int TLadderFrame::GraphContentHeight(const QImage& picture, int width, int chartHeight)
{
    return std::min(static_cast<int>(std::lround(double(picture.height()) * width / picture.width())),
                    ScaleToScreenDPI(chartHeight) - 2);
}

void TLadderFrame::UpdateGraphHeight()
{
    // Sized ahead of its first paint, so the column is laid out once.
    const TSettings* settings = GetViewSettings();
    // The height is left alone when there are no settings or charts are off.
    if (!settings || !settings->FShowLadderCharts)
        return;
    if (settings->FLadderBottomChart != lbcBetfair) {
        plGraph->setFixedHeight(ScaleToScreenDPI(48));
        return;
    }
    const QImage& picture = FBFChart.isNull() ? EmptyBFChartImage() : FBFChart;
    // A chart area not yet shown has no reliable width, so the ladder's stands in for it. The 2
    // pixels off are the border, as in DrawGraph, so both reach the same height.
    const int width = (plGraph->isVisible() ? plGraph->width() : LadderView1->width()) - 2;
    if (width > 0 && picture.width() > 0)
        plGraph->setFixedHeight(GraphContentHeight(picture, width, settings->FLadderBFChartHeight) + 2);
}

// Opens the details of the current runner, but only if the grid still has that runner and a market
// view frame with a market is found above this column.
void TLadderFrame::btnGraphClick()
{
    TMarketView* grid = GetGridView();
    if (!grid || !grid->FindContender(FSelectionId, FHandicap))
        return;
    auto* frame = qobject_cast<TMarketViewFrame*>(parentWidget());
    for (QWidget* w = parentWidget(); w && !frame; w = w->parentWidget())
        frame = qobject_cast<TMarketViewFrame*>(w);
    if (!frame || !frame->Market())
        return;
    OpenLadderSelectionChart(frame->Market(), FExchangeId, FMarketId, FSelectionId, FHandicap, GetViewSettings());
}

// ---- Last traded price -----------------------------------------------------------------------

void TLadderFrame::HighlightLTP(double highlightOdds, double highlightAmount, TColor highlightColor,
                                int highlightTime)
{
    // The timer is made on first use and then reused. It fires once per start.
    if (!FHighlightTimer) {
        FHighlightTimer = new QTimer(this);
        FHighlightTimer->setSingleShot(true);
        connect(FHighlightTimer, &QTimer::timeout, this, [this] { StopHighlightLTP(); });
    }
    // Stopped before each highlight, so the time left from an earlier one cannot end the new one
    // early. With a highlightTime of zero or less the highlight stays until StopHighlightLTP is
    // called.
    FHighlightTimer->stop();
    if (highlightTime > 0) {
        FHighlightTimer->setInterval(highlightTime);
        FHighlightTimer->start();
    }
    LadderView1->HighlightLTP(highlightOdds, highlightAmount, highlightColor);
    InfoPanel1->HighlightLTP(highlightColor);
}

// Ends the highlight in both the ladder and the information panel. It may be called when no
// highlight was ever started, as the timer is tested first.
void TLadderFrame::StopHighlightLTP()
{
    if (FHighlightTimer)
        FHighlightTimer->stop();
    LadderView1->StopHighlightLTP();
    InfoPanel1->StopHighlightLTP();
}

bool TLadderFrame::InHighlightLTP() const { return LadderView1->InHighlightLTP(); }

// ---- Dragging --------------------------------------------------------------------------------

bool TLadderFrame::BetAt(QPoint point, double& odds, TBidType& side, TLadderBetKind& kind) const
{
    // Bets can be picked up only in the outer columns, 0 and 4. On a false result odds and side
    // may already have been written, so the caller must rely on the return value.
    const QPoint cell = LadderView1->MouseToCell(point);
    if (cell.x() != 0 && cell.x() != 4)
        return false;
    const int row = LadderView1->GlobalSubRowToRow(cell.y());
    if (row < 0)
        return false;
    odds = LadderView1->GetOddsByRow(row);
    // Column 0 is the back side on a normal ladder and the lay side on a reversed one; column 4 is
    // the opposite.
    const bool back = (cell.x() == 0) != LadderView1->ReverseLadder();
    side = back ? btBack : btLay;
    // Lists the kinds of bet present at this price, one per sub-row, in the order unmatched,
    // pending, stop loss. Absent kinds take no place: with only a pending bet and a stop loss,
    // sub-row 0 is the pending bet and sub-row 1 the stop loss.
    std::vector<TLadderBetKind> entries;
    if ((back ? LadderView1->GetBackStake(odds) : LadderView1->GetLayStake(odds)) > 0)
        entries.push_back(bkUnmatchedBet);
    if ((back ? LadderView1->GetBackPendingBet(odds) : LadderView1->GetLayPendingBet(odds)) > 0)
        entries.push_back(bkPendingBet);
    if ((back ? LadderView1->GetBackStopLoss(odds) : LadderView1->GetLayStopLoss(odds)) > 0)
        entries.push_back(bkStopLoss);
    const int local = LadderView1->GlobalSubRowToLocalSubRow(cell.y());
    // A point below the last entry is on an empty part of the cell, where there is no bet to drag.
    if (local < 0 || local >= static_cast<int>(entries.size()))
        return false;
    kind = entries[static_cast<std::size_t>(local)];
    return true;
}

// A bet may be dropped only in the column of its own side, so a drag changes the price and never
// turns a back bet into a lay. It relies on FDragSide and FDragOdds, set by the press that began
// the drag.
bool TLadderFrame::DropTarget(QPoint point, double& odds) const
{
    const QPoint cell = LadderView1->MouseToCell(point);
    const int betColumn = (FDragSide == btBack) != LadderView1->ReverseLadder() ? 0 : 4;
    if (cell.x() != betColumn)
        return false;
    const int row = LadderView1->GlobalSubRowToRow(cell.y());
    if (row < 0)
        return false;
    odds = LadderView1->GetOddsByRow(row);
    // Dropping a bet back on its own price is refused, so no change is reported for it.
    return std::fabs(odds - FDragOdds) > 0.001;
}

// The cursor is reset only if a drag had really begun. The price, side and kind of the bet are
// left in their fields.
void TLadderFrame::EndDrag()
{
    FDragValid = false;
    if (FDragging) {
        FDragging = false;
        LadderView1->viewport()->unsetCursor();
    }
}

// Follows a drag through press, move and release. True means the event is consumed. Until the
// threshold is passed the ladder gets all its mouse events, so a plain click on a bet still works.
bool TLadderFrame::LadderMouse(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Another button pressed in mid-drag must not replace the bet being moved.
        if (FDragging)
            return false;
        FDragValid = false;
        if (mouse->button() == Qt::LeftButton
            && BetAt(mouse->position().toPoint(), FDragOdds, FDragSide, FDragKind)) {
            FDragPoint = mouse->position().toPoint();
            FDragValid = true;
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!(mouse->buttons() & Qt::LeftButton))
            return false;
        const QPoint point = mouse->position().toPoint();
        if (!FDragging && FDragValid) {
            const QPoint delta = point - FDragPoint;
            // A move of 3 across and 4 down is exactly 5 and starts the drag; 3 and 3 is about 4.2
            // and does not.
            if (std::hypot(delta.x(), delta.y()) >= DragThreshold) {
                FDragging = true;
                LadderView1->viewport()->setCursor(Qt::DragMoveCursor);
            }
        }
        if (FDragging) {
            double odds = 0;
            // The cursor follows the same test as the drop, so it shows beforehand whether letting
            // go here would be accepted.
            LadderView1->viewport()->setCursor(DropTarget(point, odds) ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!FDragging) {
            FDragValid = false;
            return false;
        }
        double odds = 0;
        // Tested before the drag is ended, with the bet's details copied, so that the handler
        // called below runs with no drag in progress and with values that cannot change under it.
        const bool accepted = DropTarget(mouse->position().toPoint(), odds);
        const double oldOdds = FDragOdds;
        const TBidType side = FDragSide;
        const TLadderBetKind kind = FDragKind;
        EndDrag();
        // Only the request is passed on; nothing here moves the bet on the ladder.
        if (accepted && FSelectionId != 0 && OnChangeOdds)
            OnChangeOdds(this, FSelectionId, FHandicap, oldOdds, odds, side, kind);
        // A drop is no click on the ladder.
        return true;
    }
    default:
        return false;
    }
}

// ---- Helpers -----------------------------------------------------------------------------------

namespace {

// Searches upwards from the parent, at any depth, and returns null when the widget is not inside a
// market view frame. Nothing is remembered, so a column given a new parent finds its new owner.
TMarketViewFrame* MarketViewFrameOf(const QWidget* widget)
{
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto* frame = qobject_cast<TMarketViewFrame*>(w))
            return frame;
    return nullptr;
}

} // namespace

// Null outside a market view frame, so every caller must test the result before reading a setting.
TSettings* TLadderFrame::GetViewSettings() const
{
    TMarketViewFrame* frame = MarketViewFrameOf(this);
    return frame ? frame->Settings() : nullptr;
}

// The grid of the same market view, used for chart colours and to check the runner; null under the
// same condition as the settings.
TMarketView* TLadderFrame::GetGridView() const
{
    TMarketViewFrame* frame = MarketViewFrameOf(this);
    return frame ? frame->MarketView1 : nullptr;
}
