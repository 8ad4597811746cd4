#pragma once

#include <ui/trading/dialog_market.h>

#include <QFrame>

#include <vector>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class TLadderFrame;

inline constexpr const char* LadderUnavailableText = DialogMarketGoneText;

// The ladder page: a row of ladder columns, left to right, in a scroll box,
// and the label shown when the market has closed. User-interface thread only.
class TLadderViewFrame : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TLadderViewFrame)

public:
    explicit TLadderViewFrame(QWidget* parent = nullptr);
    ~TLadderViewFrame() override;

    // A new column at the right, named "LadderFrame" and the smallest number
    // no column of the page uses.
    TLadderFrame* AddLadder();
    void RemoveLadder(int index);
    void SetLadderCount(int count);
    TLadderFrame* GetLadder(int index) const { return FLadders.at(static_cast<std::size_t>(index)); }
    int IndexOf(const TLadderFrame* ladder) const;
    int LadderCount() const { return static_cast<int>(FLadders.size()); }
    TLadderFrame* LastLadder() const { return FLadders.empty() ? nullptr : FLadders.back(); }

    QScrollArea* ScrollBox1 = nullptr;
    QLabel* lbLadderUnavailable = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceUnavailableLabel();

    QWidget* FRow = nullptr;
    QHBoxLayout* FRowLayout = nullptr;
    std::vector<TLadderFrame*> FLadders;
};
