/*
 * Assembles the complete gallery list and builds the pages for scrolling, lists, numeric edits,
 * icons, sorting and the chart. GalleryPages joins its own entries with those of the two other
 * lists, then adds a dark twin for each light page that lacks one. A builder returns a widget
 * owned by the given parent and already sized, which the renderer reads straight away. Image lists
 * and icons, which are not widgets, are shown on a canvas that runs a stored paint function; the
 * other pages fill a real control through its setters.
 */
#include "gallery_pages.h"

#include <algorithm>

#include <ui/controls/dm_app_data.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/controls/image_list_utils.h>
#include <ui/controls/list_view_ex.h>
#include <ui/controls/my_chart_series.h>
#include <ui/controls/my_icons.h>
#include <ui/controls/my_list_box2.h>
#include <ui/controls/scroll_control.h>
#include <ui/controls/sort_ctrls.h>

#include <model/settings_store.h>

#include <QActionGroup>
#include <QFormLayout>
#include <QMenu>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace {

// A chequered plane larger than its window, so both bars show.
class TGalleryPlane final : public TCustomScrollControl {
public:
    using TCustomScrollControl::TCustomScrollControl;

protected:
    // Content of 600 x 400 against a window of 240 x 160 leaves something to scroll both ways.
    // DrawContent uses the same two getters, so changing them keeps the pattern and the scroll
    // range together.
    int GetContentWidth() const override { return 600; }
    int GetContentHeight() const override { return 400; }
    void DrawContent(QPainter& painter, int xOffset, int yOffset) override
    {
        constexpr int cell = 40;
        // The loops walk the plane's own coordinates and subtract the offsets only when drawing,
        // so the pattern moves with the scroll position instead of staying fixed to the window.
        // The colour follows the cell's place: (40, 0) gives 40 / 40 = 1, odd and blue, while (40,
        // 40) gives 2, even and light.
        for (int y = 0; y < GetContentHeight(); y += cell)
            for (int x = 0; x < GetContentWidth(); x += cell)
                painter.fillRect(x - xOffset, y - yOffset, cell, cell,
                    ((x + y) / cell) % 2 ? QColor(0x2e, 0x6d, 0xb4) : QColor(0xf0, 0xf0, 0xf0));
        painter.setPen(Qt::black);
        painter.drawText(10 - xOffset, 20 - yOffset, QStringLiteral("scroll control"));
    }
};

QWidget* ScrollControlPage(QWidget* parent)
{
    auto* plane = new TGalleryPlane(parent);
    plane->resize(240, 160);
    // The bars need their ranges before they are moved: a slider action is held within the current
    // range, so on a bar without one the two steps below would do nothing.
    plane->UpdateScrollBars();
    // One page step across and one single step down, so the picture proves that both offsets reach
    // DrawContent.
    plane->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    plane->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    return plane;
}

