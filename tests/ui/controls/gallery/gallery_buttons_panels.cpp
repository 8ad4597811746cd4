/*
 * Builds gallery pages for buttons, a colour button, collapsible panels, arrows, animated images
 * and tabs. Each builder creates a widget owned by the given parent, puts its controls into a
 * fixed state through their setters and returns it with its final size, since the renderer sizes
 * its window from the returned widget. States that normally need a mouse or a timer, such as a
 * pressed button, an open palette or a finished collapse, are forced in code so that a single
 * still picture shows them. ButtonAndPanelPages pairs the builders with their names and marks none
 * as dark.
 */
#include "gallery_pages.h"

#include <ui/controls/ani_image.h>
#include <ui/controls/bf_arrow.h>
#include <ui/controls/clr_btn.h>
#include <ui/controls/collapse_panel.h>
#include <ui/controls/new_pic_button.h>
#include <ui/controls/page_control_ex.h>

#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A rounded button face, lighter when pressed.
QPixmap Face(QColor color)
{
    QPixmap face(24, 24);
    // A new pixmap has undefined pixels; without this fill the corners outside the rounded shape
    // would show them.
    face.fill(Qt::transparent);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(color.darker(150));
    // The half-pixel inset centres the one-pixel pen on the outer pixels: the outline runs from
    // 0.5 to 23.5 and so fills columns 0 and 23 without being cut off.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 23, 23), 7, 7);
    return face;
}

// Stake buttons: released, pressed, simple stretch, disabled.
QWidget* PicButtonsPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(page);
    // Returns the button so that a call can chain the one state in which it differs from the plain
    // released one.
    const auto add = [&](const char* caption) {
        auto* button = new TNewPicButton(page);
        button->setFixedSize(70, 28);
        button->setText(QString::fromLatin1(caption));
        button->SetUpGlyph(Face(QColor(0x9c, 0xc8, 0xf0)));
        button->SetDownGlyph(Face(QColor(0xf0, 0xc0, 0x60)));
        layout->addWidget(button);
        return button;
    };
    add("2");
    // setDown holds the pressed look without a mouse press, so the down glyph can be captured.
    add("5 pressed")->setDown(true);
    add("10 simple")->SetStretchMode(smSimple);
    add("20")->setEnabled(false);
    page->resize(330, 44);
    return page;
}

// The button with its palette open beside it.
QWidget* ColorButtonPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(page);
    auto* button = new TColorButton(page);
    button->setFixedSize(43, 21);
    button->SetValue(clRed);
    button->SetShowCurrent(true);
    layout->addWidget(button, 0, Qt::AlignTop);
    // The palette is a window of its own and would be missing from a grab of this page. It is
    // opened, copied into a label's pixmap and closed again, in that order, so the page holds a
    // still picture of it.
    button->DropDown();
    auto* palette = new QLabel(page);
    palette->setPixmap(button->PopupWindow()->grab());
    button->PopupWindow()->CloseUp(false);
    layout->addWidget(palette);
    page->resize(160, 140);
    return page;
}

// An expanded and a collapsed panel, each with its arrow.
QWidget* CollapsePanelPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setAutoFillBackground(true);
    const auto add = [&](int x, bool collapsed) {
        auto* panel = new TCollapsePanel(page);
        panel->setFrameShape(QFrame::Box);
        panel->setGeometry(x, 0, 140, 120);
        auto* arrow = new TBFArrow(panel);
        arrow->move(4, 1);
        // The arrow points the way the panel would move next: down when collapsed, up when
        // expanded.
        arrow->SetArrowDirection(collapsed ? adBottom : adTop);
        auto* text = new QLabel(QStringLiteral("Stakes"), panel);
        text->move(10, 40);
        if (collapsed) {
            panel->SetCollapsed(true);
            // Runs the collapse to its end by hand. A grab taken while the panel is still in
            // process would show a frame part way through.
            while (panel->InProcess())
                panel->AnimationStep();
        }
    };
    add(0, false);
    // Panels are 140 wide, so starting at 150 leaves a gap of 10 and ends at 290, the page width.
    add(150, true);
    page->resize(290, 120);
    return page;
}

// Shows one arrow for each of the four directions at the same size, then a smaller one with edges
// set on its left and top and its direction left at the default.
QWidget* ArrowsPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(page);
    for (const TArrowDirection direction : {adLeft, adRight, adTop, adBottom}) {
        auto* arrow = new TBFArrow(page);
        arrow->setFixedSize(34, 34);
        arrow->SetArrowDirection(direction);
        layout->addWidget(arrow);
    }
    auto* edged = new TBFArrow(page);
    edged->setFixedSize(18, 18);
    edged->SetEdges({edLeft, edTop});
    layout->addWidget(edged);
    page->resize(220, 50);
    return page;
}

// The busy indicator, and an image without a picture.
QWidget* AniImagePage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setAutoFillBackground(true);
    auto* busy = new TAniImage(page);
    busy->setGeometry(10, 10, 40, 40);
    // The buffer is a local and dies when the function returns, so LoadFromStream has to take what
    // it needs during the call.
    QBuffer data;
    data.setData(CircleProgressGif());
    data.open(QIODevice::ReadOnly);
    busy->LoadFromStream(data);
    auto* empty = new TAniImage(page);
    empty->setGeometry(60, 10, 40, 40);
    page->resize(110, 60);
    return page;
}

QWidget* PageControlPage(QWidget* parent)
{
    auto* pages = new TPageControlEx(parent);
    for (const char* name : {"Grid", "Ladder", "Bets", "Rules"})
        pages->addTab(new QLabel(QString::fromLatin1(name)), QString::fromLatin1(name));
    // The index counts from zero, so this selects "Ladder", leaving unselected tabs on both sides
    // of it.
    pages->setCurrentIndex(1);
    // Captions are drawn from the index rather than the tab's own text, which proves that the
    // handler ran: the selected tab reads "2 *" in bold, the first one "1 " in normal weight.
    pages->SetOnDrawTab([](QPainter& painter, int index, const QRect& rect, bool selected) {
        QFont font = painter.font();
        font.setBold(selected);
        painter.setFont(font);
        painter.drawText(rect, Qt::AlignCenter, QStringLiteral("%1 %2").arg(index + 1).arg(selected ? QStringLiteral("*") : QString()));
    });
    pages->resize(300, 120);
    return pages;
}

} // namespace

std::vector<TGalleryPage> ButtonAndPanelPages()
{
    // The names become file names, so they must be unique across the whole gallery. Dark stays
    // false here, and GalleryPages adds the dark twins.
    return {
        {QStringLiteral("pic_buttons"), PicButtonsPage},
        {QStringLiteral("color_button"), ColorButtonPage},
        {QStringLiteral("collapse_panel"), CollapsePanelPage},
        {QStringLiteral("bf_arrow"), ArrowsPage},
        {QStringLiteral("ani_image"), AniImagePage},
        {QStringLiteral("page_control_ex"), PageControlPage},
    };
}
