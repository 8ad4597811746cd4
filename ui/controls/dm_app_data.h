#pragma once

#include <ui/controls/dpi_utils.h>
#include <ui/controls/graphics.h>
#include <ui/controls/icon_font_image_list.h>
#include <ui/controls/image_list.h>

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class ISettingsStore;
class QWidget;

// Indexes of the shared lists' pictures. The pictures themselves are ours
// (rendered from the icon font into ui/controls/images, one folder a list,
// files in index order).

// AppImageList: the main window's actions and header buttons.
enum TAppImage {
    aiOptions, aiHelpContents, aiWebsite, aiLogin, aiLogout, aiClearMyMarkets, aiRefreshMarketList,
    aiCancelSelected, aiWatchList, aiAddToWatchList, aiRemoveFromWatchList, aiStatistics, aiCheckForUpdates,
    aiOverviewChart, aiAddToMyMarkets, aiRemoveFromMyMarkets, aiSimulation, aiOpenInWindow, aiStrategyEditor,
    aiEmbedInMainWindow, aiAutopilot, aiStopAll, aiUserVariables, aiSelectMarkets,
    AppImageCount
};

// lstEnabledIcons / lstDisabledIcons: tool and menu icons.
enum TToolIcon {
    tiStrategy, tiCut, tiCopy, tiPaste, tiPlay, tiStop, tiNewAutopilotItem, tiCloneAutopilotItem, tiStopAll,
    tiEdit, tiDelete, tiMoveUp, tiMoveDown, tiOpen, tiSave, tiSaveAs, tiNew, tiRule, tiCondition,
    tiAutopilotEntity, tiAction, tiImport, tiExport,
    ToolIconCount
};

// imEnabledImages / imDisabledImages.
enum TSharedImage { siRefresh, siLocked, siUnlocked, siWarning, siActiveMarket, siDone, SharedImageCount };

// InPlayImageList (13 x 13).
enum TInPlayImage { ipGoingInPlay, ipInPlay, ipLiveVideo, InPlayImageCount };

// RollOutImageList (16 x 16, never rescaled).
enum TRollOutImage { roCollapsed, roCollapsedHot, roExpanded, RollOutImageCount };

// imgcolSoccerScoreboard, by name "up-arrow" and "down-arrow".
enum TScoreboardArrow { saUpArrow, saDownArrow, ScoreboardArrowCount };

// imgScopeIcons.
enum TScopeIcon {
    scEarth, scTrophy, scSoccer, scTennis, scHorseRacing, scBasketball, scCricket, scGolf, scBoxing, scRugby,
    scCycling, scAthletics, scEvent, scMarket, scGreyhoundRacing, scIceHockey, scMotorSport, scMixedMartialArts,
    scBaseball,
    ScopeIconCount
};

// The four pictures of the main window that follow the screen's density.
enum TMainWindowPicture { mwFavAdd, mwFavRem, mwRefreshMarketList, mwClearMyMarkets, MainWindowPictureCount };

// One glyph of the icon font with its colour (invalid: the list's text colour).
struct TIconGlyph {
    const char* Name;
    char32_t CodePoint;
    QRgb Color;
    bool HasColor;
};
// The scope glyphs in index order, the variable glyph and the delete glyph.
const std::vector<TIconGlyph>& ScopeGlyphs();
inline constexpr TIconGlyph VariableGlyph = {"variable-box", 0xF1111, 0xff2e5da6u, true};
inline constexpr TIconGlyph DeleteGlyph = {"delete", 0xF01B4, 0, false};

// A main-window picture as the program ships it (16 x 16 at 96 dpi).
TPngImage MainWindowPicture(TMainWindowPicture which);

// What the data module changes in the main window (created before it): its
// pictures that follow the screen's density, resized in place.
class IAppDataMainWindow {
public:
    virtual ~IAppDataMainWindow() = default;
    virtual TPngImage& MainWindowPictureOf(TMainWindowPicture which) = 0;
};

// Keeps windows' placement below the settings group "Common", in a group
// named after the window's objectName.
class TAppRegStorage {
public:
    // The program's settings file when no store is given.
    explicit TAppRegStorage(ISettingsStore* store = nullptr);
    ~TAppRegStorage();
    TAppRegStorage(const TAppRegStorage&) = delete;
    TAppRegStorage& operator=(const TAppRegStorage&) = delete;

    const QString& Root() const { return FRoot; }
    void SetRoot(const QString& root) { FRoot = root; }
    // Position and size (or, locationOnly, position only).
    void SavePlacement(const QWidget& form, bool locationOnly = false);
    // False when nothing was stored for the window.
    bool RestorePlacement(QWidget& form, bool locationOnly = false);
    // A value of the window's own beside its placement (a splitter's width);
    // invalid when none was stored.
    void WriteValue(const QWidget& form, const char* name, const QVariant& value);
    QVariant ReadValue(const QWidget& form, const char* name) const;

private:
    QString Key(const QWidget& form, const char* name) const;
    std::unique_ptr<ISettingsStore> FOwnedStore;
    ISettingsStore* FStore;
    QString FRoot;
};

// The application's one data module: the shared image lists and the window
// placement storage. Made once, right after the main window.
class TAppData final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAppData)

public:
    // Builds the lists, derives the disabled ones and scales everything to
    // `dpi`; resizes the main window's pictures when there is one.
    explicit TAppData(IAppDataMainWindow* mainWindow = nullptr, int dpi = ScreenDPI(),
        ISettingsStore* store = nullptr, QObject* parent = nullptr);
    ~TAppData() override;

    TPngImageList AppImageList{16, 16};
    TPngImageList imgMenu{16, 16};
    TPngImageList lstEnabledIcons{16, 16};
    TPngImageList lstDisabledIcons{16, 16};
    TPngImageList AppDisabledImageList{16, 16};
    TPngImageList imEnabledImages{16, 16};
    TPngImageList imDisabledImages{16, 16};
    TPngImageList InPlayImageList{13, 13};
    TCustomImageList RollOutImageList{16, 16};
    TAppRegStorage AppRegStorage;
    // The two pictures of the soccer score board, by name.
    std::vector<std::pair<QString, TPngImage>> imgcolSoccerScoreboard;
    TIconFontImageList imgUIIcons;
    TIconFontImageList imgScopeIcons;
    TIconFontImageList imgVarIcons;

    // Makes the list's pictures look disabled: flag 1 half transparent, flag
    // 2 grey; the list's own disabled drawing is switched off.
    static void MakeDisabledImages(TPngImageList& list, int flags);
    // Makes the list again at ScaleToScreenDPI of its size for `dpi`, its
    // pictures resampled in parallel.
    static void ScaleImageList(TPngImageList& list, int dpi);

private:
    void LoadImages();
};

// The data module the program made (the first one made, while it lives).
extern TAppData* AppData;

// A window's place at its first showing: where it was last (its size too
// unless `locationOnly`), or centred on its screen when nothing is stored.
void RestorePlacementOrCentre(QWidget& window, bool locationOnly);
