/*
 * Lets the user pick facets, a time range and in-play options, lists the matching markets, and
 * opens them or adds them to My Markets or the watch list. The chips in lvFacets and the parameter
 * buttons hold the current choices: RefreshAll copies them into FQueries, and ShowResults later
 * refills the facet lists and the market rows. A change by hand goes through SelectionChanged,
 * which drops the chosen preset and refreshes, while FInUpdate marks changes made by the code
 * itself. Optional services come in through MarketSelectorHooks, and GSelector keeps track of the
 * one live window.
 */
#include <app/selector/fm_market_selector.h>

#include <app/navigation/market_menu.h>
#include <app/selector/fm_edit_preset_name.h>
#include <app/selector/presets.h>
#include <automation/auto_market.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/date_time.h>
#include <model/date_utils.h>
#include <model/event_log.h>
#include <model/number_format.h>
#include <model/translation.h>
#include <ui/controls/ani_image.h>
#include <ui/controls/control_resources.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/list_view_ex.h>
#include <ui/controls/message_dlg.h>

#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A QPointer turns null by itself when the window is destroyed, which matters because the form
// deletes itself on close.
QPointer<TMarketSelectorForm> GSelector;

// The values are column numbers of lvMarkets and also index ColumnWidths and ColumnCaptions, so
// the three must keep the same order and length: mcTime is 1, with width 90 and caption "Time". A
// new column also needs a place in the sort handlers set in CreateControls.
enum TMarketColumn { mcImage, mcTime, mcSport, mcCountry, mcEvent, mcTV, mcDetails, mcN, mcMarket, mcMatched };
constexpr int ColumnWidths[] = {20, 90, 100, 60, 160, 40, 160, 30, 160, 80};
constexpr const char* ColumnCaptions[] = {"", "Time", "Sport", "Country", "Event", "TV", "Details", "N", "Market",
                                          "Matched"};
// Item data role holding a bool that says whether the event has TV. The column shows just an icon,
// so sorting needs this separate value.
constexpr int TVRole = Qt::UserRole + 20;
constexpr char LeftBarWidthKey[] = "LeftBarWidth";

// The market list's cells after the first: the highlight on a selected row
// while the list has the focus, the button face while it has not, the list's
// colour otherwise; the trimmed text on one line, vertically centred and cut
// with an ellipsis; the "TV" column's image centred when it has no text.
class TMarketCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints the whole cell itself, so the row's colours depend on the focus of the list and not
    // on the style. The image column goes to the base class, which draws its icon in the usual
    // way.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.column() == mcImage) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QWidget* list = option.widget;
        const bool selected = option.state & QStyle::State_Selected;
        // The focus is asked of the list widget, not of the single cell, so all the cells of a
        // selected row change colour together.
        const bool focused = list && list->hasFocus();
        const QPalette& palette = option.palette;
        QColor fill = palette.color(QPalette::Base);
        QColor ink = palette.color(QPalette::Text);
        if (selected && focused) {
            fill = palette.color(QPalette::Highlight);
            ink = palette.color(QPalette::HighlightedText);
        } else if (selected) {
            fill = palette.color(QPalette::Button);
            ink = palette.color(QPalette::ButtonText);
        }
        // Pen and font are changed below, and the painter is shared with the cells drawn next; the
        // restore at the end undoes this.
        painter->save();
        painter->fillRect(option.rect, fill);
        const QString text = index.data(Qt::DisplayRole).toString().trimmed();
        // AddRow gives the TV cell an icon and no text, and this test relies on that: a TV cell
        // with text would be drawn as text.
        if (text.isEmpty() && index.column() == mcTV) {
            const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
            if (!icon.isNull()) {
                const QSize size = option.decorationSize;
                // Half of the spare room goes on each side: in a cell 40 wide, an icon 16 wide
                // starts 12 from the left edge.
                const QPoint at(option.rect.left() + (option.rect.width() - size.width()) / 2,
                    option.rect.top() + (option.rect.height() - size.height()) / 2);
                icon.paint(painter, QRect(at, size));
            }
        } else {
            painter->setPen(ink);
            painter->setFont(option.font);
            // Three pixels stay free on each side, and the ellipsis is worked out from this
            // narrower width so that the cut text fits it.
            const QRect area = option.rect.adjusted(3, 0, -3, 0);
            painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                option.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
        }
        painter->restore();
    }
};

// A row owns a copy of the market it shows.
class TMarketRow : public QTreeWidgetItem {
public:
    explicit TMarketRow(const TSelectorMarketData& market)
        : Market(market)
    {
    }
    // Not const, because ShowResults turns InplayState to in-play on a row that is already in the
    // list.
    TSelectorMarketData Market;
};

QString Tr(const char* text)
{
    return TranslateText(text);
}

// A negative index stands for "no icon" and gives an empty QIcon, as does a call made while
// AppData is null. AddRow uses -1 in this way for markets that have no in-play mark.
QIcon InPlayIcon(int index)
{
    if (!AppData || index < 0)
        return {};
    return QIcon(QPixmap::fromImage(AppData->InPlayImageList.Image(index)));
}

QIcon ToolIcon(TAppImage image)
{
    return AppData ? QIcon(QPixmap::fromImage(AppData->AppImageList.Image(image))) : QIcon();
}

} // namespace

// The hooks are made on the first call and shared by all callers. A hook may be unset, so test
// each one before calling it, as the methods of the form do.
TMarketSelectorHooks& MarketSelectorHooks()
{
    static TMarketSelectorHooks hooks;
    return hooks;
}

// Tells whether a chip's stored kind and value mean the same facet as an entry of a facet list.
// HasChip and FacetClickCheck both use it, so ticking, unticking and refilling agree on what
// counts as equal.
bool FacetInfoMatches(const TFacetInfo& info, TFacetKind kind, const TCustomFacet& facet)
{
    if (info.FacetKind != kind)
        return false;
    // Numeric ids are compared as numbers, since a chip keeps its value as text: " 7 " matches Id
    // 7, while "7a" or an empty text fails to convert and matches nothing.
    if (const auto* intFacet = dynamic_cast<const TIntIdFacet*>(&facet)) {
        bool ok = false;
        const qlonglong value = info.Value.trimmed().toLongLong(&ok);
        return ok && value == intFacet->Id;
    }
    // Text ids must be equal exactly, including case and spaces; nothing is trimmed here, unlike
    // in the numeric branch.
    if (const auto* strFacet = dynamic_cast<const TStrIdFacet*>(&facet))
        return info.Value == strFacet->Id;
    return false;
}

// ---- Construction --------------------------------------------------------------------

