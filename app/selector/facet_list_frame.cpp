/*
 * Shows a collapsible group of facets as a checkable list under a roll-out button, with a "show
 * more / less" footer. The frame owns the facets in FFacets, while each list entry has its own
 * copy in FEntryFacets, which the delegate reads when painting. UpdateList brings the entries in
 * line with the short list made from FFacets, and a user's tick travels back from the entry to
 * both copies. The list never scrolls, so Remeasure sums the wrapped row heights and fixes the
 * list's height whenever the content, width or font changes. Changes to FFacets reach the screen
 * only through UpdateList, which the outermost EndUpdate runs.
 */
#include <app/selector/facet_list_frame.h>

#include <ui/controls/dm_app_data.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int FooterHeight = 20;

// The count after a name: silver where the background is dark, a grey that
// stays readable on a light background.
QColor CountColor(const QPalette& palette)
{
    return palette.color(QPalette::Base).lightness() < 128 ? QColor(192, 192, 192) : QColor(112, 112, 112);
}

// Draws an entry as its name in the text colour followed by its count in
// grey, wrapped at words, and measures it for the list's width.
class TFacetDelegate : public QStyledItemDelegate {
public:
    // The list is the QObject parent and so deletes the delegate; the frame is kept for looking up
    // an entry's facet while painting.
    TFacetDelegate(TFacetListFrame* frame, QListWidget* list)
        : QStyledItemDelegate(list)
        , FFrame(frame)
        , FList(list)
    {
    }

    QRect CheckRect(const QStyleOptionViewItem& option) const
    {
        // The view's plain option does not announce a check box, so the feature is set on a copy.
        // Without it the style would reserve no room for the indicator.
        QStyleOptionViewItem opt(option);
        opt.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QStyle* style = FList->style();
        return style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, FList);
    }

    int TextLeft(const QStyleOptionViewItem& option) const
    {
        // QRect::right() is the last pixel inside the rectangle, so a box at x 3 that is 13 wide
        // ends at 15 and the text starts at 20.
        return CheckRect(option).right() + 5;
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        // A row being measured has no final rectangle yet, so the indicator is placed in a
        // stand-alone one as wide as the viewport. Its height does not enter the result.
        opt.rect = QRect(0, 0, FList->viewport()->width(), 20);
        const int left = TextLeft(opt) - opt.rect.left();
        // The floor of 10 keeps the wrap width positive while the viewport is narrower than the
        // indicator. With a viewport of 200 and text starting at 20, names wrap at 180.
        const int width = std::max(10, FList->viewport()->width() - left);
        const QFontMetrics metrics(option.font);
        const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap,
                                                  index.data(Qt::DisplayRole).toString());
        const int indicator = FList->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, FList);
        // The row is as tall as the wrapped text or the indicator, whichever is taller, plus one
        // pixel above and below, which paint() takes off again. Text 32 high beside a 13 pixel box
        // gives 34.
        return {FList->viewport()->width(), std::max(bounds.height(), indicator) + 2};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // A selected row is highlighted only while the list has the focus; otherwise it is painted
        // like the others.
        const bool highlighted = (option.state & QStyle::State_Selected) && FList->hasFocus();
        const QPalette& palette = option.palette;
        painter->fillRect(option.rect, highlighted ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base));

        // Drawn as the window's check boxes are, so the box shows in both looks.
        QStyleOptionButton check;
        check.initFrom(FList);
        check.rect = CheckRect(option);
        // initFrom() takes over the list's focus state, which would otherwise make each box look
        // focused.
        check.state &= ~QStyle::State_HasFocus;
        const auto state = index.data(Qt::CheckStateRole).value<Qt::CheckState>();
        check.state |= state == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        FList->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, FList);

        const QRect textRect(TextLeft(option), option.rect.top() + 1, option.rect.right() - TextLeft(option),
                             option.rect.height() - 2);
        const QString text = index.data(Qt::DisplayRole).toString();
        painter->setFont(option.font);
        // The whole text, name and count, goes down first in the count's colour. The second pass
        // must use the same rectangle, flags and font for its letters to cover the first ones.
        painter->setPen(highlighted ? palette.color(QPalette::HighlightedText) : CountColor(palette));
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        // The name drawn over the same place keeps the count grey after it.
        if (const TCustomFacet* facet = FFrame->EntryFacet(FList->item(index.row()))) {
            painter->setPen(highlighted ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text));
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, facet->FacetName);
        }
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.backgroundColor = palette.color(highlighted ? QPalette::Highlight : QPalette::Base);
            FList->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, FList);
        }
    }

