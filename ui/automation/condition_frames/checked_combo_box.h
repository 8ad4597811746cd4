#pragma once

#include <QComboBox>
#include <QStringList>
#include <QVariant>

#include <functional>

class QMenu;
class QStandardItemModel;

// A drop-down list of check boxes: a click on an entry checks or unchecks it
// and leaves the list open; the closed box shows the checked entries' texts.
// Its context menu checks all, none or the opposite of each. User-interface
// thread only.
class TCheckedComboBox : public QComboBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCheckedComboBox)

public:
    explicit TCheckedComboBox(QWidget* parent = nullptr);

    // Entries; each unchecked when added.
    void ClearItems();
    void AddItem(const QString& text, const QVariant& data = {});
    // Sorts the entries after the first `fixed` ones by their text.
    void SortItems(int fixed);

    int Count() const;
    QString ItemText(int index) const;
    QVariant ItemData(int index) const;
    bool Checked(int index) const;
    // Sets a check without OnCheckChange.
    void SetChecked(int index, bool value);
    int CheckedCount() const;
    QStringList CheckedTexts() const;
    // The entry of that text or data, -1 for none.
    int IndexOfText(const QString& text) const;
    int IndexOfData(const QVariant& data) const;

    QMenu* PopupMenu() const { return FMenu; }

    // After the user changed checks (one click or one menu command).
    std::function<void(TCheckedComboBox* sender)> OnCheckChange;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void UserToggle(int index);
    // Applies `check` to every entry and reports one change.
    void CheckAll(const std::function<bool(bool checked)>& check);

    QStandardItemModel* FModel;
    QMenu* FMenu;
};