TMarketSelectorForm::TMarketSelectorForm(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MarketSelectorForm"));
    // Closing the window also deletes it, so the destructor is where the last save happens, and
    // GSelector becomes null afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Tr(MarketSelectorCaption));
    // The controls come first because CreateActions connects to lvMarkets, btnReset, cbPreset and
    // the toolbar.
    CreateControls();
    CreateActions();

    for (TFacetListFrame* list : {flSports, flCountries, flCompetitions, flMarketTypes}) {
        list->OnCheckFacetIds = SameFacetIds;
        list->BeginUpdate();
        list->EndUpdate();
    }
    flMarketTypes->SetBriefMaxFacetCount(15);

    // Raises without a session; the half-made window goes with the exception.
    FQueries = std::make_unique<TSelectorQueries>();
    // Both callbacks capture this. They stay valid because the destructor drops FQueries before
    // anything else of the form goes.
    FQueries->OnProgress = [this](bool busy) {
        SetProgressVisible(busy);
        UpdateActions();
    };
    FQueries->OnShowResults = [this] { ShowResults(); };

    TSearchParams& global = GlobalSearchParams();
    // Held over the whole first fill, so that setting up the choices is not taken for a change by
    // the user, which would drop the preset and start a refresh before the window is shown.
    FInUpdate = true;
    FillPresetList();
    // A preset that is shown as chosen wins over the choices saved from the last session; those
    // are used when the "none" entry is shown. FillPresetList must run first, because ShownPreset
    // reads the combo box.
    TPreset* shown = ShownPreset();
    ApplySearchParams(shown ? shown->SearchParams() : global);
    FInUpdate = false;

    // Hooks such as LoggedIn are polled and send no signal to this window, so the buttons and the
    // status text are brought up to date twice a second.
    connect(&StatusBarTimer, &QTimer::timeout, this, [this] {
        UpdateStatusText();
        UpdateActions();
    });
    StatusBarTimer.start(500);
    // The stored placement, or the designed size centred on the screen.
    if (!AppData || !AppData->AppRegStorage.RestorePlacement(*this))
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    // A width that was not stored reads as 0 and leaves the designed split alone. The right pane
    // is given at least 1, so that it does not get a size of zero here.
    if (AppData)
        if (const QVariant width = AppData->AppRegStorage.ReadValue(*this, LeftBarWidthKey); width.toInt() > 0)
            splitter->setSizes({width.toInt(), std::max(1, splitter->sizes().value(1))});
    UpdateStatusText();
    UpdateActions();
    // Set at the very end: if the constructor throws, GSelector is not left pointing at this
    // window.
    GSelector = this;
}

TMarketSelectorForm::~TMarketSelectorForm()
{
    StatusBarTimer.stop();
    // Answers still under way are dropped with the queries.
    FQueries.reset();
    // Runs in the destructor body, where the child widgets still exist; SaveAll reads the buttons,
    // the chips and the width of the left bar.
    SaveAll();
    lvMarkets->clear();
    lvFacets->Facets().Clear();
    // When Always on Top has replaced this window, GSelector already points at the new one and
    // must be left alone.
    if (GSelector == this)
        GSelector = nullptr;
}

// Writes the placement, the bar width and the current choices at most once in the life of a
// window. The Always on Top command saves early, so that the new window can read the values;
// FSaved then stops the old window's destructor from writing over them later.
void TMarketSelectorForm::SaveAll()
{
    if (FSaved)
        return;
    FSaved = true;
    if (AppData) {
        AppData->AppRegStorage.SavePlacement(*this);
        AppData->AppRegStorage.WriteValue(*this, LeftBarWidthKey, plLeftBar->width());
    }
    // The global parameters are filled from the controls before they are saved, and a new window
    // made in the same run starts from this same object.
    StoreSearchParams(GlobalSearchParams());
    SaveGlobalSearchParams(); // a failed save is ignored
    if (MarketSelectorHooks().SaveAutopilotData)
        MarketSelectorHooks().SaveAutopilotData();
}

// Returns a strip with a bold caption at the left and a stretch after it. A widget that the caller
// adds to the strip's layout afterwards therefore lands at the right edge, as btnReset does.
QWidget* TMarketSelectorForm::HeaderStrip(const QString& caption, QWidget* parent)
{
    auto* strip = new QWidget(parent);
    // Without this a plain child widget does not paint its background, and the header colour set
    // below would not show.
    strip->setAutoFillBackground(true);
    QPalette palette = strip->palette();
    palette.setColor(QPalette::Window, HeaderColor);
    // Black on the grey strip reads in both looks.
    palette.setColor(QPalette::WindowText, Qt::black);
    strip->setPalette(palette);
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(6, 2, 4, 2);
    auto* label = new QLabel(caption, strip);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    layout->addWidget(label);
    layout->addStretch();
    return strip;
}

