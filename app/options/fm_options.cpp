/*
 * Builds a tabbed options dialog in code and moves values between its controls and a TOptions
 * object. The page builders create the controls and push a Load/Save pair onto FBindings for each
 * bound value, so loading and saving are plain walks over that list. ShowOptionsDialog gives the
 * order of calls: construct, LoadFromOptions, exec, and SaveToOptions once the dialog is accepted.
 * FInUpdate holds back the enabling rules of UpdateEnables while pages are built or values loaded,
 * since those rules touch controls from many pages. The log list, sound previews, race time reset
 * and Telegram test act at once, apart from the bindings.
 */
#include "fm_options.h"

#include "hot_keys.h"

#include <automation/telegram_bot.h>
#include <model/app_options.h>
#include <model/data_folders.h>
#include <model/event_log.h>
#include <model/main_thread_notify.h>
#include <model/secret_store.h>
#include <ui/automation/fr_edit_time.h>
#include <ui/controls/clr_btn.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/controls/list_view_ex.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/sounds.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr int kDesignWidth = 794;
constexpr int kDesignHeight = 473;

// The notice panels: the info-tip colours, a thin frame, the text inside.
QLabel* NoticePanel(const QString& text, QWidget* parent)
{
    // The colours come from the panel's own palette, tip roles copied onto the window roles, so
    // the notice follows the desktop theme instead of fixed colours.
    auto* panel = new QLabel(text, parent);
    panel->setWordWrap(true);
    panel->setFrameShape(QFrame::Box);
    panel->setMargin(6);
    // A label does not paint its Window colour by itself; without this the palette set below would
    // change the text but not the background.
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
    palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
    panel->setPalette(palette);
    return panel;
}

// The left margin of 20 pixels sets the explanation in under the caption of the check box or radio
// button above it.
QLabel* Note(const QString& text, QWidget* parent)
{
    auto* note = new QLabel(text, parent);
    note->setWordWrap(true);
    note->setContentsMargins(20, 0, 0, 4);
    return note;
}

// The layout is not assigned to anything because a QVBoxLayout constructed with a widget installs
// itself as that widget's layout and is owned by it. LayoutOf fetches it again when controls are
// added. An empty title gives a plain frame.
QGroupBox* Group(const QString& title, QWidget* parent)
{
    auto* group = new QGroupBox(title, parent);
    new QVBoxLayout(group);
    return group;
}

// The cast is unchecked, so the widget must have a QVBoxLayout. Widgets from Group and AddPage do;
// one from Line has a QHBoxLayout and must not be passed here.
QVBoxLayout* LayoutOf(QWidget* widget) { return static_cast<QVBoxLayout*>(widget->layout()); }

// A line of widgets and texts, left aligned.
QWidget* Line(QWidget* parent, std::initializer_list<QWidget*> widgets)
{
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : widgets) {
        // Callers pass freshly made widgets, often without a parent, so this is where they get an
        // owner that deletes them. The order of the list is the order on screen from left to
        // right.
        widget->setParent(line);
        layout->addWidget(widget);
    }
    layout->addStretch(1);
    return line;
}

// Plain source texts: they go through tr() where they are shown, so the translation follows the
// language in force at that moment.
constexpr char SApiNotice[] = "For the change to take effect, it is necessary to re-login.";
constexpr char SConnectionFailed[] = "Connection failed. Error:";
constexpr char SConnected[] = "Connected!";
constexpr char SUnableToOpenLog[] = "Unable to open the log file \"%1\".";

} // namespace

// Picks the largest unit that the size strictly exceeds and prints two decimals. 500 bytes give
// "0.49 KB", 1572864 bytes give "1.50 MB", and exactly 1048576 bytes still give "1024.00 KB"
// because the comparison is not "greater or equal". Nothing is shown in bytes, so an empty file
// reads "0.00 KB".
QString LogFileSizeText(qint64 size)
{
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = kKiB * 1024;
    constexpr qint64 kGiB = kMiB * 1024;
    if (size > kGiB)
        return QStringLiteral("%1 GB").arg(static_cast<double>(size) / kGiB, 0, 'f', 2);
    if (size > kMiB)
        return QStringLiteral("%1 MB").arg(static_cast<double>(size) / kMiB, 0, 'f', 2);
    return QStringLiteral("%1 KB").arg(static_cast<double>(size) / kKiB, 0, 'f', 2);
}

// Default times in seconds, indexed like HorseRaceDistanceName: entry 0 (60) belongs to 5f and
// entry 3 (101) to 1m. The array is static, so the returned reference stays valid. Inserting a
// value in the middle would shift the times of every longer distance.
const std::array<int, HorseRaceTimeCount>& DefaultHorseRaceTimes()
{
    static constexpr std::array<int, HorseRaceTimeCount> times = {60, 73, 88, 101, 117, 131, 145, 160, 176, 193,
        215, 237, 255, 273, 286, 308, 328, 340, 356, 376, 391, 407, 425, 448, 466, 483, 498, 516};
    return times;
}

// Turns a position in the race time table into its distance. Index 0 is 5 furlongs, "5f"; index 3
// is 8, "1m"; index 10 is 15, "1m7f"; index 27 is 32, "4m". BuildRaceTimerPage also builds option
// property names from the result, so a change of format here would break the link to the stored
// times.
QString HorseRaceDistanceName(int index)
{
    // Furlongs from 5 upwards; eight make a mile.
    const int furlongs = index + 5;
    const int miles = furlongs / 8;
    const int rest = furlongs % 8;
    if (miles == 0)
        return QStringLiteral("%1f").arg(rest);
    return rest == 0 ? QStringLiteral("%1m").arg(miles) : QStringLiteral("%1m%2f").arg(miles).arg(rest);
}

// ---------------------------------------------------------------------------