QWidget* ListBoxPage(QWidget* parent)
{
    auto* list = new TMyListBox2(parent);
    list->SetBorderStyle(bsSingle);
    list->resize(220, 160);
    // Row heights depend on the text: 36 for a heading that starts with '#', 22 for the rest. The
    // draw handler applies the same test, so a change to the marker has to be made in both.
    list->OnMeasureItem = [](TMyListBox2*, TMyListItem* item, int, int& height) {
        height = item->Text().startsWith(QLatin1Char('#')) ? 36 : 22;
    };
    list->OnCustomDrawItem = [](TMyListBox2*, TMyListItem* item, QPainter& painter, const QRect& rect) {
        // Fills with the brush the painter arrives with instead of a fixed colour, leaving the
        // choice of background to the list.
        painter.fillRect(rect, painter.brush());
        const bool heading = item->Text().startsWith(QLatin1Char('#'));
        painter.fillRect(rect.left(), rect.top(), 4, rect.height(), heading ? QColor(0xd0, 0x40, 0x40) : QColor(0x40, 0xa0, 0x40));
        QFont font = painter.font();
        font.setBold(heading);
        painter.setFont(font);
        painter.drawText(rect.adjusted(10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, item->Text());
        // The pen turns grey after the text is drawn; set any earlier, it would replace the text
        // colour the painter came with.
        painter.setPen(QColor(0xc0, 0xc0, 0xc0));
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    };
    for (const char* text : {"# Horse racing", "Ascot 14:30", "Ascot 15:05", "# Football", "Arsenal v Chelsea",
             "Leeds v Everton", "# Tennis", "Nadal v Murray", "Sinner v Alcaraz", "Osaka v Swiatek"})
        list->Items().Add()->SetText(QString::fromUtf8(text));
    // Heights are settled after the texts are in, because the measure handler reads them. Three
    // headings and seven other rows need 3 x 36 + 7 x 22 = 262 pixels, more than the 160 shown, so
    // the scroll step below has room to move.
    list->RemeasureItems();
    list->SetSelected(list->Items().Items(2));
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    return list;
}

// The numeric edits as a dialog shows them: a stake, a disabled count, and
// a count typed beyond its Max (the text stays as typed until left).
QWidget* NumericEditsPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* form = new QFormLayout(page);
    auto* stake = new TFloatEdit(page);
    // The limit and the step are in place before the value is set.
    stake->SetMax(1000);
    stake->SetIncrement(0.5);
    stake->SetValue(12.5);
    form->addRow(QStringLiteral("Stake"), stake);
    auto* disabled = new TIntEdit(page);
    disabled->SetValue(3);
    disabled->SetEnabled(false);
    form->addRow(QStringLiteral("Disabled"), disabled);
    auto* beyond = new TIntEdit(page);
    // The text goes into the inner edit directly, not through SetValue, to imitate typing. SetMax
    // is not called, so the limit named in the row's label has to match the control's default.
    beyond->Edit1()->setText(QStringLiteral("150"));
    form->addRow(QStringLiteral("Typed 150, Max 100"), beyond);
    page->resize(260, 100);
    return page;
}

// A plain surface painted by a function.
class TGalleryCanvas final : public QWidget {
public:
    TGalleryCanvas(QWidget* parent, QSize size, std::function<void(QPainter&)> paint)
        : QWidget(parent)
        , FPaint(std::move(paint))
    {
        // The size is fixed here because the renderer takes it from the finished widget, and a
        // canvas has no child layout to derive it from.
        resize(size);
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The function runs on each paint event, which can happen more than once per page. It must
        // therefore give the same picture every time and not rely on anything local to the builder
        // that has already returned.
        FPaint(painter);
    }

private:
    std::function<void(QPainter&)> FPaint;
};

// Draws a list's images in a row after its name; returns the row's height.
int DrawListRow(QPainter& painter, int y, const QString& name, const TCustomImageList& list, bool enabled = true)
{
    // The name takes x from 6 to 156 and the images start at 160. Each further image moves on by
    // the list's width plus 4: for a width of 16 the second one lies at 180. The returned height
    // includes a gap of 6, so callers just add it to y.
    painter.drawText(QRect(6, y, 150, list.Height()), Qt::AlignVCenter, name);
    for (int i = 0; i < list.Count(); ++i)
        list.Draw(painter, 160 + i * (list.Width() + 4), y, i, enabled);
    return list.Height() + 6;
}

