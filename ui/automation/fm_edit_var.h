#pragma once

#include <model/format_settings.h>

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

inline constexpr char SEditVarCaption[] = "Edit Variable Value";
inline constexpr char SInvalidNumber[] = "Please enter a valid number.";

// The grey strip with white text that heads the variable windows and the
// rules panel.
void SetHeaderStripLook(QWidget* strip);

// A number as the program writes it: optional blanks around, an optional
// sign, digits with at most one decimal separator of `settings`, an optional
// exponent. No thousands separators; no infinities.
bool TryStrToFloat(const QString& text, double& value, const TFormatSettings& settings);

// The modal dialog that gives a numeric user variable a new value: a header
// with the variable's glyph, name and scope path, the value box and an error
// line; "OK" only for a number.
class TEditVarForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TEditVarForm)

public:
    explicit TEditVarForm(QWidget* owner = nullptr,
        const TFormatSettings& settings = DefaultFormatSettings());
    ~TEditVarForm() override;

    // Fills the header and the box (fully selected) and validates once.
    void Setup(const QString& name, const QString& scopePath, const QString& currentValue);
    double NewValue() const { return FNewValue; }

    QLabel* lbVarIcon;
    QLabel* lbVarName;
    QLabel* lbScopePath;
    QLineEdit* edValue;
    QLabel* lbError;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    void Validate();
    void OkClick();

    TFormatSettings FSettings;
    double FNewValue = 0;
};

// Asks for a new value of the variable `name`; true with `newValue` when
// confirmed.
bool ShowEditVarDialog(QWidget* owner, const QString& name, const QString& scopePath,
    const QString& currentValue, double& newValue);
