#pragma once

#include <ui/controls/paint_utils.h>

#include <model/color_utils.h>

#include <QString>
#include <QWidget>

#include <vector>

class QFont;
class QPainter;

enum TMarketKind : std::uint8_t { mkWinOnly, mkPlace, mkEachWay };

// One run of text of the profit-and-loss line, in its own colour.
struct TPLPiece {
    QString Text;
    TColor Color = clWindowText;

    bool operator==(const TPLPiece&) const = default;
};

// What the label shows, as its properties hold it.
struct TWhatIfPLFigures {
    TMarketKind MarketKind = mkWinOnly;
    bool ShowFuturePL = false;
    bool ForceShowPL = false;
    double PL = 0;
    double PLIfWin = 0;
    double PLIfPlace = 0;
    double PLIfLose = 0;
    double FuturePL = 0;
    double FuturePLIfWin = 0;
    double FuturePLIfPlace = 0;
    double FuturePLIfLose = 0;
    bool NetPL = false;
    double Commission = 0;
    double CommissionDiscount = 0;
    QString CurrencySign;
    QString PLFormat = QStringLiteral("0.00");
    TColor PositiveColor = clGreen;
    TColor NegativeColor = clRed;
};

inline constexpr char16_t kPLSeparator[] = u",";
inline constexpr char16_t kWhatIfMarker[] = u"» ";

// A figure as shown: net of commission on profits when asked for.
double ShownPL(double figure, bool netPL, double commission, double commissionDiscount);

// The figure through the number pattern, the currency sign taken literally
// in front of the digits and a minus in front of both ("-£3.00").
QString PLFigureText(double shown, const QString& currencySign, const QString& plFormat);

// The pieces of the line from left to right.
std::vector<TPLPiece> WhatIfPLPieces(const TWhatIfPLFigures& figures);

// Whether the what-if figures differ from the current ones by a penny or
// more, in the figures the market kind shows: bets that change nothing (a
// zero stake, or bets on another runner of a place market) leave nothing to
// show after the marker.
bool FuturePLDiffers(const TWhatIfPLFigures& figures);

// A one-line label of a selection's profit or loss by outcome, each figure
// coloured by its sign, optionally followed by the what-if figures of the
// bets being prepared. The windows compute the figures; the label formats,
// measures and draws them.
class TWhatIfPLLabel : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TWhatIfPLLabel)
    Q_PROPERTY(TMarketKind MarketKind READ MarketKind WRITE SetMarketKind)
    Q_PROPERTY(bool ShowFuturePL READ ShowFuturePL WRITE SetShowFuturePL)
    Q_PROPERTY(double PL READ PL WRITE SetPL)
    Q_PROPERTY(double FuturePL READ FuturePL WRITE SetFuturePL)
    Q_PROPERTY(double PLIfWin READ PLIfWin WRITE SetPLIfWin)
    Q_PROPERTY(double PLIfPlace READ PLIfPlace WRITE SetPLIfPlace)
    Q_PROPERTY(double PLIfLose READ PLIfLose WRITE SetPLIfLose)
    Q_PROPERTY(double FuturePLIfWin READ FuturePLIfWin WRITE SetFuturePLIfWin)
    Q_PROPERTY(double FuturePLIfPlace READ FuturePLIfPlace WRITE SetFuturePLIfPlace)
    Q_PROPERTY(double FuturePLIfLose READ FuturePLIfLose WRITE SetFuturePLIfLose)
    Q_PROPERTY(TColor PositiveColor READ PositiveColor WRITE SetPositiveColor)
    Q_PROPERTY(TColor NegativeColor READ NegativeColor WRITE SetNegativeColor)
    Q_PROPERTY(QString CurrencySign READ CurrencySign WRITE SetCurrencySign)
    Q_PROPERTY(bool NetPL READ NetPL WRITE SetNetPL)
    Q_PROPERTY(double Commission READ Commission WRITE SetCommission)
    Q_PROPERTY(double CommissionDiscount READ CommissionDiscount WRITE SetCommissionDiscount)
    Q_PROPERTY(bool ForceShowPL READ ForceShowPL WRITE SetForceShowPL)
    Q_PROPERTY(QString PLFormat READ PLFormat WRITE SetPLFormat)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)

public:
    explicit TWhatIfPLLabel(QWidget* parent = nullptr);

    TMarketKind MarketKind() const { return FFigures.MarketKind; }
    void SetMarketKind(TMarketKind value);
    bool ShowFuturePL() const { return FFigures.ShowFuturePL; }
    void SetShowFuturePL(bool value);
    double PL() const { return FFigures.PL; }
    void SetPL(double value);
    double FuturePL() const { return FFigures.FuturePL; }
    void SetFuturePL(double value);
    double PLIfWin() const { return FFigures.PLIfWin; }
    void SetPLIfWin(double value);
    double PLIfPlace() const { return FFigures.PLIfPlace; }
    void SetPLIfPlace(double value);
    double PLIfLose() const { return FFigures.PLIfLose; }
    void SetPLIfLose(double value);
    double FuturePLIfWin() const { return FFigures.FuturePLIfWin; }
    void SetFuturePLIfWin(double value);
    double FuturePLIfPlace() const { return FFigures.FuturePLIfPlace; }
    void SetFuturePLIfPlace(double value);
    double FuturePLIfLose() const { return FFigures.FuturePLIfLose; }
    void SetFuturePLIfLose(double value);
    TColor PositiveColor() const { return FFigures.PositiveColor; }
    void SetPositiveColor(TColor value);
    TColor NegativeColor() const { return FFigures.NegativeColor; }
    void SetNegativeColor(TColor value);
    const QString& CurrencySign() const { return FFigures.CurrencySign; }
    void SetCurrencySign(const QString& value);
    bool NetPL() const { return FFigures.NetPL; }
    void SetNetPL(bool value);
    double Commission() const { return FFigures.Commission; }
    void SetCommission(double value);
    double CommissionDiscount() const { return FFigures.CommissionDiscount; }
    void SetCommissionDiscount(double value);
    bool ForceShowPL() const { return FFigures.ForceShowPL; }
    void SetForceShowPL(bool value);
    const QString& PLFormat() const { return FFigures.PLFormat; }
    void SetPLFormat(const QString& value);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);

    const TWhatIfPLFigures& Figures() const { return FFigures; }
    // Draws the line from the rectangle's top-left corner, or only measures
    // it (no painter); returns its size: the pieces' widths and the height
    // of "A" in the label's font.
    QSize LayoutText(const QRect& rect, QPainter* painter);
    // With AutoSize on and a parent: the label takes the size of its line.
    void AdjustSize();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SetFigure(double TWhatIfPLFigures::*field, double value);
    void Changed();
    // The pieces shaped for the font, kept from one paint to the next.
    void UpdateLine();

    TWhatIfPLFigures FFigures;
    bool FAutoSize = false;
    std::vector<TCachedText> FLineTexts;
    std::vector<TColor> FLineColors;
    bool FLineStale = true;
};