// The shared lists as the data module makes them at 96 and at 144 dpi.
QWidget* AppDataListsPage(QWidget* parent)
{
    return new TGalleryCanvas(parent, QSize(900, 560), [](QPainter& painter) {
        // An in-memory store stands in for saved settings. It is declared outside the loop so that
        // it outlives the data objects that are given its address.
        TMemorySettingsStore store;
        int y = 6;
        for (int dpi : {96, 144}) {
            // A new object for each dpi, since the dpi is passed to the constructor. It is
            // destroyed at the end of the pass, after its lists have been drawn.
            const TAppData data(nullptr, dpi, &store);
            painter.drawText(6, y + 12, QStringLiteral("%1 dpi").arg(dpi));
            // Text is drawn by its baseline, 12 below y, so 20 is added to clear the heading
            // before the first row.
            y += 20;
            y += DrawListRow(painter, y, QStringLiteral("AppImageList"), data.AppImageList);
            y += DrawListRow(painter, y, QStringLiteral("AppDisabledImageList"), data.AppDisabledImageList);
            y += DrawListRow(painter, y, QStringLiteral("lstEnabledIcons"), data.lstEnabledIcons);
            y += DrawListRow(painter, y, QStringLiteral("lstDisabledIcons"), data.lstDisabledIcons);
            y += DrawListRow(painter, y, QStringLiteral("imEnabledImages"), data.imEnabledImages);
            y += DrawListRow(painter, y, QStringLiteral("InPlay / menu"), data.InPlayImageList);
            y += DrawListRow(painter, y, QStringLiteral("RollOutImageList"), data.RollOutImageList);
            y += DrawListRow(painter, y, QStringLiteral("imgScopeIcons"), data.imgScopeIcons);
            y += DrawListRow(painter, y, QStringLiteral("Var / UI icons"), data.imgVarIcons);
            // Shares the row just drawn. DrawListRow has already moved y past it by the list's
            // height plus 6, so both are taken off again. The x is that of a second image, which
            // stays free only as long as imgVarIcons holds a single one.
            data.imgUIIcons.Draw(painter, 160 + data.imgVarIcons.Width() + 4, y - data.imgVarIcons.Height() - 6, 0);
            y += 8;
        }
    });
}

// The scope glyphs large, with their names.
QWidget* ScopeIconsPage(QWidget* parent)
{
    return new TGalleryCanvas(parent, QSize(560, 260), [](QPainter& painter) {
        TIconFontImageList list;
        // The size is set before the icons are added.
        list.SetIconSize(32, 32);
        // A glyph without a colour of its own passes an invalid QColor, which keeps "no colour"
        // apart from black.
        for (const TIconGlyph& glyph : ScopeGlyphs())
            list.AddIcon(glyph.CodePoint, QLatin1String(glyph.Name), glyph.HasColor ? QColor::fromRgb(glyph.Color) : QColor());
        for (int i = 0; i < list.Count(); ++i) {
            // Five glyphs to a row, in cells of 110 x 62: glyph 7 is in column 2 of row 1, at x =
            // 228 and y = 70. The canvas of 560 x 260 has room for four such rows, so beyond 20
            // glyphs it must grow.
            const int x = 8 + (i % 5) * 110;
            const int y = 8 + (i / 5) * 62;
            list.Draw(painter, x + 35, y, i);
            painter.drawText(QRect(x, y + 34, 104, 20), Qt::AlignCenter, list.IconFontItems()[static_cast<size_t>(i)].Name);
        }
    });
}

QImage GalleryPicture(int side, QColor fill, QColor mark)
{
    // Needs an alpha channel, because the area around the disc stays transparent and shows how a
    // list or icon treats it.
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(fill);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(0.5, 0.5, side - 1, side - 1));
    painter.setBrush(mark);
    // The mark covers the middle 40 percent: for a side of 48 it runs from 14.4 to 33.6. Scaling
    // and cropping thus give different results, as a cropped picture loses the disc's rim.
    painter.drawRect(QRectF(side * 0.3, side * 0.3, side * 0.4, side * 0.4));
    return image;
}