TOptionsForm::TOptionsForm(QWidget* parent, TOptions* options, TAudioBackendFactory beepBackends)
    : QDialog(parent)
    , FOptions(options ? *options : AppOptions())
    , FPages(new QTabWidget(this))
{
    // A null options pointer selects the application's own options. The constructor leaves the
    // controls at their design values and their enabled states unset; LoadFromOptions must follow
    // before the form is shown.
    setObjectName(QStringLiteral("OptionsForm"));
    setWindowTitle(tr("Options"));
    FPages->setObjectName(QStringLiteral("pcOptions"));
    FPages->setUsesScrollButtons(true);

    // Old logs go before they are listed, whatever ends the dialog.
    if (FOptions.CreateLog() && FOptions.DeleteOldLogs())
        DeleteOldEventLogs(FOptions.MaxLogAge());

    // The pages are being built: no rule runs before every control exists.
    FInUpdate = true;
    BuildConnectionPage();
    BuildAppearancePage();
    BuildTradingPage();
    BuildGreeningUpPage();
    BuildErrorsPage();
    BuildLogPage();
    BuildWoMPage();
    BuildSoundPage(beepBackends);
    BuildStakesPage();
    BuildRaceTimerPage();
    BuildShortcutsPage();
    BuildMarketMenuPage();
    BuildDataRefreshPage();
    BuildIntegrationsPage();
    FInUpdate = false;

    auto* help = new QAction(tr("&Help..."), this);
    help->setObjectName(QStringLiteral("cmdHelp"));
    // The action belongs to the form itself, through addAction, so F1 works on any page. The
    // button just triggers the same action, which keeps a single path to the help topic.
    help->setShortcut(QKeySequence(Qt::Key_F1));
    addAction(help);
    connect(help, &QAction::triggered, this, [this] { ShowHelpTopic(this, QStringLiteral("OptionsDialog.htm")); });
    auto* btnHelp = new QPushButton(help->text(), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    // In a QDialog a push button is auto-default unless told otherwise and would take over the
    // Enter key when focused. Turning that off here, as on the other buttons of the form apart
    // from OK, keeps Enter tied to OK.
    btnHelp->setAutoDefault(false);
    connect(btnHelp, &QPushButton::clicked, help, &QAction::trigger);
    auto* ok = new QPushButton(tr("&Ok"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnHelp);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FPages, 1);
    layout->addLayout(buttons);
    // The starting size of 794 by 513 is set before the placement is restored, so a restored one
    // has the last word, and before the centring below, which reads the size through rect().
    resize(kDesignWidth, kDesignHeight + 40);

    // Without a stored placement the form is centred on the primary screen, taskbar area excluded.
    // For a form of 794 by 513 on a free area of 1920 by 1040 the centres are (396, 256) and (959,
    // 519), so the form moves to (563, 263). With no screen at all it stays where it is.
    if (!(AppData && AppData->AppRegStorage.RestorePlacement(*this, true))) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
}

TOptionsForm::~TOptionsForm()
{
    // The placement is saved whichever way the dialog was closed, Cancel included, because this
    // happens in the destructor and not on acceptance.
    if (AppData)
        AppData->AppRegStorage.SavePlacement(*this, true);
    for (TAlert& alert : FAlerts) {
        if (alert.Beep) {
            // The callback is cleared before Stop, so that nothing a player reports while stopping
            // can reach UpdatePreviews or open a message box on a form that is being destroyed.
            alert.Beep->OnComplete = nullptr;
            alert.Beep->Stop();
        }
        if (alert.Wave) {
            alert.Wave->OnComplete = nullptr;
            alert.Wave->Stop();
        }
    }
}

// Alerts are numbered from 1 in the interface and in the control names but stored from 0, so alert
// 1 is FAlerts[0]. PlayStop, BeepComplete, Browse and WavePlayer use the same numbering.
TBeepPlayer& TOptionsForm::BeepPlayer(int n) const { return *FAlerts.at(n - 1).Beep; }

TWavePlayerNew& TOptionsForm::WavePlayer(int n)
{
    // A media player is made only for a file actually previewed.
    TAlert& alert = FAlerts.at(n - 1);
    if (!alert.Wave) {
        alert.Wave = std::make_unique<TWavePlayerNew>();
        // The beep player's callback goes through BeepComplete, which also reports an error; this
        // one just brings the preview buttons up to date when the file ends.
        alert.Wave->OnComplete = [this](QObject*) { UpdatePreviews(); };
    }
    return *alert.Wave;
}

// Starts a page with a vertical layout and a bold heading, which is why the builders can call
// LayoutOf on the result and simply append. The page is made without a parent; addTab hands it to
// the tab widget. Pages appear in the order in which the constructor calls the builders.
QWidget* TOptionsForm::AddPage(const QString& title, const QString& heading, const char* name)
{
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(heading, page);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    layout->addWidget(label);
    FPages->addTab(page, title);
    return page;
}

// Makes a check box tied to a getter and a setter of TOptions. The box has no parent yet: the
// caller must put it into a layout, which gives it one. The lambdas keep the raw pointer, so the
// box has to live as long as the form's bindings are used.
QCheckBox* TOptionsForm::Check(
    const QString& caption, const char* name, bool (TOptions::*get)() const, void (TOptions::*set)(bool))
{
    auto* box = new QCheckBox(caption);
    box->setObjectName(QString::fromLatin1(name));
    FBindings.push_back({[this, box, get] { box->setChecked(std::invoke(get, FOptions)); },
        [this, box, set] { std::invoke(set, FOptions, box->isChecked()); }});
    // The toggled signal also fires when the program changes the box, so the rules follow a loaded
    // value as well as a click. The bursts during building and loading are stopped by FInUpdate
    // inside UpdateEnables.
    connect(box, &QCheckBox::toggled, this, [this] { UpdateEnables(); });
    return box;
}

// Makes a whole number field tied to a property of the options by its name rather than by member
// pointers. The compiler cannot check that name: Qt answers an unknown property with an invalid
// value, which reads as 0, and on writing just adds a dynamic property. The design value is what
// the field shows until Load runs.
TIntEdit* TOptionsForm::IntEdit(const char* name, int min, int max, int design, const char* option)
{
    auto* edit = new TIntEdit;
    edit->setObjectName(QString::fromLatin1(name));
    edit->SetMin(min);
    edit->SetMax(max);
    edit->SetValue(design);
    edit->setFixedWidth(80);
    // A copy of the name is needed because the lambdas run long after this call, and callers such
    // as BuildRaceTimerPage pass a pointer into a temporary byte array that is gone by then.
    const QByteArray property(option);
    FBindings.push_back({[this, edit, property] { edit->SetValue(FOptions.property(property).toInt()); },
        [this, edit, property] { FOptions.setProperty(property, edit->Value()); }});
    return edit;
}

// Creates the button without any binding, since one option is spread over several buttons. The
// caller joins them with BindRadios, or by index as BuildGreeningUpPage does for the disable
// types, and places each one in a layout.
TRadioButtonEx* TOptionsForm::Radio(const QString& caption, const char* name)
{
    auto* button = new TRadioButtonEx(caption, nullptr);
    button->setObjectName(QString::fromLatin1(name));
    connect(button, &QRadioButton::toggled, this, [this] { UpdateEnables(); });
    return button;
}

template <class E>
void TOptionsForm::BindRadios(
    const std::vector<std::pair<TRadioButtonEx*, E>>& buttons, E (TOptions::*get)() const, void (TOptions::*set)(E))
{
    // Ties a group of radio buttons to one enum option through explicit pairs, so the order on
    // screen need not match the enum. Load checks the button whose value matches; a value without
    // a button leaves the checks as they were. Save sets the option from a checked button and
    // leaves it untouched if there is none.
    FBindings.push_back({[this, buttons, get] {
                             const E value = std::invoke(get, FOptions);
                             for (const auto& [button, buttonValue] : buttons)
                                 if (buttonValue == value)
                                     button->setChecked(true);
                         },
        [this, buttons, set] {
            for (std::size_t i = 0; i < buttons.size(); ++i)
                if (buttons[i].first->isChecked())
                    std::invoke(set, FOptions, buttons[i].second);
        }});
}

// ---------------------------------------------------------------------------

void TOptionsForm::BuildConnectionPage()
{
    QWidget* page = AddPage(tr("Connection"), tr("Connection options"), "tsConnection");
    QVBoxLayout* layout = LayoutOf(page);

    QGroupBox* login = Group(tr("%1 Login Information").arg(QStringLiteral("Betfair")), page);
    login->setObjectName(QStringLiteral("gbLogin"));
    auto* userName = new QLineEdit;
    userName->setObjectName(QStringLiteral("edUserName"));
    userName->setFixedWidth(220);
    auto* userLabel = new QLabel(tr("&User name"));
    userLabel->setBuddy(userName);
    LayoutOf(login)->addWidget(Line(login, {userLabel, userName}));
    FBindings.push_back({[this, userName] { userName->setText(FOptions.UserName()); },
        [this, userName] { FOptions.SetUserName(userName->text()); }});
    layout->addWidget(login);

    QGroupBox* loginType = Group(tr("Log in Type"), page);
    TRadioButtonEx* native = Radio(tr("Native"), "rbNativeLogin");
    TRadioButtonEx* wb = Radio(tr("Web Browser (IE)"), "rbWBLogin");
    TRadioButtonEx* edge = Radio(tr("Web Browser (Edge)"), "rbWBLoginEdge");
    // A design choice that stands until Load checks the button for the stored login type.
    edge->setChecked(true);
    for (QWidget* button : {static_cast<QWidget*>(native), static_cast<QWidget*>(wb), static_cast<QWidget*>(edge)})
        LayoutOf(loginType)->addWidget(button);
    BindRadios<TLoginType>({{native, ltNative}, {wb, ltWB}, {edge, ltWBEdge}}, &TOptions::LoginType,
        &TOptions::SetLoginType);
    layout->addWidget(loginType);

    QGroupBox* api = Group(tr("Betfair API"), page);
    TRadioButtonEx* aping = Radio(tr("API-NG (default)"), "rbAPING");
    TRadioButtonEx* stream = Radio(tr("Stream API"), "rbStreamAPI");
    aping->setChecked(true);
    LayoutOf(api)->addWidget(aping);
    LayoutOf(api)->addWidget(stream);
    BindRadios<TBFAPIType>({{aping, baAPING}, {stream, baStreamAPI}}, &TOptions::BFAPIType, &TOptions::SetBFAPIType);
    // Only the user's click tells of a change that needs a new login.
    connect(aping, &QRadioButton::clicked, this, &TOptionsForm::ApiButtonClicked);
    connect(stream, &QRadioButton::clicked, this, &TOptionsForm::ApiButtonClicked);
    layout->addWidget(api);

    // Created hidden and revealed by ApiButtonClicked. Nothing hides it again, so after the first
    // click it stays up until the dialog is gone.
    FApiNotice = NoticePanel(tr(SApiNotice), page);
    FApiNotice->setObjectName(QStringLiteral("plAPINotice"));
    FApiNotice->hide();
    layout->addWidget(FApiNotice);
    layout->addStretch(1);
}

void TOptionsForm::BuildAppearancePage()
{
    QWidget* page = AddPage(tr("Appearance"), tr("Customize appearance"), "tsAppearance");
    QVBoxLayout* layout = LayoutOf(page);

    QGroupBox* priceData = Group(tr("Price Data Panel"), page);
    LayoutOf(priceData)->addWidget(Check(tr("Show Price Data Panel on Single Bet Confirmation Dialog"),
        "chkShowSingleBetDlgPriceData", &TOptions::ShowSingleBetDlgPriceData, &TOptions::SetShowSingleBetDlgPriceData));
    LayoutOf(priceData)->addWidget(Check(tr("Show Price Data Panel on Dual Bet Confirmation Dialog"),
        "chkShowDualBetDlgPriceData", &TOptions::ShowDualBetDlgPriceData, &TOptions::SetShowDualBetDlgPriceData));
    LayoutOf(priceData)->addWidget(Check(tr("Show Price Data Panel on Close Trade Confirmation Dialog"),
        "chkShowStopLossDlgPriceData", &TOptions::ShowStopLossDlgPriceData, &TOptions::SetShowStopLossDlgPriceData));
    layout->addWidget(priceData);

    auto* middle = new QHBoxLayout;
    QGroupBox* fav = Group(QString(), page);
    FDisplayFav = Check(tr("Display Favourite Positions"), "chkDisplayFav", &TOptions::DisplayFavPos,
        &TOptions::SetDisplayFavPos);
    // Kept as a member, like the joint favourites box below, because UpdateEnables switches both
    // off while the favourite positions are not displayed.
    FFavCount = IntEdit("edFavCount", MinPosCount, MaxPosCount, 1, "PosCount");
    FShowJointCoFavs = Check(tr("Show Joint/Co favs"), "chkShowJointCoFavs", &TOptions::ManualShowJointCoFavs,
        &TOptions::SetManualShowJointCoFavs);
    LayoutOf(fav)->addWidget(FDisplayFav);
    LayoutOf(fav)->addWidget(Line(fav, {new QLabel(tr("Display")), FFavCount, new QLabel(tr("first position(s)"))}));
    LayoutOf(fav)->addWidget(FShowJointCoFavs);
    middle->addWidget(fav);

    QGroupBox* charting = Group(tr("Charting"), page);
    // The two colour buttons differ in caption, name and accessors, so one loop body serves both.
    // The tuples must have identical types for the list to compile, which holds as long as the
    // options behind them share one colour type.
    for (const auto& [caption, name, get, set] :
        {std::tuple{tr("Small Chart Color"), "btnSmallGraphColor", &TOptions::SmallGraphColor,
             &TOptions::SetSmallGraphColor},
            std::tuple{tr("Small Chart IN-PLAY Color"), "btnSmallGraphInPlayColor", &TOptions::SmallGraphInPlayColor,
                &TOptions::SetSmallGraphInPlayColor}}) {
        auto* button = new TColorButton(charting);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedWidth(60);
        // The accessors are copied into named captures because C++17 does not let a lambda capture
        // structured bindings by name. The copies also outlive the loop variables, which end with
        // each pass.
        FBindings.push_back({[this, button, read = get] { button->SetValue(std::invoke(read, FOptions)); },
            [this, button, write = set] { std::invoke(write, FOptions, button->Value()); }});
        LayoutOf(charting)->addWidget(Line(charting, {button, new QLabel(caption)}));
    }
    middle->addWidget(charting);
    layout->addLayout(middle);

    QGroupBox* statusBar = Group(tr("Status Bar"), page);
    LayoutOf(statusBar)->addWidget(
        Check(tr("Show Client Id/Username"), "chkShowUsername", &TOptions::ShowUsername, &TOptions::SetShowUsername));
    layout->addWidget(statusBar);
    layout->addStretch(1);
}

void TOptionsForm::BuildTradingPage()
{
    QWidget* page = AddPage(tr("Trading"), tr("Customize Trading options"), "tsTrading");
    QVBoxLayout* layout = LayoutOf(page);

    QGroupBox* consecutive = Group(QString(), page);
    FPlaceConsecutively = Check(tr("Place Bets Consecutively when Trading"), "chkPlaceConsecutively",
        &TOptions::PlaceBetsConsecutively, &TOptions::SetPlaceBetsConsecutively);
    LayoutOf(consecutive)->addWidget(FPlaceConsecutively);
    TRadioButtonEx* layIfMatched = Radio(tr("Place Lay Bet when Back Bet is matched"), "rbPlaceLayIfMatched");
    TRadioButtonEx* backIfMatched = Radio(tr("Place Back Bet when Lay Bet is matched"), "rbPlaceBackIfMatched");
    TRadioButtonEx* oppositeIfMatched
        = Radio(tr("Place Opposite Bet when clicked Bet is matched"), "rbPlaceOppositeIfMatched");
    layIfMatched->setChecked(true);
    LayoutOf(consecutive)->addWidget(layIfMatched);
    LayoutOf(consecutive)->addWidget(Note(tr("Use this option to place Lay Bet when Back Bet is matched."), page));
    LayoutOf(consecutive)->addWidget(backIfMatched);
    LayoutOf(consecutive)->addWidget(Note(tr("Use this option to place Back Bet when Lay Bet is matched."), page));
    LayoutOf(consecutive)->addWidget(oppositeIfMatched);
    LayoutOf(consecutive)->addWidget(Note(tr("Use this option to place Opposite Bet (Lay or Back) when clicked Bet "
                                             "(Back or Lay) is matched correspondingly."),
        page));
    // Remembered as a group so that UpdateEnables can grey the three choices out together while
    // consecutive placing is off. The binding below still saves the checked choice in that state.
    FConsecutively = {layIfMatched, backIfMatched, oppositeIfMatched};
    BindRadios<TTradeConsecutively>({{layIfMatched, tcPlaceLayIfBackMatched}, {backIfMatched, tcPlaceBackIfLayMatched},
                                        {oppositeIfMatched, tcPlaceOppositeIfMatched}},
        &TOptions::ConsecutivelyOption, &TOptions::SetConsecutivelyOption);
    layout->addWidget(consecutive);

    QGroupBox* pending = Group(tr("Action if attempt to place a Pending Offset Bet failed"), page);
    FRetry = Radio(tr("Retry attempt in"), "rbPendingOffsetBetRetry");
    FRetry->setChecked(true);
    // The delay is limited to 1 to 20 seconds and can be edited while Retry is the chosen action;
    // UpdateEnables ties it to FRetry.
    FRetryPeriod = IntEdit("edRetryPeriod", 1, 20, 10, "PendingOffsetRetryPeriod");
    TRadioButtonEx* cancel = Radio(tr("Cancel"), "rbPendingOffsetBetCancel");
    LayoutOf(pending)->addWidget(Line(pending, {FRetry, FRetryPeriod, new QLabel(tr("seconds"))}));
    LayoutOf(pending)->addWidget(
        Note(tr("Use this option to retry placing the Pending Offset Bet if the previous attempt failed."), page));
    LayoutOf(pending)->addWidget(cancel);
    LayoutOf(pending)->addWidget(
        Note(tr("Use this option to cancel the Pending Offset Bet if the first attempt to place it failed."), page));
    BindRadios<TFailAction>({{FRetry, faRetry}, {cancel, faCancel}}, &TOptions::PendingOffsetBetFailAction,
        &TOptions::SetPendingOffsetBetFailAction);
    layout->addWidget(pending);
    layout->addStretch(1);
}

void TOptionsForm::BuildGreeningUpPage()
{
    QWidget* page = AddPage(tr("Greening Up"), tr("Customize \"Greening Up\" options"), "tsGreeningUp");
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    LayoutOf(page)->addLayout(columns);

    QGroupBox* price = Group(tr("Greening Up Price"), page);
    TRadioButtonEx* available = Radio(tr("Use available price"), "rbUseAvailPrice");
    TRadioButtonEx* profitable = Radio(tr("Use the most profitable price"), "rbUseTheMostProfitablePrice");
    available->setChecked(true);
    LayoutOf(price)->addWidget(available);
    LayoutOf(price)->addWidget(Note(
        tr("Check this option to use available price. It allows to get it matched as soon as possible."), page));
    LayoutOf(price)->addWidget(profitable);
    LayoutOf(price)->addWidget(Note(tr("Check this option to use the most profitable price. It allows to get it "
                                       "matched at the most profitable price."),
        page));
    BindRadios<TGreeningUpPrice>({{available, gpAvailable}, {profitable, gpTheBestPossible}},
        &TOptions::GreeningUpPrice, &TOptions::SetGreeningUpPrice);
    left->addWidget(price);

    QGroupBox* advanced = Group(QString(), page);
    LayoutOf(advanced)->addWidget(Check(tr("Enable Advanced Greening Up"), "chkAdvGreenUpEnabled",
        &TOptions::AdvGreenUpEnabled, &TOptions::SetAdvGreenUpEnabled));
    LayoutOf(advanced)->addWidget(
        Note(tr("Turn this option on to activate the Advanced Greening Up function which allows to spread selection "
                "profit/loss in any required proportion (not just 50% - 50% as currently the Greening Up function "
                "does)."),
            page));
    left->addWidget(advanced);

    QGroupBox* disable = Group(QString(), page);
    FDisableGreeningUp = Check(tr("Disable \"Greening Up\" button while"), "chkDisableGreeningUp",
        &TOptions::DisableGreeningUpBtn, &TOptions::SetDisableGreeningUpBtn);
    TRadioButtonEx* whileGreeningUp = Radio(tr("\"Greening Up\" bet is being placed"), "rbGreeningUpBetIsBeingPlaced");
    TRadioButtonEx* whileAny = Radio(tr("Any bet is being placed"), "rbAnyBetIsBeingPlaced");
    // The position in this list is the stored value: the binding below casts the index to
    // TGreeningUpBtnDisableType. The buttons must therefore stay in the order of that enum, and a
    // new choice has to be added in both places at the same position.
    FDisableTypes = {whileGreeningUp, whileAny};
    LayoutOf(disable)->addWidget(FDisableGreeningUp);
    LayoutOf(disable)->addWidget(whileGreeningUp);
    LayoutOf(disable)->addWidget(whileAny);
    FBindings.push_back({[this] { SetRadioButtonIndex(FDisableTypes, FOptions.GreeningUpBtnDisableType()); },
        [this] {
            // A negative index means there is no choice to store, so the option keeps its earlier
            // value instead of receiving an invalid enum.
            const int index = GetRadioButtonIndex(FDisableTypes);
            if (index >= 0)
                FOptions.SetGreeningUpBtnDisableType(static_cast<TGreeningUpBtnDisableType>(index));
        }});
    left->addWidget(disable);
    left->addStretch(1);

    QGroupBox* figure = Group(tr("Green Up All button figure"), page);
    FIgnoreImpossible = Check(tr("Ignore Impossible Outcomes on Correct Score football markets"), "chkIgnoreImpossible",
        &TOptions::GreenUpIgnoreImpossibleOutcomes, &TOptions::SetGreenUpIgnoreImpossibleOutcomes);
    auto* odds = new TOddsEdit;
    odds->setObjectName(QStringLiteral("edMinBackOddsOfImpossible"));
    odds->SetValue(1000);
    odds->setFixedWidth(80);
    // The local pointer serves the binding, the member serves UpdateEnables, which opens the field
    // while impossible outcomes are to be ignored.
    FMinBackOdds = odds;
    FBindings.push_back({[this, odds] { odds->SetValue(FOptions.GreenUpMinBackOddsOfImpossibleOutcome()); },
        [this, odds] { FOptions.SetGreenUpMinBackOddsOfImpossibleOutcome(odds->Value()); }});
    FUseLiveScores = Check(tr("Use Live Scores (if available) to detect impossible outcomes"), "chkUseLiveScores",
        &TOptions::GreenUpUseLiveScores, &TOptions::SetGreenUpUseLiveScores);
    LayoutOf(figure)->addWidget(FIgnoreImpossible);
    LayoutOf(figure)->addWidget(Note(tr("Turn this option on to exclude impossible outcomes from the Green Up All "
                                        "button figure calculations on Correct Score football markets."),
        page));
    LayoutOf(figure)->addWidget(
        Line(figure, {new QLabel(tr("Outcome is impossible if current Back Odds >=")), odds}));
    LayoutOf(figure)->addWidget(FUseLiveScores);
    right->addWidget(figure);

    // The doubled ampersand shows as a single "&"; one alone would be taken as a keyboard mnemonic
    // and vanish from the caption.
    QGroupBox* cancel = Group(tr("Cancel Unmatched && Pending Bets"), page);
    LayoutOf(cancel)->addWidget(Check(tr("Cancel Unmatched && Pending Bets on \"Green Up\""),
        "chkGreenUpCancelSelectionBets", &TOptions::GreenUpCancelSelectionBets, &TOptions::SetGreenUpCancelSelectionBets));
    LayoutOf(cancel)->addWidget(Check(tr("Cancel All Unmatched && Pending Bets on \"Green Up All\""),
        "chkGreenUpAllCancelAllBets", &TOptions::GreenUpAllCancelAllBets, &TOptions::SetGreenUpAllCancelAllBets));
    right->addWidget(cancel);
    right->addStretch(1);
}

void TOptionsForm::BuildErrorsPage()
{
    QWidget* page = AddPage(tr("Errors"), tr("Customize Error options"), "tsErrors");
    QGroupBox* display = Group(tr("Bet Error Display"), page);
    TRadioButtonEx* msgBox = Radio(tr("Message Box"), "rbMsgBox");
    // This button is a member and the message box button is not, because the retain time depends
    // on this one: a message box stays until closed, so the seconds field is enabled for the
    // window display alone.
    FThisWindow = Radio(tr("Market's Window"), "rbThisWindow");
    msgBox->setChecked(true);
    FErrorRetainTime = IntEdit("edErrorRetainTime", 1, 60, 5, "ErrorRetainTime");
    LayoutOf(display)->addWidget(msgBox);
    LayoutOf(display)->addWidget(FThisWindow);
    LayoutOf(display)->addWidget(Line(display,
        {new QLabel(tr("Retain error message for")), FErrorRetainTime, new QLabel(tr("sec(s)"))}));
    BindRadios<TBetErrorDisplay>({{msgBox, bdMsgBox}, {FThisWindow, bdThisWindow}}, &TOptions::BetErrorDisplay,
        &TOptions::SetBetErrorDisplay);
    LayoutOf(page)->addWidget(display);
    LayoutOf(page)->addStretch(1);
}

void TOptionsForm::BuildLogPage()
{
    QWidget* page = AddPage(tr("Log"), tr("Log options"), "tsLog");
    QGroupBox* logGroup = Group(QString(), page);
    FCreateLog = Check(tr("Create &log file"), "chkCreateLog", &TOptions::CreateLog, &TOptions::SetCreateLog);
    LayoutOf(logGroup)->addWidget(FCreateLog);
    // Nested inside the log group because deleting depends on creating: UpdateEnables needs both
    // boxes checked before the number of days can be edited. The same pair of options decides in
    // the constructor whether old logs are deleted.
    QGroupBox* deleteGroup = Group(QString(), logGroup);
    FDeleteOld = Check(tr("Delete old logs"), "chkDeleteOld", &TOptions::DeleteOldLogs, &TOptions::SetDeleteOldLogs);
    FLogDays = IntEdit("edLogDays", 1, 365, 30, "MaxLogAge");
    LayoutOf(deleteGroup)->addWidget(FDeleteOld);
    LayoutOf(deleteGroup)->addWidget(
        Line(deleteGroup, {new QLabel(tr("Logs older than")), FLogDays, new QLabel(tr("days"))}));
    LayoutOf(logGroup)->addWidget(deleteGroup);
    LayoutOf(page)->addWidget(logGroup);

    QGroupBox* existing = Group(tr("Existing Logs"), page);
    FExistingLogs = new TCustomListViewEx(existing);
    FExistingLogs->setObjectName(QStringLiteral("lvExistingLogs"));
    FExistingLogs->setColumnCount(2);
    FExistingLogs->setHeaderLabels({tr("Log Start Time"), tr("Size")});
    FExistingLogs->setColumnWidth(0, 150);
    FExistingLogs->setColumnWidth(1, 70);
    FExistingLogs->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    FExistingLogs->setRootIsDecorated(false);
    FExistingLogs->setSelectionMode(QAbstractItemView::SingleSelection);
    FExistingLogs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list must keep the order in which FillExistingLogs adds the rows, newest first, as that
    // method takes row 0 for the latest log.
    FExistingLogs->SetNoSort();
    FViewLog = new QAction(tr("Vie&w log..."), this);
    FViewLog->setObjectName(QStringLiteral("cmdViewLog"));
    connect(FViewLog, &QAction::triggered, this, &TOptionsForm::ViewLog);
    auto* view = new QPushButton(FViewLog->text(), existing);
    view->setObjectName(QStringLiteral("btnViewLog"));
    view->setAutoDefault(false);
    connect(view, &QPushButton::clicked, FViewLog, &QAction::trigger);
    // The action holds the enabled state and the button copies it, so code that enables or
    // disables viewing needs to touch nothing but FViewLog. A double click on a row goes through
    // the same action.
    connect(FViewLog, &QAction::enabledChanged, view, &QPushButton::setEnabled);
    connect(FExistingLogs, &QTreeWidget::itemSelectionChanged, this,
        [this] { FViewLog->setEnabled(!FExistingLogs->selectedItems().isEmpty()); });
    connect(FExistingLogs, &QTreeWidget::itemDoubleClicked, FViewLog, &QAction::trigger);
    // Done after the connections above, so that the change reaches the button too. Set earlier, it
    // would leave the button enabled over an empty list.
    FViewLog->setEnabled(false);
    auto* row = new QHBoxLayout;
    row->addWidget(FExistingLogs, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(view);
    side->addStretch(1);
    row->addLayout(side);
    LayoutOf(existing)->addLayout(row);
    LayoutOf(page)->addWidget(existing, 1);
}

void TOptionsForm::BuildWoMPage()
{
    QWidget* page = AddPage(tr("WoM"), tr("WoM indicator options"), "tsWoM");
    QLabel* info = NoticePanel(QStringLiteral("%1<br>%2<br>%3<br>%4")
                                   .arg(tr(" B1, B2, B3 - money amount on back side from left to right; "),
                                       tr(" L1, L2, L3 - money amount on lay side from left to right."),
                                       tr(" Difference = SumB - SumL;"),
                                       tr(" Ratio = Max(SumB, SumL) / Min(SumB, SumL);")),
        page);
    info->setObjectName(QStringLiteral("plWoMInfo"));
    info->setTextFormat(Qt::RichText);
    // The bold tags are wrapped around the joined text here, not inside the translated pieces, so
    // translators see no markup. The format is set to rich text explicitly instead of leaving the
    // label to detect it.
    info->setText(QStringLiteral("<b>%1</b>").arg(info->text()));
    LayoutOf(page)->addWidget(info);

    QGroupBox* params = Group(tr("WoM parameters"), page);
    // The order of the captions carries meaning: entry i is stored as the TWoMType with value i.
    // Adding or moving a formula needs the same change in the enum, and the loop bound of 7 has to
    // match the number of entries.
    const char* captions[] = {"SumB = (B1 + B2 + B3); SumL = (L1 + L2 + L3)", "SumB = (B1 + B2); SumL = (L2 + L3)",
        "SumB = (B1 + B3); SumL = (L1 + L3)", "SumB = (B2 + B3); SumL = (L1 + L2)", "SumB = B3; SumL = L1",
        "SumB = B2; SumL = L2", "SumB = B1; SumL = L3"};
    std::vector<std::pair<TRadioButtonEx*, TWoMType>> buttons;
    for (int i = 0; i < 7; ++i) {
        // Object names count from 1 while the enum cast uses i, so rbWoMType1 stands for value 0.
        // The byte array lives until the end of the loop body, long enough for Radio to copy the
        // name.
        const QByteArray name = "rbWoMType" + QByteArray::number(i + 1);
        TRadioButtonEx* button = Radio(tr(captions[i]), name.constData());
        if (i == 0)
            button->setChecked(true);
        LayoutOf(params)->addWidget(button);
        buttons.emplace_back(button, static_cast<TWoMType>(i));
    }
    BindRadios<TWoMType>(buttons, &TOptions::WoMType, &TOptions::SetWoMType);
    LayoutOf(page)->addWidget(params);
    LayoutOf(page)->addStretch(1);
}

void TOptionsForm::BuildSoundPage(const TAudioBackendFactory& beepBackends)
{
    QWidget* page = AddPage(tr("Sound"), tr("Sound options"), "tsSound");
    auto* alerts = new QTabWidget(page);
    alerts->setObjectName(QStringLiteral("pcSounds"));
    LayoutOf(page)->addWidget(alerts, 1);

    // One row per alert with its texts and the accessors of its on/off switch. The row number
    // fixes everything else as well: row 0 becomes alert 1, with control names ending in 1,
    // SoundKind1 and the property SoundFn1. Reordering the rows would attach a caption to the
    // sound settings of another alert.
    struct TAlertText {
        const char* Page;
        const char* Switch;
        const char* Note;
        bool (TOptions::*Get)() const;
        void (TOptions::*Set)(bool);
    };
    static const TAlertText texts[] = {
        {"Prestart Alert", "Play sound", "Use this option to play the warning sound before the event start.",
            &TOptions::PlaySoundBeforeEventStart, &TOptions::SetPlaySoundBeforeEventStart},
        {"In-Play Alert", "Play sound when market turns IN-PLAY",
            "Use this option to play the warning sound when market turns IN-PLAY.", &TOptions::PlaySoundOnInPlay,
            &TOptions::SetPlaySoundOnInPlay},
        {"Suspended Alert", "Play sound when market changes to SUSPENDED during IN-PLAY",
            "Use this option to play the warning sound when market changes to SUSPENDED during IN-PLAY.",
            &TOptions::PlaySoundOnSuspended, &TOptions::SetPlaySoundOnSuspended},
        {"Bet Partially Matching Alert", "Play sound when a bet is partially matched",
            "Use this option to play the warning sound when a bet is partially matched.",
            &TOptions::PlaySoundOnPartiallyMatched, &TOptions::SetPlaySoundOnPartiallyMatched},
        {"Bet Fully Matching Alert", "Play sound when a bet is fully matched",
            "Use this option to play the warning sound when a bet is fully matched.",
            &TOptions::PlaySoundOnFullyMatched, &TOptions::SetPlaySoundOnFullyMatched},
    };
    for (int i = 0; i < 5; ++i) {
        const int n = i + 1;
        const QString number = QString::number(n);
        TAlert& alert = FAlerts[i];
        auto* tab = new QWidget;
        tab->setObjectName(QStringLiteral("tsSound") + number);
        auto* layout = new QVBoxLayout(tab);
        alert.Switch = Check(tr(texts[i].Switch), QByteArray("chkSound" + number.toLatin1()).constData(), texts[i].Get,
            texts[i].Set);
        // This emits toggled while later alerts still have no controls or players. FInUpdate, set
        // by the constructor, keeps UpdateEnables from running over those null pointers.
        alert.Switch->setChecked(true);
        // Only the prestart alert has a lead time, so just this tab gets the time field. Its unit
        // and its value are two options, loaded and saved together in one binding so that they
        // cannot drift apart.
        if (i == 0) {
            FBeforeTime = new TEditTimeFrame;
            FBeforeTime->setObjectName(QStringLiteral("EditTimeFrame1"));
            FBindings.push_back({[this] { FBeforeTime->SetTime(FOptions.BeforeTimeKind(), FOptions.BeforeTimeValue()); },
                [this] {
                    FOptions.SetBeforeTimeKind(FBeforeTime->Duration());
                    FOptions.SetBeforeTimeValue(FBeforeTime->Value());
                }});
            layout->addWidget(Line(tab, {alert.Switch, FBeforeTime, new QLabel(tr("prior to the event start"))}));
        } else {
            layout->addWidget(alert.Switch);
        }
        layout->addWidget(Note(tr(texts[i].Note), tab));
        alert.Beeps = Radio(tr("Play using PC speaker"), QByteArray("rbBeeps" + number.toLatin1()).constData());
        alert.SoundFn = Radio(tr("Play specified Wave Audio (*.wav) file"), QByteArray("rbSoundFn" + number.toLatin1()).constData());
        alert.Beeps->setChecked(true);
        alert.FileName = new QLineEdit;
        alert.FileName->setObjectName(QStringLiteral("edSoundFn") + number);
        alert.Browse = new QPushButton(tr("Browse..."));
        alert.Browse->setObjectName(QStringLiteral("btnBrowse") + number);
        alert.Browse->setAutoDefault(false);
        alert.Preview = new QPushButton(tr("Preview sound"));
        alert.Preview->setObjectName(QStringLiteral("btnPreview") + number);
        alert.Preview->setAutoDefault(false);
        // Leaves room for the other caption that UpdatePreviews puts on this button, plus 24
        // pixels around the text, so that the longer text is not cut off in translations either.
        alert.Preview->setMinimumWidth(alert.Preview->fontMetrics().horizontalAdvance(tr("Stop playback")) + 24);
        layout->addWidget(alert.Beeps);
        layout->addWidget(alert.SoundFn);
        auto* fileLine = new QHBoxLayout;
        fileLine->setContentsMargins(20, 0, 0, 0);
        fileLine->addWidget(alert.FileName, 1);
        fileLine->addWidget(alert.Browse);
        layout->addLayout(fileLine);
        layout->addWidget(Line(tab, {alert.Preview}));
        layout->addStretch(1);
        alerts->addTab(tab, tr(texts[i].Page));

        // The sound kinds are five separate pairs of accessors, so the loop picks them by index
        // from these tables. Entry 0 belongs to alert 1, in step with the rows of texts.
        static constexpr TSoundKind (TOptions::*kinds[])() const = {&TOptions::SoundKind1, &TOptions::SoundKind2,
            &TOptions::SoundKind3, &TOptions::SoundKind4, &TOptions::SoundKind5};
        static constexpr void (TOptions::*setKinds[])(TSoundKind) = {&TOptions::SetSoundKind1,
            &TOptions::SetSoundKind2, &TOptions::SetSoundKind3, &TOptions::SetSoundKind4, &TOptions::SetSoundKind5};
        BindRadios<TSoundKind>({{alert.Beeps, skBeeps}, {alert.SoundFn, skSoundFn}}, kinds[i], setKinds[i]);
        const QByteArray fileOption = "SoundFn" + number.toLatin1();
        QLineEdit* fileName = alert.FileName;
        // The file name is stored as typed, even when the PC speaker is chosen, so switching to
        // the speaker and back does not lose it.
        FBindings.push_back({[this, fileName, fileOption] { fileName->setText(FOptions.property(fileOption).toString()); },
            [this, fileName, fileOption] { FOptions.setProperty(fileOption, fileName->text()); }});

        // Each alert has its own player, with its own backend when a factory was passed in; an
        // empty factory gives the player a null backend. Unlike the wave player, it exists from
        // the start, and UpdatePreviews relies on that when it asks all five without a null check.
        alert.Beep = std::make_unique<TBeepPlayer>(beepBackends ? beepBackends() : nullptr);
        alert.Beep->OnComplete = [this, n](QObject*) { BeepComplete(n); };
        // The alert number is captured by value because the loop has long ended when a button is
        // clicked.
        connect(alert.Preview, &QPushButton::clicked, this, [this, n] { PlayStop(n); });
        connect(alert.Browse, &QPushButton::clicked, this, [this, n] { Browse(n); });
    }
}

void TOptionsForm::BuildStakesPage()
{
    QWidget* page = AddPage(tr("Stake Buttons"), tr("Customize stake buttons"), "tsStakes");
    auto* grid = new QGridLayout;
    static constexpr double design[] = {2, 5, 10, 20, 50, 100, 100, 100, 100, 100};
    for (int i = 0; i < 10; ++i) {
        const QString number = QString::number(i + 1);
        auto* edit = new TFloatEdit(page);
        edit->setObjectName(QStringLiteral("edStake") + number);
        edit->SetMin(0.01);
        edit->SetMax(100000);
        edit->SetValue(design[i]);
        edit->setFixedWidth(100);
        // Options Stake1 to Stake10 are reached by property name, so the name built here must
        // match the property exactly; the compiler will not notice a mismatch.
        const QByteArray option = "Stake" + number.toLatin1();
        FBindings.push_back({[this, edit, option] { edit->SetValue(FOptions.property(option).toDouble()); },
            [this, edit, option] { FOptions.setProperty(option, edit->Value()); }});
        auto* label = new QLabel(tr("Stake %1").arg(i + 1), page);
        // Fills two blocks of five rows, each block taking a label column and a field column. For
        // i = 7, Stake 8, the row is 7 % 5 = 2 and the columns are 2 and 3.
        grid->addWidget(label, i % 5, (i / 5) * 2);
        grid->addWidget(edit, i % 5, (i / 5) * 2 + 1);
    }
    // Column 4 is empty and takes up the spare width, which keeps the fields next to their labels
    // when the form is widened.
    grid->setColumnStretch(4, 1);
    LayoutOf(page)->addLayout(grid);
    LayoutOf(page)->addWidget(Check(tr("Show NET Button"), "chkShowNETBtn", &TOptions::ShowNETBtn, &TOptions::SetShowNETBtn));
    LayoutOf(page)->addStretch(1);
}

void TOptionsForm::BuildRaceTimerPage()
{
    QWidget* page = AddPage(tr("Race Timer"), tr("Customize race timer"), "tsRaceTimer");
    QGroupBox* timer = Group(QString(), page);
    FShowRaceTimer = Check(tr("Show Race Timer"), "chkShowRaceTimer", &TOptions::ShowRaceTimer, &TOptions::SetShowRaceTimer);
    FSmooth = Check(tr("Smooth"), "chkSmooth", &TOptions::RaceTimerSmooth, &TOptions::SetRaceTimerSmooth);
    FDisplay = new QComboBox;
    FDisplay->setObjectName(QStringLiteral("cbDisplay"));
    // The item position is the stored value: the binding below casts the index to TRaceTimerKind.
    // The texts must stay in the order of that enum.
    FDisplay->addItems({tr("None"), tr("Elapsed Time"), tr("Remaining Time"), tr("Elapsed %"), tr("Remaining %")});
    FDisplay->setCurrentIndex(rtdRemainingTime);
    FBindings.push_back({[this] { FDisplay->setCurrentIndex(FOptions.RaceTimerDisplay()); },
        [this] {
            // A combo box without a selection reports -1, which must not be cast into the option;
            // the old value is kept then.
            if (FDisplay->currentIndex() >= 0)
                FOptions.SetRaceTimerDisplay(static_cast<TRaceTimerKind>(FDisplay->currentIndex()));
        }});
    LayoutOf(timer)->addWidget(FShowRaceTimer);
    LayoutOf(timer)->addWidget(Line(timer, {FSmooth, new QLabel(tr("Display")), FDisplay}));
    LayoutOf(page)->addWidget(timer);

    QGroupBox* times = Group(tr("Race Times (seconds) - Horse Racing"), page);
    auto* grid = new QGridLayout;
    constexpr int kRows = 7;
    for (int i = 0; i < HorseRaceTimeCount; ++i) {
        const QString name = HorseRaceDistanceName(i);
        // Both names come from the distance: index 10 gives edHRaceTime1m7f bound to the property
        // HRaceTime1m7f. The temporaries last until the call returns, and IntEdit copies what it
        // keeps. Times may run from 0 to 600 seconds.
        TIntEdit* edit = IntEdit(QByteArray("edHRaceTime" + name.toLatin1()).constData(), 0, 600, 0,
            QByteArray("HRaceTime" + name.toLatin1()).constData());
        edit->setParent(times);
        // Assigned after IntEdit has set the first value, so that setting cannot call
        // UpdateResetToDefault while FRaceTimes is half filled and FResetToDefault does not exist
        // yet.
        edit->OnChange = [this](TBaseEdit*) { UpdateResetToDefault(); };
        FRaceTimes[i] = edit;
        // Seven rows, then the next pair of columns: index 10 lands in row 3, with its label in
        // column 2 and its field in column 3.
        grid->addWidget(new QLabel(name, times), i % kRows, (i / kRows) * 2, Qt::AlignRight);
        grid->addWidget(edit, i % kRows, (i / kRows) * 2 + 1);
    }
    LayoutOf(times)->addLayout(grid);
    FResetToDefault = new QAction(tr("&Reset to Default"), this);
    FResetToDefault->setObjectName(QStringLiteral("cmdResetToDefault"));
    connect(FResetToDefault, &QAction::triggered, this, &TOptionsForm::ResetRaceTimes);
    auto* reset = new QPushButton(FResetToDefault->text(), times);
    reset->setObjectName(QStringLiteral("btnResetToDefault"));
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, FResetToDefault, &QAction::trigger);
    connect(FResetToDefault, &QAction::enabledChanged, reset, &QPushButton::setEnabled);
    LayoutOf(times)->addWidget(Line(times, {reset}));
    LayoutOf(page)->addWidget(times);
    LayoutOf(page)->addStretch(1);
}

void TOptionsForm::BuildShortcutsPage()
{
    QWidget* page = AddPage(tr("Shortcuts"), tr("Customize application shortcuts"), "tsShortcuts");
    LayoutOf(page)->addWidget(new QLabel(tr("This is a list of application keyboard shortcuts"), page));
    FHotKeys = new THotKeysOptionsFrame(page);
    FHotKeys->setObjectName(QStringLiteral("HotKeysOptionsFrame1"));
    FHotKeys->setToolTip(tr("Application keyboard shortcuts."));
    LayoutOf(page)->addWidget(FHotKeys, 1);
    // Load passes the application's shortcuts to the view. Save goes through the application's own
    // list, looks up each entry in the view by its key and takes over just the enabled flag and
    // the key combination. Entries are changed in place, not replaced, and one that the view does
    // not have stays as it is.
    FBindings.push_back({[this] { FHotKeys->AppShortCutsView1()->SetItems(*FOptions.AppShortcuts()); },
        [this] {
            const TAppShortcuts& copy = FHotKeys->AppShortCutsView1()->Items();
            TAppShortcuts& shortcuts = *FOptions.AppShortcuts();
            for (int i = 0; i < shortcuts.Count(); ++i) {
                TAppShortcut* entry = shortcuts.GetItem(i);
                if (const TAppShortcut* edited = copy.FindAppShortcut(entry->Key())) {
                    entry->SetEnabled(edited->Enabled());
                    entry->SetShortcut(edited->Shortcut());
                }
            }
        }});
}

void TOptionsForm::BuildMarketMenuPage()
{
    QWidget* page = AddPage(tr("Market Menu"), tr("Customize Market Menu options"), "tsMarketMenu");
    QVBoxLayout* layout = LayoutOf(page);
    layout->addWidget(
        Check(tr("Sort \"My Markets\""), "chkSortMyMarkets", &TOptions::SortMyMarkets, &TOptions::SetSortMyMarkets));
    layout->addWidget(Note(tr("Use this option to sort \"My Markets\" list by the event start time."), page));
    layout->addWidget(Check(tr("Restore Path"), "chkRestorePath", &TOptions::RestorePath, &TOptions::SetRestorePath));
    layout->addWidget(Note(tr("Turn this option on to restore a path to the last market menu node when return from "
                              "\"My Markets\" to \"All Markets\" menu."),
        page));
    layout->addStretch(1);
}

void TOptionsForm::BuildDataRefreshPage()
{
    QWidget* page = AddPage(tr("Data Refresh"), tr("Customize data refresh"), "tsDataRefresh");
    QGroupBox* balance = Group(QString(), page);
    FRefreshBalance = Check(tr("Refresh Account Balance automatically"), "chkRefreshBalance", &TOptions::RefreshBalance,
        &TOptions::SetRefreshBalance);
    // The lower limit comes from MinRefreshBalanceRate, shared with the rest of the program, while
    // the upper limit of 10000 seconds is set here. The field can be edited while automatic
    // refresh is on.
    FRefreshBalanceRate = IntEdit("edRefreshBalanceRate", MinRefreshBalanceRate, 10000, 60, "RefreshBalanceRate");
    LayoutOf(balance)->addWidget(FRefreshBalance);
    LayoutOf(balance)->addWidget(Line(balance,
        {new QLabel(tr("Refresh Account Balance every")), FRefreshBalanceRate, new QLabel(tr("sec."))}));
    LayoutOf(page)->addWidget(balance);
    QGroupBox* requests = Group(tr("API Data Requests"), page);
    // This field is not kept in a member because no rule enables or disables it; its binding holds
    // the pointer it needs.
    LayoutOf(requests)->addWidget(Line(requests, {new QLabel(tr("Maximum number of API Data Requests per second")),
        IntEdit("edAPIDataReqThreshold", 1, MaxAPIDataReqThresholdValue, 15, "APIDataReqThreshold")}));
    LayoutOf(page)->addWidget(requests);
    LayoutOf(page)->addStretch(1);
}

void TOptionsForm::BuildIntegrationsPage()
{
    QWidget* page = AddPage(tr("3rd Party Integrations"), tr("3rd party integration options"), "tsIntegrations");
    auto* inner = new QTabWidget(page);
    auto* telegram = new QWidget;
    telegram->setObjectName(QStringLiteral("tsTelegram"));
    inner->addTab(telegram, tr("Telegram"));
    auto* layout = new QVBoxLayout(telegram);
    FBotToken = new QLineEdit(telegram);
    FBotToken->setObjectName(QStringLiteral("edTelegramBotToken"));
    // The token is a secret: shown only while it is being typed.
    FBotToken->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    auto* label = new QLabel(tr("Telegram Bot Token"), telegram);
    label->setBuddy(FBotToken);
    layout->addWidget(label);
    layout->addWidget(FBotToken);
    // A token in the settings file is only as safe as the file: the user is
    // told where it is kept before typing it.
    FBotTokenPlace = new QLabel(SecretPlaceText(), telegram);
    FBotTokenPlace->setObjectName(QStringLiteral("lbTelegramBotTokenPlace"));
    FBotTokenPlace->setWordWrap(true);
    layout->addWidget(FBotTokenPlace);
    layout->addWidget(new QLabel(tr("Enter your Telegram Bot API Token to connect Skelvor with your Telegram Bot. You "
                                    "can create a new Bot and obtain the token using @BotFather in Telegram."),
        telegram));
    // Reaches back to the label added just before, which was not given a name. It must stay
    // directly after that addWidget, as another item in between would be cast to a label instead.
    static_cast<QLabel*>(layout->itemAt(layout->count() - 1)->widget())->setWordWrap(true);
    FTestConnection = new QAction(tr("&Test Connection..."), this);
    FTestConnection->setObjectName(QStringLiteral("cmdTestConnection"));
    connect(FTestConnection, &QAction::triggered, this, &TOptionsForm::TestConnection);
    auto* test = new QPushButton(FTestConnection->text(), telegram);
    test->setObjectName(QStringLiteral("btnTestConnection"));
    test->setAutoDefault(false);
    connect(test, &QPushButton::clicked, FTestConnection, &QAction::trigger);
    connect(FTestConnection, &QAction::enabledChanged, test, &QPushButton::setEnabled);
    // The test needs some token, so blanks alone do not enable it. TestConnection trims and checks
    // again for itself.
    connect(FBotToken, &QLineEdit::textChanged, this,
        [this] { FTestConnection->setEnabled(!FBotToken->text().trimmed().isEmpty()); });
    // textChanged is not emitted for a field that starts empty, so the first state has to be set
    // by hand, after the button is connected to the action.
    FTestConnection->setEnabled(false);
    layout->addWidget(Line(telegram, {test}));
    layout->addStretch(1);
    // The token is trimmed in both directions, since a copied token easily brings a blank or line
    // end with it. Loading also refreshes the text about where it is kept, which was first read
    // when the page was built.
    FBindings.push_back({[this] {
                             FBotToken->setText(FOptions.TelegramBotToken().trimmed());
                             FBotTokenPlace->setText(SecretPlaceText());
                         },
        [this] { FOptions.SetTelegramBotToken(FBotToken->text().trimmed()); }});
    LayoutOf(page)->addWidget(inner, 1);
}

// ---------------------------------------------------------------------------

void TOptionsForm::LoadFromOptions()
{
    // Each loaded check box or radio button emits toggled. With the flag set, the rules do not run
    // on a mixture of loaded and design values; they run once below, when everything is in place.
    // Any new value that affects an enabled state should be loaded before the flag is cleared.
    FInUpdate = true;
    for (const TBinding& binding : FBindings)
        binding.Load();
    FillExistingLogs();
    FInUpdate = false;
    UpdateEnables();
    // The reset action compares the race times just loaded with the defaults, so it needs a call
    // of its own; UpdateEnables does not cover it.
    UpdateResetToDefault();
    FHotKeys->UpdateActions();
}

void TOptionsForm::SaveToOptions()
{
    // Writes every binding in the order the pages were built, without asking whether a control is
    // enabled. A value that is greyed out is thus stored too and is back when its switch is turned
    // on again.
    for (const TBinding& binding : FBindings)
        binding.Save();
}

void TOptionsForm::UpdateEnables()
{
    // Passes over calls made during building, when many of the pointers below are still null, and
    // during loading. The method works everything out from the current checks and keeps no state,
    // so it can be called at any time after that.
    if (FInUpdate)
        return;
    FFavCount->SetEnabled(FDisplayFav->isChecked());
    FShowJointCoFavs->setEnabled(FDisplayFav->isChecked());
    for (TRadioButtonEx* button : FConsecutively)
        button->setEnabled(FPlaceConsecutively->isChecked());
    FRetryPeriod->SetEnabled(FRetry->isChecked());
    static_cast<TBaseEdit*>(FMinBackOdds)->SetEnabled(FIgnoreImpossible->isChecked());
    FUseLiveScores->setEnabled(FIgnoreImpossible->isChecked());
    for (TRadioButtonEx* button : FDisableTypes)
        button->setEnabled(FDisableGreeningUp->isChecked());
    FErrorRetainTime->SetEnabled(FThisWindow->isChecked());
    FDeleteOld->setEnabled(FCreateLog->isChecked());
    // Needs both switches: with the log turned off, the days stay grey even if deleting old logs
    // is checked.
    FLogDays->SetEnabled(FCreateLog->isChecked() && FDeleteOld->isChecked());
    for (TAlert& alert : FAlerts) {
        const bool on = alert.Switch->isChecked();
        alert.Beeps->setEnabled(on);
        alert.SoundFn->setEnabled(on);
        // The file name and Browse follow two conditions, the alert being on and the wave file
        // being chosen; the two radio buttons above follow the first one alone.
        const bool file = on && alert.SoundFn->isChecked();
        EnableEditControl(alert.FileName, file);
        alert.Browse->setEnabled(file);
    }
    FBeforeTime->SetEnabled(FAlerts[0].Switch->isChecked());
    FSmooth->setEnabled(FShowRaceTimer->isChecked());
    FDisplay->setEnabled(FShowRaceTimer->isChecked());
    FRefreshBalanceRate->SetEnabled(FRefreshBalance->isChecked());
    // The preview buttons depend on the alert switches as well as on what is playing, so a changed
    // switch has to pass through here too.
    UpdatePreviews();
}

void TOptionsForm::ApiButtonClicked()
{
    if (!FInUpdate)
        FApiNotice->show();
}

// Rebuilds the list of logs from the files found, newest first, marks the log now being written
// and selects a row. LoadFromOptions calls it while FInUpdate is set.
void TOptionsForm::FillExistingLogs()
{
    std::vector<std::pair<QString, qint64>> files;
    ListEventLogFiles(files);
    struct TRow {
        TDateTime Stamp;
        QString Path;
        qint64 Size;
    };
    std::vector<TRow> rows;
    for (const auto& [path, size] : files) {
        TDateTime stamp{};
        try {
            if (TryGetEventLogFileTime(path, stamp))
                rows.push_back({stamp, path, size});
        } catch (const std::exception&) {
            // A name that only looks like a log's: not listed.
        }
    }
    // Later stamps come first. The sort is stable, so files with an equal stamp keep the order in
    // which they were listed.
    std::stable_sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.Stamp > b.Stamp; });

    // The shared pointer is held for the length of the method, so the log object stays alive while
    // its name is read. Without a current log the name stays empty and no row is marked.
    const std::shared_ptr<TEventLogFile> current = EventLogFile();
    const QString currentName = current ? QFileInfo(current->LogFn()).absoluteFilePath() : QString();
    FExistingLogs->clear();
    QTreeWidgetItem* selected = nullptr;
    for (const TRow& row : rows) {
        auto* item = new QTreeWidgetItem(FExistingLogs);
        item->setText(0, FormatEventLogTime(row.Stamp).left(19));
        item->setText(1, LogFileSizeText(row.Size));
        // The full path travels with the row as user data, because the visible columns show just
        // the time and the size. ViewLog reads it from the same place.
        item->setData(0, Qt::UserRole, row.Path);
        // Both sides are made absolute and compared without regard to case, so that different
        // spellings of one path still match. The match is shown in bold and flagged with "*" in
        // the data of the second column.
        if (!currentName.isEmpty()
            && QFileInfo(row.Path).absoluteFilePath().compare(currentName, Qt::CaseInsensitive) == 0) {
            item->setData(1, Qt::UserRole, QStringLiteral("*"));
            for (int column = 0; column < 2; ++column) {
                QFont bold = item->font(column);
                bold.setBold(true);
                item->setFont(column, bold);
            }
            selected = item;
        }
    }
    // With no current log in the list the first row is taken, which is the newest after the sort.
    // An empty list leaves nothing selected.
    if (!selected && FExistingLogs->topLevelItemCount() > 0)
        selected = FExistingLogs->topLevelItem(0);
    if (selected)
        FExistingLogs->setCurrentItem(selected);
    // Set directly instead of leaving it to the selection signal, so the state is right for an
    // empty list as well.
    FViewLog->setEnabled(selected != nullptr);
}