// Builds the widgets from top to bottom and installs the list callbacks. No preset, query or
// result is touched here; the constructor does that once the actions exist too.
void TMarketSelectorForm::CreateControls()
{
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* main = new QVBoxLayout(central);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    // The preset bar.
    auto* presetBar = new QWidget(central);
    presetBar->setObjectName(QStringLiteral("plPresetBar"));
    auto* presetLayout = new QHBoxLayout(presetBar);
    presetLayout->setContentsMargins(8, 4, 8, 4);
    presetLayout->setSpacing(8);
    presetLayout->addWidget(new QLabel(Tr("Preset:"), presetBar));
    cbPreset = new QComboBox(presetBar);
    cbPreset->setObjectName(QStringLiteral("cbPreset"));
    cbPreset->setMinimumWidth(ScaleToScreenDPI(227));
    presetLayout->addWidget(cbPreset);
    btnSavePresetAs = new QPushButton(Tr("Save As Preset..."), presetBar);
    btnSavePresetAs->setObjectName(QStringLiteral("btnSavePresetAs"));
    btnDeletePreset = new QPushButton(Tr("Delete Preset..."), presetBar);
    btnDeletePreset->setObjectName(QStringLiteral("btnDeletePreset"));
    btnSavePresetTo = new QPushButton(Tr("Save To Preset"), presetBar);
    btnSavePresetTo->setObjectName(QStringLiteral("btnSavePresetTo"));
    presetLayout->addWidget(btnSavePresetAs);
    presetLayout->addWidget(btnDeletePreset);
    presetLayout->addWidget(btnSavePresetTo);
    presetLayout->addStretch();
    main->addWidget(presetBar);

    splitter = new QSplitter(Qt::Horizontal, central);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setHandleWidth(4);
    splitter->setChildrenCollapsible(false);
    main->addWidget(splitter, 1);

    // The left bar with the four facet lists.
    plLeftBar = new QWidget(splitter);
    plLeftBar->setObjectName(QStringLiteral("plLeftBar"));
    auto* left = new QVBoxLayout(plLeftBar);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    left->addWidget(HeaderStrip(Tr("Facets"), plLeftBar));
    ScrollBox1 = new TMyScrollBox(plLeftBar);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->SetScrollInView(false);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setWidgetResizable(true);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->verticalScrollBar()->setSingleStep(13);
    auto* facets = new QWidget(ScrollBox1);
    facets->setAutoFillBackground(true);
    facets->setBackgroundRole(QPalette::Base);
    auto* facetsLayout = new QVBoxLayout(facets);
    facetsLayout->setContentsMargins(0, 0, 0, 0);
    facetsLayout->setSpacing(0);
    // Each frame gets an object name and a translated caption, and is stacked in the scrolled area
    // in the order of the calls.
    const auto makeList = [&](const char* name, const char* caption) {
        auto* list = new TFacetListFrame(facets);
        list->setObjectName(QString::fromLatin1(name));
        list->SetCaption(Tr(caption));
        facetsLayout->addWidget(list);
        return list;
    };
    flSports = makeList("flSports", "Sports");
    flCountries = makeList("flCountries", "Countries");
    flCompetitions = makeList("flCompetitions", "Competitions");
    flMarketTypes = makeList("flMarketTypes", "Market Types");
    facetsLayout->addStretch(1);
    ScrollBox1->setWidget(facets);
    left->addWidget(ScrollBox1, 1);

    // Ties each list to its facet kind; it must agree with FacetList, which maps the other way.
    const std::pair<TFacetListFrame*, TFacetKind> kinds[] = {
        {flSports, fkEventType}, {flCountries, fkCountry}, {flCompetitions, fkCompetition},
        {flMarketTypes, fkMarketType}};
    for (const auto& [list, kind] : kinds)
        list->OnClickCheck = [this, facet = kind](TFacetListFrame* sender, QListWidgetItem* item) {
            FacetClickCheck(facet, sender, item);
        };

    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);

    // The parameters.
    rightLayout->addWidget(HeaderStrip(Tr("Parameters"), right));
    auto* params = new QWidget(right);
    params->setObjectName(QStringLiteral("plParameters"));
    auto* paramsLayout = new QHBoxLayout(params);
    paramsLayout->setContentsMargins(8, 4, 8, 4);
    // Makes one radio button. The group box as parent is what makes the buttons of one group
    // exclude each other while leaving the other groups alone.
    const auto radio = [this](QWidget* group, QGridLayout* grid, const char* name, const char* caption, int row,
                              int column) {
        auto* button = new QRadioButton(Tr(caption), group);
        button->setObjectName(QString::fromLatin1(name));
        grid->addWidget(button, row, column);
        // The clicked signal is used rather than toggled: setChecked does not send it, so
        // ApplySearchParams can set the buttons without a refresh. A switch from one button to
        // another also gives one call and not two.
        connect(button, &QRadioButton::clicked, this, [this] { SelectionChanged(); });
        return button;
    };
    auto* timeGroup = new QGroupBox(Tr("Start Time Range"), params);
    auto* timeGrid = new QGridLayout(timeGroup);
    rbNext2Hours = radio(timeGroup, timeGrid, "rbNext2Hours", "Next 2 Hours", 0, 0);
    rbNext6Hours = radio(timeGroup, timeGrid, "rbNext6Hours", "Next 6 Hours", 1, 0);
    rbToday = radio(timeGroup, timeGrid, "rbToday", "Today", 2, 0);
    rbTomorrow = radio(timeGroup, timeGrid, "rbTomorrow", "Tomorrow", 0, 1);
    rbThisWeek = radio(timeGroup, timeGrid, "rbThisWeek", "This week", 1, 1);
    rbAllTime = radio(timeGroup, timeGrid, "rbAllTime", "Anytime", 2, 1);
    // Each group starts with a checked button, because StoreSearchParams writes a value just for a
    // button that is checked.
    rbNext2Hours->setChecked(true);
    auto* turnGroup = new QGroupBox(Tr("Going In-play"), params);
    auto* turnGrid = new QGridLayout(turnGroup);
    rbTurnInplayBoth = radio(turnGroup, turnGrid, "rbTurnInplayBoth", "Both", 0, 0);
    rbTurnInplayYes = radio(turnGroup, turnGrid, "rbTurnInplayYes", "Yes", 1, 0);
    rbTurnInplayNo = radio(turnGroup, turnGrid, "rbTurnInplayNo", "No", 2, 0);
    rbTurnInplayBoth->setChecked(true);
    auto* inplayGroup = new QGroupBox(Tr("In-play"), params);
    auto* inplayGrid = new QGridLayout(inplayGroup);
    rbInplayBoth = radio(inplayGroup, inplayGrid, "rbInplayBoth", "Both", 0, 0);
    rbInplayYes = radio(inplayGroup, inplayGrid, "rbInplayYes", "Yes", 1, 0);
    rbInplayNo = radio(inplayGroup, inplayGrid, "rbInplayNo", "No", 2, 0);
    rbInplayBoth->setChecked(true);
    auto* otherGroup = new QGroupBox(Tr("Other"), params);
    auto* otherLayout = new QVBoxLayout(otherGroup);
    chkMyBetsOnly = new QCheckBox(Tr("Show Markets with My Bets only"), otherGroup);
    chkMyBetsOnly->setObjectName(QStringLiteral("chkMyBetsOnly"));
    connect(chkMyBetsOnly, &QCheckBox::clicked, this, [this] { SelectionChanged(); });
    otherLayout->addWidget(chkMyBetsOnly);
    otherLayout->addStretch();
    paramsLayout->addWidget(timeGroup);
    paramsLayout->addWidget(turnGroup);
    paramsLayout->addWidget(inplayGroup);
    paramsLayout->addWidget(otherGroup, 1);
    rightLayout->addWidget(params);

    // The selection.
    auto* selectionStrip = HeaderStrip(Tr("Your Selection"), right);
    btnReset = new QPushButton(Tr("&Reset"), selectionStrip);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    selectionStrip->layout()->addWidget(btnReset);
    rightLayout->addWidget(selectionStrip);
    lvFacets = new TFacetListView(right);
    lvFacets->setObjectName(QStringLiteral("lvFacets"));
    lvFacets->SetFacetColor(ChipColor);
    lvFacets->SetAutoSize(true);
    // Removing a chip must also clear the matching tick, so it goes through AfterRemoveFacet and
    // not straight to SelectionChanged.
    lvFacets->OnAfterRemoveFacet = [this](TFacetListView*) { AfterRemoveFacet(); };
    rightLayout->addWidget(lvFacets);

    // The markets.
    rightLayout->addWidget(HeaderStrip(Tr("Markets"), right));
    tbMarkets = new QToolBar(right);
    tbMarkets->setObjectName(QStringLiteral("tbMarkets"));
    tbMarkets->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    rightLayout->addWidget(tbMarkets);
    lvMarkets = new TListViewEx(right);
    lvMarkets->setObjectName(QStringLiteral("lvMarkets"));
    lvMarkets->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvMarkets->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvMarkets->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvMarkets->setRootIsDecorated(false);
    lvMarkets->setFrameShape(QFrame::NoFrame);
    lvMarkets->setColumnCount(std::size(ColumnCaptions));
    lvMarkets->setItemDelegate(new TMarketCellDelegate(lvMarkets));
    QStringList captions;
    // An empty caption is passed on as it is and not sent for translation.
    for (const char* caption : ColumnCaptions)
        captions << (*caption ? Tr(caption) : QString());
    lvMarkets->setHeaderLabels(captions);
    // The designed widths, or what a start time needs in a larger font.
    const QFontMetrics metrics(lvMarkets->font());
    for (int column = 0; column < static_cast<int>(std::size(ColumnWidths)); ++column)
        lvMarkets->setColumnWidth(column, ScaleToScreenDPI(ColumnWidths[column]));
    // The sample text has the same shape as the "dd.MM.yy hh:mm" format in AddRow; change both
    // together. The 16 added pixels leave room around the text.
    lvMarkets->setColumnWidth(mcTime, std::max(lvMarkets->columnWidth(mcTime),
                                               metrics.horizontalAdvance(QStringLiteral("00.00.00 00:00")) + 16));
    // Columns whose cell text sorts correctly are named here. The default takes in image, time, TV
    // and matched, the same four that OnSortCompare handles. As text, a time would sort by day
    // first, putting 02.01.25 before 31.12.24.
    lvMarkets->OnGetSortFormat = [](TCustomListViewEx*, int column, TSortFormat& format) {
        switch (column) {
        case mcN:
            format = sfNumericInteger;
            break;
        case mcSport:
        case mcCountry:
        case mcEvent:
        case mcDetails:
        case mcMarket:
            format = sfText;
            break;
        default:
            format = sfCustom;
        }
    };
    // Compares the market data behind two rows, not their texts. If either row has no data, result
    // stays as the caller set it.
    lvMarkets->OnSortCompare = [](TCustomListViewEx*, int column, QTreeWidgetItem* item1, QTreeWidgetItem* item2,
                                  int& result) {
        const TSelectorMarketData* a = RowData(item1);
        const TSelectorMarketData* b = RowData(item2);
        if (!a || !b)
            return;
        // Gives -1, 0 or 1 using just the less-than operator, which avoids the overflow or
        // rounding that a subtraction could bring.
        const auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
        switch (column) {
        case mcImage:
            result = cmp(static_cast<int>(a->InplayState), static_cast<int>(b->InplayState));
            break;
        case mcTime:
            result = cmp(a->MarketStartTime, b->MarketStartTime);
            break;
        case mcTV:
            // The flags are negated to bring TV rows to the front: with TV on the first row alone,
            // this compares false with true and gives -1.
            result = cmp(!item1->data(mcTV, TVRole).toBool(), !item2->data(mcTV, TVRole).toBool());
            break;
        case mcMatched:
            // The operands are swapped on purpose, so the larger sum comes first: for 500 against
            // 20 it compares 20 with 500 and gives -1.
            result = cmp(b->TotalMatched, a->TotalMatched);
            break;
        default:
            break;
        }
    };
    lvMarkets->SetSortOrder(mcTime, true);
    // Two filters are needed: the resize that matters reaches the viewport, while key presses go
    // to the list itself. The method eventFilter tells them apart by the watched object.
    lvMarkets->viewport()->installEventFilter(this);
    lvMarkets->installEventFilter(this);
    connect(lvMarkets, &QTreeWidget::itemDoubleClicked, this, [this] { cmdGotoMarketExecute(); });
    connect(lvMarkets, &QTreeWidget::itemSelectionChanged, this, [this] {
        UpdateActions();
        UpdateStatusText();
    });
    rightLayout->addWidget(lvMarkets, 1);
    // Adding both panes in this order fixes the left bar at index 0 and the right pane at index 1,
    // which the stretch factor, the sizes and the restored bar width rely on.
    splitter->addWidget(plLeftBar);
    splitter->addWidget(right);
    // Extra width goes to the right pane when the window grows, so the facet bar keeps the width
    // the user gave it.
    splitter->setStretchFactor(1, 1);
    // The 4 taken off is the handle width set above, so that the two panes and the handle add up
    // to DesignWidth.
    splitter->setSizes({ScaleToScreenDPI(LeftBarWidth), ScaleToScreenDPI(DesignWidth - LeftBarWidth - 4)});

    // The progress panel over the market list.
    plRefreshProgress = new QFrame(lvMarkets);
    plRefreshProgress->setObjectName(QStringLiteral("plRefreshProgress"));
    static_cast<QFrame*>(plRefreshProgress)->setFrameShape(QFrame::Box);
    plRefreshProgress->setAutoFillBackground(true);
    plRefreshProgress->setBackgroundRole(QPalette::Button);
    plRefreshProgress->setFixedSize(ScaleToScreenDPI(193), ScaleToScreenDPI(81));
    auto* progress = new QHBoxLayout(plRefreshProgress);
    aniProgress = new TAniImage(plRefreshProgress);
    aniProgress->setFixedSize(ScaleToScreenDPI(40), ScaleToScreenDPI(40));
    InitControlResources();
    QFile gif(QStringLiteral(":/CIRCLE_PROGRESS"));
    // If the image cannot be opened, the panel still appears with its text.
    if (gif.open(QIODevice::ReadOnly))
        aniProgress->LoadFromStream(gif);
    aniProgress->SetAnimate(true);
    progress->addWidget(aniProgress);
    auto* wait = new QLabel(Tr("Please wait!") + QLatin1Char('\n') + Tr("Refreshing markets..."), plRefreshProgress);
    wait->setObjectName(QStringLiteral("lbRefreshProgress"));
    wait->setForegroundRole(QPalette::ButtonText);
    progress->addWidget(wait, 1);
    plRefreshProgress->hide();

    lbStatus = new QLabel(statusBar());
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    statusBar()->addWidget(lbStatus, 1);
    resize(ScaleToScreenDPI(DesignWidth), ScaleToScreenDPI(DesignHeight));
}