// A titled list of 16 x 16 cells: enabled above, disabled below.
QWidget* TitledImageListPage(QWidget* parent)
{
    return new TGalleryCanvas(parent, QSize(420, 110), [](QPainter& painter) {
        TNewImageList list(16, 16);
        TMyIcon twoSizes;
        QIcon sizes;
        // The two sizes differ in colour as well, green for 16 and blue for 32, so the picture
        // tells which one was used for the 16 x 16 cell.
        sizes.addPixmap(QPixmap::fromImage(GalleryPicture(16, QColor(46, 125, 50), Qt::white)));
        sizes.addPixmap(QPixmap::fromImage(GalleryPicture(32, QColor(21, 101, 192), Qt::white)));
        twoSizes.Assign(sizes);
        list.AddIcon(QStringLiteral("Icon"), twoSizes);
        list.AddIcon(QStringLiteral("Centre"), QIcon(QPixmap::fromImage(GalleryPicture(48, QColor(198, 40, 40), Qt::yellow))));
        list.AddIcon(QStringLiteral("Stretch"), QIcon(QPixmap::fromImage(GalleryPicture(48, QColor(198, 40, 40), Qt::yellow))));
        // Index 2 is the "Stretch" entry just added. It has the same 48-pixel picture as "Centre",
        // so the draw method alone makes the two differ. Inserting an entry before it means
        // changing this index.
        list.Items(2).SetDrawMethod(dmStretch);
        // An entry with a title and no picture, to show how an empty cell is drawn.
        list.AddItem().SetTitle(QStringLiteral("Blank"));
        list.AddIcon(QStringLiteral("Font"), TPngImage(RenderIconGlyph(0xF01B4, QColor(55, 71, 79), 16, 16)));
        for (int i = 0; i < list.Count(); ++i) {
            // Columns are 80 apart with labels 70 wide; the fifth starts at 330 and ends at 400,
            // inside the canvas of 420.
            const int x = 10 + i * 80;
            list.Draw(painter, x + 24, 10, i);
            list.Draw(painter, x + 24, 40, i, false);
            painter.drawText(QRect(x, 64, 70, 20), Qt::AlignCenter, list.Items(i).Title());
        }
    });
}

// One icon of two images drawn at the sizes asked of it.
QWidget* IconSizesPage(QWidget* parent)
{
    return new TGalleryCanvas(parent, QSize(300, 90), [](QPainter& painter) {
        TMyIcon icon;
        QIcon sizes;
        sizes.addPixmap(QPixmap::fromImage(GalleryPicture(16, QColor(46, 125, 50), Qt::white)));
        sizes.addPixmap(QPixmap::fromImage(GalleryPicture(32, QColor(21, 101, 192), Qt::white)));
        icon.Assign(sizes);
        int x = 10;
        // The icon holds 16 and 32, so two of the requests match an image exactly while 24 and 48
        // have none of their size. The colour shows which image served each request.
        for (int side : {16, 24, 32, 48}) {
            icon.SetDesiredWidth(side);
            icon.SetDesiredHeight(side);
            // Read after both the width and the height are set, so the image belongs to the new
            // size and not to a mix of two steps.
            painter.drawImage(x, 10, icon.Handle());
            painter.drawText(QRect(x - 10, 64, side + 20, 20), Qt::AlignCenter, QString::number(side));
            // The step grows with the picture, giving x = 10, 56, 110 and 172. The largest one
            // ends at y = 58, just above the labels at 64.
            x += side + 30;
        }
    });
}

// A report list with checks (one grayed), grid lines and a sort mark.
QWidget* ListViewExPage(QWidget* parent)
{
    auto* list = new TListViewEx(parent);
    list->resize(340, 150);
    list->setColumnCount(3);
    list->setHeaderLabels({QStringLiteral("Market"), QStringLiteral("Runners"), QStringLiteral("Status")});
    list->setColumnWidth(0, 150);
    list->setColumnWidth(1, 90);
    list->setColumnWidth(2, 80);
    list->SetCheckBoxesEx(true);
    list->SetGridStyle(gsBoth);
    list->SetWhenUseCustomFont(ufWhenChecked);
    // Column 1 holds a number followed by a word. As plain text "12 runners" would sort before "9
    // runners", so the integer format is chosen for it. The handler is installed before
    // SetSortOrder below, which names that column.
    list->OnGetSortFormat = [](TCustomListViewEx*, int column, TSortFormat& format) {
        format = column == 1 ? sfNumericInteger : sfText;
    };
    const char* rows[][3] = {{"Ascot 14:30", "12 runners", "OPEN"}, {"Ascot 15:05", "9 runners", "OPEN"},
        {"Leeds v Everton", "3 runners", "SUSPENDED"}, {"Nadal v Murray", "2 runners", "OPEN"}};
    // Constructing the item with the list as its parent appends it and hands over ownership, so
    // the pointer need not be kept.
    for (const auto& row : rows)
        new QTreeWidgetItem(list, {QString::fromUtf8(row[0]), QString::fromUtf8(row[1]), QString::fromUtf8(row[2])});
    // Checks are set by row index before the sort order, and the selection by index after it. If
    // the sort moves rows, swapping these calls would mark different ones.
    list->SetCheckState(0, 2);
    list->SetCheckState(2, 4);
    list->SetSortOrder(1, false);
    list->SelectIndex(1);
    return list;
}

