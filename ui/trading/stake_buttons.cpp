/*
 * Draws the faces of the stake buttons and runs two strips of them, one for a ladder column and
 * one for the grid. StakeButtonImage paints a face on first use and caches it by name; each strip
 * gathers its faces in an image list and gives them to its buttons through UpdateGlyphs. A click
 * makes the button active and then calls the owner's handler. Resizing lays the buttons out again,
 * and if that hides the active one, a shown button takes over and the owner is told the same way.
 */
#include <ui/trading/stake_buttons.h>

#include <ui/controls/image_list.h>
#include <ui/controls/new_pic_button.h>

#include <QApplication>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// One face of a stake button: a vertical gradient in a rounded rectangle with
// a darker outline; a pressed face runs the gradient the other way and
// shades its top edge.
struct TFaceLook {
    // The key by which StakeButtonImage finds the look.
    const char* Name;
    int Width;
    QRgb Top;
    QRgb Bottom;
    QRgb Border;
    bool Down;
};

// The captions are black on every face, in the light and the dark look, so
// each face stays light.
constexpr QRgb InactiveTop = 0xF6F6F6, InactiveBottom = 0xD8D8D8, InactiveBorder = 0x8A8A8A;
constexpr QRgb ActiveTop = 0xFFE6BA, ActiveBottom = 0xF5B652, ActiveBorder = 0xA8721A;
constexpr QRgb BlueTop = 0xD4EBFF, BlueBottom = 0x8EC5F2, BlueBorder = 0x4A82B5;
constexpr QRgb PinkTop = 0xFDE3E9, PinkBottom = 0xF2A9BA, PinkBorder = 0xB46276;
constexpr QRgb YellowTop = 0xFFF8C6, YellowBottom = 0xF4D847, YellowBorder = 0xA08812;

// Looks are found by name, so their order here is free; the order that matters is the one given to
// MakeImageList.
constexpr TFaceLook FaceLooks[] = {
    {"BTN_INACTIVE_UP", StakeButtonWidth, InactiveTop, InactiveBottom, InactiveBorder, false},
    {"BTN_INACTIVE_DOWN", StakeButtonWidth, InactiveTop, InactiveBottom, InactiveBorder, true},
    {"BTN_ACTIVE_UP", StakeButtonWidth, ActiveTop, ActiveBottom, ActiveBorder, false},
    {"BTN_ACTIVE_DOWN", StakeButtonWidth, ActiveTop, ActiveBottom, ActiveBorder, true},
    {"BTN_INACTIVE_UP_BIG", NetButtonWidth, InactiveTop, InactiveBottom, InactiveBorder, false},
    {"BTN_INACTIVE_DOWN_BIG", NetButtonWidth, InactiveTop, InactiveBottom, InactiveBorder, true},
    {"BTN_ACTIVE_UP_BIG", NetButtonWidth, ActiveTop, ActiveBottom, ActiveBorder, false},
    {"BTN_ACTIVE_DOWN_BIG", NetButtonWidth, ActiveTop, ActiveBottom, ActiveBorder, true},
    {"BTN_BLUE_UP", StakeButtonWidth, BlueTop, BlueBottom, BlueBorder, false},
    {"BTN_BLUE_DOWN", StakeButtonWidth, BlueTop, BlueBottom, BlueBorder, true},
    {"BTN_PINK_UP", StakeButtonWidth, PinkTop, PinkBottom, PinkBorder, false},
    {"BTN_PINK_DOWN", StakeButtonWidth, PinkTop, PinkBottom, PinkBorder, true},
    {"BTN_YELLOW_UP", StakeButtonWidth, YellowTop, YellowBottom, YellowBorder, false},
    {"BTN_YELLOW_DOWN", StakeButtonWidth, YellowTop, YellowBottom, YellowBorder, true},
};

constexpr double FaceRadius = 3.0;

