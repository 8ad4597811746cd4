#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <initializer_list>

enum TArrowDirection : std::uint8_t { adLeft, adRight, adTop, adBottom };
enum TEdge : std::uint8_t { edLeft, edTop, edRight, edBottom };

// A set of edges.
class TEdges {
public:
    constexpr TEdges() = default;
    constexpr TEdges(std::initializer_list<TEdge> edges)
    {
        for (const TEdge edge : edges)
            FBits = static_cast<std::uint8_t>(FBits | (1u << edge));
    }
    constexpr bool Has(TEdge edge) const { return (FBits >> edge) & 1u; }
    constexpr bool operator==(const TEdges&) const = default;

private:
    std::uint8_t FBits = 0;
};

// The symbol's colours: a grey frame round a blue tile.
inline constexpr QRgb kArrowFrameColor = 0xFF858585;
inline constexpr QRgb kArrowTileColor = 0xFF2E6EAD;

// The left-pointing symbol drawn at a size from its 34 x 34 unit design, the
// symbol in `symbol` (the window colour).
QImage BFArrowLeftImage(QSize size, QRgb symbol);
// The symbol for a control of a size with strips along its edges, pointing
// its way: the image the control draws, and where.
QImage BFArrowImage(TArrowDirection direction, QSize controlSize, TEdges edges, QRgb symbol);
QPoint BFArrowImageOrigin(TEdges edges);

// A small clickable tile with an arrowhead and a bar, pointing left, right,
// up or down; the hosts flip it as the area it collapses opens and closes.
class TBFArrow : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBFArrow)

public:
    explicit TBFArrow(QWidget* parent = nullptr);

    TArrowDirection ArrowDirection() const { return FArrowDirection; }
    void SetArrowDirection(TArrowDirection value);
    TEdges Edges() const { return FEdges; }
    void SetEdges(TEdges value);

    std::function<void(TBFArrow*)> OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TArrowDirection FArrowDirection = adLeft;
    TEdges FEdges;
};