private:
    TFacetListFrame* FFrame;
    QListWidget* FList;
};

} // namespace

TFacetListFrame::TFacetListFrame(QWidget* parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    // The one-pixel margins at the left, right and bottom let the frame's own background show as a
    // thin border.
    layout->setContentsMargins(1, 0, 1, 1);
    layout->setSpacing(0);

    btnRollOut = new QToolButton(this);
    btnRollOut->setObjectName(QStringLiteral("btnRollOut"));
    btnRollOut->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnRollOut->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    btnRollOut->setFocusPolicy(Qt::NoFocus);
    QFont bold = btnRollOut->font();
    bold.setBold(true);
    btnRollOut->setFont(bold);
    connect(btnRollOut, &QToolButton::clicked, this, [this] { SetExpanded(!FExpanded); });
    layout->addWidget(btnRollOut);

    lstFacets = new QListWidget(this);
    lstFacets->setObjectName(QStringLiteral("lstFacets"));
    lstFacets->setFrameShape(QFrame::NoFrame);
    lstFacets->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lstFacets->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows are ordered by their text, not by their place in FFacets, and a row can move when its
    // text changes.
    lstFacets->setSortingEnabled(true);
    lstFacets->setWordWrap(true);
    lstFacets->setUniformItemSizes(false);
    lstFacets->setResizeMode(QListView::Adjust);
    lstFacets->setItemDelegate(new TFacetDelegate(this, lstFacets));
    lstFacets->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    lstFacets->viewport()->installEventFilter(this);
    // itemChanged also fires when UpdateList writes texts and ticks, so FInRebuild separates those
    // writes from the user's clicks.
    connect(lstFacets, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (FInRebuild)
            return;
        // The entry's copy and the frame's own facet of that value follow the
        // tick, so the next rebuild keeps it.
        if (TCustomFacet* facet = EntryFacet(item)) {
            facet->Checked = item->checkState() == Qt::Checked;
            for (const auto& own : FFacets)
                if (Matches(*own, *facet))
                    own->Checked = facet->Checked;
        }
        // The callback comes last, so a handler that reads the facets already finds the new tick.
        if (OnClickCheck)
            OnClickCheck(this, item);
    });
    layout->addWidget(lstFacets);

    plFooter = new QFrame(this);
    plFooter->setObjectName(QStringLiteral("plFooter"));
    plFooter->setFixedHeight(FooterHeight);
    plFooter->setAutoFillBackground(true);
    plFooter->setBackgroundRole(QPalette::Base);
    auto* footer = new QHBoxLayout(plFooter);
    footer->setContentsMargins(4, 0, 4, 0);
    lbShowMoreLess = new QLabel(QStringLiteral("Show more (+20)"), plFooter);
    lbShowMoreLess->setObjectName(QStringLiteral("lbShowMoreLess"));
    lbShowMoreLess->setCursor(Qt::PointingHandCursor);
    lbShowMoreLess->installEventFilter(this);
    footer->addWidget(lbShowMoreLess);
    footer->addStretch();
    layout->addWidget(plFooter);
    plFooter->hide();

    // These calls come after all child widgets exist, because they write to them and a style
    // change may also reach changeEvent(), which uses the list and the footer label.
    UpdateRollOutLook();
    UpdateFooterLook();
    UpdateList();
}

TFacetListFrame::~TFacetListFrame()
{
    // The items go while FEntryFacets and the other members are still alive; the child widgets
    // themselves are deleted only later, by the QWidget destructor.
    FInRebuild = true;
    lstFacets->clear();
}

void TFacetListFrame::SetCaption(const QString& caption)
{
    btnRollOut->setText(caption);
}

QString TFacetListFrame::Caption() const
{
    return btnRollOut->text();
}

void TFacetListFrame::UpdateFooterLook()
{
    // Stops a palette change that arrives while the label's palette is being written from starting
    // this method again.
    if (FInFooterLook)
        return;
    FInFooterLook = true;
    QPalette footerPalette = lbShowMoreLess->palette();
    // The link blue, lighter where the background is dark so it stays readable.
    const bool dark = palette().color(QPalette::Base).lightness() < 128;
    footerPalette.setColor(QPalette::WindowText, dark ? QColor(150, 160, 255) : FooterColor);
    lbShowMoreLess->setPalette(footerPalette);
    FInFooterLook = false;
}