// The sort-by control over a bet list's menu, sorted by Odds, descending.
QWidget* SortByPage(QWidget* parent)
{
    auto* control = new TSortByCtrl(parent);
    control->resize(160, 16);
    control->SetColor(QColor(128, 128, 128));
    // The palette is copied, changed in one role and set back, so the other colours stay as
    // inherited.
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    control->setPalette(palette);
    auto* menu = new QMenu(control);
    // An action group is exclusive by default, so just one sort key can be checked. "Descending"
    // stays outside it and can therefore be checked together with a key.
    auto* keys = new QActionGroup(menu);
    for (const char* caption : {"Bet Placed", "Odds", "Stake"}) {
        QAction* action = menu->addAction(QString::fromLatin1(caption));
        action->setCheckable(true);
        keys->addAction(action);
    }
    QAction* descending = menu->addAction(QStringLiteral("Descending"));
    descending->setCheckable(true);
    descending->setProperty("GroupIndex", 1);
    descending->setProperty("Tag", 1);
    // Index 1 is "Odds", by the order of the captions above; reordering them changes the key shown
    // as chosen.
    menu->actions()[1]->setChecked(true);
    descending->setChecked(true);
    // Handed over last, when the checks and the properties are already in place.
    control->SetDropDownMenu(menu);
    return control;
}

} // namespace

