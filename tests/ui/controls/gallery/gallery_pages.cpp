#include "gallery_pages.h"

#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/controls/my_chart_series.h>
#include <ui/controls/my_list_box2.h>
#include <ui/controls/scroll_control.h>

#include <QFormLayout>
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
    int GetContentWidth() const override { return 600; }
    int GetContentHeight() const override { return 400; }
    void DrawContent(QPainter& painter, int xOffset, int yOffset) override
    {
        constexpr int cell = 40;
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
    plane->UpdateScrollBars();
    plane->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    plane->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    return plane;
}

QWidget* ListBoxPage(QWidget* parent)
{
    auto* list = new TMyListBox2(parent);
    list->SetBorderStyle(bsSingle);
    list->resize(220, 160);
    list->OnMeasureItem = [](TMyListBox2*, TMyListItem* item, int, int& height) {
        height = item->Text().startsWith(QLatin1Char('#')) ? 36 : 22;
    };
    list->OnCustomDrawItem = [](TMyListBox2*, TMyListItem* item, QPainter& painter, const QRect& rect) {
        painter.fillRect(rect, painter.brush());
        const bool heading = item->Text().startsWith(QLatin1Char('#'));
        painter.fillRect(rect.left(), rect.top(), 4, rect.height(), heading ? QColor(0xd0, 0x40, 0x40) : QColor(0x40, 0xa0, 0x40));
        QFont font = painter.font();
        font.setBold(heading);
        painter.setFont(font);
        painter.drawText(rect.adjusted(10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, item->Text());
        painter.setPen(QColor(0xc0, 0xc0, 0xc0));
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    };
    for (const char* text : {"# Horse racing", "Ascot 14:30", "Ascot 15:05", "# Football", "Arsenal v Chelsea",
             "Leeds v Everton", "# Tennis", "Nadal v Murray", "Sinner v Alcaraz", "Osaka v Swiatek"})
        list->Items().Add()->SetText(QString::fromUtf8(text));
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
    stake->SetMax(1000);
    stake->SetIncrement(0.5);
    stake->SetValue(12.5);
    form->addRow(QStringLiteral("Stake"), stake);
    auto* disabled = new TIntEdit(page);
    disabled->SetValue(3);
    disabled->SetEnabled(false);
    form->addRow(QStringLiteral("Disabled"), disabled);
    auto* beyond = new TIntEdit(page);
    beyond->Edit1()->setText(QStringLiteral("150"));
    form->addRow(QStringLiteral("Typed 150, Max 100"), beyond);
    page->resize(260, 100);
    return page;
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
    traded->SetVertAxis(volumes);
    traded->SetBarWidth(5);
    traded->SetColor(RGBColor(0x70, 0x90, 0xc0));

    const double start = 46000 + 14.0 / 24; // 14:00
    const double step = 1.0 / 1440; // one minute a candle
    double price = 3.4;
    double sum = 0;
    candles->BeginUpdate();
    average->BeginUpdate();
    traded->BeginUpdate();
    for (int i = 0; i < 60; ++i) {
        const double open = price;
        price = std::round((price + 0.06 * std::sin(i * 0.45) + 0.025 * std::cos(i * 1.3)) * 100) / 100;
        const double x = start + i * step;
        candles->AddXY(x, open, price, std::max(open, price) + 0.03, std::min(open, price) - 0.02);
        sum += price;
        if (i >= 9) {
            average->AddXY(x, sum / 10);
            sum -= candles->GetValue(i - 9).Close;
        }
        traded->AddXY(x, 200 + 150 * std::fabs(std::sin(i * 0.7)) + 5 * i);
    }
    traded->EndUpdate();
    average->EndUpdate();
    candles->EndUpdate();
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
    };
    for (auto& page : MarketWidgetPages())
        pages.push_back(std::move(page));
    return pages;
}