// Paints one face at the fixed button height; the corners outside the rounded rectangle stay
// transparent.
QImage DrawFace(const TFaceLook& look)
{
    QImage image(look.Width, StakeButtonHeight, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the one-pixel outline is centred on the outermost pixels instead of
    // being split between two rows.
    const QRectF outline(0.5, 0.5, look.Width - 1, StakeButtonHeight - 1);
    QColor top = QColor::fromRgb(look.Top);
    QColor bottom = QColor::fromRgb(look.Bottom);
    if (look.Down) {
        // After the swap the lighter colour is at the bottom, and it is darkened slightly so that
        // a pressed face looks a little dimmer as well as reversed.
        std::swap(top, bottom);
        bottom = bottom.darker(104);
    }
    QLinearGradient gradient(0, 0, 0, StakeButtonHeight);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.setPen(QPen(QColor::fromRgb(look.Border), 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(outline, FaceRadius, FaceRadius);
    if (look.Down) {
        // A translucent dark line just inside the top outline makes the face look sunken; the
        // raised face gets a light line in the same place.
        painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
        painter.drawLine(QPointF(2.5, 1.5), QPointF(look.Width - 2.5, 1.5));
    } else {
        painter.setPen(QPen(QColor(255, 255, 255, 150), 1));
        painter.drawLine(QPointF(2.5, 1.5), QPointF(look.Width - 2.5, 1.5));
    }
    return image;
}

// Black captions on the light faces, whatever the look.
void PrepareButton(TNewPicButton* button, const QString& name, int width)
{
    // The name is more than a label: the grid strip finds its buttons by it in ButtonByIndex.
    button->setObjectName(name);
    button->resize(width, StakeButtonHeight);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, Qt::black);
    button->setPalette(palette);
}

// Expects the pressed face right after the raised one in the list: `upIndex` 2 uses images 2 and
// 3.
void SetButtonFace(TNewPicButton* button, const TPngImageList& list, int upIndex, bool bold)
{
    button->SetUpGlyph(QPixmap::fromImage(list.Image(upIndex)));
    button->SetDownGlyph(QPixmap::fromImage(list.Image(upIndex + 1)));
    // Starts from the button's own font, so only the weight changes and the size stays.
    QFont font = button->font();
    font.setBold(bold);
    button->setFont(font);
    button->update();
}

// Image indexes follow the order of `names`, and UpdateGlyphs relies on fixed positions, so names
// go in as pairs of up and down.
std::unique_ptr<TPngImageList> MakeImageList(int width, std::initializer_list<const char*> names)
{
    auto list = std::make_unique<TPngImageList>(width, StakeButtonHeight);
    for (const char* name : names)
        list->Add(StakeButtonImage(QLatin1String(name)));
    return list;
}

// The application's font at 8 points.
QFont StripFont()
{
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}

// The nearest index below `from` whose button is shown; 0 when none.
template <typename TButtons>
int NearestVisibleBelow(const TButtons& buttons, int from)
{
    // `from` is capped at the number of buttons, so a value past the last one starts the search at
    // the last. With buttons 5 to 9 hidden, `from` 7 gives 4. isHidden looks at the button's own
    // state; isVisible would be false for every button while the strip itself is not on screen.
    for (int i = std::min<int>(from, static_cast<int>(buttons.size())) - 1; i >= 0; --i)
        if (!buttons[static_cast<size_t>(i)]->isHidden())
            return i;
    return 0;
}

} // namespace

// Each known face is drawn once and then served from the cache. An unknown name gives a null image
// and is not cached. The cache has no lock, so calls belong on one thread.
QImage StakeButtonImage(const QString& name)
{
    static QHash<QString, QImage> cache;
    const auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return *found;
    for (const TFaceLook& look : FaceLooks) {
        if (name == QLatin1String(look.Name))
            return *cache.insert(name, DrawFace(look));
    }
    return {};
}

// ---------------------------------------------------------------------------
// Stake buttons of a ladder column

TStakeButtonsFrame::TStakeButtonsFrame(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StakeButtonsFrame"));
    setFont(StripFont());
    // UpdateGlyphs depends on this order: the inactive pair starts at 0, the active pair at 2. The
    // big list follows the same order.
    FSmallButtonsImageList = MakeImageList(
        StakeButtonWidth, {"BTN_INACTIVE_UP", "BTN_INACTIVE_DOWN", "BTN_ACTIVE_UP", "BTN_ACTIVE_DOWN"});
    FBigButtonsImageList = MakeImageList(
        NetButtonWidth, {"BTN_INACTIVE_UP_BIG", "BTN_INACTIVE_DOWN_BIG", "BTN_ACTIVE_UP_BIG", "BTN_ACTIVE_DOWN_BIG"});
    for (int i = 0; i < StakeButtonCount; ++i) {
        auto* button = new TNewPicButton(this);
        PrepareButton(button, QStringLiteral("btnStake%1").arg(i + 1), StakeButtonWidth);
        // ButtonClick reads this back to learn which button was clicked, so it must equal the
        // button's place in FStakeButtons.
        button->setProperty("Tag", i);
        button->setText(QLatin1String(DefaultStakeCaptions[static_cast<size_t>(i)]));
        connect(button, &QAbstractButton::clicked, this, [this, button] { ButtonClick(button); });
        FStakeButtons[static_cast<size_t>(i)] = button;
    }
    // Design places: two lines of five; the alignment moves them.
    for (int i = 0; i < StakeButtonCount; ++i)
        FStakeButtons[static_cast<size_t>(i)]->move((i % 5) * (StakeButtonWidth + 1), i < 5 ? 1 : 30);
    // The NET button sits in a panel of its own, which AlignButtons keeps at the right edge.
    FNetPanel = new QWidget(this);
    FNetPanel->setObjectName(QStringLiteral("plNetBtn"));
    FNetButton = new TNewPicButton(FNetPanel);
    PrepareButton(FNetButton, QStringLiteral("btnNET"), NetButtonWidth);
    FNetButton->setProperty("Tag", static_cast<int>(sbNET));
    FNetButton->setText(QLatin1String(NetButtonCaption));
    FNetButton->move(0, 0);
    connect(FNetButton, &QAbstractButton::clicked, this, [this] { ButtonClick(FNetButton); });
    // The size must be set before AlignButtons, which works from width(). The explicit calls are
    // needed because Qt holds back the resize event until the widget is shown, and SetActiveButton
    // draws nothing when the value does not change.
    resize(316, 58);
    UpdateGlyphs();
    AlignButtons();
}

TStakeButtonsFrame::~TStakeButtonsFrame() = default;

QSize TStakeButtonsFrame::sizeHint() const
{
    return {316, 58};
}

// Changes the look only. The owner is not called from here; ButtonClick and AlignButtons do that
// themselves after the change.
void TStakeButtonsFrame::SetActiveButton(TStakeButton value)
{
    if (value == FActiveButton)
        return;
    FActiveButton = value;
    UpdateGlyphs();
}

// isHidden gives the setting itself, which holds even while the strip is not on screen.
bool TStakeButtonsFrame::ShowNetBtn() const
{
    return !FNetButton->isHidden();
}

void TStakeButtonsFrame::SetShowNetBtn(bool value)
{
    if (value == ShowNetBtn())
        return;
    FNetButton->setVisible(value);
    FNetPanel->setVisible(value);
    // The stake buttons gain or lose the panel's width. If NET was active and is now hidden, this
    // also moves the active state to a stake button.
    AlignButtons();
}

// The index counts as a TStakeButton, so the value of sbNET gives the NET caption; anything above
// it gives an empty string.
QString TStakeButtonsFrame::StakeBtnCaption(int index) const
{
    const TNewPicButton* button = GetStakeButton(static_cast<TStakeButton>(index));
    return button ? button->text() : QString();
}

void TStakeButtonsFrame::SetStakeBtnCaption(int index, const QString& value)
{
    if (TNewPicButton* button = GetStakeButton(static_cast<TStakeButton>(index)))
        button->setText(value);
}

// Null for values above sbNET.
TNewPicButton* TStakeButtonsFrame::GetStakeButton(TStakeButton button) const
{
    if (button == sbNET)
        return FNetButton;
    if (button < sbNET)
        return FStakeButtons[button];
    return nullptr;
}

void TStakeButtonsFrame::UpdateGlyphs()
{
    for (int i = 0; i < StakeButtonCount; ++i) {
        // The active button gets the pair at 2 and bold text, the others the pair at 0 and plain
        // text.
        const bool active = FActiveButton == i;
        SetButtonFace(FStakeButtons[static_cast<size_t>(i)], *FSmallButtonsImageList, active ? 2 : 0, active);
    }
    // NET is bold either way.
    SetButtonFace(FNetButton, *FBigButtonsImageList, FActiveButton == sbNET ? 2 : 0, true);
}

// The owner is called even when the button was already active, because SetActiveButton returning
// early does not end this method. The new button is set first, so the handler finds it as the
// active one.
void TStakeButtonsFrame::ButtonClick(TNewPicButton* button)
{
    const bool rightClick = button->RightClick();
    SetActiveButton(static_cast<TStakeButton>(button->property("Tag").toInt()));
    if (OnStakeButtonClick)
        OnStakeButtonClick(this, rightClick);
}

void TStakeButtonsFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    AlignButtons();
}