// Candles and their volumes on a lower axis against time, with a moving
// average and the last values tagged on the price axis.
QWidget* ChartPage(QWidget* parent)
{
    auto* chart = new TMyChart(parent);
    chart->resize(600, 400);
    chart->SetMarginLeft(48);
    chart->SetMarginRight(24);
    TMyChartAxis* prices = chart->LeftAxis();
    // The price axis ends at 70 and the volume axis starts at 75, so the two plots share the
    // height with a gap of 5 and do not overlap.
    prices->SetEndPosition(70);
    prices->SetAxisMode(amAutoMinMaxVisible);
    TMyChartAxis* volumes = chart->CustomAxes()->Add();
    volumes->SetVisible(true);
    volumes->SetStartPosition(75);
    volumes->SetAxisMode(amAutoMinMaxVisible);
    volumes->SetMinorTickCount(0);
    TMyChartAxis* time = chart->BottomAxis();
    time->SetDateTime(true);
    time->SetDateTimeFormat(QStringLiteral("hh:nn"));
    time->SetMinOffset(6);
    time->SetMaxOffset(6);

    // Giving the chart as owner is followed by a separate SetMyChart call for each series, which
    // names the chart it belongs to.
    auto* candles = new TMyChartCandleSeries(chart);
    candles->SetMyChart(chart);
    candles->SetCandleWidth(5);
    candles->SetShowLastValueMark(true);
    candles->SetColor(clGray);
    auto* average = new TMyChartLineSeries(chart);
    average->SetMyChart(chart);
    average->SetColor(clBlue);
    average->SetShowLastValueMark(true);
    auto* traded = new TMyChartVolumeSeries(chart);
    traded->SetMyChart(chart);
    // Volumes run into the hundreds while prices stay near 3.4; on a common axis the candles would
    // be pressed into a flat line.
    traded->SetVertAxis(volumes);
    traded->SetBarWidth(5);
    traded->SetColor(RGBColor(0x70, 0x90, 0xc0));

    // Times are counted in days, so an hour is 1/24 and a minute 1/1440.
    const double start = 46000 + 14.0 / 24; // 14:00
    const double step = 1.0 / 1440; // one minute a candle
    double price = 3.4;
    double sum = 0;
    // The updates of the three series are opened before the loop and closed after it in reverse
    // order, which brackets the whole batch of points.
    candles->BeginUpdate();
    average->BeginUpdate();
    traded->BeginUpdate();
    for (int i = 0; i < 60; ++i) {
        // A candle opens at the previous close, so the candles join without gaps. The close comes
        // from sine and cosine terms rather than random numbers and is rounded to two decimals.
        const double open = price;
        price = std::round((price + 0.06 * std::sin(i * 0.45) + 0.025 * std::cos(i * 1.3)) * 100) / 100;
        const double x = start + i * step;
        // High and low lie 0.03 above and 0.02 below the body, so a wick shows at both ends even
        // when open and close are equal.
        candles->AddXY(x, open, price, std::max(open, price) + 0.03, std::min(open, price) - 0.02);
        sum += price;
        // The average covers ten closes and starts with the tenth candle. At i = 9 the sum holds
        // closes 0 to 9; after the point is added, close 0 is taken off, leaving nine for the next
        // pass. The close is read back from the candle series, so its points must be readable
        // while its update is still open.
        if (i >= 9) {
            average->AddXY(x, sum / 10);
            sum -= candles->GetValue(i - 9).Close;
        }
        traded->AddXY(x, 200 + 150 * std::fabs(std::sin(i * 0.7)) + 5 * i);
    }
    traded->EndUpdate();
    average->EndUpdate();
    candles->EndUpdate();
    // One step is left free on each side: the last candle lies at start + 59 steps and the axis
    // ends at 60, so the range is 13:59 to 15:00.
    time->SetMinMax(start - step, start + 60 * step);
    return chart;
}

std::vector<TGalleryPage> GalleryPages()
{
    std::vector<TGalleryPage> pages{
        {QStringLiteral("scroll_control"), ScrollControlPage},
        {QStringLiteral("my_list_box2"), ListBoxPage},
        {QStringLiteral("numeric_edits"), NumericEditsPage},
        {QStringLiteral("my_chart"), ChartPage},
        {QStringLiteral("app_data_lists"), AppDataListsPage},
        {QStringLiteral("scope_icons"), ScopeIconsPage},
        {QStringLiteral("titled_image_list"), TitledImageListPage},
        {QStringLiteral("icon_sizes"), IconSizesPage},
        {QStringLiteral("list_view_ex"), ListViewExPage},
        {QStringLiteral("sort_by"), SortByPage},
    };
    // The returned vector lives until the loop ends, so its entries can be moved out instead of
    // copied.
    for (auto& page : MarketWidgetPages())
        pages.push_back(std::move(page));
    for (auto& page : ButtonAndPanelPages())
        pages.push_back(std::move(page));
    // Every control in the dark look as well: a page without a dark one of
    // its own is shown again under the dark palette.
    const std::size_t light = pages.size();
    // Stops at the count taken before the loop. Otherwise the appended twins would be visited too,
    // and since push_back may move the storage, entries are reached by index rather than by
    // iterator.
    for (std::size_t i = 0; i < light; ++i) {
        // "scroll_control" finds no "scroll_control_dark" and gets one with the same builder,
        // while "info_panel" finds its listed dark page and is skipped. Entries already marked
        // dark are skipped as well, so no name ends in "_dark_dark".
        const QString dark = pages[i].Name + QStringLiteral("_dark");
        const bool hasDark = std::any_of(pages.begin(), pages.begin() + static_cast<std::ptrdiff_t>(light),
            [&](const TGalleryPage& page) { return page.Name == dark; });
        if (!pages[i].Dark && !hasDark)
            pages.push_back({dark, pages[i].Build, true});
    }
    return pages;
}