void TFacetListFrame::UpdateRollOutLook()
{
    // White on the roll-out blue reads in both looks.
    btnRollOut->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: white; border: none;"
                                             " padding: 3px; text-align: left; }")
                                  .arg(RollOutColor.name()));
    // The class name as selector keeps this background on the frame and off its children.
    setStyleSheet(QStringLiteral("TFacetListFrame { background: %1; }").arg(RollOutColor.name()));
    // Without AppData the button simply has no icon. With it, the picture follows FExpanded, so
    // the flag must be set before this method runs.
    if (AppData) {
        const int index = FExpanded ? roExpanded : roCollapsed;
        btnRollOut->setIcon(QIcon(QPixmap::fromImage(AppData->RollOutImageList.Image(index))));
    }
}

void TFacetListFrame::SetExpanded(bool value)
{
    if (FExpanded == value)
        return;
    // The flag changes first because the footer's visibility and the button's icon are both
    // derived from it.
    FExpanded = value;
    lstFacets->setVisible(value);
    UpdateFooterVisible();
    UpdateRollOutLook();
    FitHeight();
}

void TFacetListFrame::BeginUpdate()
{
    ++FInUpdateCounter;
}

void TFacetListFrame::EndUpdate()
{
    // Calls nest: after two BeginUpdate calls the first EndUpdate only lowers the counter to 1,
    // and the second reaches 0 and rebuilds. An EndUpdate without a matching BeginUpdate does
    // nothing.
    if (FInUpdateCounter > 0 && --FInUpdateCounter == 0)
        UpdateList();
}

void TFacetListFrame::AddFacet(std::unique_ptr<TCustomFacet> facet)
{
    // Takes ownership without touching the visible list; the new facet appears at the next
    // UpdateList.
    FFacets.push_back(std::move(facet));
}

void TFacetListFrame::RemoveFacet(const TCustomFacet* facet)
{
    // Finds the facet by address, not by value, and destroys it; a pointer that is not held here
    // changes nothing. The entry on screen stays paintable until the next UpdateList because it
    // has its own copy.
    std::erase_if(FFacets, [facet](const auto& own) { return own.get() == facet; });
}

void TFacetListFrame::DeleteFacet(int index)
{
    // The index must be from 0 to the number of facets minus one; it is not checked here.
    FFacets.erase(FFacets.begin() + index);
}

void TFacetListFrame::Clear()
{
    // The pair makes the list rebuild at once when called alone, but wait for the outer EndUpdate
    // inside a larger update.
    BeginUpdate();
    FFacets.clear();
    EndUpdate();
}

void TFacetListFrame::SetBrief(bool value)
{
    if (FBrief == value)
        return;
    FBrief = value;
    UpdateList();
}

void TFacetListFrame::SetBriefMaxFacetCount(int value)
{
    if (FBriefMaxFacetCount == value)
        return;
    FBriefMaxFacetCount = value;
    UpdateList();
}

TCustomFacet* TFacetListFrame::EntryFacet(const QListWidgetItem* item) const
{
    // Returns null for an item without a copy, including a null item. The pointer stays owned by
    // the map and ends with its entry.
    const auto it = FEntryFacets.find(item);
    return it == FEntryFacets.end() ? nullptr : it->second.get();
}

bool TFacetListFrame::Matches(const TCustomFacet& a, const TCustomFacet& b) const
{
    // The owner decides when two facets stand for the same value. With no callback set nothing
    // matches, so UpdateList replaces all entries and a tick does not reach FFacets.
    return OnCheckFacetIds && OnCheckFacetIds(a, b);
}

