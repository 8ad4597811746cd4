/*
 * Lets the user pick a colour from a drop-down palette or a colour dialog. TCustomColorButton
 * holds the value and is covered by a TColorSpeedButton that paints it and reports clicks.
 * DropDown opens the popup, which starts from the owner's value and keeps one highlighted index
 * for both mouse and keyboard. Accepting passes that cell's colour to SetValue, through which the
 * dialog's result goes too, so OnChange fires from one place. Inside the popup an index of -1
 * stands for the swatch of the current colour.
 */
#include <ui/controls/clr_btn.h>

#include <ui/controls/color_helpers.h>
#include <ui/controls/control_resources.h>
#include <ui/controls/paint_utils.h>

#include <model/exception.h>

#include <QBitmap>
#include <QCoreApplication>
#include <QColorDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

// Four cells to a row: index 6 is column 2 of row 1.
QRect CellRect(int index)
{
    return {(index % 4) * kPaletteCell, (index / 4) * kPaletteCell, kPaletteCell, kPaletteCell};
}

// One-pixel frame: `topLeft` on the top and left sides, `bottomRight` on
// the others.
void Frame3D(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
    // Drawn after the top and left sides, so the top-right and bottom-left corners take this
    // colour.
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
}

void DrawPaletteCell(QPainter& painter, const QRect& cell, TColor color, bool highlighted)
{
    if (highlighted) {
        // Both looks use three one-pixel rings, so the colour area keeps its size when the
        // highlight moves.
        DrawBox(painter, cell, std::nullopt, Qt::black);
        DrawBox(painter, cell.adjusted(1, 1, -1, -1), std::nullopt, Qt::white);
        DrawBox(painter, cell.adjusted(2, 2, -2, -2), std::nullopt, Qt::black);
    } else {
        const QColor face = ToQColor(clBtnFace);
        Frame3D(painter, cell, face, face);
        Frame3D(painter, cell.adjusted(1, 1, -1, -1), ToQColor(clBtnShadow), ToQColor(clBtnHighlight));
        Frame3D(painter, cell.adjusted(2, 2, -2, -2), ToQColor(clBtnText), face);
    }
    painter.fillRect(cell.adjusted(3, 3, -3, -3), ToQColor(color));
}

std::optional<TColor> ShowColorDialog(TCustomColorButton* button, TColor initial)
{
    QColorDialog dialog(ToQColor(initial), button);
    int slot = 0;
    for (const QString& text : button->CustomColors()) {
        // Qt has a fixed number of custom slots, shared by the application's colour dialogs, so
        // these colours stay for later ones.
        if (slot >= QColorDialog::customCount())
            break;
        try {
            QColorDialog::setCustomColor(slot++, ToQColor(StringToColor(text)));
        } catch (const Exception&) {
            // A custom colour that cannot be read is left out.
        }
    }
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return ToTColor(dialog.selectedColor());
}

} // namespace

int PaletteHitTest(int x, int y, bool drawCustom)
{
    // Column 2 of row 3 gives 2 + 4 * 3 = 14. The tests for negatives are needed because a small
    // negative coordinate divides to 0 and would count as the first column or row.
    if (x >= 0 && y >= 0 && x / kPaletteCell <= 3 && y / kPaletteCell <= 4)
        return x / kPaletteCell + 4 * (y / kPaletteCell);
    if (drawCustom && x >= 54 && x <= 72 && y >= 95 && y <= 113)
        return kPaletteSwatch;
    return -1;
}

