#pragma once

#include <ui/trading/ladder/ladder_view.h>

#include <ui/controls/color_helpers.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <memory>

// A shown ladder in a window of its own height, light look, for the drawing
// and mouse tests.
struct LadderFixture : ::testing::Test {
    LadderFixture()
        : Window(std::make_unique<QWidget>())
        , Ladder(new TLadderView(Window.get()))
    {
        Window->resize(400, 420);
        Window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        QCoreApplication::processEvents();
    }

    // The pixels the viewport shows now.
    QImage Shot() const
    {
        return Ladder->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    static QRgb Rgb(TColor color) { return ToQColor(color).rgb() & 0xFFFFFF; }
    static QRgb At(const QImage& image, QPoint p) { return image.pixel(p) & 0xFFFFFF; }
    // Brings the row of a price near the top third of the viewport.
    void Show(double odds)
    {
        Ladder->UpdateScrollBars();
        Ladder->UpdateTotalAndMaxTraded();
        Ladder->ScrollToGlobalSubRow(Ladder->RowToGlobalSubRow(Ladder->GetRowByOdds(odds)) - 5);
    }
    QRect Cell(int col, double odds) const { return Ladder->GetCellRect(col, Ladder->GetRowByOdds(odds)); }

    std::unique_ptr<QWidget> Window;
    TLadderView* Ladder;
};
