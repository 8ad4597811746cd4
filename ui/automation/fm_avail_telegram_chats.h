#pragma once

#include <automation/telegram_bot.h>

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>

class QLabel;
class QTableWidget;

// The chats the user's bot has seen, for picking one: a small window below
// the button that asked, gone once the user clicks a chat or elsewhere. At
// most one is open. User-interface thread only.

using TChatProc = std::function<void(const QString& chatId)>;

class TAvailTelegramChatsForm : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAvailTelegramChatsForm)

public:
    explicit TAvailTelegramChatsForm(QWidget* parent = nullptr);
    ~TAvailTelegramChatsForm() override;

    QTableWidget* gdChats() const { return FChats; }
    QLabel* lbHeader() const { return FHeader; }

    // Lists the chats and sizes the window to them.
    void SetChats(const TChatList& chats);
    void SetChatProc(TChatProc proc) { FChatProc = std::move(proc); }

    // The open picker, none when closed.
    static TAvailTelegramChatsForm* Instance();

protected:
    bool event(QEvent* event) override;

private:
    void CellChosen(int row);

    QWidget* FHeaderPanel;
    QLabel* FHeader;
    QTableWidget* FChats;
    TChatProc FChatProc;
};

// `window` (its frame's top-left at `point`) moved up and left as little as
// keeps its bottom and right edges inside `area`.
QPoint KeepInsideArea(const QRect& window, const QRect& area);

// Opens the picker (or fills the open one) at `point` (screen coordinates),
// kept inside the work area of that screen; `proc` gets the chosen chat id.
void ShowAvailTelegramChats(const TChatList& chats, const QPoint& point, TChatProc proc);