void TOptionsForm::ViewLog()
{
    const QList<QTreeWidgetItem*> rows = FExistingLogs->selectedItems();
    if (rows.isEmpty())
        return;
    // The list may be older than the folder: a log deleted since the dialog opened is passed over
    // here without a message.
    const QFileInfo file(rows.first()->data(0, Qt::UserRole).toString());
    if (!file.exists())
        return;
    // Only a log of the logs folder is handed to the desktop, and as a file,
    // never as a command line.
    TDateTime stamp{};
    bool isLog = false;
    try {
        isLog = TryGetEventLogFileTime(file.fileName(), stamp);
    } catch (const std::exception&) {
        isLog = false;
    }
    // Canonical paths resolve links and ".." steps, so the real folders are compared. An empty
    // result for a folder that does not exist cannot match by accident, as the file was found to
    // exist above.
    const bool inLogsFolder = file.absoluteDir().canonicalPath() == QDir(GetLogsFolder()).canonicalPath();
    PushBusyCursor();
    // The tests run from left to right and openUrl is reached only when all three hold. A refused
    // file and a failed opening end in the same message below.
    const bool opened = isLog && inLogsFolder && file.isFile()
        && QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
    // The busy cursor goes before the message box opens, otherwise the user would have to answer
    // it under an hourglass.
    PopBusyCursor();
    if (!opened)
        MessageDlg(this, tr(SUnableToOpenLog).arg(QDir::toNativeSeparators(file.absoluteFilePath())), mtError,
            TMsgDlgButtons{mbOK});
}