std::optional<int> PaletteNavigate(int index, bool drawCustom, int key)
{
    const bool navigation = key == Qt::Key_End || key == Qt::Key_Home || key == Qt::Key_Left || key == Qt::Key_Right
        || key == Qt::Key_Up || key == Qt::Key_Down;
    // No result means the key is not handled here, and the caller passes it on. Without a swatch,
    // a negative index gives no place to start from.
    if (!navigation || (index < 0 && !drawCustom))
        return std::nullopt;
    // The swatch is treated as row 5, column 3, below the last cell, so Up from it reaches column
    // 3 of row 4, index 19.
    int row = index < 0 ? 5 : index / 4;
    int column = index < 0 ? 3 : index % 4;
    switch (key) {
    case Qt::Key_End:
        row = drawCustom ? 5 : 4;
        column = 3;
        break;
    case Qt::Key_Home:
        row = 0;
        column = 0;
        break;
    // Left and Right stop at the ends of a row: Left on index 4 stays on 4.
    case Qt::Key_Left: column = std::max(column - 1, 0); break;
    case Qt::Key_Right: column = std::min(column + 1, 3); break;
    case Qt::Key_Up: row = std::max(row - 1, 0); break;
    case Qt::Key_Down:
        // Only the last cell, index 19, leads down to the swatch; Down on 16 to 18 stays put.
        if (row < 4)
            ++row;
        else if (row == 4 && column == 3 && drawCustom)
            row = 5;
        break;
    default: break;
    }
    // Row 5 is the swatch whatever the column, so Left and Right do not leave it.
    return row == 5 ? kPaletteSwatch : column + 4 * row;
}

void TColorPopUpButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && parentWidget()) {
        // With the focus on this button the popup does not get the key itself. The event is
        // delivered before sendEvent returns, so a local object is enough.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(parentWidget(), &escape);
        return;
    }
    QPushButton::keyPressEvent(event);
}

TColorPopUp::TColorPopUp(TCustomColorButton* owner)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint)
    , FOwner(owner)
    , FButton(new TColorPopUpButton(this))
{
    setFixedSize(kPaletteSize);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves would arrive only while a mouse button is held, and the highlight
    // would not follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    FButton->setGeometry(kPaletteButtonRect);
    FButton->setFocusPolicy(Qt::StrongFocus);
    connect(FButton, &QPushButton::clicked, this, &TColorPopUp::OtherColorClicked);
}

// A popup takes all input while it is open, so no other window needs to be
// disabled.
void TColorPopUp::Popup(QPoint topLeft)
{
    FColors = kPaletteColors;
    // Both sides are compared as RGB, so a different notation of the same colour still finds its
    // cell. The first match wins.
    const TColor rgb = ColorToRGB(FOwner->Value());
    FIndex = -1;
    for (std::size_t i = 0; i < FColors.size(); ++i)
        if (ColorToRGB(FColors[i]) == rgb) {
            FIndex = static_cast<int>(i);
            break;
        }
    // A value that is in no cell needs the swatch, or nothing would show as highlighted.
    FDrawCustom = FOwner->ShowCurrent() || FIndex == -1;
    FButton->setText(FOwner->ButtonCaption());
    move(topLeft);
    FOpened = true;
    show();
    raise();
    activateWindow();
    setFocus(Qt::PopupFocusReason);
    update();
}

void TColorPopUp::CloseUp(bool accept)
{
    // hide() below triggers hideEvent, which calls CloseUp again. Clearing FOpened first makes
    // that inner call return here, so OnPopupClose runs once for each opening.
    if (!FOpened)
        return;
    FOpened = false;
    hide();
    FOwner->setFocus(Qt::PopupFocusReason);
    if (FOwner->OnPopupClose)
        FOwner->OnPopupClose(FOwner);
    // OnPopupClose has already run, so its handler still sees the old value. With the swatch
    // highlighted there is nothing to set, since it shows the value already held.
    if (accept && FIndex != -1)
        FOwner->SetValue(FColors[static_cast<std::size_t>(FIndex)]);
}

// Qt closes a popup by itself on a click outside it: that is a close
// without accepting.
void TColorPopUp::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    CloseUp(false);
}

void TColorPopUp::Highlight(int index)
{
    // The hit test and the key navigation name the swatch kPaletteSwatch; FIndex stores it as -1.
    if (index == kPaletteSwatch)
        index = -1;
    if (index == FIndex)
        return;
    FIndex = index;
    update();
}

void TColorPopUp::OtherColorClicked()
{
    CloseUp(false);
    // Queued, so that the dialog opens after the click has been dealt with and the popup is gone.
    QMetaObject::invokeMethod(FOwner, &TCustomColorButton::ChooseOtherColor, Qt::QueuedConnection);
}

