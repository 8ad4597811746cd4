#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QListWidget;
class QTimer;

inline constexpr char SNotSelectedStrategy[] = "(not selected)";
inline constexpr char SSearchStrategiesHint[] = "Search strategies...";
inline constexpr int PopupItemHeight = 18;
inline constexpr int PopupMaxExtent = 600;
inline constexpr int PopupStatusPollMs = 1000;

enum TPopupDirection { pdBelow, pdAbove };

// The sizes the popup is laid out from.
struct TPopupMetrics {
    int ItemHeight = PopupItemHeight;
    int SearchHeight = 0;
    // The search box's margin on the anchor side.
    int SearchMargin = 4;
    int ListMargins = 8; // top + bottom
    int BackgroundMargins = 2; // top + bottom
    int WidestText = 0;
    int ScrollBarWidth = 0;
};

// Above when there is not room below for every shown entry and more room
// above; `anchor` in screen coordinates, `workArea` its screen's.
TPopupDirection StrategyPopupDirection(const QRect& anchor, const QRect& workArea, int shownCount,
    const TPopupMetrics& metrics);
// Where the popup goes for that direction.
QRect StrategyPopupBounds(const QRect& anchor, const QRect& workArea, int shownCount,
    const TPopupMetrics& metrics, TPopupDirection direction);
// The entry under the mouse: 40/255 of the highlight over the window colour.
QColor StrategyPopupHotColor(const QColor& window, const QColor& highlight);

// A borderless popup under (or above) a button that picks a strategy by name,
// with a search box filtering as the user types; the first entry, "(not
// selected)", stands for none. Strategies with an "Apply to All" rule stay
// greyed until the status callback reports ready (asked once a second).
class TPopupStrategyListForm : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPopupStrategyListForm)

public:
    using TCallback = std::function<void(const QString& name, int id)>;
    using TInitStatusCallback = std::function<void(bool& ready)>;

    struct TItemData {
        int StrategyId = 0;
        QString StrategyName;
        bool Enabled = true;
        // A strategy whose file was not read whole is offered only once it
        // has been saved in the editor.
        QString LoadError;
    };

    TPopupStrategyListForm(QWidget* anchor, TCallback callback, TInitStatusCallback statusCallback);
    ~TPopupStrategyListForm() override;

    // The shown entries, in order.
    const std::vector<const TItemData*>& Shown() const { return FShown; }
    TPopupDirection Direction() const { return FPopupDirection; }
    int HotIndex() const { return FHotIndex; }
    // A rectangle of a shown entry, in the list's viewport.
    QRect ItemRect(int index) const;
    // The status poll, as the timer runs it.
    void PollStatus();

    QLineEdit* edSearchBox;
    QListWidget* lbItems;
    QTimer* InitStatusTimer;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TPopupItemDelegate;

    void BuildMasterList();
    void Filter();
    void PlaceSearchBox();
    void SetBounds();
    void Choose(int index);
    TPopupMetrics Metrics() const;

    std::vector<TItemData> FMasterList;
    std::vector<const TItemData*> FShown;
    TCallback FCallback;
    TInitStatusCallback FInitStatusCallback;
    QWidget* FAnchorControl;
    TPopupDirection FPopupDirection = pdBelow;
    int FHotIndex = -1;
};

// Opens the picker at the anchor; it frees itself when closed.
TPopupStrategyListForm* ShowPopupStrategyList(QWidget* anchor, TPopupStrategyListForm::TCallback callback,
    TPopupStrategyListForm::TInitStatusCallback statusCallback);
