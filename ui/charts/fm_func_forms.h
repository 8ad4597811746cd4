#pragma once

#include <QDialog>

class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class TBollingerBandsFunc;
class TCCIFunc;
class TCheckBoxEx;
class TColorButton;
class TEnvelopeFunc;
class TFastStochasticFunc;
class TFloatEdit;
class TFullStochasticFunc;
class TIntEdit;
class TMACDFunc;
class TMAFunc;
class TMyChartFunc;
class TRSIFunc;
class TRadioButtonEx;
class TStdDevFunc;
class TWoMFunc;

// The property dialogs of the chart's indicators: one form per indicator
// kind, each level adding the controls of what its indicator level adds.
// Load fills the controls from an indicator, Store writes them back (in the
// order parameters, colours, marks, pen widths); neither needs the dialog
// shown. The controls carry their names as object names.

class TCustomFuncForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCustomFuncForm)

public:
    explicit TCustomFuncForm(QWidget* parent = nullptr);
    ~TCustomFuncForm() override;

    // The indicator must be of the form's kind (std::bad_cast otherwise).
    void Load(const TMyChartFunc& func);
    void Store(TMyChartFunc& func) const;

    QTabWidget* PageControl1 = nullptr;
    QWidget* tsParameters = nullptr;
    QWidget* tsAppearance = nullptr;
    QLabel* lblPeriod = nullptr;
    TIntEdit* edPeriod = nullptr;
    QLabel* lblColor = nullptr;
    TColorButton* btnColor = nullptr;
    QLabel* lblPenWidth = nullptr;
    TIntEdit* edPenWidth = nullptr;
    TCheckBoxEx* chkShowLastValueMark = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

    virtual void LoadFunc(const TMyChartFunc& func);
    virtual void StoreParameters(TMyChartFunc& func) const;
    virtual void StoreColors(TMyChartFunc& func) const;
    virtual void StoreMarks(TMyChartFunc& func) const;
    virtual void StorePenWidths(TMyChartFunc& func) const;

    // A caption and its control in the next row of a page's grid.
    QLabel* AddRow(QGridLayout* grid, const char* caption, QWidget* control);
    TIntEdit* NewIntEdit(QWidget* parent, const char* name, int min, int max);
    TFloatEdit* NewFloatEdit(
        QWidget* parent, const char* name, double min, double max, double step, const char* format);
    TColorButton* NewColorButton(QWidget* parent, const char* name);

    QGridLayout* ParametersGrid = nullptr;
    QGridLayout* AppearanceGrid = nullptr;

private:
    bool FPlaced = false;
};

class TSrcValueFuncForm : public TCustomFuncForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSrcValueFuncForm)

public:
    explicit TSrcValueFuncForm(QWidget* parent = nullptr);

    QComboBox* cbSource = nullptr;

protected:
    void LoadFunc(const TMyChartFunc& func) override;
    void StoreParameters(TMyChartFunc& func) const override;
};

class TMAFuncForm : public TSrcValueFuncForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMAFuncForm)

public:
    explicit TMAFuncForm(QWidget* parent = nullptr);
};

class TBBFuncForm : public TSrcValueFuncForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBBFuncForm)

public:
    explicit TBBFuncForm(QWidget* parent = nullptr);

    TFloatEdit* edDeviation = nullptr;

protected:
    void LoadFunc(const TMyChartFunc& func) override;
    void StoreParameters(TMyChartFunc& func) const override;
};

class TStdDevFuncForm : public TSrcValueFuncForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStdDevFuncForm)

public:
    explicit TStdDevFuncForm(QWidget* parent = nullptr);
};

class TEnvFuncForm : public TSrcValueFuncForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TEnvFuncForm)

public:
    explicit TEnvFuncForm(QWidget* parent = nullptr);

    TFloatEdit* edDeviation = nullptr;
    QComboBox* cbMAType = nullptr;

protected:
    void LoadFunc(const TMyChartFunc& func) override;
    void StoreParameters(TMyChartFunc& func) const override;
};

class TMACDFuncForm : public TSrcValueFuncForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMACDFuncForm)

public:
    explicit TMACDFuncForm(QWidget* parent = nullptr);

    TIntEdit* edPeriod2 = nullptr;
    TIntEdit* edPeriod3 = nullptr;
    TColorButton* btnSignalColor = nullptr;
    TColorButton* btnHistColor = nullptr;

protected:
    void LoadFunc(const TMyChartFunc& func) override;
    void StoreParameters(TMyChartFunc& func) const override;
    void StoreColors(TMyChartFunc& func) const override;
};

// Appearance only: the weight of money has no period to set.
class TWoMFuncForm : public TCustomFuncForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TWoMFuncForm)

public:
    explicit TWoMFuncForm(QWidget* parent = nullptr);