// Creates each command once and shares it between the menu bar, the toolbar and the context menu,
// so that UpdateActions enables or disables it in all these places at once.
void TMarketSelectorForm::CreateActions()
{
    // Adding the action to the window itself keeps its shortcut active anywhere in the window. An
    // empty key sequence means no shortcut.
    const auto action = [this](const char* name, const char* caption, const QKeySequence& keys = {}) {
        auto* result = new QAction(Tr(caption), this);
        result->setObjectName(QString::fromLatin1(name));
        result->setShortcut(keys);
        result->setShortcutContext(Qt::WindowShortcut);
        addAction(result);
        return result;
    };
    cmdClose = action("cmdClose", "Close", QKeySequence(Qt::Key_Escape));
    cmdReset = action("cmdReset", "&Reset");
    cmdRefresh = action("cmdRefresh", "Refresh");
    cmdGotoMarket = action("cmdGotoMarket", "Go to Market");
    cmdAddToMyMarkets = action("cmdAddToMyMarkets", "Add to My Markets");
    cmdAddToMWL = action("cmdAddToMWL", "Add to Market Watch List");
    cmdMWL = action("cmdMWL", "Market Watch List...");
    cmdSelectAll = action("cmdSelectAll", "Select All", QKeySequence(Qt::CTRL | Qt::Key_A));
    cmdSelectNone = action("cmdSelectNone", "Select None");
    cmdAlwaysOnTop = action("cmdAlwaysOnTop", "Always on Top", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_T));
    cmdAlwaysOnTop->setCheckable(true);
    cmdAlwaysOnTop->setChecked(AppOptions().MarketSelectorAlwaysOnTop());
    cmdHelp = action("cmdHelp", "Help on this window", QKeySequence(Qt::Key_F1));
    cmdRefresh->setIcon(ToolIcon(aiRefreshMarketList));
    cmdGotoMarket->setIcon(ToolIcon(aiOpenInWindow));
    cmdAddToMyMarkets->setIcon(ToolIcon(aiAddToMyMarkets));
    cmdAddToMWL->setIcon(ToolIcon(aiAddToWatchList));
    cmdMWL->setIcon(ToolIcon(aiWatchList));

    connect(cmdClose, &QAction::triggered, this, &QWidget::close);
    // Clears the chips and then lets AfterRemoveFacet untick the lists and refresh. The time
    // range, the in-play buttons and the "My Bets" box keep their values.
    connect(cmdReset, &QAction::triggered, this, [this] {
        lvFacets->Facets().Clear();
        AfterRemoveFacet();
    });
    // The button goes through the action, so both run the same code and share the enabled state
    // that UpdateActions copies from one to the other.
    connect(btnReset, &QPushButton::clicked, cmdReset, &QAction::trigger);
    connect(cmdRefresh, &QAction::triggered, this, &TMarketSelectorForm::RefreshAll);
    connect(cmdGotoMarket, &QAction::triggered, this, &TMarketSelectorForm::cmdGotoMarketExecute);
    connect(cmdAddToMyMarkets, &QAction::triggered, this, &TMarketSelectorForm::cmdAddToMyMarketsExecute);
    connect(cmdAddToMWL, &QAction::triggered, this, &TMarketSelectorForm::cmdAddToMWLExecute);
    connect(cmdMWL, &QAction::triggered, this, [] {
        if (MarketSelectorHooks().OpenWatchList)
            MarketSelectorHooks().OpenWatchList();
    });
    connect(cmdSelectAll, &QAction::triggered, lvMarkets, &QTreeWidget::selectAll);
    connect(cmdSelectNone, &QAction::triggered, lvMarkets, &QTreeWidget::clearSelection);
    connect(cmdAlwaysOnTop, &QAction::triggered, this, &TMarketSelectorForm::cmdAlwaysOnTopExecute);
    connect(cmdHelp, &QAction::triggered, this, [this] { ShowHelpTopic(this, QString::fromLatin1(MarketSelectorHelpTopic)); });

    QMenu* file = menuBar()->addMenu(Tr("&File"));
    file->addAction(cmdClose);
    QMenu* edit = menuBar()->addMenu(Tr("&Edit"));
    edit->addAction(cmdSelectAll);
    edit->addAction(cmdSelectNone);
    QMenu* markets = menuBar()->addMenu(Tr("&Markets"));
    markets->addActions({cmdRefresh});
    markets->addSeparator();
    markets->addAction(cmdGotoMarket);
    markets->addSeparator();
    markets->addAction(cmdAddToMyMarkets);
    markets->addSeparator();
    markets->addActions({cmdAddToMWL, cmdMWL});
    QMenu* view = menuBar()->addMenu(Tr("&View"));
    view->addAction(cmdAlwaysOnTop);
    QMenu* help = menuBar()->addMenu(Tr("&Help"));
    help->addAction(cmdHelp);

    tbMarkets->addAction(cmdRefresh);
    tbMarkets->addSeparator();
    tbMarkets->addAction(cmdGotoMarket);
    tbMarkets->addSeparator();
    tbMarkets->addAction(cmdAddToMyMarkets);
    tbMarkets->addSeparator();
    tbMarkets->addActions({cmdAddToMWL, cmdMWL});
    tbMarkets->addSeparator();
    tbMarkets->addAction(cmdSelectAll);
    tbMarkets->addSeparator();
    tbMarkets->addAction(cmdSelectNone);

    auto* popup = new QMenu(lvMarkets);
    popup->addAction(cmdRefresh);
    popup->addSeparator();
    popup->addAction(cmdGotoMarket);
    popup->setDefaultAction(cmdGotoMarket);
    popup->addSeparator();
    popup->addAction(cmdAddToMyMarkets);
    popup->addSeparator();
    popup->addActions({cmdAddToMWL, cmdMWL});
    popup->addSeparator();
    popup->addActions({cmdSelectAll, cmdSelectNone});
    lvMarkets->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scrolling view this signal gives the position in viewport coordinates, so the viewport
    // has to do the mapping; the list's own mapping would be off by the header's height.
    connect(lvMarkets, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& pos) { popup->popup(lvMarkets->viewport()->mapToGlobal(pos)); });

    // The activated signal comes from a choice by the user and not from setCurrentIndex, so
    // filling the box or resetting it to entry 0 does not end up here.
    connect(cbPreset, &QComboBox::activated, this, [this](int index) {
        TPresets* presets = Presets();
        if (FInUpdate || !presets)
            return;
        // Null for the "none" entry. The preset is then deselected, the choices on screen stay as
        // they are, and the refresh still runs.
        auto* preset = static_cast<TPreset*>(cbPreset->itemData(index).value<void*>());
        SelectPreset(*presets, preset);
        if (preset) {
            // Applying a preset must not count as a change by hand, since SelectionChanged would
            // at once put the box back to "none".
            FInUpdate = true;
            ApplySearchParams(preset->SearchParams());
            FInUpdate = false;
        }
        UpdateActions();
        RefreshAll();
    });
    connect(btnSavePresetAs, &QPushButton::clicked, this, &TMarketSelectorForm::SavePresetAsExecute);
    connect(btnDeletePreset, &QPushButton::clicked, this, &TMarketSelectorForm::DeletePresetExecute);
    auto* dropDown = new QMenu(btnSavePresetTo);
    dropDown->setObjectName(QStringLiteral("DropDownMenu"));
    btnSavePresetTo->setMenu(dropDown);
    // The menu is rebuilt each time it opens, so its entries match the presets of that moment. The
    // actions hold raw preset pointers, which is why they must not be kept from one opening to the
    // next.
    connect(dropDown, &QMenu::aboutToShow, this, [this, dropDown] {
        dropDown->clear();
        TPresets* presets = Presets();
        if (!presets)
            return;
        for (TPreset* preset : SavePresetToItems(*presets, ShownPreset()))
            dropDown->addAction(preset->PresetName(), this, [this, preset] { SavePresetToExecute(preset); });
    });
}

