// The stake-button strips, the green-up buttons and the saddle-cloth icons.
#include "screens.h"

#include <ui/controls/color_helpers.h>
#include <ui/trading/green_up_button.h>
#include <ui/trading/saddlecloth.h>
#include <ui/trading/stake_buttons.h>

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The top margin of 6 against 2 below keeps a caption visually closer to the strip it describes
// than to the one before.
QLabel* Caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setContentsMargins(0, 6, 0, 2);
    return label;
}

// A strip at a fixed size, as a column or the grid gives it.
template <typename TFrame>
TFrame* Strip(QVBoxLayout* layout, QWidget* parent, QSize size)
{
    // The concrete frame type is returned so that callers can go on to set the active button in
    // the same statement.
    auto* frame = new TFrame(parent);
    frame->setFixedSize(size);
    layout->addWidget(frame);
    return frame;
}

// The advanced green-up button as the grid and the ladder paint it.
class TAdvGreenUpSample : public QWidget {
public:
    // The flags describe the look to paint and are fixed for the widget's life. They are separate
    // from the widget's own enabled state, which stays on even for the disabled sample.
    TAdvGreenUpSample(bool pressed, bool enabled, QWidget* parent)
        : QWidget(parent)
        , FPressed(pressed)
        , FEnabled(enabled)
    {
        // A plain QWidget without a layout has no useful size hint, so without this the grid could
        // shrink it to nothing.
        setFixedSize(24, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The painter is a local, so painting ends when the event handler returns, as Qt requires.
        QPainter painter(this);
        DrawAdvGreenUpButton(painter, rect(), FPressed, FEnabled, this);
    }

private:
    bool FPressed;
    bool FEnabled;
};

QWidget* BuildStakeButtons()
{
    auto* window = new QWidget;
    window->setWindowTitle(QStringLiteral("Stake buttons"));
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(Caption(QStringLiteral("Ladder column, 316 px, first stake active"), window));
    // No active button is set here, so the caption holds only as long as a new frame starts with
    // its first stake active.
    Strip<TStakeButtonsFrame>(layout, window, {316, 58});
    layout->addWidget(Caption(QStringLiteral("Ladder column narrowed to 264 px, NET active"), window));
    Strip<TStakeButtonsFrame>(layout, window, {264, 58})->SetActiveButton(sbNET);
    layout->addWidget(Caption(QStringLiteral("Without NET, stakes set by the user"), window));
    auto* own = Strip<TStakeButtonsFrame>(layout, window, {316, 58});
    own->SetShowNetBtn(false);
    // The loop below is bounded by StakeButtonCount, not by this array, so the list must hold at
    // least that many texts.
    const char* stakes[] = {"4", "8", "15", "25", "40", "75", "150", "250", "750", "1500"};
    for (int i = 0; i < StakeButtonCount; ++i)
        own->SetStakeBtnCaption(i, QLatin1String(stakes[i]));
    own->SetActiveButton(sb6);
    layout->addWidget(Caption(QStringLiteral("Grid, backing, third stake active"), window));
    Strip<TGridStakeButtonsFrame>(layout, window, {409, 28})->SetActiveButton(gb3);
    layout->addWidget(Caption(QStringLiteral("Grid, laying, last stake active"), window));
    auto* lay = Strip<TGridStakeButtonsFrame>(layout, window, {409, 28});
    // The bet type has to be set explicitly for laying; the strip above shows what the frame does
    // without it.
    lay->SetBetType(btLay);
    lay->SetActiveButton(gb10);
    layout->addStretch();
    window->resize(440, 360);
    return window;
}

QWidget* BuildGreenUpButtons()
{
    // The looks change while the tool runs; the program sets these at start.
    InitSignalColors();
    auto* window = new QWidget;
    window->setWindowTitle(QStringLiteral("Green-up buttons"));
    auto* grid = new QGridLayout(window);
    // The "Disabled" entry repeats the amount and sign of "Small loss", so those two buttons
    // differ only in being enabled and any change in look comes from that.
    const struct {
        const char* Text;
        double Amount;
        const char16_t* Sign;
        bool Enabled;
    } samples[] = {
        {"Profit", 12.5, u"£", true},
        {"Loss", -3, u"£", true},
        {"Small loss", -0.5, u"€", true},
        {"Nothing to green", 0, u"$", true},
        {"Disabled", -0.5, u"€", false},
    };
    // Runs on through both loops: the five amounts take rows 0 to 4 and the three advanced buttons
    // rows 5 to 7. It ends at 8, the first free row, which gets the stretch below.
    int row = 0;
    for (const auto& sample : samples) {
        grid->addWidget(new QLabel(QLatin1String(sample.Text), window), row, 0);
        auto* button = new TGreeningUpButton(window);
        button->SetCurrencySign(QString::fromUtf16(sample.Sign));
        button->SetFuturePL(sample.Amount);
        button->setEnabled(sample.Enabled);
        button->setFixedSize(80, 22);
        grid->addWidget(button, row, 1);
        ++row;
    }
    const struct {
        const char* Text;
        bool Pressed;
        bool Enabled;
    } advanced[] = {{"Advanced", false, true}, {"Advanced, pressed", true, true}, {"Advanced, disabled", false, false}};
    for (const auto& sample : advanced) {
        grid->addWidget(new QLabel(QLatin1String(sample.Text), window), row, 0);
        grid->addWidget(new TAdvGreenUpSample(sample.Pressed, sample.Enabled, window), row, 1);
        ++row;
    }
    // Column 2 and the row after the last sample are empty and take the spare space, which keeps
    // the samples packed at the top left.
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(row, 1);
    window->resize(260, 280);
    return window;
}

QWidget* BuildSaddlecloths()
{
    auto* window = new QWidget;
    window->setWindowTitle(QStringLiteral("Saddle cloths"));
    auto* grid = new QGridLayout(window);
    // Icons run left to right, eight to a row: index 10 lands in row 10 / 8 = 1, column 10 % 8 =
    // 2.
    for (int index = 0; index < SaddleclothCount; ++index) {
        auto* icon = new QLabel(window);
        icon->setPixmap(QPixmap::fromImage(CreateSaddleclothBitmap(
            index, SaddleclothIconWidth, SaddleclothIconHeight, QLatin1String(SaddleclothFontName))));
        icon->setFixedSize(SaddleclothIconWidth, SaddleclothIconHeight);
        grid->addWidget(icon, index / 8, index % 8);
    }
    // Allows 8 pixels of spacing for each icon plus 20 for the edges, over eight columns and three
    // rows. Three rows hold up to 24 icons, so a larger SaddleclothCount needs the row factor
    // raised too.
    window->resize(8 * (SaddleclothIconWidth + 8) + 20, 3 * (SaddleclothIconHeight + 8) + 20);
    return window;
}

const TScreenRegistrar StakeButtons("stake-buttons", BuildStakeButtons);
const TScreenRegistrar GreenUpButtons("green-up-buttons", BuildGreenUpButtons);
const TScreenRegistrar Saddlecloths("saddlecloths", BuildSaddlecloths);

} // namespace