// Allows one preview at a time. If alert 2 is playing, its button reads "Stop playback" and the
// other four are disabled; when it ends, each button is enabled again if its alert is switched on.
void TOptionsForm::UpdatePreviews()
{
    // All states are collected first because each button depends on the other alerts as well as
    // its own. The wave player may not exist yet, so it is tested for null; the beep player was
    // made with the page.
    std::array<bool, 5> playing{};
    for (int i = 0; i < 5; ++i)
        playing[i] = FAlerts[i].Beep->IsPlaying() || (FAlerts[i].Wave && FAlerts[i].Wave->IsPlaying());
    for (int i = 0; i < 5; ++i) {
        bool othersPlay = false;
        for (int j = 0; j < 5; ++j)
            othersPlay = othersPlay || (j != i && playing[j]);
        FAlerts[i].Preview->setText(playing[i] ? tr("Stop playback") : tr("Preview sound"));
        FAlerts[i].Preview->setEnabled(FAlerts[i].Switch->isChecked() && !othersPlay);
    }
}

// One button both starts and stops. Running players are checked before the radio buttons, so a
// sound can be stopped even if the user has meanwhile chosen the other kind.
void TOptionsForm::PlayStop(int n)
{
    TAlert& alert = FAlerts.at(n - 1);
    if (alert.Beep->IsPlaying())
        alert.Beep->Stop();
    else if (alert.Wave && alert.Wave->IsPlaying())
        alert.Wave->Stop();
    else if (alert.Beeps->isChecked())
        alert.Beep->Play();
    else {
        TWavePlayerNew& wave = WavePlayer(n);
        // Plays the name now in the field, not the stored option, so a file can be tried before OK
        // is pressed.
        wave.FileName = alert.FileName->text();
        wave.Play();
    }
    // Refreshes the buttons at once in every branch, without waiting for a player to report that
    // it has finished.
    UpdatePreviews();
}

