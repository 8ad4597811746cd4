/*
 * Shows a runner's details in a tooltip-style window of labelled lines. AssignRunner fills the
 * fields, CalcHintSize measures them so that the caller can build a rectangle, and ActivateHint
 * fits that rectangle on the screen and shows it. Painting reads the fields afresh, so they must
 * be filled before the size is taken.
 */
#include <ui/trading/grid_hint.h>

#include <model/contender.h>
#include <model/translation.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <array>

namespace {

// The order ties these labels to the value arrays in Lines and CalcHintSize, which are read by the
// same index. A new label needs an entry at the same place in both.
constexpr std::array<const char*, 9> Labels {"Jockey name", "Saddlecloth number", "Stall draw",
    "Trainer", "Age/weight", "Form", "Days since last run", "Jockey claim", "Wearing"};

// Empty text and text with other characters, such as "5lb", do not count.
bool IsInteger(const QString& text)
{
    bool ok = false;
    text.toInt(&ok);
    return ok;
}

} // namespace

TMarketViewHint::TMarketViewHint(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("MarketViewHint"));
}

void TMarketViewHint::AssignRunner(const TExtContender& runner)
{
    JockeyName = runner.JockeyName();
    SaddleclothNumber = runner.SaddleclothNumber();
    StallDraw = runner.StallDraw();
    Trainer = runner.Trainer();
    AgeWeight = runner.AgeWeight();
    Form = runner.Form();
    DaysSinceLastRun = runner.DaysSinceLastRun();
    JockeyClaim = runner.JockeyClaim();
    Wearing = runner.Wearing();
}

std::vector<std::pair<QString, QString>> TMarketViewHint::Lines() const
{
    // A stall draw of "0" and a claim that is not a whole number are shown blank. The line itself
    // stays, so there are always nine.
    const QString values[] = {JockeyName, SaddleclothNumber,
        StallDraw.isEmpty() || StallDraw == QLatin1String("0") ? QString() : StallDraw, Trainer,
        AgeWeight, Form, QString::number(DaysSinceLastRun),
        IsInteger(JockeyClaim) ? JockeyClaim : QString(), Wearing};
    std::vector<std::pair<QString, QString>> lines;
    lines.reserve(Labels.size());
    for (std::size_t i = 0; i < Labels.size(); ++i)
        lines.emplace_back(TranslateText(Labels[i]) + QStringLiteral(": "), values[i]);
    return lines;
}

QFont TMarketViewHint::BoldFont() const
{
    QFont bold = font();
    bold.setBold(true);
    return bold;
}

QSize TMarketViewHint::CalcHintSize() const
{
    // The raw stall draw and jockey claim: the size allows for them even
    // where the line shows no value.
    const QString raw[] = {JockeyName, SaddleclothNumber, StallDraw, Trainer, AgeWeight, Form,
        QString::number(DaysSinceLastRun), JockeyClaim, Wearing};
    QStringList lines;
    for (std::size_t i = 0; i < Labels.size(); ++i)
        lines << TranslateText(Labels[i]) + QStringLiteral(": ") + raw[i];
    // Measures everything in bold although values are painted in the regular font, so the width
    // normally errs on the large side.
    const QRect measured = QFontMetrics(BoldFont())
                               .boundingRect(QRect(0, 0, MeasureBox, MeasureBox), Qt::TextWordWrap,
                                   lines.join(QLatin1Char('\n')));
    return {measured.width() + ExtraWidth, measured.height() + ExtraHeight};
}

void TMarketViewHint::ActivateHint(QRect rect, const QString& hint)
{
    setWindowTitle(hint);
    rect.setHeight(rect.height() + ActivateExtraHeight);
    QScreen* screen = QGuiApplication::screenAt(rect.topLeft());
    if (!screen)
        screen = this->screen();
    if (screen) {
        const QRect desktop = screen->availableGeometry();
        // Uses top plus height because QRect::bottom() is one pixel less.
        if (rect.top() + rect.height() > desktop.top() + desktop.height())
            rect.moveTop(desktop.top() + desktop.height() - rect.height());
        if (rect.left() + rect.width() > desktop.left() + desktop.width())
            rect.moveLeft(desktop.left() + desktop.width() - rect.width());
        // The left edge is checked last so that a hint wider than the screen still shows the start
        // of its lines.
        if (rect.left() < desktop.left())
            rect.moveLeft(desktop.left());
    }
    setGeometry(rect);
    show();
    // If the hint is already visible, show() does nothing, so this repaints it with the new
    // runner's values.
    update();
}

void TMarketViewHint::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& colours = palette();
    painter.fillRect(rect(), colours.color(QPalette::ToolTipBase));
    painter.setPen(colours.color(QPalette::ToolTipText));
    // The outline is drawn one pixel beyond the given width and height, so the rectangle is shrunk
    // to keep it inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    const QFont regular = font();
    const QFont bold = BoldFont();
    QRect box = rect().adjusted(TextLeft, TextTop, 0, 0);
    for (const auto& [label, value] : Lines()) {
        // A long value wraps onto further lines; the next label still starts
        // one label height lower.
        QRect labelRect;
        painter.setFont(bold);
        painter.drawText(box, Qt::TextWordWrap, label, &labelRect);
        painter.setFont(regular);
        // The value starts where its bold label ends, and its wrapped lines stay right of the
        // label.
        painter.drawText(box.adjusted(labelRect.width(), 0, 0, 0), Qt::TextWordWrap, value);
        box.setTop(box.top() + labelRect.height());
    }
}