// Flows the buttons from left to right, each placed from the one before it, and wraps when the
// next would not fit. Button 0 is the fixed start: it is not moved here and is always shown.
void TStakeButtonsFrame::AlignButtons()
{
    FNetPanel->setGeometry(width() - NetButtonWidth, 0, NetButtonWidth, height());
    // With NET shown, the buttons may only use the space left of its panel.
    const int usable = ShowNetBtn() ? FNetPanel->x() : width();
    const int lineHeight = FStakeButtons[0]->height() + 1;
    int line = 0;
    FStakeButtons[0]->setVisible(true);
    for (size_t i = 1; i < FStakeButtons.size(); ++i) {
        TNewPicButton* previous = FStakeButtons[i - 1];
        TNewPicButton* button = FStakeButtons[i];
        const int left = previous->x() + previous->width() + 1;
        // The comparison is strict, so a pixel stays free at the right: a button 30 wide at 62
        // ends at 92 and needs a usable width of at least 93.
        if (left + button->width() < usable) {
            button->move(left, previous->y());
        } else {
            // The extra 1 matches the top margin the constructor gives the first line. With
            // buttons 28 high the second line starts at 1 * 29 + 1 = 30.
            ++line;
            button->move(0, line * lineHeight + 1);
        }
        // Only two lines are shown. Buttons on further lines are hidden but still placed, since
        // the next one takes its position from them.
        button->setVisible(line < 2);
    }
    if (!GetStakeButton(FActiveButton)->isHidden())
        return;
    // The owner must take the stake of the button that became active.
    SetActiveButton(static_cast<TStakeButton>(NearestVisibleBelow(FStakeButtons, FActiveButton)));
    // No click took place, so it is reported as not being a right click.
    if (OnStakeButtonClick)
        OnStakeButtonClick(this, false);
}

