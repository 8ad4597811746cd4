#pragma once

#include <model/color_utils.h>
#include <model/date_time.h>
#include <model/exception.h>

#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QFontMetrics;

enum TMsgKind : std::uint8_t { mkError, mkWarning };

inline constexpr char16_t kMsgNotFound[] = u"Unable to find the Msg.";

// The strip's layout metrics for a font: margins of half a "W", the width
// of the longest countdown, and the close-box column.
struct TMsgMetrics {
    int MrgnX = 0;
    int MrgnY = 0;
    int TimeW = 0;
    int BtnW = 0;
};
TMsgMetrics MsgMetrics(const QFontMetrics& metrics, int retainMsgSecs);

// The rows of messages given newest first, stacked from the top; each row
// is as high as its word-wrapped text plus the margins and shares its top
// line with the bottom line of the row above.
std::vector<QRect> MsgRowRects(const QFontMetrics& metrics, const TMsgMetrics& m, int width, const std::vector<QString>& texts);

// The square close box at the right of a row.
QRect MsgCloseBox(const QRect& row, const TMsgMetrics& m);

// The whole seconds left to show beside a message added at `time`, never
// negative ("11" right after it is added with 10 seconds to live).
int MsgSecondsLeft(TDateTime time, TDateTime now, int retainMsgSecs);
// Whether a message added at `time` has lived its seconds by `now`.
bool MsgExpired(TDateTime time, TDateTime now, int retainMsgSecs);

// The height that fits the rows: each row less its shared line, plus the
// last line; 0 without rows.
int MsgStripHeight(const std::vector<QRect>& rows);

class EMsgNotifier : public ExceptionOf<EMsgNotifier> {
public:
    using ExceptionOf::ExceptionOf;
};

// A strip of stacked messages inside a window, newest on top, each with its
// countdown and a close box; a message goes when its time is up or its box
// is clicked. With AutoSize on the strip fits its height to its messages.
class TMsgNotifier : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMsgNotifier)
    Q_PROPERTY(TColor ErrorColor READ ErrorColor WRITE SetErrorColor)
    Q_PROPERTY(TColor WarningColor READ WarningColor WRITE SetWarningColor)
    Q_PROPERTY(int RetainMsgSecs READ RetainMsgSecs WRITE SetRetainMsgSecs)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)

public:
    struct TMsg {
        QString Text;
        TDateTime Time = 0;
        TMsgKind Kind = mkError;
    };

    explicit TMsgNotifier(QWidget* parent = nullptr);

    TColor ErrorColor() const { return FErrorColor; }
    void SetErrorColor(TColor value) { FErrorColor = value; }
    TColor WarningColor() const { return FWarningColor; }
    void SetWarningColor(TColor value) { FWarningColor = value; }
    int RetainMsgSecs() const { return FRetainMsgSecs; }
    void SetRetainMsgSecs(int value) { FRetainMsgSecs = value; }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);

    void AddMsg(const QString& msg, TMsgKind msgKind);
    // The messages in the order added.
    int MsgCount() const { return static_cast<int>(FMsgs.size()); }
    const TMsg& Msgs(int index) const { return *FMsgs.at(static_cast<std::size_t>(index)); }
    // The row of a message of this strip; raises EMsgNotifier otherwise.
    QRect MsgRect(const TMsg& msg) const;
    // Removes the messages whose time is up.
    void Expire();
    void FitHeight();
    const QTimer& Timer() const { return FTimer; }

public Q_SLOTS:
    // The timer's tick: expire, then repaint the countdowns.
    void TimerTick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateMetrics();
    std::vector<QRect> Rows() const;
    int RowIndexAt(QPoint pos, const std::vector<QRect>& rows) const;

    TColor FErrorColor = clRed;
    TColor FWarningColor = clInfoBk;
    int FRetainMsgSecs = 10;
    std::vector<std::unique_ptr<TMsg>> FMsgs;
    bool FAutoSize = false;
    QTimer FTimer;
    TMsgMetrics FMetrics;
    // Where the pointer is, for the highlighted close box; none outside.
    std::optional<QPoint> FPointer;
    QRect FHotBox;
};