void TOptionsForm::BeepComplete(int n)
{
    // The buttons are put right before any message: the message box is modal, and until it was
    // closed they would show a playback that has already ended.
    UpdatePreviews();
    const QString error = FAlerts.at(n - 1).Beep->LastError();
    if (!error.isEmpty())
        MessageDlg(this, error, mtError, TMsgDlgButtons{mbOK});
}

void TOptionsForm::Browse(int n)
{
    QLineEdit* edit = FAlerts.at(n - 1).FileName;
    const QString current = edit->text().trimmed();
    // The file dialog opens at the current file if there is one, otherwise in the Sound folder
    // beside the program.
    const QString start = current.isEmpty()
        ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Sound"))
        : current;
    const QString chosen = QFileDialog::getOpenFileName(
        this, QString(), start, tr("Wave Audio files (*.wav);;All files (*.*)"));
    // An empty result means that the user cancelled, and the old name stays. The new name reaches
    // the options through the binding on save.
    if (!chosen.isEmpty())
        edit->setText(QDir::toNativeSeparators(chosen));
}

void TOptionsForm::ResetRaceTimes()
{
    // Changes just the fields on the page; the options get the defaults when the dialog is
    // accepted, and Cancel still discards them.
    for (int i = 0; i < HorseRaceTimeCount; ++i)
        FRaceTimes[i]->SetValue(DefaultHorseRaceTimes()[i]);
    UpdateResetToDefault();
}