// Gives null when the hook is unset or has nothing to give; callers must test for that.
TPresets* TMarketSelectorForm::Presets() const
{
    return MarketSelectorHooks().Presets ? MarketSelectorHooks().Presets() : nullptr;
}

// The combo box keeps each preset as a raw pointer in its item data and does not own it. The
// result is null for the "none" entry and also for an empty box.
TPreset* TMarketSelectorForm::ShownPreset() const
{
    return static_cast<TPreset*>(cbPreset->currentData().value<void*>());
}

// Rebuilds the combo box from the presets and selects the entry that BuildPresetList names. It
// must be called after presets are added, overwritten or deleted, because the old entries hold
// pointers to them.
void TMarketSelectorForm::FillPresetList()
{
    // The former value is kept and put back at the end, so a caller that already holds FInUpdate,
    // as the constructor does, still holds it after this call.
    const bool inUpdate = std::exchange(FInUpdate, true);
    cbPreset->clear();
    TPresets* presets = Presets();
    if (presets) {
        const TPresetList list = BuildPresetList(*presets);
        for (const TPresetListEntry& entry : list.Entries)
            cbPreset->addItem(entry.Preset ? entry.Name : Tr(SPresetNone),
                              QVariant::fromValue(static_cast<void*>(entry.Preset)));
        cbPreset->setCurrentIndex(list.Shown);
    } else {
        // Even without presets there is one entry, so the index 0 that SelectionChanged selects
        // exists.
        cbPreset->addItem(Tr(SPresetNone), QVariant::fromValue(static_cast<void*>(nullptr)));
    }
    FInUpdate = inUpdate;
    UpdateActions();
}

void TMarketSelectorForm::SavePresetAsExecute()
{
    TPresets* presets = Presets();
    if (!presets)
        return;
    // The dialog starts with the name of the shown preset, or empty if there is none, and the
    // user's entry comes back in the same variable.
    QString name = ShownPreset() ? ShownPreset()->PresetName() : QString();
    if (!EditPresetName(this, name, [presets](const QString& text) { return ValidatePresetName(*presets, text); }))
        return;
    // The choices are read from the controls after the dialog is accepted, so the preset gets what
    // is on screen and not what the last query used.
    TSearchParams choices;
    StoreSearchParams(choices);
    SavePresetAs(*presets, name, choices);
    FillPresetList();
}

// Replaces the contents of an existing preset after a Yes from the user; any other answer leaves
// it unchanged.
void TMarketSelectorForm::SavePresetToExecute(TPreset* preset)
{
    TPresets* presets = Presets();
    if (!presets || !preset)
        return;
    if (MessageDlg(this, OverwritePresetConfirmText(preset->PresetName()), mtConfirmation,
                   TMsgDlgButtons{mbYes, mbNo}) != mrYes)
        return;
    TSearchParams choices;
    StoreSearchParams(choices);
    OverwritePreset(*presets, *preset, choices);
    FillPresetList();
}

void TMarketSelectorForm::DeletePresetExecute()
{
    TPresets* presets = Presets();
    TPreset* preset = ShownPreset();
    if (!presets || !CanDeletePreset(preset))
        return;
    if (MessageDlg(this, DeletePresetConfirmText(preset->PresetName()), mtConfirmation,
                   TMsgDlgButtons{mbYes, mbNo}) != mrYes)
        return;
    // The box still holds a pointer to the deleted preset until FillPresetList runs, so nothing
    // may call ShownPreset and use the result between these two lines. The choices on screen stay,
    // and no refresh is started.
    DeletePreset(*presets, preset);
    FillPresetList();
}

// ---- Choices -------------------------------------------------------------------------

TFacetListFrame* TMarketSelectorForm::FacetList(TFacetKind kind) const
{
    switch (kind) {
    case fkEventType:
        return flSports;
    case fkCountry:
        return flCountries;
    case fkCompetition:
        return flCompetitions;
    case fkMarketType:
        return flMarketTypes;
    }
    return nullptr;
}

