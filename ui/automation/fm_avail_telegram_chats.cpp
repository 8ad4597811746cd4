/*
 * Shows a small picker window of Telegram chats and hands the id of the chosen one to a callback.
 * ShowAvailTelegramChats creates the window, or reuses the one OpenPicker still points to, gives
 * it the callback, fills the table and places it on the screen. A click in the table goes to
 * CellChosen, which closes the window and then runs the callback. Losing activation closes it
 * without a choice.
 */
#include <ui/automation/fm_avail_telegram_chats.h>

#include <model/translation.h>

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The QPointer turns null when the form is destroyed, so a later call creates a new window.
QPointer<TAvailTelegramChatsForm> OpenPicker;

QTableWidgetItem* Cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // No Qt::ItemIsEditable, so an id reaches the callback exactly as it was listed.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

TAvailTelegramChatsForm::TAvailTelegramChatsForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , FHeaderPanel(new QWidget(this))
    , FHeader(new QLabel(TranslateText("Multiple chats detected. Select one below."), FHeaderPanel))
    , FChats(new QTableWidget(this))
{
    setObjectName(QStringLiteral("AvailTelegramChatsForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(TranslateText("Select Telegram Chat"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FHeaderPanel->setObjectName(QStringLiteral("plHeader"));
    auto* headerLayout = new QVBoxLayout(FHeaderPanel);
    headerLayout->setContentsMargins(6, 6, 6, 6);
    FHeader->setObjectName(QStringLiteral("lbHeader"));
    FHeader->setAlignment(Qt::AlignCenter);
    FHeader->setWordWrap(true);
    headerLayout->addWidget(FHeader);
    layout->addWidget(FHeaderPanel);

    FChats->setObjectName(QStringLiteral("gdChats"));
    FChats->setColumnCount(3);
    FChats->setHorizontalHeaderLabels(
        {QStringLiteral("Chat_ID"), TranslateText("Type"), TranslateText("Title")});
    FChats->verticalHeader()->hide();
    FChats->setSelectionBehavior(QAbstractItemView::SelectRows);
    FChats->setSelectionMode(QAbstractItemView::SingleSelection);
    FChats->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FChats->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FChats->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FChats->horizontalHeader()->setStretchLastSection(true);
    connect(FChats, &QTableWidget::cellClicked, this, [this](int row, int) { CellChosen(row); });
    // Activation lets the keyboard choose a row too, with Enter on most platforms.
    connect(FChats, &QTableWidget::cellActivated, this, [this](int row, int) { CellChosen(row); });
    layout->addWidget(FChats, 1);
}

TAvailTelegramChatsForm::~TAvailTelegramChatsForm()
{
    // Cleared here, before the base destructors run, so that Instance() cannot return a
    // half-destroyed form.
    if (OpenPicker == this)
        OpenPicker = nullptr;
}

TAvailTelegramChatsForm* TAvailTelegramChatsForm::Instance()
{
    return OpenPicker.data();
}

void TAvailTelegramChatsForm::SetChats(const TChatList& chats)
{
    FChats->clearContents();
    FChats->setRowCount(static_cast<int>(chats.size()));
    for (int row = 0; row < FChats->rowCount(); ++row) {
        const TChatData& chat = chats[static_cast<size_t>(row)];
        FChats->setItem(row, 0, Cell(chat.Id));
        FChats->setItem(row, 1, Cell(chat.Type_));
        FChats->setItem(row, 2, Cell(chat.Title));
    }
    // No row starts as current, also when an open picker is filled again.
    FChats->setCurrentCell(-1, -1);
    // Ids of groups are long: the columns widen to what they hold.
    FChats->resizeColumnsToContents();
    const int widths[] = {99, 64, 125};
    int total = 2 * FChats->frameWidth();
    for (int column = 0; column < 3; ++column) {
        // The wider of the content plus 8 pixels and a least width given for 96 dpi. At 120 dpi
        // the first column gets at least 99 * 120 / 96 = 123 pixels.
        const int width = qMax(FChats->columnWidth(column) + 8, widths[column] * logicalDpiX() / 96);
        FChats->setColumnWidth(column, width);
        total += width;
    }
    FChats->setMinimumWidth(total);
    // Every row shown, without scrolling, up to what the screen holds.
    FHeaderPanel->adjustSize();
    const int rows = FChats->verticalHeader()->defaultSectionSize() * FChats->rowCount();
    const int height = FHeaderPanel->sizeHint().height() + FChats->horizontalHeader()->sizeHint().height()
        + rows + 2 * FChats->frameWidth() + 1;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Two thirds of the work area at most: with 1040 pixels available the window stops at 693 and
    // the rows scroll. Without a screen the full height is used.
    const int most = screen ? screen->availableGeometry().height() * 2 / 3 : height;
    resize(FChats->minimumWidth(), qMin(height, most));
}

bool TAvailTelegramChatsForm::event(QEvent* event)
{
    // Like a drop-down: clicking elsewhere dismisses it.
    if (event->type() == QEvent::WindowDeactivate && isVisible())
        close();
    return QWidget::event(event);
}

void TAvailTelegramChatsForm::CellChosen(int row)
{
    if (!FChatProc)
        return;
    const QTableWidgetItem* item = FChats->item(row, 0);
    // The id is copied out of the table before the window closes, so the callback does not depend
    // on the item.
    const QString id = item ? item->text() : QString();
    // The procedure may free what it runs in; the window closes first.
    const TChatProc proc = FChatProc;
    close();
    if (!id.isEmpty())
        proc(id);
}

// QRect's right() is left + width - 1. In an area from 0 to 1919, a window 300 wide at x = 1800
// ends at 2099, so it moves left by 180 to 1620 and ends at 1919. A window that fits keeps its
// place.
QPoint KeepInsideArea(const QRect& window, const QRect& area)
{
    QPoint place = window.topLeft();
    if (window.bottom() > area.bottom())
        place.ry() -= window.bottom() - area.bottom();
    if (window.right() > area.right())
        place.rx() -= window.right() - area.right();
    return place;
}

void ShowAvailTelegramChats(const TChatList& chats, const QPoint& point, TChatProc proc)
{
    if (!OpenPicker)
        OpenPicker = new TAvailTelegramChatsForm;
    TAvailTelegramChatsForm* form = OpenPicker;
    form->SetChatProc(std::move(proc));
    form->SetChats(chats);
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all the rectangle is invalid, and the window goes to the requested point
    // unchanged.
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const auto place = [form, &point, &area] {
        QRect frame(point, form->frameGeometry().size());
        if (area.isValid())
            frame.moveTopLeft(KeepInsideArea(frame, area));
        form->move(frame.topLeft());
    };
    place();
    form->show();
    // Shown, the window's frame is known: placed again with it.
    place();
    form->raise();
    form->activateWindow();
}
