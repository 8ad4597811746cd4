#pragma once

#include <model/date_time.h>

#include <QWidget>

#include <memory>

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class TDataRequestManager;
class TMyChart;
class TMyChartVolumeSeries;

// The program's data requests to the exchange, second by second, as bars,
// with the count of the last whole second and the highest so far; beside them
// the stream messages when the program reads the stream. One window at most;
// it refreshes itself every 10 ms.
class TAPICallsStatsForm : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAPICallsStatsForm)

public:
    static constexpr int BarWidth = 4;

    explicit TAPICallsStatsForm(QWidget* parent = nullptr);
    ~TAPICallsStatsForm() override;

    // Starts the chart for the manager's counts; raises what the first
    // refresh raises.
    void Init(const std::shared_ptr<TDataRequestManager>& manager);
    // Recounts the last two bars and adds the bars of new seconds.
    void RefreshCharts();
    // The timer's work: the refresh and the labels.
    void Tick();
    TDateTime StartTime() const { return FStartTime; }
    // The start of bar `index`.
    TDateTime BarTime(int index) const;

    TMyChart* MyChart1 = nullptr;
    TMyChartVolumeSeries* Series1 = nullptr;
    TMyChart* MyChart2 = nullptr;
    TMyChartVolumeSeries* Series2 = nullptr;
    QGroupBox* gbAPING = nullptr;
    QFrame* Shape1 = nullptr;
    QLabel* lbLastSecondAPICallCount = nullptr;
    QLabel* lbMaxAPICallCountPerSec = nullptr;
    QGroupBox* gbStreamAPI = nullptr;
    QFrame* Shape2 = nullptr;
    QLabel* lbLastSecondsStreamAPICallCount = nullptr;
    QLabel* lbMaxStreamAPICallCountPerSec = nullptr;
    QPushButton* btnClose = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void SetUpChart(TMyChart* chart, TMyChartVolumeSeries* series, bool dark);
    void ScaleAxes();
    void LayOut();

    std::shared_ptr<TDataRequestManager> FDataReqMan;
    TDateTime FStartTime = 0;
    bool FPlaced = false;
};

// Opens the statistics of the manager's requests, or shows the open window as
// it is; raises what the set-up raises, the new window then gone.
TAPICallsStatsForm* ShowAPICallsStats(const std::shared_ptr<TDataRequestManager>& manager);
// Frees the window when there is one (the main window at its close).
void FreeAPICallsStats();
// The open window; none when closed.
TAPICallsStatsForm* APICallsStatsForm();
