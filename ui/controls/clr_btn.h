#pragma once

#include <model/color_utils.h>

#include <QAbstractButton>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class TCustomColorButton;

inline constexpr char16_t kOtherColorCaption[] = u"&Other...";

// The palette's cells, in their order.
inline constexpr std::array<TColor, 20> kPaletteColors{clWhite, clBlack, clSilver, clGray, clRed, clMaroon, clYellow,
    clOlive, clLime, clGreen, clAqua, clTeal, clBlue, clNavy, clFuchsia, clPurple, clMoneyGreen, clSkyBlue, clCream,
    clMedGray};

// Palette geometry: 4 x 5 cells of 18 pixels, the button and the extra swatch
// below a separator.
inline constexpr int kPaletteCell = 18;
inline constexpr QSize kPaletteSize{78, 119};
inline constexpr QRect kPaletteButtonRect{3, 95, 51, 18};
inline constexpr QRect kPaletteSwatchRect{54, 95, 18, 18};
inline constexpr int kPaletteSwatch = -2;

// The cell at a palette point (0..19), the extra swatch (-2) when it is
// shown, or none (-1).
int PaletteHitTest(int x, int y, bool drawCustom);

// Where a key moves the highlight from `index` (-1: none, or the swatch when
// shown): a cell, kPaletteSwatch, or nothing for a key that does not move it.
std::optional<int> PaletteNavigate(int index, bool drawCustom, int key);

// The button of the palette: Escape goes to the palette.
class TColorPopUpButton : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TColorPopUpButton)

public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The palette window: 20 cells, the other-colour button and, when asked for
// or when the colour is none of the cells, an extra swatch of the colour.
class TColorPopUp : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TColorPopUp)

public:
    explicit TColorPopUp(TCustomColorButton* owner);

    // Fills the palette from the owner's colour and shows it at a point.
    void Popup(QPoint topLeft);
    // Closes; with accept and a highlighted cell the owner takes its colour.
    void CloseUp(bool accept);
    bool Opened() const { return FOpened; }
    int Index() const { return FIndex; }
    bool DrawCustom() const { return FDrawCustom; }
    TColorPopUpButton* Button() const { return FButton; }
    QString ButtonCaption() const { return FButton->text(); }
    void SetButtonCaption(const QString& caption) { FButton->setText(caption); }
    // -2 (the swatch) is stored as -1.
    void Highlight(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OtherColorClicked();

    TCustomColorButton* FOwner;
    bool FOpened = false;
    int FIndex = -1;
    std::array<TColor, 20> FColors{};
    bool FDrawCustom = false;
    TColorPopUpButton* FButton;
};

// The face of the colour button: a swatch of the colour and the arrow.
class TColorSpeedButton : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TColorSpeedButton)

public:
    explicit TColorSpeedButton(TCustomColorButton* owner);
    TCustomColorButton* ColorButton() const { return FOwner; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    TCustomColorButton* FOwner;
};

// A small button showing a colour; a click opens a palette of 20 colours
// with a button to the colour dialog for any other.
class TCustomColorButton : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCustomColorButton)
    Q_PROPERTY(TColor Value READ Value WRITE SetValue)
    Q_PROPERTY(TColor FocusColor READ FocusColor WRITE SetFocusColor)
    Q_PROPERTY(QString ButtonCaption READ ButtonCaption WRITE SetButtonCaption)
    Q_PROPERTY(bool ShowCurrent READ ShowCurrent WRITE SetShowCurrent)
    Q_PROPERTY(QStringList CustomColors READ CustomColors WRITE SetCustomColors)
    Q_PROPERTY(int NumGlyphs READ NumGlyphs WRITE SetNumGlyphs)

public:
    explicit TCustomColorButton(QWidget* parent = nullptr);

    TColor Value() const { return FValue; }
    void SetValue(TColor value);
    TColor FocusColor() const { return FFocusColor; }
    void SetFocusColor(TColor value) { FFocusColor = value; }
    QString ButtonCaption() const { return FButtonCaption; }
    // An empty caption reads as "&Other...".
    void SetButtonCaption(const QString& value);
    bool ShowCurrent() const { return FShowCurrent; }
    void SetShowCurrent(bool value) { FShowCurrent = value; }
    const QStringList& CustomColors() const { return FCustomColors; }
    void SetCustomColors(const QStringList& value) { FCustomColors = value; }
    const QPixmap& Glyph() const { return FGlyph; }
    // A null picture puts back the built-in arrow.
    void SetGlyph(const QPixmap& value);
    bool CustomGlyph() const { return FCustomGlyph; }
    int NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(int value) { FNumGlyphs = value; }
    // The palette is open.
    bool InDropDown() const;
    TColorPopUp* PopupWindow() const { return FPopup; }
    TColorSpeedButton* SpeedButton() const { return FButton; }

    // Opens the palette under the button (above it near the screen's bottom),
    // when the custom-popup handler, if any, allows it.
    void DropDown();
    // The colour dialog on the current colour; confirming sets Value.
    void ChooseOtherColor();

    std::function<void(TCustomColorButton*)> OnChange;
    // Asked before the palette opens; sets its flag to let it open.
    std::function<void(TCustomColorButton*, bool& allow)> OnCustomPopup;
    std::function<void(TCustomColorButton*)> OnPopupClose;
    // Shows the colour dialog: the colour chosen, or none when cancelled.
    // Tests replace it.
    std::function<std::optional<TColor>(TCustomColorButton*, TColor initial)> ColorDialog;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TColorSpeedButton* FButton;
    TColor FValue = clBlack;
    TColor FFocusColor = 0;
    TColorPopUp* FPopup = nullptr;
    QString FButtonCaption = QString::fromUtf16(kOtherColorCaption);
    bool FShowCurrent = false;
    bool FCustomGlyph = false;
    QPixmap FGlyph;
    int FNumGlyphs = 1;
    QStringList FCustomColors;
};

// The colour button as the dialogs place it.
class TColorButton : public TCustomColorButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TColorButton)

public:
    using TCustomColorButton::TCustomColorButton;
};