// Puts a set of choices on screen; StoreSearchParams is the way back. It starts no refresh and
// does not set FInUpdate itself: callers hold that flag around the call.
void TMarketSelectorForm::ApplySearchParams(const TSearchParams& params)
{
    QRadioButton* ranges[] = {rbNext2Hours, rbNext6Hours, rbToday, rbTomorrow, rbThisWeek, rbAllTime};
    // The enum value is the array index, so the order here must match TTimeRange and the array in
    // StoreSearchParams: value 3 checks rbTomorrow, and a checked rbTomorrow is stored as 3. The
    // value has to lie between 0 and 5.
    ranges[params.TimeRange()]->setChecked(true);
    QRadioButton* turning[] = {rbTurnInplayBoth, rbTurnInplayYes, rbTurnInplayNo};
    turning[params.GoingInplay()]->setChecked(true);
    QRadioButton* inplay[] = {rbInplayBoth, rbInplayYes, rbInplayNo};
    inplay[params.Inplay()]->setChecked(true);
    chkMyBetsOnly->setChecked(params.MyBetsOnly());
    // The chips are replaced before the ticks are set, because HasChip reads the chips. On the
    // first call the lists are still empty; their ticks then come from FillFacetList.
    lvFacets->Facets().Clear();
    for (int i = 0; i < params.Facets().Count(); ++i) {
        const TFacetItem* item = params.Facets().GetItem(i);
        lvFacets->Facets().Add(item->FacetText(), TFacetInfo{item->FacetKind(), item->Value()});
    }
    // Ticks follow the chips.
    for (TFacetKind kind : {fkEventType, fkCountry, fkCompetition, fkMarketType}) {
        TFacetListFrame* list = FacetList(kind);
        list->BeginUpdate();
        for (int i = 0; i < list->FacetCount(); ++i)
            list->GetFacet(i)->Checked = HasChip(kind, *list->GetFacet(i));
        list->EndUpdate();
    }
    UpdateActions();
}

// Reads the controls into the given object. Both uses of the numbers depend on the arrays having
// the same order as those in ApplySearchParams.
void TMarketSelectorForm::StoreSearchParams(TSearchParams& params) const
{
    const QRadioButton* ranges[] = {rbNext2Hours, rbNext6Hours, rbToday, rbTomorrow, rbThisWeek, rbAllTime};
    for (int i = 0; i < 6; ++i)
        if (ranges[i]->isChecked())
            params.SetTimeRange(static_cast<TTimeRange>(i));
    const QRadioButton* turning[] = {rbTurnInplayBoth, rbTurnInplayYes, rbTurnInplayNo};
    const QRadioButton* inplay[] = {rbInplayBoth, rbInplayYes, rbInplayNo};
    for (int i = 0; i < 3; ++i) {
        if (turning[i]->isChecked())
            params.SetGoingInplay(static_cast<TBothYesNo>(i));
        if (inplay[i]->isChecked())
            params.SetInplay(static_cast<TBothYesNo>(i));
    }
    params.SetMyBetsOnly(chkMyBetsOnly->isChecked());
    // The target may still hold facets from an earlier call, as the global object and the query's
    // choices do, so it is emptied before the chips are copied.
    params.Facets().Clear();
    for (const TFacet& chip : lvFacets->Facets().Items()) {
        // The pointer form of any_cast gives null for a chip with other data or none, instead of
        // throwing; such a chip is left out.
        const auto* info = std::any_cast<TFacetInfo>(&chip.Data);
        if (info)
            params.Facets().AddFacet(info->FacetKind, info->Value, chip.Text);
    }
}

// Compares the entry with each chip in turn. This is the single test by which a facet entry gets
// or keeps its tick.
bool TMarketSelectorForm::HasChip(TFacetKind kind, const TCustomFacet& facet) const
{
    for (const TFacet& chip : lvFacets->Facets().Items())
        if (const auto* info = std::any_cast<TFacetInfo>(&chip.Data); info && FacetInfoMatches(*info, kind, facet))
            return true;
    return false;
}

// Turns a tick in a facet list into a chip, or a cleared tick into the removal of its chip, and
// then refreshes. Items without a facet behind them, and changes made under FInUpdate, are
// ignored.
void TMarketSelectorForm::FacetClickCheck(TFacetKind kind, TFacetListFrame* list, QListWidgetItem* item)
{
    TCustomFacet* facet = list->EntryFacet(item);
    if (!facet || FInUpdate)
        return;
    QString value;
    if (const auto* intFacet = dynamic_cast<const TIntIdFacet*>(facet))
        value = QString::number(intFacet->Id);
    else if (const auto* strFacet = dynamic_cast<const TStrIdFacet*>(facet))
        value = strFacet->Id;
    // Checked already holds the state after the click, so true means the facet was just picked.
    if (facet->Checked) {
        lvFacets->Facets().Add(facet->FacetName, TFacetInfo{kind, value});
    } else {
        const auto& chips = lvFacets->Facets().Items();
        for (int i = 0; i < static_cast<int>(chips.size()); ++i) {
            const auto* info = std::any_cast<TFacetInfo>(&chips[static_cast<std::size_t>(i)].Data);
            if (info && FacetInfoMatches(*info, kind, *facet)) {
                lvFacets->Facets().Delete(i);
                // The loop stops at the first match, since Delete changes the very list that is
                // being walked.
                break;
            }
        }
    }
    SelectionChanged();
}

// Brings the ticks in line after chips were removed. It clears ticks that have lost their chip and
// sets none, so it suits removals but not additions.
void TMarketSelectorForm::AfterRemoveFacet()
{
    for (TFacetKind kind : {fkEventType, fkCountry, fkCompetition, fkMarketType}) {
        TFacetListFrame* list = FacetList(kind);
        for (int i = 0; i < list->FacetCount(); ++i)
            if (TCustomFacet* facet = list->GetFacet(i); facet->Checked && !HasChip(kind, *facet))
                facet->Checked = false;
        list->BeginUpdate();
        list->EndUpdate();
    }
    SelectionChanged();
}

// The common end of every change made by hand. Changed choices no longer stand for the chosen
// preset, so the preset is dropped and a refresh begins. Under FInUpdate just the buttons are
// updated.
void TMarketSelectorForm::SelectionChanged()
{
    UpdateActions();
    if (FInUpdate)
        return;
    // Guards the reset of the box and of the preset selection, so that anything they set off does
    // not come back in here. It is released before the refresh.
    FInUpdate = true;
    cbPreset->setCurrentIndex(0);
    if (TPresets* presets = Presets())
        ClearSelectedPresets(*presets);
    FInUpdate = false;
    RefreshAll();
}

// Hands the choices on screen to the queries and starts them; the answers come back through
// OnShowResults. It can run while an earlier refresh is under way, since InRefreshCount disables
// the Refresh command but not the other callers.
void TMarketSelectorForm::RefreshAll()
{
    StoreSearchParams(FQueries->Choices());
    FQueries->RefreshAll();
    // Brings the Refresh command in line with InRefreshCount without waiting for the next timer
    // tick.
    UpdateActions();
}

// ---- Results -------------------------------------------------------------------------