void TColorPopUp::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (!rect().contains(pos))
        return;
    const int hit = PaletteHitTest(pos.x(), pos.y(), FDrawCustom);
    // Between cells the last highlight stays, and Enter would still accept it.
    if (hit != -1)
        Highlight(hit);
}

void TColorPopUp::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (!rect().contains(pos))
        return;
    const int hit = PaletteHitTest(pos.x(), pos.y(), FDrawCustom);
    if (hit == -1)
        return;
    // CloseUp reads FIndex, so the highlight has to be set first. The release accepts, not the
    // press, so a user can press, drag to another cell and let go there.
    Highlight(hit);
    CloseUp(true);
}

void TColorPopUp::mousePressEvent(QMouseEvent* event)
{
    // An open popup also receives presses made outside it.
    if (!rect().contains(event->position().toPoint()))
        CloseUp(false);
}

void TColorPopUp::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Tab: FButton->setFocus(Qt::TabFocusReason); return;
    case Qt::Key_Escape: CloseUp(false); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: CloseUp(true); return;
    default: break;
    }
    if (const auto target = PaletteNavigate(FIndex, FDrawCustom, event->key()))
        Highlight(*target);
    else
        QWidget::keyPressEvent(event);
}

void TColorPopUp::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(clBtnFace));
    for (int i = 0; i < static_cast<int>(FColors.size()); ++i)
        DrawPaletteCell(painter, CellRect(i), FColors[static_cast<std::size_t>(i)], i == FIndex);
    if (FDrawCustom)
        DrawPaletteCell(painter, kPaletteSwatchRect, FOwner->Value(), FIndex == -1);
    // A dark line over a light one reads as a groove between the cells and the swatch area, which
    // starts at y 95.
    painter.fillRect(QRect(0, 91, width(), 1), ToQColor(clBtnShadow));
    painter.fillRect(QRect(0, 92, width(), 1), ToQColor(clBtnHighlight));
}

