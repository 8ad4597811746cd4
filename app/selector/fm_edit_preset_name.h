#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

inline constexpr char SEditPresetNameCaption[] = "Enter Preset Name";

// Checks a name given without surrounding blanks: "" when it is valid,
// otherwise the message that says why not.
using TPresetNameValidator = std::function<QString(const QString& name)>;

// The modal dialog that asks for a preset's name. "&Ok" is enabled exactly
// when the name without surrounding blanks is valid; otherwise the red error
// strip under the edit says why.
class TEditPresetNameForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TEditPresetNameForm)

public:
    static constexpr int ClientWidth = 417;
    static constexpr int ClientHeight = 121;

    explicit TEditPresetNameForm(QWidget* owner = nullptr);
    ~TEditPresetNameForm() override;

    // Without a validator every name is valid.
    void SetValidator(TPresetNameValidator validator);
    // Puts the name into the edit, all of it selected, and checks it.
    void SetPresetName(const QString& name);
    // The edit's text without surrounding blanks.
    QString PresetName() const;

    QLabel* lbPresetName;
    QLineEdit* edPresetName;
    QFrame* plError;
    QLabel* lbError;
    QPushButton* btnOk;
    QPushButton* btnCancel;

protected:
    void changeEvent(QEvent* event) override;

private:
    void Validate();
    void ApplyErrorLook();

    TPresetNameValidator FValidator;
};

// Asks for a preset's name starting from `name`; true with the confirmed name
// (without surrounding blanks) in `name`. `owner` is the selector window.
bool EditPresetName(QWidget* owner, QString& name, const TPresetNameValidator& validator);