void TOptionsForm::UpdateResetToDefault()
{
    // The action is enabled as soon as one time differs, and the loop ends at that difference.
    // With 61 in the 5f field, default 60, it stops after the first comparison.
    bool allDefault = true;
    for (int i = 0; i < HorseRaceTimeCount && allDefault; ++i)
        allDefault = FRaceTimes[i]->Value() == DefaultHorseRaceTimes()[i];
    FResetToDefault->setEnabled(!allDefault);
}

void TOptionsForm::TestConnection()
{
    // Takes the token from the field, so it can be tested before it is saved. The check for an
    // empty one repeats the rule of the action, in case the method is called another way.
    const QString token = FBotToken->text().trimmed();
    if (token.isEmpty())
        return;
    PushBusyCursor();
    try {
        // The answer arrives in the callback, where a null error means success; the list of chats
        // itself is not used. The cursor is restored before the message box opens.
        AsyncGetAvailableChats(this, token, [this](const TChatList&, const Exception* error) {
            PopBusyCursor();
            if (error)
                MessageDlg(this, QStringLiteral("%1 %2").arg(tr(SConnectionFailed), error->Message()), mtError,
                    TMsgDlgButtons{mbOK});
            else
                MessageDlg(this, tr(SConnected), mtInformation, TMsgDlgButtons{mbOK});
        });
    } catch (...) {
        // Reached when the request could not be started, in which case the cursor pushed above has
        // to be taken back here instead of in the callback.
        PopBusyCursor();
        ShowException(std::current_exception());
    }
}

// ---------------------------------------------------------------------------

bool ShowOptionsDialog(QWidget* parent)
{
    // Returns true after OK, when the controls have been written to the options, and false
    // otherwise, with nothing saved from them. Loading must come before exec, or the user would
    // see design values and OK would store those. The form is destroyed on both paths, which saves
    // its placement and stops a running preview.
    const auto form = std::make_unique<TOptionsForm>(parent);
    form->LoadFromOptions();
    if (form->exec() != QDialog::Accepted)
        return false;
    form->SaveToOptions();
    return true;
}