TColorSpeedButton::TColorSpeedButton(TCustomColorButton* owner) : QAbstractButton(owner), FOwner(owner)
{
    // The focus stays with the owner, which handles the keys; the press handler below hands it
    // over on a click.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void TColorSpeedButton::mousePressEvent(QMouseEvent* event)
{
    FOwner->setFocus(Qt::MouseFocusReason);
    QAbstractButton::mousePressEvent(event);
}

void TColorSpeedButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool enabled = FOwner->isEnabled();
    const QRect content = DrawPushButtonFace(painter, rect(), isDown(), enabled, this);
    const QPixmap& glyph = FOwner->Glyph();
    // Two pixels go to the separator and two to the gaps beside the glyph. Content 39 wide with a
    // 9-pixel glyph leaves 26 for the swatch, the separator at 26 and 27, and the glyph from 29 to
    // 37.
    const int glyphSpace = glyph.isNull() ? 0 : glyph.width() + 2;
    const int swatch = std::max(content.width() - glyphSpace - 2, 0);
    const int bottom = content.top() + content.height();
    if (!glyph.isNull()) {
        // The glyph's bottom-left pixel is its transparent colour (the
        // arrow's own colour fills its top row). The arrow of our own takes
        // the button's text colour, so that it shows in the dark look too.
        QImage image = glyph.toImage().convertToFormat(QImage::Format_ARGB32);
        const QRgb key = image.pixel(0, image.height() - 1);
        const QRgb ink = palette().color(QPalette::ButtonText).rgb();
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            // Pixels of the key colour become fully transparent. A custom glyph keeps its other
            // colours, while the built-in one is recoloured.
            for (int x = 0; x < image.width(); ++x)
                line[x] = line[x] == key ? 0 : (FOwner->CustomGlyph() ? line[x] : ink);
        }
        const QPixmap shown = QPixmap::fromImage(image);
        painter.drawPixmap(content.left() + swatch + 2 + 1,
            content.top() + 1 + (bottom - content.top() - 1 - glyph.height()) / 2, shown);
    }
    // A disabled button shows no colour at all.
    if (enabled && swatch > 0) {
        const QRect box = QRect(content.left(), content.top(), swatch, content.height()).adjusted(3, 2, -3, -2);
        DrawBox(painter, box, ToQColor(FOwner->Value()), Qt::black);
    }
    const int x = content.left() + swatch;
    painter.fillRect(QRect(x, content.top() + 2, 1, content.height() - 4), ToQColor(clBtnShadow));
    painter.fillRect(QRect(x + 1, content.top() + 2, 1, content.height() - 4), ToQColor(clBtnHighlight));
    // The owner is asked because this child does not take the focus.
    if (FOwner->hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = content.adjusted(1, 1, 0, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

TCustomColorButton::TCustomColorButton(QWidget* parent)
    : QWidget(parent)
    , FButton(new TColorSpeedButton(this))
{
    // The default chooser. A host may put in its own function; with an empty one ChooseOtherColor
    // does nothing.
    ColorDialog = ShowColorDialog;
    SetGlyph({});
    setFocusPolicy(Qt::StrongFocus);
    resize(43, 21);
    connect(FButton, &QAbstractButton::clicked, this, &TCustomColorButton::DropDown);
}

void TCustomColorButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FButton->setGeometry(rect());
}

void TCustomColorButton::SetValue(TColor value)
{
    // Setting the value already held ends here, without OnChange.
    if (!StoreChanged(FValue, value))
        return;
    if (OnChange)
        OnChange(this);
    FButton->update();
}

void TCustomColorButton::SetButtonCaption(const QString& value)
{
    // An empty caption brings back the default one. An existing popup is told at once, as it
    // otherwise reads the caption only when it opens.
    FButtonCaption = value.isEmpty() ? QString::fromUtf16(kOtherColorCaption) : value;
    if (FPopup)
        FPopup->SetButtonCaption(FButtonCaption);
}

void TCustomColorButton::SetGlyph(const QPixmap& value)
{
    // A null pixmap selects the built-in arrow, which the speed button paints in its text colour.
    FCustomGlyph = !value.isNull();
    if (FCustomGlyph) {
        FGlyph = value;
    } else {
        InitControlResources();
        FGlyph = QPixmap(QStringLiteral(":/BM_CLRBTNDOWN"));
    }
    FButton->update();
}

bool TCustomColorButton::InDropDown() const
{
    return FPopup && FPopup->isVisible();
}

void TCustomColorButton::DropDown()
{
    if (OnCustomPopup) {
        // The handler has to set this to true for the palette to open as well.
        bool allow = false;
        OnCustomPopup(this, allow);
        if (!allow)
            return;
    }
    // Made on first use and kept for later openings; as a child widget it is deleted with this
    // button.
    if (!FPopup)
        FPopup = new TColorPopUp(this);
    QPoint topLeft = mapToGlobal(QPoint(0, height()));
    const QScreen* screen = this->screen();
    // bottom() is the last usable row, hence the 1. With the button at y 700 and 21 high, a popup
    // 120 high and the last row 799, 721 + 120 exceeds 800, so the top moves to 580 and the popup
    // ends where the button begins.
    if (screen && topLeft.y() + FPopup->height() > screen->availableGeometry().bottom() + 1)
        topLeft.ry() -= FPopup->height() + height();
    FPopup->Popup(topLeft);
}

void TCustomColorButton::ChooseOtherColor()
{
    if (!ColorDialog)
        return;
    // A cancelled dialog returns nothing, and the value stays.
    if (const auto chosen = ColorDialog(this, FValue))
        SetValue(*chosen);
}

void TCustomColorButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        DropDown();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TCustomColorButton::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The child draws the focus frame from the owner's state, so it has to be repainted when that
    // changes.
    FButton->update();
}

void TCustomColorButton::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    FButton->update();
}

void TCustomColorButton::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The child's face and colour box depend on whether the owner is enabled.
    if (event->type() == QEvent::EnabledChange)
        FButton->update();
}
