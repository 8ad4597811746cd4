#pragma once

#include <model/color_utils.h>

#include <QString>
#include <QWidget>

#include <vector>

enum TGradientType : std::uint8_t { gdType1, gdType2, gdType3, gdType4 };

// The four colours of the scale, from the left end to the right end.
struct TGradientColors {
    TColor StartColor = clLime;
    TColor MiddleColor1 = clYellow;
    TColor MiddleColor2 = RGBColor(255, 165, 0);
    TColor EndColor = clRed;
};

// One stretch of the scale: [Left, Right) running from one colour to
// another; a solid stretch has the same colour at both ends.
struct TGradientSegment {
    int Left = 0;
    int Right = 0;
    TColor From = clBlack;
    TColor To = clBlack;
    bool operator==(const TGradientSegment&) const = default;
};

// The scale across a width: four solid quarters, or with `smooth` the
// layout of the gradient type.
std::vector<TGradientSegment> GradientSegments(int width, bool smooth, TGradientType type, const TGradientColors& colors);

// The x up to which the scale shows for a position in a range on a width.
// The ratio is held to 0..1 (a position left outside a range narrowed later
// stays inside the bar) and is 0 for an empty or reversed range.
int ProgressBoundary(int position, int min, int max, int width);

// A progress bar whose filled part uncovers a colour scale from the left,
// with a caption centred over it.
class TGradientProgress : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TGradientProgress)
    Q_PROPERTY(int Min READ Min WRITE SetMin)
    Q_PROPERTY(int Max READ Max WRITE SetMax)
    Q_PROPERTY(int Position READ Position WRITE SetPosition)
    Q_PROPERTY(TColor StartColor READ StartColor WRITE SetStartColor)
    Q_PROPERTY(TColor MiddleColor1 READ MiddleColor1 WRITE SetMiddleColor1)
    Q_PROPERTY(TColor MiddleColor2 READ MiddleColor2 WRITE SetMiddleColor2)
    Q_PROPERTY(TColor EndColor READ EndColor WRITE SetEndColor)
    Q_PROPERTY(bool Smooth READ Smooth WRITE SetSmooth)
    Q_PROPERTY(TGradientType GradientType READ GradientType WRITE SetGradientType)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(TColor Color READ Color WRITE SetColor)

public:
    explicit TGradientProgress(QWidget* parent = nullptr);

    int Min() const { return FMin; }
    void SetMin(int value);
    int Max() const { return FMax; }
    void SetMax(int value);
    int Position() const { return FPosition; }
    // Held within Min .. Max when it differs from the stored position.
    void SetPosition(int value);
    TColor StartColor() const { return FColors.StartColor; }
    void SetStartColor(TColor value);
    TColor MiddleColor1() const { return FColors.MiddleColor1; }
    void SetMiddleColor1(TColor value);
    TColor MiddleColor2() const { return FColors.MiddleColor2; }
    void SetMiddleColor2(TColor value);
    TColor EndColor() const { return FColors.EndColor; }
    void SetEndColor(TColor value);
    bool Smooth() const { return FSmooth; }
    void SetSmooth(bool value);
    TGradientType GradientType() const { return FGradientType; }
    void SetGradientType(TGradientType value);
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& value);
    // The uncovered part beyond the position.
    TColor Color() const { return FColor; }
    void SetColor(TColor value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void SetColorOf(TColor TGradientColors::*field, TColor value);

    int FMin = 0;
    int FMax = 100;
    int FPosition = 0;
    TGradientColors FColors;
    bool FSmooth = false;
    TGradientType FGradientType = gdType1;
    QString FCaption;
    TColor FColor = clWhite;
};
