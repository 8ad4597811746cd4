#pragma once

#include <model/trading_types.h>

#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class TNewPicButton;
class TPngImageList;

// The pictures of the stake buttons by name ("BTN_INACTIVE_UP", ...,
// "BTN_ACTIVE_DOWN_BIG", "BTN_BLUE_UP", ..., "BTN_YELLOW_DOWN"): drawn once
// on first use and kept. An unknown name gives a null image.
QImage StakeButtonImage(const QString& name);

inline constexpr int StakeButtonWidth = 40;
inline constexpr int NetButtonWidth = 64;
inline constexpr int StakeButtonHeight = 28;
inline constexpr int StakeButtonCount = 10;
// The stake amounts the buttons offer until the owner sets its own.
inline constexpr std::array<const char*, StakeButtonCount> DefaultStakeCaptions{
    "2", "5", "10", "20", "50", "100", "200", "500", "1000", "2000"};
inline constexpr char NetButtonCaption[] = "NET";

enum TStakeButton : std::uint8_t { sb1, sb2, sb3, sb4, sb5, sb6, sb7, sb8, sb9, sb10, sbNET };
enum TGridStakeButton : std::uint8_t { gb1, gb2, gb3, gb4, gb5, gb6, gb7, gb8, gb9, gb10 };

// The strip of preset stake buttons under a ladder column: ten stake buttons
// that flow over two lines and a NET button on a panel at the right, one of
// them active. The owner sets the captions and takes the stake at each click.
class TStakeButtonsFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStakeButtonsFrame)

public:
    explicit TStakeButtonsFrame(QWidget* parent = nullptr);
    ~TStakeButtonsFrame() override;

    TStakeButton ActiveButton() const { return FActiveButton; }
    void SetActiveButton(TStakeButton value);
    bool ShowNetBtn() const;
    void SetShowNetBtn(bool value);
    // Index 0 to 9: the stake buttons; 10: NET.
    QString StakeBtnCaption(int index) const;
    void SetStakeBtnCaption(int index, const QString& value);
    TNewPicButton* GetStakeButton(TStakeButton button) const;

    // A button was pressed (or the active one moved to a visible button):
    // the sender and whether the right mouse button made the click.
    std::function<void(TStakeButtonsFrame* sender, bool rightClick)> OnStakeButtonClick;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateGlyphs();
    void AlignButtons();
    void ButtonClick(TNewPicButton* button);

    std::array<TNewPicButton*, StakeButtonCount> FStakeButtons{};
    QWidget* FNetPanel = nullptr;
    TNewPicButton* FNetButton = nullptr;
    std::unique_ptr<TPngImageList> FSmallButtonsImageList;
    std::unique_ptr<TPngImageList> FBigButtonsImageList;
    TStakeButton FActiveButton = sb1;
};

// The strip of ten preset stake buttons above the back or the lay columns of
// the grid, in one line, blue for backing and pink for laying, the active one
// yellow.
class TGridStakeButtonsFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TGridStakeButtonsFrame)

public:
    explicit TGridStakeButtonsFrame(QWidget* parent = nullptr);
    ~TGridStakeButtonsFrame() override;

    TBidType BetType() const { return FBetType; }
    void SetBetType(TBidType value);
    TGridStakeButton ActiveButton() const { return FActiveButton; }
    void SetActiveButton(TGridStakeButton value);
    // Index 0 to 9.
    QString StakeBtnCaption(int index) const;
    void SetStakeBtnCaption(int index, const QString& value);
    TNewPicButton* GetStakeButton(TGridStakeButton button) const;

    std::function<void(TGridStakeButtonsFrame* sender, bool rightClick)> OnGridStakeButtonClick;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateGlyphs();
    void PlaceButtons();
    void ButtonClick(TNewPicButton* button);
    // The button named "btnStake" + (index + 1), found by its name.
    TNewPicButton* ButtonByIndex(int index) const;

    std::array<TNewPicButton*, StakeButtonCount> FStakeButtons{};
    std::unique_ptr<TPngImageList> FSmallButtonsImageList;
    TBidType FBetType = btBack;
    TGridStakeButton FActiveButton = gb1;
};