// ---------------------------------------------------------------------------
// Stake buttons of the grid

TGridStakeButtonsFrame::TGridStakeButtonsFrame(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GridStakeButtonsFrame"));
    setFont(StripFont());
    // UpdateGlyphs depends on this order: blue at 0, pink at 2, yellow at 4, each followed by its
    // pressed face.
    FSmallButtonsImageList = MakeImageList(StakeButtonWidth, {"BTN_BLUE_UP", "BTN_BLUE_DOWN", "BTN_PINK_UP",
                                                              "BTN_PINK_DOWN", "BTN_YELLOW_UP", "BTN_YELLOW_DOWN"});
    for (int i = 0; i < StakeButtonCount; ++i) {
        auto* button = new TNewPicButton(this);
        PrepareButton(button, QStringLiteral("btnStake%1").arg(i + 1), StakeButtonWidth);
        button->setProperty("Tag", i);
        button->setText(QLatin1String(DefaultStakeCaptions[static_cast<size_t>(i)]));
        connect(button, &QAbstractButton::clicked, this, [this, button] { ButtonClick(button); });
        FStakeButtons[static_cast<size_t>(i)] = button;
    }
    resize(409, StakeButtonHeight);
    // Needed for the first faces, as the setters only redraw when a value changes.
    UpdateGlyphs();
    PlaceButtons();
}