void TFacetListFrame::UpdateList()
{
    // Remembered to notice at the end whether the new heights changed the width that the rows were
    // wrapped to.
    const int width = lstFacets->viewport()->width();
    const TFacetShortList list = ShortListFacets(FFacets, FBrief, FBriefMaxFacetCount);
    FInRebuild = true;
    lstFacets->setUpdatesEnabled(false);
    // Entries whose value is gone go first.
    for (int row = lstFacets->count() - 1; row >= 0; --row) {
        // Walking from the last row up means that taking a row out does not shift those still to
        // be visited.
        const QListWidgetItem* item = lstFacets->item(row);
        const TCustomFacet* shown = EntryFacet(item);
        const bool keep = shown && std::any_of(list.Facets.begin(), list.Facets.end(),
                                               [&](const TCustomFacet* facet) { return Matches(*shown, *facet); });
        if (!keep) {
            // The map is keyed by the item's address, so its record goes before the item; a later
            // item could be allocated at the same address.
            FEntryFacets.erase(item);
            delete lstFacets->takeItem(row);
        }
    }
    for (const TCustomFacet* facet : list.Facets) {
        // Rows are searched anew for each facet, since sorting may have moved them. Reusing a
        // matching entry, instead of refilling the list, keeps its selection.
        QListWidgetItem* entry = nullptr;
        for (int row = 0; row < lstFacets->count() && !entry; ++row)
            if (const TCustomFacet* shown = EntryFacet(lstFacets->item(row)); shown && Matches(*shown, *facet))
                entry = lstFacets->item(row);
        if (!entry) {
            entry = new QListWidgetItem;
            entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            // The copy and the text are set before the item joins the list, so sorting places it
            // by its final text and the delegate finds its facet.
            FEntryFacets[entry] = facet->Clone();
            entry->setText(FacetEntryText(*facet));
            lstFacets->addItem(entry);
        } else {
            // The same value can come with a new name, count or tick, so the copy is refreshed
            // along with the text.
            FEntryFacets[entry]->Assign(*facet);
            entry->setText(FacetEntryText(*facet));
        }
        entry->setCheckState(facet->Checked ? Qt::Checked : Qt::Unchecked);
    }
    lstFacets->setUpdatesEnabled(true);
    FInRebuild = false;

    // Kept in a member so that collapsing and expanding can restore the footer without working out
    // the short list again.
    FFooterWanted = list.FooterVisible;
    lbShowMoreLess->setText(FacetFooterText(FBrief, list.Hidden));
    UpdateFooterVisible();
    Remeasure();
    if (lstFacets->viewport()->width() != width)
        Remeasure();
}

void TFacetListFrame::UpdateFooterVisible()
{
    plFooter->setVisible(FExpanded && FFooterWanted);
}

void TFacetListFrame::Remeasure()
{
    // Forces a fresh layout before the heights are read. Rows of 34, 18 and 18 give a list 70
    // high, and an empty list gets height 0.
    lstFacets->doItemsLayout();
    int height = 0;
    for (int row = 0; row < lstFacets->count(); ++row)
        height += lstFacets->sizeHintForRow(row);
    lstFacets->setFixedHeight(height);
    FitHeight();
}

void TFacetListFrame::FitHeight()
{
    // The frame takes what its layout needs: the button, the list when
    // expanded and the footer when shown.
    layout()->invalidate();
    updateGeometry();
}

void TFacetListFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    if (lstFacets->viewport()->width() != FPrevWidth) {
        // The width is stored before measuring, because the new fixed height causes further resize
        // events; those find the same width and stop here. Height-only changes need no measuring,
        // since wrapping depends on the width alone.
        FPrevWidth = lstFacets->viewport()->width();
        Remeasure();
    }
}

bool TFacetListFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport can change width without a resize of the frame itself. FPrevWidth is shared
    // with resizeEvent(), so whichever sees a new width first does the measuring.
    if (watched == lstFacets->viewport() && event->type() == QEvent::Resize
        && lstFacets->viewport()->width() != FPrevWidth) {
        FPrevWidth = lstFacets->viewport()->width();
        Remeasure();
    }
    if (watched == lbShowMoreLess) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave: {
            QFont font = lbShowMoreLess->font();
            font.setUnderline(event->type() == QEvent::Enter);
            lbShowMoreLess->setFont(font);
            break;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                // Switches between the short and the full list; UpdateList then rewrites the
                // label's text for the new state. The event is consumed here.
                SetBrief(!FBrief);
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void TFacetListFrame::changeEvent(QEvent* event)
{
    // A new font changes the row heights, while a new palette only affects the footer's link
    // colour, which is chosen by the background's lightness.
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        Remeasure();
    if (event->type() == QEvent::PaletteChange)
        UpdateFooterLook();
}
