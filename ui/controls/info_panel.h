#pragma once

#include <ui/controls/paint_utils.h>

#include <model/color_utils.h>
#include <model/trading_types.h>

#include <QString>
#include <QWidget>

#include <array>
#include <optional>

// The amounts at the three back and three lay levels, in the order of a price
// grid's columns: Back1 is the third-best back level, Back3 the best; Lay1
// the best lay level, Lay3 the third-best.
struct TWoMAmounts {
    double BackAmt1 = 0;
    double BackAmt2 = 0;
    double BackAmt3 = 0;
    double LayAmt1 = 0;
    double LayAmt2 = 0;
    double LayAmt3 = 0;
};

// Weight of money in percent over the depths the type sums on both sides:
// positive when more money waits at the back prices. None when the smaller
// side holds nothing.
std::optional<double> CalcWoM(TWoMType type, const TWoMAmounts& amounts);

// "+200%", "-150%"; "" for none.
QString WoMText(std::optional<double> wom);

struct TWoMColors {
    bool HighlightIfExceeds = true;
    int HighlightThreshold = 200;
    TColor IfPriceLengthens = clLime;
    TColor IfPriceShortens = clRed;
};

// The weight-of-money cell's background.
TColor WoMBackground(std::optional<double> wom, const TWoMColors& colors, TColor normal);

// An amount abbreviated from 1000 on ("1.5K"), "" for nothing; a currency
// sign of exactly one character goes in front.
QString InfoAmountText(double amount, const QString& currencySign);

// "25%" for a price of 4; "" without a price.
QString ImpliedProbabilityText(double lastPriceMatched);
// "4", "3.55"; "" without a price.
QString LastPriceText(double lastPriceMatched);

// The five cells' left and right (exclusive) edges across a width;
// neighbours overlap by one pixel and share their border line.
enum TInfoCell : std::uint8_t { icWoM, icProbability, icLastPrice, icLastAmount, icTotalMatched };
struct TCellSpan {
    int Left = 0;
    int Right = 0;
    bool operator==(const TCellSpan&) const = default;
};
std::array<TCellSpan, 5> InfoPanelCells(int width);

// The panel's height for a font and a padding: "WA" in its normal style,
// the padding above and below, and the bottom border.
int InfoPanelHeight(const QFont& font, int vertCellPadding);

// A strip of five cells above a price ladder: weight of money, implied
// probability, last traded price, last traded amount and total matched.
class TInfoPanel : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TInfoPanel)
    Q_PROPERTY(double LastPriceMatched READ LastPriceMatched WRITE SetLastPriceMatched)
    Q_PROPERTY(double TotalMatchedVolume READ TotalMatchedVolume WRITE SetTotalMatchedVolume)
    Q_PROPERTY(double LTA READ LTA WRITE SetLTA)
    Q_PROPERTY(double BackAmt1 READ BackAmt1 WRITE SetBackAmt1)
    Q_PROPERTY(double BackAmt2 READ BackAmt2 WRITE SetBackAmt2)
    Q_PROPERTY(double BackAmt3 READ BackAmt3 WRITE SetBackAmt3)
    Q_PROPERTY(double LayAmt1 READ LayAmt1 WRITE SetLayAmt1)
    Q_PROPERTY(double LayAmt2 READ LayAmt2 WRITE SetLayAmt2)
    Q_PROPERTY(double LayAmt3 READ LayAmt3 WRITE SetLayAmt3)
    Q_PROPERTY(QString CurrencySign READ CurrencySign WRITE SetCurrencySign)
    Q_PROPERTY(TWoMType WoMType READ WoMType WRITE SetWoMType)
    Q_PROPERTY(TColor WoMColorIfPriceLengthens READ WoMColorIfPriceLengthens WRITE SetWoMColorIfPriceLengthens)
    Q_PROPERTY(TColor WoMColorIfPriceShortens READ WoMColorIfPriceShortens WRITE SetWoMColorIfPriceShortens)
    Q_PROPERTY(bool WoMHighlightIfExceeds READ WoMHighlightIfExceeds WRITE SetWoMHighlightIfExceeds)
    Q_PROPERTY(int WoMHighlightThreshold READ WoMHighlightThreshold WRITE SetWoMHighlightThreshold)
    Q_PROPERTY(int VertCellPadding READ VertCellPadding WRITE SetVertCellPadding)

public:
    explicit TInfoPanel(QWidget* parent = nullptr);

    double LastPriceMatched() const { return FLastPriceMatched; }
    void SetLastPriceMatched(double value);
    double TotalMatchedVolume() const { return FTotalMatchedVolume; }
    void SetTotalMatchedVolume(double value);
    double LTA() const { return FLTA; }
    void SetLTA(double value);
    double BackAmt1() const { return FAmounts.BackAmt1; }
    void SetBackAmt1(double value);
    double BackAmt2() const { return FAmounts.BackAmt2; }
    void SetBackAmt2(double value);
    double BackAmt3() const { return FAmounts.BackAmt3; }
    void SetBackAmt3(double value);
    double LayAmt1() const { return FAmounts.LayAmt1; }
    void SetLayAmt1(double value);
    double LayAmt2() const { return FAmounts.LayAmt2; }
    void SetLayAmt2(double value);
    double LayAmt3() const { return FAmounts.LayAmt3; }
    void SetLayAmt3(double value);
    const QString& CurrencySign() const { return FCurrencySign; }
    void SetCurrencySign(const QString& value);
    TWoMType WoMType() const { return FWoMType; }
    void SetWoMType(TWoMType value);
    TColor WoMColorIfPriceLengthens() const { return FWoMColors.IfPriceLengthens; }
    void SetWoMColorIfPriceLengthens(TColor value);
    TColor WoMColorIfPriceShortens() const { return FWoMColors.IfPriceShortens; }
    void SetWoMColorIfPriceShortens(TColor value);
    bool WoMHighlightIfExceeds() const { return FWoMColors.HighlightIfExceeds; }
    void SetWoMHighlightIfExceeds(bool value);
    int WoMHighlightThreshold() const { return FWoMColors.HighlightThreshold; }
    void SetWoMHighlightThreshold(int value);
    int VertCellPadding() const { return FVertCellPadding; }
    void SetVertCellPadding(int value);
    bool DarkMode() const { return FDarkMode; }
    void SetDarkMode(bool value);

    // The weight of money of the figures held now.
    std::optional<double> WoM() const { return CalcWoM(FWoMType, FAmounts); }
    // The last-traded-price cell on the colour from now on, until
    // StopHighlightLTP.
    void HighlightLTP(TColor highlightColor);
    void StopHighlightLTP();
    bool InHighlightLTP() const { return FInHighlightLTP; }

    TColor NormalBackground() const { return FDarkMode ? clWindow : clWhite; }
    TColor BorderColor() const { return FDarkMode ? clSilver : clGray; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SetAmount(double TWoMAmounts::*field, double value);
    void UpdateHeight();

    TWoMAmounts FAmounts;
    double FLastPriceMatched = 0;
    double FTotalMatchedVolume = 0;
    TWoMColors FWoMColors;
    TWoMType FWoMType = wmType1;
    bool FInHighlightLTP = false;
    TColor FHighlightColor = clWhite;
    int FVertCellPadding = 3;
    double FLTA = 0;
    QString FCurrencySign;
    bool FDarkMode = false;
    // The cells' texts as last drawn, shaped once.
    std::array<TCachedText, 5> FCellTexts;
};