TGridStakeButtonsFrame::~TGridStakeButtonsFrame() = default;

QSize TGridStakeButtonsFrame::sizeHint() const
{
    return {409, StakeButtonHeight};
}

// Recolours the inactive buttons; the active one keeps its yellow face.
void TGridStakeButtonsFrame::SetBetType(TBidType value)
{
    if (value == FBetType)
        return;
    FBetType = value;
    UpdateGlyphs();
}

// Changes the look only; callers that must tell the owner call the handler afterwards.
void TGridStakeButtonsFrame::SetActiveButton(TGridStakeButton value)
{
    if (value == FActiveButton)
        return;
    FActiveButton = value;
    UpdateGlyphs();
}

// Names count from 1, so index 0 finds "btnStake1". An index without a button gives null, which
// the caption methods turn into an empty string or no change.
TNewPicButton* TGridStakeButtonsFrame::ButtonByIndex(int index) const
{
    return findChild<TNewPicButton*>(QStringLiteral("btnStake%1").arg(index + 1), Qt::FindDirectChildrenOnly);
}

QString TGridStakeButtonsFrame::StakeBtnCaption(int index) const
{
    const TNewPicButton* button = ButtonByIndex(index);
    return button ? button->text() : QString();
}

void TGridStakeButtonsFrame::SetStakeBtnCaption(int index, const QString& value)
{
    if (TNewPicButton* button = ButtonByIndex(index))
        button->setText(value);
}

// Null for values past the last stake button.
TNewPicButton* TGridStakeButtonsFrame::GetStakeButton(TGridStakeButton button) const
{
    return button < StakeButtonCount ? FStakeButtons[button] : nullptr;
}

void TGridStakeButtonsFrame::UpdateGlyphs()
{
    // Blue for btBack, pink for any other bet type; the active button is yellow in both cases.
    const int inactive = FBetType == btBack ? 0 : 2;
    for (int i = 0; i < StakeButtonCount; ++i) {
        const bool active = FActiveButton == i;
        SetButtonFace(FStakeButtons[static_cast<size_t>(i)], *FSmallButtonsImageList, active ? 4 : inactive, active);
    }
}

// As in the ladder strip, the active button is set before the owner is called, and a click on the
// active button is reported too.
void TGridStakeButtonsFrame::ButtonClick(TNewPicButton* button)
{
    const bool rightClick = button->RightClick();
    SetActiveButton(static_cast<TGridStakeButton>(button->property("Tag").toInt()));
    if (OnGridStakeButtonClick)
        OnGridStakeButtonClick(this, rightClick);
}

void TGridStakeButtonsFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The positions must be set first, because the check below reads each button's x().
    PlaceButtons();
    // Starts at 1, so button 0 is never hidden here and remains as the last choice for the active
    // state.
    for (size_t i = 1; i < FStakeButtons.size(); ++i) {
        TNewPicButton* button = FStakeButtons[i];
        // A button is shown only when it fits whole: one 30 wide at 62 needs a width of 92.
        button->setVisible(width() >= button->x() + button->width());
    }
    if (!FStakeButtons[FActiveButton]->isHidden())
        return;
    // The active button no longer fits, so the nearest shown one to its left takes over, and the
    // owner is told so that it can follow the change.
    SetActiveButton(static_cast<TGridStakeButton>(NearestVisibleBelow(FStakeButtons, FActiveButton)));
    if (OnGridStakeButtonClick)
        OnGridStakeButtonClick(this, false);
}

// One line without wrapping, one pixel between buttons; what does not fit is hidden by
// resizeEvent.
void TGridStakeButtonsFrame::PlaceButtons()
{
    const int step = FStakeButtons[0]->width() + 1;
    for (size_t i = 0; i < FStakeButtons.size(); ++i)
        FStakeButtons[i]->move(step * static_cast<int>(i), 0);
}
