#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QRect>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <any>
#include <functional>
#include <vector>

class QFontMetrics;

// ---- Chip geometry -------------------------------------------------------------------

// The pictures of a chip's close button: "CLOSE_BTN" (under the mouse) and
// "CLOSE_BTN_GREY", drawn at `size` pixels.
QImage CloseButtonPicture(bool grey, int size);

// A chip's size: its text without surrounding blanks ("D" when empty) plus
// the close picture and 12 wide, the text's height plus 8 high.
QSize ChipSize(const QString& text, const QFontMetrics& metrics, int closeWidth);
// Places the chips in rows from the top left inside the margins, 2 pixels
// apart, wrapping where a chip would pass the right margin.
std::vector<QRect> LayoutChips(const std::vector<QSize>& sizes, int clientWidth, const QMargins& margins);
// The height of an automatically sized bar: the last chip's bottom plus the
// bottom margin; with no chips, one empty chip between the margins.
int ChipBarHeight(const std::vector<QRect>& rects, int emptyChipHeight, const QMargins& margins);
// Where a chip's close button sits: at its right end less 4, centred.
QRect ChipCloseRect(const QRect& chip, QSize closeSize);

// ---- The chip bar --------------------------------------------------------------------

// One chip: its text and a value of the owner's.
struct TFacet {
    QString Text;
    std::any Data;
};

class TFacetListView;

// The chips in order; every change lays the bar out anew.
class TFacetCollection {
public:
    explicit TFacetCollection(TFacetListView* view)
        : FView(view)
    {
    }

    int Count() const { return static_cast<int>(FItems.size()); }
    const TFacet& GetItem(int index) const { return FItems.at(static_cast<std::size_t>(index)); }
    void SetItem(int index, const TFacet& value);
    TFacet& Add(const QString& text, std::any data = {});
    TFacet& Insert(int index, const QString& text, std::any data = {});
    void Delete(int index);
    void Clear();
    const std::vector<TFacet>& Items() const { return FItems; }

private:
    void Update();

    TFacetListView* FView;
    std::vector<TFacet> FItems;
};

// The selection as a wrapping row of rounded chips, each with a close button;
// a click on the button removes the chip and tells the owner.
class TFacetListView : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFacetListView)

public:
    static constexpr int DefaultMargin = 8;

    explicit TFacetListView(QWidget* parent = nullptr);
    ~TFacetListView() override;

    TFacetCollection& Facets() { return FFacets; }
    const TFacetCollection& Facets() const { return FFacets; }

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    QColor FacetColor() const { return FFacetColor; }
    void SetFacetColor(const QColor& value);
    QMargins Margins() const { return FMargins; }
    void SetMargins(const QMargins& value);

    // The chips' rectangles, laid out when needed.
    const std::vector<QRect>& FacetRects();
    QSize CloseButtonSize() const { return FCloseBtn.size() / FCloseBtn.devicePixelRatio(); }
    // The chip whose close button is at `pos`, or -1.
    int CloseButtonAt(const QPoint& pos);

    // Before a chip goes by its close button, with the chip; after it went.
    std::function<void(TFacetListView* sender, const TFacet& facet)> OnBeforeRemoveFacet;
    std::function<void(TFacetListView* sender)> OnAfterRemoveFacet;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class TFacetCollection;
    void InvalidateRects();
    void ApplyAutoSize();

    TFacetCollection FFacets{this};
    std::vector<QRect> FFacetRects;
    std::vector<QSize> FChipSizes; // measured texts, in collection order
    int FEmptyChipHeight = 0;
    bool FFacetRectsOk = false;
    bool FAutoSize = false;
    QColor FFacetColor;
    QMargins FMargins;
    QImage FCloseBtn;
    QImage FCloseBtnGrey;
    QPoint FMousePos{-1, -1};
};

// A scroll area that, with ScrollInView off, leaves its position alone when
// a child takes the focus (a click into a facet list does not make the left
// bar jump).
class TMyScrollBox : public QScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMyScrollBox)

public:
    explicit TMyScrollBox(QWidget* parent = nullptr);

    bool ScrollInView() const { return FScrollInView; }
    void SetScrollInView(bool value) { FScrollInView = value; }

protected:
    bool focusNextPrevChild(bool next) override;

private:
    bool FScrollInView = true;
};
