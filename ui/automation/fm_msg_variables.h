#pragma once

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;

// The placeholders a message action fills in, listed for the user who writes
// a subject or a text. User-interface thread only.

// The placeholders shown, one a line.
QStringList MsgVariableNames();

class TMsgVariablesForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMsgVariablesForm)

public:
    explicit TMsgVariablesForm(QWidget* parent = nullptr);

    QPlainTextEdit* mmVariables() const { return FVariables; }
    QPushButton* btnOk() const { return FOk; }

    // Escape closes with Ok too: the window only informs.
    void reject() override { accept(); }
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* FVariables;
    QPushButton* FOk;
    bool FPlaced = false;
};

// Shows the list modally over `owner`'s window and frees it.
void ShowMsgVariables(QWidget* owner);
