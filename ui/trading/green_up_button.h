#pragma once

#include <QAbstractButton>
#include <QString>

class QPainter;
class QRect;

// The number pattern of green-up amounts: the currency sign stands before it
// as text, the minus before the sign ("-£3").
inline constexpr char16_t kGreenUpFormat[] = u"0.##";

// A push-button face in `rect` showing what greening up would lock in: the
// amount with the currency sign on one line, centred, in the profit colour
// (amount of 0 or more) or the loss colour; greyed in the style's disabled
// button-text colour when not enabled. The painter's font is used. The grid's
// and the ladder's green-up cells draw themselves with it too.
void DrawGreenUpButtonFace(QPainter& painter, const QRect& rect, bool pressed, const QString& currencySign,
                           double amount, bool enabled, const QWidget* widget = nullptr);

// A push-button face in `rect` with the drop-down arrow in its middle: the
// button that opens the advanced greening up.
void DrawAdvGreenUpButton(QPainter& painter, const QRect& rect, bool pressed, bool enabled,
                          const QWidget* widget = nullptr);

// A button showing the profit or loss that greening up the runner would lock
// in.
class TGreeningUpButton : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TGreeningUpButton)
    Q_PROPERTY(double FuturePL READ FuturePL WRITE SetFuturePL)
    Q_PROPERTY(QString CurrencySign READ CurrencySign WRITE SetCurrencySign)

public:
    explicit TGreeningUpButton(QWidget* parent = nullptr);

    double FuturePL() const { return FFuturePL; }
    void SetFuturePL(double value);
    const QString& CurrencySign() const { return FCurrencySign; }
    void SetCurrencySign(const QString& value);
    // The text the face shows.
    QString FaceText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double FFuturePL = 0;
    QString FCurrencySign;
};