void TMarketSelectorForm::FillFacetList(TFacetListFrame* list, TFacetKind kind)
{
    list->BeginUpdate();
    list->Clear();
    const auto add = [&](std::unique_ptr<TCustomFacet> facet) {
        // The tick is taken from the chips, not from the old entries, which were just cleared. It
        // must be set before the facet is moved into the list.
        facet->Checked = HasChip(kind, *facet);
        list->AddFacet(std::move(facet));
    };
    switch (kind) {
    case fkEventType:
        for (const TSportData& sport : FQueries->Sports()) {
            auto facet = std::make_unique<TIntIdFacet>();
            facet->ExchangeId = sport.ExchangeId;
            facet->Id = sport.EventTypeId;
            facet->FacetName = sport.EventTypeName;
            facet->N = sport.MarketCount;
            add(std::move(facet));
        }
        break;
    case fkCountry:
        for (const TCountryData& country : FQueries->Countries()) {
            auto facet = std::make_unique<TStrIdFacet>();
            facet->ExchangeId = country.ExchangeId;
            facet->Id = country.CountryCode;
            facet->FacetName = country.CountryCode;
            facet->N = country.MarketCount;
            add(std::move(facet));
        }
        break;
    case fkCompetition:
        for (const TCompData& comp : FQueries->Competitions()) {
            auto facet = std::make_unique<TIntIdFacet>();
            facet->ExchangeId = comp.ExchangeId;
            facet->Id = comp.CompId;
            facet->FacetName = comp.CompName;
            facet->N = comp.MarketCount;
            add(std::move(facet));
        }
        break;
    case fkMarketType:
        for (const TSelectorMarketTypeData& type : FQueries->MarketTypes()) {
            auto facet = std::make_unique<TStrIdFacet>();
            facet->ExchangeId = type.ExchangeId;
            facet->Id = type.MarketType;
            // The name is translated for display while Id keeps the raw type, so matching and
            // stored choices do not depend on the language.
            facet->FacetName = TranslateText(type.MarketType);
            facet->N = type.MarketCount;
            add(std::move(facet));
        }
        break;
    }
    list->EndUpdate();
}

// Gives the market behind a row, or null for a null item or one of another class. The pointer
// refers into the row and must not be used after the list is cleared.
const TSelectorMarketData* TMarketSelectorForm::RowData(const QTreeWidgetItem* item)
{
    const auto* row = dynamic_cast<const TMarketRow*>(item);
    return row ? &row->Market : nullptr;
}

void TMarketSelectorForm::AddRow(const TSelectorMarketData& market)
{
    auto* item = new TMarketRow(market);
    // Markets that are neither in play nor going in-play get -1, for which InPlayIcon returns an
    // empty icon.
    const int image = market.InplayState == isInplay ? ipInPlay : (market.InplayState == isGoingInplay ? ipGoingInPlay : -1);
    item->setIcon(mcImage, InPlayIcon(image));
    // A start time of 0 means that none is known and leaves the cell empty instead of showing a
    // base date.
    item->setText(mcTime, market.MarketStartTime == 0
                              ? QString()
                              : DateTimeToQDateTime(market.MarketStartTime).toString(QStringLiteral("dd.MM.yy hh:mm")));
    item->setText(mcSport, market.EventTypeName);
    item->setText(mcCountry, market.EventCountryCode.trimmed());
    item->setText(mcEvent, market.EventName);
    const bool tv = MarketSelectorHooks().HasTVEvent && MarketSelectorHooks().HasTVEvent(market.EventId);
    // Stored for rows without TV as well, because the sort reads this value. The text stays empty
    // so that the delegate draws the icon.
    item->setData(mcTV, TVRole, tv);
    if (tv)
        item->setIcon(mcTV, InPlayIcon(ipLiveVideo));
    QString details = market.CompName;
    // Horse and greyhound races show the venue in place of the competition. It is looked up by
    // event id in the query's event list, and the cell stays empty if the event is not there.
    if (market.EventTypeId == HorseRacingEventTypeId || market.EventTypeId == GreyhoundRacingEventTypeId) {
        details.clear();
        for (const TEventData& event : FQueries->EventList())
            if (event.EventId == market.EventId) {
                details = event.Venue;
                break;
            }
    }
    item->setText(mcDetails, details);
    // A negative count means unknown and shows as blank, while 0 is shown as "0".
    item->setText(mcN, market.RunnerCount < 0 ? QString() : QString::number(market.RunnerCount));
    item->setText(mcMarket, market.MarketName);
    item->setText(mcMatched, FCurrencySymbol + FormatFloat(u"0.##", market.TotalMatched));
    item->setTextAlignment(mcN, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(mcMatched, Qt::AlignRight | Qt::AlignVCenter);
    // The list takes ownership of the row and deletes it in clear().
    lvMarkets->addTopLevelItem(item);
}

// Takes over whatever the queries have ready. It may run several times for one refresh: rows are
// added to those already there unless ClearMarkets asks for an empty list first.
void TMarketSelectorForm::ShowResults()
{
    FillFacetList(flSports, fkEventType);
    FillFacetList(flCountries, fkCountry);
    FillFacetList(flCompetitions, fkCompetition);
    FillFacetList(flMarketTypes, fkMarketType);

    // Fetched before any row is made, because AddRow puts the symbol in front of the matched sum.
    FCurrencySymbol = GetAccountCurrencySymbol();
    lvMarkets->setUpdatesEnabled(false);
    if (FQueries->ClearMarkets()) {
        // The flag is reset at once, so that later results of the same refresh add to the list
        // instead of wiping the rows shown so far.
        FQueries->SetClearMarkets(false);
        lvMarkets->clear();
    }
    for (const TSelectorMarketData& market : FQueries->GoingInplayMarkets())
        AddRow(market);
    // These markets add no rows of their own; they mark rows already in the list as in-play. The
    // loop therefore has to follow the one that adds the going in-play markets. A market without a
    // row is passed over.
    for (const TSelectorMarketData& market : FQueries->InplayMarkets())
        for (int index = 0; index < lvMarkets->topLevelItemCount(); ++index) {
            QTreeWidgetItem* item = lvMarkets->topLevelItem(index);
            auto* row = dynamic_cast<TMarketRow*>(item);
            // Both ids are compared, so equal market ids on two exchanges are not taken for the
            // same market.
            if (row && row->Market.ExchangeId == market.ExchangeId && row->Market.MarketId == market.MarketId) {
                // The copy in the row is changed along with the icon, since sorting by the image
                // column reads InplayState and not the icon.
                row->Market.InplayState = isInplay;
                item->setIcon(mcImage, InPlayIcon(ipInPlay));
                break;
            }
        }
    for (const TSelectorMarketData& market : FQueries->NotGoingInplayMarkets())
        AddRow(market);
    // Sorting once after all rows are in is cheaper than placing each row, and the list is painted
    // again when updates are switched back on.
    lvMarkets->Sort(false);
    lvMarkets->setUpdatesEnabled(true);
    UpdateStatusText();
    UpdateActions();
}

// ---- Status and actions --------------------------------------------------------------

int TMarketSelectorForm::SelectedRowCount() const
{
    return static_cast<int>(lvMarkets->selectedItems().size());
}

void TMarketSelectorForm::UpdateStatusText()
{
    // The first arg fills the lowest numbered place in the text with the number of rows, the
    // second fills the next with the number selected.
    lbStatus->setText(Tr(MarketSelectorStatusText).arg(lvMarkets->topLevelItemCount()).arg(SelectedRowCount()));
}

// Works out the state of every command afresh from the current data, so it can be called at any
// time after CreateActions. The timer, selection changes, queries and preset changes all use it.
void TMarketSelectorForm::UpdateActions()
{
    const int selected = SelectedRowCount();
    cmdReset->setEnabled(lvFacets->Facets().Count() > 0);
    btnReset->setEnabled(cmdReset->isEnabled());
    // FQueries is null while the form is being destroyed, and clearing the list there can still
    // bring a selection change to this method.
    cmdRefresh->setEnabled(FQueries && FQueries->InRefreshCount() == 0);
    cmdGotoMarket->setEnabled(selected == 1);
    cmdAddToMyMarkets->setEnabled(selected > 0);
    cmdAddToMWL->setEnabled(selected > 0);
    cmdMWL->setEnabled(MarketSelectorHooks().LoggedIn && MarketSelectorHooks().LoggedIn());
    // False for an empty list, since 0 is not less than 0, and also when every row is selected.
    cmdSelectAll->setEnabled(selected < lvMarkets->topLevelItemCount());
    cmdSelectNone->setEnabled(selected > 0);
    // The option decides the tick, not the action's own toggling. Setting it here does not send
    // triggered, so the command does not run.
    cmdAlwaysOnTop->setChecked(AppOptions().MarketSelectorAlwaysOnTop());
    TPresets* presets = Presets();
    btnSavePresetAs->setEnabled(presets != nullptr);
    btnDeletePreset->setEnabled(presets && CanDeletePreset(ShownPreset()));
    btnSavePresetTo->setEnabled(presets && CanSavePresetTo(*presets, ShownPreset()));
}

void TMarketSelectorForm::SetProgressVisible(bool visible)
{
    // Placed before it is shown, so the panel does not appear for a moment in an old position.
    PlaceProgress();
    plRefreshProgress->setVisible(visible);
    if (visible)
        plRefreshProgress->raise();
}

void TMarketSelectorForm::PlaceProgress()
{
    // The panel has a fixed size, so half of the difference centres it: at 193 by 81 in a list of
    // 600 by 400 it goes to 203, 159.
    plRefreshProgress->move((lvMarkets->width() - plRefreshProgress->width()) / 2,
                            (lvMarkets->height() - plRefreshProgress->height()) / 2);
}

// Serves the command, a double click and the Enter key. The last two do not go through the
// action's enabled state, so the check for exactly one selected row is made again here.
void TMarketSelectorForm::cmdGotoMarketExecute()
{
    const QList<QTreeWidgetItem*> selected = lvMarkets->selectedItems();
    if (selected.size() != 1)
        return;
    const TSelectorMarketData* row = RowData(selected.front());
    if (row && MarketSelectorHooks().SelectMarket)
        MarketSelectorHooks().SelectMarket(row->ExchangeId, row->MarketId, row->MarketStartTime, row->MarketName);
}

// Adds each selected market to the market manager and to the watch list, skipping steps already
// done, so running it twice on the same rows adds nothing twice.
void TMarketSelectorForm::cmdAddToMWLExecute()
{
    PushBusyCursor();
    // The guard gives the cursor back on every way out, the early return included.
    const auto popCursor = qScopeGuard([] { PopBusyCursor(); });
    const QList<QTreeWidgetItem*> selected = lvMarkets->selectedItems();
    const auto manager = CurrentMarketManager();
    if (selected.isEmpty() || !manager || !MarketSelectorHooks().GetAutoMarket)
        return;
    manager->BeginUpdate();
    // Declared after the cursor guard and so run before it: the manager's update is closed while
    // the busy cursor is still showing.
    const auto endUpdate = qScopeGuard([&] { manager->EndUpdate(); });
    for (const QTreeWidgetItem* item : selected) {
        const TSelectorMarketData* row = RowData(item);
        if (!row)
            continue;
        const std::shared_ptr<TAutoMarket> market = MarketSelectorHooks().GetAutoMarket(
            row->ExchangeId, row->MarketId, row->MarketStartTime, row->MarketName);
        if (!market)
            continue;
        // A market may still be on its way to being released; that is called off before it is put
        // to use again.
        if (market->InReleaseSession())
            market->CancelReleaseSession();
        if (!manager->InRefreshList(market))
            manager->AddMarket(market);
        if (!IsMarketInMWL(market))
            AddMarketToMWL(market, eiUser);
    }
}

// Adds the selected markets to the My Markets menu, leaving out those already there by market and
// exchange id.
void TMarketSelectorForm::cmdAddToMyMarketsExecute()
{
    PushBusyCursor();
    const auto popCursor = qScopeGuard([] { PopBusyCursor(); });
    TMarketMenu3* menu = MarketSelectorHooks().MarketMenu;
    if (!menu)
        return;
    for (const QTreeWidgetItem* item : lvMarkets->selectedItems()) {
        const TSelectorMarketData* row = RowData(item);
        if (!row || menu->IsInMyMarkets(row->MarketId, row->ExchangeId))
            continue;
        // Builds a name such as "Event - 15:30 Market" from the event, the start time as the list
        // shows it, and the market name.
        const QString fullName = row->EventName + QStringLiteral(" - ")
                                 + DateTimeToQDateTime(row->MarketStartTime).toString(QStringLiteral("hh:mm"))
                                 + QLatin1Char(' ') + row->MarketName;
        // The start time is held here in local time and is passed on in UTC, while the name built
        // above keeps the local hour.
        menu->AddMyMarket(row->MarketName, row->MarketId, row->ExchangeId, mtOdds,
                          LocalTimeToUTC(row->MarketStartTime), fullName, QString());
        menu->SaveMyMarkets();
    }
}

// Flips the option and replaces this window with a new one, because the owner is given at
// construction. The order matters: save, build the new window, point GSelector at it, then close
// the old one.
void TMarketSelectorForm::cmdAlwaysOnTopExecute()
{
    TOptions& options = AppOptions();
    options.SetMarketSelectorAlwaysOnTop(!options.MarketSelectorAlwaysOnTop());
    options.WriteOptions();
    // The window is made again with the new owner; the choices, chips and
    // lists come back from a fresh refresh of the same choices.
    const QRect geometry = this->geometry();
    // Must come before the new form is made, since its constructor reads the stored placement, bar
    // width and choices.
    SaveAll();
    QWidget* owner = options.MarketSelectorAlwaysOnTop() ? MarketSelectorHooks().MainWindow.data() : nullptr;
    auto* next = new TMarketSelectorForm(owner);
    // Owned, a dialog-type window: X11 keeps only such transient windows
    // above their owner.
    if (owner)
        next->setWindowFlags(Qt::Dialog);
    // Set after the window flags, so the new window takes the place of the old one whatever the
    // flags did. The flag change also leaves a window hidden, hence the show that follows.
    next->setGeometry(geometry);
    GSelector = next;
    next->show();
    // Closing deletes this window through WA_DeleteOnClose. Its destructor then neither saves
    // again, as FSaved is set, nor clears GSelector, which points at the new window.
    close();
}

// ---- Events --------------------------------------------------------------------------

void TMarketSelectorForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The first showing fills the window; later ones (from minimised) keep it.
    if (!event->spontaneous() && !FShown) {
        FShown = true;
        RefreshAll();
    }
}

