#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TAutoRule;
class TBaseRuleActionFrame;
class TBaseRuleConditionFrame;
class TCheckBoxEx;
class TRuleTimeFrame;

// The question asked when a market action is to run once for every runner
// ("Apply to All"); %1 is the action's display name.
inline constexpr char SApplyToAllWarning[]
    = "Please note that you have set the rule to use a market-specific action \"%1\" in "
      "conjunction with the \"Apply to All\" option.\r\n\r\nThis may cause some undesirable "
      "behaviour because the action will be executed a number of times, equal to the number of "
      "components in the market to which the strategy is assigned.\r\n\r\nIt is recommended that "
      "you use a selection specific action, or turn off the \"Apply to All\" option.\r\n\r\nAre "
      "you sure you want to continue?";
inline constexpr char SUnableToGetConditionClass[] = "Unable to get Condition Class by Name.";
inline constexpr char SSelectAction[] = "(Select Action)";
inline constexpr char SApplyToAllHint[]
    = "Makes the rule applicable to all market components (contestants/runners/outcomes).";

// The description without link tags: "<a ...>" and "</...>" go, their text
// stays; any other "<" stays. A tag without its ">" cuts the text there.
QString RemoveLinkMarkup(const QString& text);

// The modal "Edit Automation Rule" dialog: one rule's general settings, its
// action with the action's settings frame, and its ordered conditions with a
// frame each. The dialog writes into the rule only in SaveRule; while it is
// open it attaches temporary conditions and actions to the rule, so that the
// frames see the rule, its market and its strategy. The caller therefore
// gives it a copy it may throw away.
class TEditRuleForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TEditRuleForm)

public:
    explicit TEditRuleForm(QWidget* owner = nullptr);
    ~TEditRuleForm() override;

    void LoadRule(TAutoRule* rule, bool isNew);
    // The controls into the rule. Nothing of the rule changes when it raises.
    void SaveRule();

    // Whether the action and every condition frame may be saved; enables Ok.
    void UpdateOkEnabled();

    TAutoRule* Rule() const { return FRule; }
    TBaseRuleActionFrame* ActionFrame() const { return FActionFrame; }
    // The frame of a condition row.
    TBaseRuleConditionFrame* ConditionFrame(int row) const;

    QTabWidget* pcMain;
    QWidget* tsGeneral;
    QWidget* tsAction;
    QWidget* tsConditions;
    TCheckBoxEx* cbEnabled;
    QLineEdit* edRuleName;
    TCheckBoxEx* cbStartAt;
    TRuleTimeFrame* RuleTimeFrame1;
    TCheckBoxEx* cbStopAt;
    TRuleTimeFrame* RuleTimeFrame2;
    QSpinBox* edExecCount;
    QSpinBox* edWaitTime;
    QComboBox* cbAction;
    QGroupBox* gbActionParams;
    QTreeWidget* lvConditions;
    QPushButton* btnRemove;
    QPushButton* btnMoveUp;
    QPushButton* btnMoveDown;
    QToolButton* btnAddCondition;
    QMenu* pmConditions;
    QGroupBox* gbConditionParams;
    TCheckBoxEx* cbApplyToAll;
    QLabel* lbWarnMsg;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
    QPushButton* btnOk;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void done(int result) override;

private:
    void BuildGeneralPage();
    void BuildActionPage();
    void BuildConditionsPage();
    void FillConditionsMenu();
    void UpdateEnabling();
    void ActionChosen(int index);
    void AddCondition(const QString& name);
    QTreeWidgetItem* AddConditionItem(
        const QString& name, const QString& descr, TBaseRuleConditionFrame* frame);
    void ConditionSelected();
    void ConditionChanged(TBaseRuleConditionFrame* frame);
    void UpdateConditionButtons();
    void RemoveCondition();
    void MoveCondition(int delta);
    void OkClicked();
    TBaseRuleActionFrame* ComboFrame(int index) const;

    TAutoRule* FRule = nullptr;
    bool FNew = false;
    TBaseRuleActionFrame* FActionFrame = nullptr;
    QWidget* FWndParent;
    QTimer* FReadyTimer;
};

// Opens the dialog on the rule and writes into it on Ok; true on Ok.
bool EditAutoRule(TAutoRule* rule, bool isNew, QWidget* owner);
