#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class IAudioBackend;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidgetItem;
class TBeepPlayer;
class TCustomListViewEx;
class TEditTimeFrame;
class THotKeysOptionsFrame;
class TIntEdit;
class TOptions;
class TRadioButtonEx;
class TWavePlayerNew;

// The size of a log file as the log list shows it: "0.00 KB" up to 1 MiB,
// then "#.00 MB" up to 1 GiB, then "#.00 GB".
QString LogFileSizeText(qint64 size);

// The seconds of the horse-race distances from 5 furlongs to 4 miles, and
// the distances' names as the options and the page name them ("5f" .. "4m").
inline constexpr int HorseRaceTimeCount = 28;
const std::array<int, HorseRaceTimeCount>& DefaultHorseRaceTimes();
QString HorseRaceDistanceName(int index);

// The program's options on fourteen pages. The controls are loaded from the
// options when the dialog opens and written back only by "&Ok"; applying and
// storing the options is the caller's work.
class TOptionsForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TOptionsForm)

public:
    using TAudioBackendFactory = std::function<std::unique_ptr<IAudioBackend>()>;

    // Null options are AppOptions(); a null factory plays the previews'
    // tunes through the sound device.
    explicit TOptionsForm(QWidget* parent = nullptr, TOptions* options = nullptr,
        TAudioBackendFactory beepBackends = nullptr);
    ~TOptionsForm() override;

    void LoadFromOptions();
    void SaveToOptions();

    QTabWidget* Pages() const { return FPages; }
    THotKeysOptionsFrame* HotKeysFrame() const { return FHotKeys; }

    // The alerts' preview players (1 to 5).
    TBeepPlayer& BeepPlayer(int n) const;
    TWavePlayerNew& WavePlayer(int n);

private:
    struct TBinding {
        std::function<void()> Load;
        std::function<void()> Save;
    };
    struct TAlert {
        QCheckBox* Switch = nullptr;
        TRadioButtonEx* Beeps = nullptr;
        TRadioButtonEx* SoundFn = nullptr;
        QLineEdit* FileName = nullptr;
        QPushButton* Browse = nullptr;
        QPushButton* Preview = nullptr;
        std::unique_ptr<TBeepPlayer> Beep;
        std::unique_ptr<TWavePlayerNew> Wave;
    };

    // Page makers.
    QWidget* AddPage(const QString& title, const QString& heading, const char* name);
    void BuildConnectionPage();
    void BuildAppearancePage();
    void BuildTradingPage();
    void BuildGreeningUpPage();
    void BuildErrorsPage();
    void BuildLogPage();
    void BuildWoMPage();
    void BuildSoundPage(const TAudioBackendFactory& beepBackends);
    void BuildStakesPage();
    void BuildRaceTimerPage();
    void BuildShortcutsPage();
    void BuildMarketMenuPage();
    void BuildDataRefreshPage();
    void BuildIntegrationsPage();

    // Controls bound to options.
    QCheckBox* Check(const QString& caption, const char* name, bool (TOptions::*get)() const,
        void (TOptions::*set)(bool));
    TIntEdit* IntEdit(const char* name, int min, int max, int design, const char* option);
    template <class E>
    void BindRadios(const std::vector<std::pair<TRadioButtonEx*, E>>& buttons, E (TOptions::*get)() const,
        void (TOptions::*set)(E));
    TRadioButtonEx* Radio(const QString& caption, const char* name);

    void UpdateEnables();
    void ApiButtonClicked();
    void FillExistingLogs();
    void ViewLog();
    void UpdatePreviews();
    void PlayStop(int n);
    void BeepComplete(int n);
    void Browse(int n);
    void ResetRaceTimes();
    void UpdateResetToDefault();
    void TestConnection();

    TOptions& FOptions;
    bool FInUpdate = false;
    std::vector<TBinding> FBindings;
    QTabWidget* FPages;

    QLabel* FApiNotice = nullptr;
    QCheckBox* FDisplayFav = nullptr;
    TIntEdit* FFavCount = nullptr;
    QCheckBox* FShowJointCoFavs = nullptr;
    QCheckBox* FPlaceConsecutively = nullptr;
    QList<TRadioButtonEx*> FConsecutively;
    TRadioButtonEx* FRetry = nullptr;
    TIntEdit* FRetryPeriod = nullptr;
    QCheckBox* FIgnoreImpossible = nullptr;
    QWidget* FMinBackOdds = nullptr;
    QCheckBox* FUseLiveScores = nullptr;
    QCheckBox* FDisableGreeningUp = nullptr;
    QList<TRadioButtonEx*> FDisableTypes;
    TRadioButtonEx* FThisWindow = nullptr;
    TIntEdit* FErrorRetainTime = nullptr;
    QCheckBox* FCreateLog = nullptr;
    QCheckBox* FDeleteOld = nullptr;
    TIntEdit* FLogDays = nullptr;
    TCustomListViewEx* FExistingLogs = nullptr;
    QAction* FViewLog = nullptr;
    std::array<TAlert, 5> FAlerts;
    TEditTimeFrame* FBeforeTime = nullptr;
    QCheckBox* FShowRaceTimer = nullptr;
    QCheckBox* FSmooth = nullptr;
    QComboBox* FDisplay = nullptr;
    std::array<TIntEdit*, HorseRaceTimeCount> FRaceTimes{};
    QAction* FResetToDefault = nullptr;
    THotKeysOptionsFrame* FHotKeys = nullptr;
    QCheckBox* FRefreshBalance = nullptr;
    TIntEdit* FRefreshBalanceRate = nullptr;
    QLineEdit* FBotToken = nullptr;
    // Where the token is kept: the keyring or the settings file.
    QLabel* FBotTokenPlace = nullptr;
    QAction* FTestConnection = nullptr;
};

// Runs the dialog over the program's options: true exactly when the user
// pressed "&Ok", after the controls were stored into the options. Neither
// applies nor writes them.
bool ShowOptionsDialog(QWidget* parent = nullptr);
