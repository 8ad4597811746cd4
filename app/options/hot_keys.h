#pragma once

#include <model/app_shortcuts.h>

#include <QDialog>
#include <QLineEdit>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidgetItem;
class TCustomListViewEx;

// The modifiers of a shortcut as the shortcut frame's check boxes hold them.
using TShortcutModifiers = unsigned;
inline constexpr TShortcutModifiers smAlt = 1U << 0;
inline constexpr TShortcutModifiers smCtrl = 1U << 1;
inline constexpr TShortcutModifiers smShift = 1U << 2;

// The key plus the modifier bits; 0 (no shortcut) for a key beyond one byte.
TShortCut ShortCutFromKeyAndModifiers(int key, TShortcutModifiers modifiers);
// The shortcut without its modifier bits, and the modifiers it has.
void ShortCutToKeyAndModifiers(TShortCut shortCut, int& key, TShortcutModifiers& modifiers);

// Warnings of the shortcuts page: a key that two enabled shortcuts share (it
// then runs neither), or that a menu of the program opens with (the shortcut
// then takes it from the menu).
inline constexpr char ShortcutUsedTwiceText[] = "%1 is used by \"%2\" and by \"%3\".";
inline constexpr char ShortcutIsMenuKeyText[] = "%1 of \"%2\" takes the Alt key of the menu \"%3\".";

// A menu of a menu bar and the Alt key that opens it.
struct TMenuAltKey {
    QString Caption; // without the "&"
    TShortCut Key;
};
// The Alt keys of the menus in the menu bars of the program's windows.
QList<TMenuAltKey> ProgramMenuAltKeys();
// One warning for each clash of an enabled shortcut with a later enabled one
// or with a menu's Alt key, in the order of the collection.
QStringList ShortcutClashes(const TAppShortcuts& shortcuts, const QList<TMenuAltKey>& menuKeys);

// A box that takes one bare key: whatever modifiers are held, it keeps and
// shows only the key ("A" for Ctrl+A). Tab still moves the focus.
class THotKeyBox : public QLineEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THotKeyBox)

public:
    explicit THotKeyBox(QWidget* parent = nullptr);

    // The virtual-key code held; 0 for none.
    int HotKey() const { return FKey; }
    void SetHotKey(int key);

    std::function<void()> OnChange;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    int FKey = 0;
};

// Three modifier boxes and a key box: the shortcut of one command.
class TShortcutFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TShortcutFrame)

public:
    explicit TShortcutFrame(QWidget* parent = nullptr);

    TShortCut ShortCut() const;
    void SetShortCut(TShortCut value);
    int Key() const;
    void SetKey(int value);
    TShortcutModifiers Modifiers() const;
    void SetModifiers(TShortcutModifiers value);

    // Fired on the user's changes only, never while the frame writes itself.
    std::function<void(TShortcutFrame* sender)> OnChange;

protected:
    void changeEvent(QEvent* event) override;

private:
    void Changed();

    QCheckBox* FShift;
    QCheckBox* FCtrl;
    QCheckBox* FAlt;
    THotKeyBox* FHotKey;
    bool FInUpdate = false;
};

// The list of the program's shortcuts over a copy of its own: a check box
// per row for the enabled flag, the title and the shortcut's text.
class TAppShortCutsView : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAppShortCutsView)

public:
    explicit TAppShortCutsView(QWidget* parent = nullptr);
    ~TAppShortCutsView() override;

    TAppShortcuts& Items() const { return *FItems; }
    // Copies `value` and fills the list anew.
    void SetItems(const TAppShortcuts& value);
    TAppShortcut* Selection() const;
    bool HasSelection() const { return Selection() != nullptr; }
    // Writes the entries into the rows in place, keeping the selected entry.
    void SmartRefresh();
    TCustomListViewEx* ListView() const { return FList; }

    std::function<void(TAppShortCutsView* sender, TAppShortcut* shortCut, bool newState)> OnEnabledChange;
    std::function<void(TAppShortCutsView* sender)> OnDblClick;
    std::function<void(TAppShortCutsView* sender)> OnSelectionChange;

private:
    void WriteRow(QTreeWidgetItem* row, TAppShortcut* entry);
    void ItemChanged(QTreeWidgetItem* row, int column);

    std::unique_ptr<TAppShortcuts> FItems;
    TCustomListViewEx* FList;
    bool FInUpdate = false;
};

// Edits the enabled flag and the shortcut of one entry.
class TEditShortCutDialog : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TEditShortCutDialog)

public:
    explicit TEditShortCutDialog(QWidget* parent = nullptr);

    void Load(const TAppShortcut& entry);
    bool ShortcutEnabled() const;
    TShortCut ShortCut() const;
    TShortcutFrame* ShortcutFrame() const { return FFrame; }

private:
    void UpdateEnabled();

    QLabel* FDescription;
    QLabel* FGroupText;
    TShortcutFrame* FFrame;
    QCheckBox* FEnabled;
};

// Runs the edit dialog for `entry`; on "OK" stores what changed and returns
// true, else leaves the entry as it was.
bool EditAppShortcut(TAppShortcut& entry, QWidget* parent = nullptr);

// The options page of the shortcuts: the list, "Ch&ange..." (F2, only while
// the page shows) and "Reset to default".
class THotKeysOptionsFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THotKeysOptionsFrame)

public:
    explicit THotKeysOptionsFrame(QWidget* parent = nullptr);
    ~THotKeysOptionsFrame() override;

    TAppShortCutsView* AppShortCutsView1() const { return FView; }
    QAction* cmdEdit() const { return FEdit; }
    QAction* cmdResetToDef() const { return FResetToDef; }
    // Enables the commands by the page's visibility, the selection and the
    // entries' defaults.
    void UpdateActions();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Edit();
    void ResetToDef();

    TAppShortCutsView* FView;
    QAction* FEdit;
    QAction* FResetToDef;
    QLabel* FClashes;
};
