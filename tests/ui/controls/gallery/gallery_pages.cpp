#include "gallery_pages.h"

#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/controls/my_list_box2.h>
#include <ui/controls/scroll_control.h>

#include <QFormLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>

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

std::vector<TGalleryPage> GalleryPages()
{
    std::vector<TGalleryPage> pages{
        {QStringLiteral("scroll_control"), ScrollControlPage},
        {QStringLiteral("my_list_box2"), ListBoxPage},
        {QStringLiteral("numeric_edits"), NumericEditsPage},
    };
    for (auto& page : MarketWidgetPages())
        pages.push_back(std::move(page));
    return pages;
}
