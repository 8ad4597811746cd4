#pragma once

#include <app/selector/facet_list_frame.h>
#include <app/selector/facet_list_view.h>
#include <app/selector/search_params.h>
#include <app/selector/selector_queries.h>
#include <model/date_time.h>

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSplitter;
class QToolBar;
class QTreeWidgetItem;
class TAniImage;
class TAutoMarket;
class TListViewEx;
class TMarketMenu3;
class TPreset;
class TPresets;

inline constexpr char MarketSelectorCaption[] = "Market Selector";
inline constexpr char MarketSelectorStatusText[] = "%1 market(s), %2 selected";
inline constexpr char MarketSelectorHelpTopic[] = "MarketSelectorDialog.htm";

// What the selector asks of the rest of the program. The main window sets
// these; a missing one leaves its command doing nothing.
struct TMarketSelectorHooks {
    // Switches the main market view to the market.
    std::function<void(qint32 exchangeId, qint32 marketId, TDateTime startTime, const QString& name)> SelectMarket;
    // The program's market object of those ids, made when needed.
    std::function<std::shared_ptr<TAutoMarket>(qint32 exchangeId, qint32 marketId, TDateTime startTime,
                                               const QString& name)>
        GetAutoMarket;
    // Opens the market watch list window.
    std::function<void()> OpenWatchList;
    // Whether the main window's session is logged in.
    std::function<bool()> LoggedIn;
    // Whether the event has live video.
    std::function<bool(qint32 eventId)> HasTVEvent;
    // The presets' container: loaded on demand, saved when the window closes.
    std::function<TPresets*()> Presets;
    std::function<void()> SaveAutopilotData;
    QPointer<TMarketMenu3> MarketMenu;
    // The window the selector stays in front of with "Always on Top".
    QPointer<QWidget> MainWindow;
};
TMarketSelectorHooks& MarketSelectorHooks();

// One chip's value.
struct TFacetInfo {
    TFacetKind FacetKind = fkEventType;
    QString Value; // the id as decimal text, or the code
};
// A chip value equals a facet's id: as numbers for the id kinds, as exact
// texts for the code kinds.
bool FacetInfoMatches(const TFacetInfo& info, TFacetKind kind, const TCustomFacet& facet);

// The market selector: facet lists on the left, the time range, in-play
// choices and the chip bar of the selection in the middle, the matching
// markets below; its markets go to the market view, the watch list or My
// Markets. At most one exists.
class TMarketSelectorForm : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketSelectorForm)

public:
    static constexpr int DesignWidth = 1028;
    static constexpr int DesignHeight = 646;
    static constexpr int LeftBarWidth = 185;
    static inline const QColor ChipColor{160, 224, 240};
    static inline const QColor HeaderColor{150, 150, 150};

    // Raises "The Session Token is not defined." without a session.
    explicit TMarketSelectorForm(QWidget* parent = nullptr);
    ~TMarketSelectorForm() override;

    // Sets the controls and chips from `params` / writes them into it.
    void ApplySearchParams(const TSearchParams& params);
    void StoreSearchParams(TSearchParams& params) const;
    void RefreshAll();
    // Fills the facet lists and the market list from the last refresh.
    void ShowResults();
    void SelectionChanged();
    void UpdateStatusText();
    void UpdateActions();
    TSelectorQueries& Queries() { return *FQueries; }

    // The facet list of a kind.
    TFacetListFrame* FacetList(TFacetKind kind) const;
    // The market data a row shows.
    static const TSelectorMarketData* RowData(const QTreeWidgetItem* item);

    // Controls.
    QComboBox* cbPreset;
    QPushButton* btnSavePresetAs;
    QPushButton* btnDeletePreset;
    QPushButton* btnSavePresetTo;
    QSplitter* splitter;
    QWidget* plLeftBar;
    TMyScrollBox* ScrollBox1;
    TFacetListFrame* flSports;
    TFacetListFrame* flCountries;
    TFacetListFrame* flCompetitions;
    TFacetListFrame* flMarketTypes;
    QRadioButton* rbNext2Hours;
    QRadioButton* rbNext6Hours;
    QRadioButton* rbToday;
    QRadioButton* rbTomorrow;
    QRadioButton* rbThisWeek;
    QRadioButton* rbAllTime;
    QRadioButton* rbTurnInplayBoth;
    QRadioButton* rbTurnInplayYes;
    QRadioButton* rbTurnInplayNo;
    QRadioButton* rbInplayBoth;
    QRadioButton* rbInplayYes;
    QRadioButton* rbInplayNo;
    QCheckBox* chkMyBetsOnly;
    QPushButton* btnReset;
    TFacetListView* lvFacets;
    QToolBar* tbMarkets;
    TListViewEx* lvMarkets;
    QWidget* plRefreshProgress;
    TAniImage* aniProgress;
    QLabel* lbStatus;
    QTimer StatusBarTimer;

    QAction* cmdClose;
    QAction* cmdReset;
    QAction* cmdRefresh;
    QAction* cmdGotoMarket;
    QAction* cmdAddToMyMarkets;
    QAction* cmdAddToMWL;
    QAction* cmdMWL;
    QAction* cmdSelectAll;
    QAction* cmdSelectNone;
    QAction* cmdAlwaysOnTop;
    QAction* cmdHelp;

    void cmdGotoMarketExecute();
    void cmdAddToMWLExecute();
    void cmdAddToMyMarketsExecute();
    void cmdAlwaysOnTopExecute();
    void SavePresetAsExecute();
    void SavePresetToExecute(TPreset* preset);
    void DeletePresetExecute();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    TPresets* Presets() const;
    TPreset* ShownPreset() const;
    void FillPresetList();
    void CreateActions();
    QWidget* HeaderStrip(const QString& caption, QWidget* parent);
    void FacetClickCheck(TFacetKind kind, TFacetListFrame* list, QListWidgetItem* item);
    void AfterRemoveFacet();
    void FillFacetList(TFacetListFrame* list, TFacetKind kind);
    bool HasChip(TFacetKind kind, const TCustomFacet& facet) const;
    void AddRow(const TSelectorMarketData& market);
    void SetProgressVisible(bool visible);
    void PlaceProgress();
    void SaveAll();
    int SelectedRowCount() const;

    std::unique_ptr<TSelectorQueries> FQueries;
    bool FInUpdate = false;
    bool FSaved = false;
    bool FShown = false;
    QString FCurrencySymbol;
};

// Opens the selector (made when none exists) and brings it to the front.
// Raises "The Session Token is not defined." without a session.
void ShowMarketSelector();
// Closes the selector when one is open (closing frees it).
void CloseMarketSelector();
// The open selector, or none.
TMarketSelectorForm* MarketSelector();