protected:
    void LoadFunc(const TMyChartFunc& func) override;
    void StoreParameters(TMyChartFunc& func) const override;
};

// The level lines: their edits and colours are enabled only while "Show
// Levels" is on.
class TCustomLevelFuncForm : public TCustomFuncForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCustomLevelFuncForm)

public:
    explicit TCustomLevelFuncForm(QWidget* parent = nullptr);

    TCheckBoxEx* chkShowLevels = nullptr;
    TFloatEdit* edTopLevel = nullptr;
    TFloatEdit* edBottomLevel = nullptr;
    TColorButton* btnTopLevelColor = nullptr;
    TColorButton* btnBottomLevelColor = nullptr;

protected:
    void LoadFunc(const TMyChartFunc& func) override;
    void StoreParameters(TMyChartFunc& func) const override;
    void StoreColors(TMyChartFunc& func) const override;
    void StoreMarks(TMyChartFunc& func) const override;
    virtual void UpdateControls();
};

// Fills beyond the levels: the fill box needs "Show Levels", the fill
// colours need both boxes.
class TCustomThresholdFuncForm : public TCustomLevelFuncForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCustomThresholdFuncForm)

public:
    explicit TCustomThresholdFuncForm(QWidget* parent = nullptr);

    TCheckBoxEx* chkFillAboveBelow = nullptr;
    TColorButton* btnTopFillColor = nullptr;
    TColorButton* btnBottomFillColor = nullptr;

protected:
    void LoadFunc(const TMyChartFunc& func) override;
    void StoreColors(TMyChartFunc& func) const override;
    void StoreMarks(TMyChartFunc& func) const override;
    void UpdateControls() override;
};

class TRSIFuncForm : public TCustomThresholdFuncForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRSIFuncForm)

public:
    explicit TRSIFuncForm(QWidget* parent = nullptr);

    TRadioButtonEx* rbEMA = nullptr;
    TRadioButtonEx* rbSMA = nullptr;

protected:
    void LoadFunc(const TMyChartFunc& func) override;
    void StoreParameters(TMyChartFunc& func) const override;
};

class TCCIFuncForm : public TCustomThresholdFuncForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCCIFuncForm)

public:
    explicit TCCIFuncForm(QWidget* parent = nullptr);

    TFloatEdit* edConst = nullptr;
    TFloatEdit* edVAxisMin = nullptr;
    TFloatEdit* edVAxisMax = nullptr;

protected:
    void LoadFunc(const TMyChartFunc& func) override;
    void StoreParameters(TMyChartFunc& func) const override;
};

class TFastStochFuncForm : public TCustomLevelFuncForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFastStochFuncForm)

public:
    explicit TFastStochFuncForm(QWidget* parent = nullptr);

    TIntEdit* edDPeriod = nullptr;
    TRadioButtonEx* rbEMA = nullptr;
    TRadioButtonEx* rbSMA = nullptr;
    QGroupBox* gbKLine = nullptr;
    QGroupBox* gbDLine = nullptr;
    TColorButton* btnColor2 = nullptr;
    TIntEdit* edPenWidth2 = nullptr;
    TCheckBoxEx* chkShowLastValueMark2 = nullptr;

protected:
    void LoadFunc(const TMyChartFunc& func) override;
    void StoreParameters(TMyChartFunc& func) const override;
    void StoreColors(TMyChartFunc& func) const override;
    void StoreMarks(TMyChartFunc& func) const override;
    void StorePenWidths(TMyChartFunc& func) const override;
};

class TFullStochFuncForm : public TFastStochFuncForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFullStochFuncForm)

public:
    explicit TFullStochFuncForm(QWidget* parent = nullptr);

    TIntEdit* edSlowing = nullptr;

protected:
    void LoadFunc(const TMyChartFunc& func) override;
    void StoreParameters(TMyChartFunc& func) const override;
};

// Show the dialog over the active window with the indicator's values; on OK
// write the controls back and return true, on Cancel leave it unchanged.
bool ExecuteMAFuncForm(TMAFunc& func);
bool ExecuteBBFuncForm(TBollingerBandsFunc& func);
bool ExecuteStdDevFuncForm(TStdDevFunc& func);
bool ExecuteEnvFuncForm(TEnvelopeFunc& func);
bool ExecuteMACDFuncForm(TMACDFunc& func);
bool ExecuteWoMFuncForm(TWoMFunc& func);
bool ExecuteRSIFuncForm(TRSIFunc& func);
bool ExecuteCCIFuncForm(TCCIFunc& func);
bool ExecuteFastStochFuncForm(TFastStochasticFunc& func);
bool ExecuteFullStochFuncForm(TFullStochasticFunc& func);

// The dialog of an indicator by its class (subclasses tested first); false
// for a class without one.
bool ExecuteFuncForm(TMyChartFunc& func);
