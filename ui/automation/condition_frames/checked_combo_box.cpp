/*
 * Shows a list of checkable entries and paints the closed box from their check marks, which live
 * in the item model and nowhere else. Mouse releases and the Space key reach the list through
 * eventFilter and end in UserToggle; the menu commands end in CheckAll. Both write the marks with
 * SetChecked and then call OnCheckChange once, while code that calls SetChecked itself triggers no
 * callback. The look-ups walk the model row by row, so an index is valid until entries are cleared
 * or sorted.
 */
#include <ui/automation/condition_frames/checked_combo_box.h>

#include <model/translation.h>

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStylePainter>

#include <algorithm>

TCheckedComboBox::TCheckedComboBox(QWidget* parent)
    : QComboBox(parent)
    , FModel(new QStandardItemModel(this))
    , FMenu(new QMenu(this))
{
    setModel(FModel);
    // The width comes from a length of 20 characters and not from the entries, so a long entry
    // does not widen the form.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(20);
    // Mouse events arrive at the view's viewport and key events at the view itself, so both need
    // the filter. Qt asks the filter installed last first, which lets this one stop a release
    // before the popup closes on it.
    view()->viewport()->installEventFilter(this);
    view()->installEventFilter(this);

    FMenu->setObjectName(QStringLiteral("pmChecks"));
    QAction* all = FMenu->addAction(TranslateText("&Select all"));
    all->setObjectName(QStringLiteral("actSelectAll"));
    connect(all, &QAction::triggered, this, [this] { CheckAll([](bool) { return true; }); });
    QAction* none = FMenu->addAction(TranslateText("&Deselect all"));
    none->setObjectName(QStringLiteral("actDeselectAll"));
    connect(none, &QAction::triggered, this, [this] { CheckAll([](bool) { return false; }); });
    QAction* invert = FMenu->addAction(TranslateText("&Invert all"));
    invert->setObjectName(QStringLiteral("actInvertAll"));
    connect(invert, &QAction::triggered, this,
        [this] { CheckAll([](bool checked) { return !checked; }); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& position) { FMenu->popup(mapToGlobal(position)); });
}

void TCheckedComboBox::ClearItems()
{
    FModel->clear();
    update();
}

void TCheckedComboBox::AddItem(const QString& text, const QVariant& value)
{
    auto* item = new QStandardItem(text);
    item->setData(value, Qt::UserRole);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    // Without a value in this role the view draws no check box, even for a checkable entry.
    item->setData(Qt::Unchecked, Qt::CheckStateRole);
    FModel->appendRow(item);
    update();
}

// Takes out the rows from `fixed` on, sorts them and appends them again. With `fixed` 1, the
// entries All, b, C, a become All, a, b, C. Check marks and data move with their items. `fixed`
// must not be negative.
void TCheckedComboBox::SortItems(int fixed)
{
    QList<QList<QStandardItem*>> rows;
    // The rows below move up after each removal, so the same position yields the next one.
    while (FModel->rowCount() > fixed)
        rows.append(FModel->takeRow(fixed));
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.first()->text().compare(b.first()->text(), Qt::CaseInsensitive) < 0;
    });
    // takeRow gave up the model's ownership of the items; appending hands it back.
    for (const auto& row : rows)
        FModel->appendRow(row);
}

int TCheckedComboBox::Count() const
{
    return FModel->rowCount();
}

// `index` must lie between 0 and Count() - 1, as in the other methods that take one: the item is
// used without a null test.
QString TCheckedComboBox::ItemText(int index) const
{
    return FModel->item(index)->text();
}

QVariant TCheckedComboBox::ItemData(int index) const
{
    return FModel->item(index)->data(Qt::UserRole);
}

bool TCheckedComboBox::Checked(int index) const
{
    return FModel->item(index)->checkState() == Qt::Checked;
}

void TCheckedComboBox::SetChecked(int index, bool value)
{
    FModel->item(index)->setCheckState(value ? Qt::Checked : Qt::Unchecked);
    // The open list follows the model, but the closed box joins the checked texts when painted and
    // has to be asked for it.
    update();
}

int TCheckedComboBox::CheckedCount() const
{
    int count = 0;
    for (int i = 0; i < Count(); ++i)
        count += Checked(i) ? 1 : 0;
    return count;
}

QStringList TCheckedComboBox::CheckedTexts() const
{
    QStringList texts;
    for (int i = 0; i < Count(); ++i)
        if (Checked(i))
            texts.append(ItemText(i));
    return texts;
}

// The match is exact, case included, and the first of several equal texts wins.
int TCheckedComboBox::IndexOfText(const QString& text) const
{
    for (int i = 0; i < Count(); ++i)
        if (ItemText(i) == text)
            return i;
    return -1;
}

int TCheckedComboBox::IndexOfData(const QVariant& value) const
{
    for (int i = 0; i < Count(); ++i)
        if (ItemData(i) == value)
            return i;
    return -1;
}

bool TCheckedComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // A click or Space on an entry toggles it instead of closing the list.
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = view()->indexAt(mouse->position().toPoint());
        if (index.isValid())
            UserToggle(index.row());
        // The release is swallowed even beside the entries, otherwise the combo box would handle
        // it and could close the list.
        return true;
    }
    if (watched == view() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space) {
            const QModelIndex index = view()->currentIndex();
            if (index.isValid())
                UserToggle(index.row());
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

// Draws the checked texts in place of the current entry: with A and C checked the box reads "A,
// C", with none checked it is empty.
void TCheckedComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = CheckedTexts().join(QStringLiteral(", "));
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void TCheckedComboBox::UserToggle(int index)
{
    if (!isEnabled())
        return;
    SetChecked(index, !Checked(index));
    if (OnCheckChange)
        OnCheckChange(this);
}

// Uses SetChecked and not UserToggle, so three entries give one callback after the third. The
// callback comes even if no mark changed, but not for an empty list.
void TCheckedComboBox::CheckAll(const std::function<bool(bool checked)>& check)
{
    if (!isEnabled() || Count() == 0)
        return;
    for (int i = 0; i < Count(); ++i)
        SetChecked(i, check(Checked(i)));
    if (OnCheckChange)
        OnCheckChange(this);
}
