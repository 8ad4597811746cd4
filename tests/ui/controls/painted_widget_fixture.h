#pragma once

#include <ui/controls/color_helpers.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <memory>

// Counts the paint events a widget receives.
class TPaintCounter final : public QObject {
public:
    explicit TPaintCounter(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    int Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

// A shown window holding one painted control, with a count of its paints.
template <class TControl>
struct TPaintedHost {
    explicit TPaintedHost(QSize size = {300, 60})
        : Window(std::make_unique<QWidget>())
        , Control(new TControl(Window.get()))
        , Counter(new TPaintCounter(Control))
    {
        Window->resize(size);
        Window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        Settle();
    }

    // Delivers pending repaints and starts counting afresh.
    void Settle()
    {
        QCoreApplication::processEvents();
        Counter->Paints = 0;
    }
    // The paints since the last Settle, once pending ones are delivered.
    int PaintsNow()
    {
        QCoreApplication::processEvents();
        return Counter->Paints;
    }
    // What the control shows now.
    QImage Image() const { return Control->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    std::unique_ptr<QWidget> Window;
    TControl* Control;
    TPaintCounter* Counter;
};

// A stored colour as the pixels show it.
inline QRgb Rgb(TColor color)
{
    return ToQColor(color).rgb();
}

// Text drawn without smoothing, so its pixels carry exactly the pen colour.
inline void SharpFont(QWidget* widget)
{
    QFont font = widget->font();
    font.setStyleStrategy(QFont::NoAntialias);
    widget->setFont(font);
}

// Whether any pixel of the rectangle has the colour.
inline bool HasColorIn(const QImage& image, const QRect& rect, QRgb color)
{
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF))
                return true;
    return false;
}