void TMarketSelectorForm::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
}

void TMarketSelectorForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    PlaceProgress();
}

// Watches the list for Enter and its viewport for changes of size. Moving the splitter resizes the
// list without resizing the window, a case that resizeEvent does not see.
bool TMarketSelectorForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lvMarkets && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cmdGotoMarketExecute();
            // Returning true keeps the key from the list, so Enter has no second effect there.
            return true;
        }
    }
    if (watched == lvMarkets->viewport() && event->type() == QEvent::Resize)
        PlaceProgress();
    return QMainWindow::eventFilter(watched, event);
}

// ---- The one window ------------------------------------------------------------------

void ShowMarketSelector()
{
    if (!GSelector) {
        QWidget* owner =
            AppOptions().MarketSelectorAlwaysOnTop() ? MarketSelectorHooks().MainWindow.data() : nullptr;
        auto* form = new TMarketSelectorForm(owner);
        // The flags have to be set before the first show, as changing them hides a window. Without
        // an owner the form stays an ordinary window.
        if (owner)
            form->setWindowFlags(Qt::Dialog);
        GSelector = form;
    }
    GSelector->show();
    // Calling show() does not bring back a minimised window, so that case needs showNormal().
    if (GSelector->isMinimized())
        GSelector->showNormal();
    GSelector->raise();
    GSelector->activateWindow();
}

// Does nothing when no window is open. Closing also deletes the form and so saves its state.
void CloseMarketSelector()
{
    if (GSelector)
        GSelector->close();
}

// Null when no window is open; do not keep the pointer, because the window deletes itself on close
// and is replaced by the Always on Top command.
TMarketSelectorForm* MarketSelector()
{
    return GSelector;
}
