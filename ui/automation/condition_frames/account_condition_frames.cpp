/*
 * Fills the controls for the account balance and account profit/loss conditions and writes them
 * back. The balance frame is a plain load and save, while the profit/loss frame also fills two
 * check lists from exchange answers fetched on worker threads. Loading a condition stores a
 * private copy of it, asks for the sports, restores their checks, and then asks for the market
 * types of the checked sports. FInUpdate is held while code changes the controls, so those changes
 * are not reported as the user's edits. FSportsLoaded and FInInit decide whether saving reads a
 * list's checks or falls back to the private copy.
 */
#include <ui/automation/condition_frames/account_condition_frames.h>

#include <automation/conditions/pl_conditions.h>
#include <automation/conditions/timer_type_balance_conditions.h>
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <model/component_copy.h>
#include <model/main_thread_notify.h>
#include <model/translation.h>
#include <ui/automation/condition_frames/checked_combo_box.h>
#include <ui/automation/condition_frames/condition_frame_parts.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>

#include <QBoxLayout>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

#include <algorithm>

namespace {

constexpr int kExchangeId = 1;

// ListChanged looks for this same text among the remembered checks to learn whether "(Any)" was
// checked before, so the item caption and that look-up must both come from here.
QString AnyText()
{
    return TranslateText("(Any)");
}

// One list request on a fresh client of the session; "" when it failed.
QString ListRequest(bool sports, const QString& params)
{
    try {
        // Runs on a worker thread for both lists, so it works on a client of its own and touches
        // no control.
        const std::shared_ptr<TExchangeAPI> client = CreateSessionAPI();
        auto* api = dynamic_cast<TBetfairAPI*>(client.get());
        QString answer;
        // A session client that is not a TBetfairAPI has no such lists; the empty answer is then
        // handled like a failed request.
        if (!api)
            return {};
        const bool answered = sports ? api->listEventTypes(kExchangeId, params, answer)
                                     : api->listMarketTypes(kExchangeId, params, answer);
        return answered ? answer : QString();
    } catch (const std::exception&) {
        // An empty answer leaves the list as the failure rules say.
        return {};
    }
}

// Drops carriage returns and blank lines, so "a;b\r\n\r\n" gives the single line "a;b".
// SportsArrived and MarketTypesArrived both take an empty result to mean that no answer came.
QStringList AnswerLines(const QString& answer)
{
    QStringList lines;
    for (QString line : answer.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        line.remove(QLatin1Char('\r'));
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    return lines;
}

// Tells "(Any)" by its item data rather than its caption, which changes with the language.
bool IsAny(const TCheckedComboBox* list, int index)
{
    return list->ItemData(index).toInt() == kAnyItemMarker;
}

// "name=id" -> id; 0 for a line without one.
int SportId(const QString& line)
{
    // The last "=" is taken because a name may hold one itself: "A=B=7" gives 7. Text after it
    // that is not a number gives 0, as toInt does.
    const int at = line.lastIndexOf(QLatin1Char('='));
    return at < 0 ? 0 : line.mid(at + 1).trimmed().toInt();
}

void AddAnyItem(TCheckedComboBox* list)
{
    list->AddItem(AnyText(), kAnyItemMarker);
}

} // namespace

// ---- TAccountBalanceConditionFrame --------------------------------------------------

TAccountBalanceConditionFrame::TAccountBalanceConditionFrame(QWidget* parent)
    : TBaseRuleConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewCmpKindList(details);
    edValue = NewFloatEdit(details, "edValue", 0, 1000000, 100, 1);
    AddSentence(details, {"The account's Balance", "is", cbCmpKind, edValue});
    AddToBackground(details);
    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edValue, [this] { Changed(); });
}

// A condition of another class is handed to the base frame; for a balance condition the two
// controls are filled here.
void TAccountBalanceConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    auto* condition = dynamic_cast<TAccountBalanceCondition*>(Condition);
    if (!condition) {
        TBaseRuleConditionFrame::DataToCtrls(Condition);
        return;
    }
    // Held to the end of the method, so that Changed ignores the signals raised by setting the
    // controls.
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edValue->SetValue(condition->Value());
}

void TAccountBalanceConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    auto* condition = dynamic_cast<TAccountBalanceCondition*>(Condition);
    if (!condition) {
        TBaseRuleConditionFrame::CtrlsToData(Condition);
        return;
    }
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetValue(edValue->Value());
}

void TAccountBalanceConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- "(Any)" ------------------------------------------------------------------------

TAnyCheckFix AnyCheckFix(bool anyNow, bool anyBefore, int checkedCount)
{
    // "(Any)" was just checked beside other entries: with "(Any)" and one sport checked now and
    // only the sport before, the sport is unchecked.
    if (anyNow && !anyBefore)
        return TAnyCheckFix::acfUncheckOthers;
    // "(Any)" unchecked by itself leaves nothing checked; a menu command that
    // checked specific entries at the same time keeps them.
    if (anyBefore && !anyNow && checkedCount == 0)
        return TAnyCheckFix::acfCheckAny;
    // The count includes "(Any)", so 1 means it stands alone and nothing needs fixing. Checking
    // one sport beside it gives 2, and "(Any)" gives way to the sport.
    if (anyNow && anyBefore && checkedCount > 1)
        return TAnyCheckFix::acfUncheckAny;
    // Reached when the last specific entry is unchecked while "(Any)" was not checked before
    // either; the list then falls back to "(Any)".
    if (!anyNow && checkedCount == 0)
        return TAnyCheckFix::acfCheckAny;
    return TAnyCheckFix::acfNone;
}

// ---- TAccountPLConditionFrame -------------------------------------------------------

TAccountPLConditionFrame::TAccountPLConditionFrame(QWidget* parent)
    : TBaseRuleConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewCmpKindList(details);
    edValue = NewFloatEdit(details, "edValue", -10000, 10000, 0, 1);
    AddSentence(details, {"The account's Profit/Loss", "is", cbCmpKind, edValue});
    AddToBackground(details);

    QGroupBox* filter
        = NewGroupBox(BackgroundPanel(), "gbMarketFilter", TranslateText("Market Filter"));
    cbSports = new TCheckedComboBox(filter);
    cbSports->setObjectName(QStringLiteral("cbSports"));
    cbMarketTypes = new TCheckedComboBox(filter);
    cbMarketTypes->setObjectName(QStringLiteral("cbMarketTypes"));
    // Both lists start disabled and are enabled as their answers arrive. They share one handler,
    // which tells them apart by the sender.
    for (TCheckedComboBox* list : {cbSports, cbMarketTypes}) {
        list->setMaxVisibleItems(16);
        list->setEnabled(false);
        list->OnCheckChange = [this](TCheckedComboBox* sender) { ListChanged(sender); };
    }
    AddSentence(filter, {"Sports:", cbSports});
    AddSentence(filter, {"Market Types:", cbMarketTypes});
    AddToBackground(filter);

    QGroupBox* range
        = NewGroupBox(BackgroundPanel(), "gbTimeRange", TranslateText("Time Range (Settled Time)"));
    rbTimeRange = AddRadioGroup(range,
        {NewRadioButton(range, "rbToday", "Today"), NewRadioButton(range, "rbLast2", "Last 2 hrs"),
            NewRadioButton(range, "rbLast4", "Last 4 hrs"),
            NewRadioButton(range, "rbLast6", "Last 6 hrs"),
            NewRadioButton(range, "rbLast8", "Last 8 hrs"),
            NewRadioButton(range, "rbLast12", "Last 12 hrs")});
    AddToBackground(range);

    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edValue, [this] { Changed(); });
    // In Qt, clicked is not emitted by setChecked, so this follows the user's choice and not the
    // button being set by code.
    for (TRadioButtonEx* button : rbTimeRange)
        connect(button, &QRadioButton::clicked, this, [this] { Changed(); });
}

// Defined here because the header only forward-declares TAccountPLCondition, and the unique_ptr
// needs the complete type to delete it.
TAccountPLConditionFrame::~TAccountPLConditionFrame() = default;

// Shows the plain values at once and leaves the two lists to the answers. The copy and both flags
// must be in place before the request starts, since SportsArrived and CtrlsToData rely on them.
void TAccountPLConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TAccountPLCondition*>(Condition);
    if (!condition)
        return;
    {
        const TInUpdate update(FInUpdate);
        SetCmpKind(cbCmpKind, condition->CmpKind());
        edValue->SetValue(condition->Value());
        SetRadioButtonIndex(rbTimeRange, condition->TimeRange());
    }
    // The answers arrive after this call has returned, so the frame keeps its own copy to restore
    // the checks from, instead of a pointer to the caller's condition.
    std::unique_ptr<TStreamable> copy = CloneComponent(*condition);
    FCondition.reset(dynamic_cast<TAccountPLCondition*>(copy.release()));
    // Stays set until a first non-empty list of market types has been shown; until then saving
    // writes the copy's types.
    FInInit = true;
    FSportsLoaded = false;
    AsyncRefreshSports();
}

// Can be called at any time, also while requests are running; each list is judged by its own flag,
// so the sports may come from the checks while the market types still come from the copy.
void TAccountPLConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TAccountPLCondition*>(Condition);
    if (!condition)
        return;
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetValue(edValue->Value());
    // No checked button gives a negative index, which is raised to 0, the "Today" button.
    condition->SetTimeRange(
        static_cast<TPLTimeRange>(std::max(GetRadioButtonIndex(rbTimeRange), 0)));
    // A list not filled yet stands for what the condition held.
    if (!FSportsLoaded && FCondition) {
        condition->SetSports(FCondition->Sports());
    } else {
        QStringList sports;
        // "(Any)" is left out, so when it alone is checked an empty list is written. A specific
        // entry with the text "Soccer" and the data 1 becomes "Soccer=1", the form SportId reads
        // back.
        for (int i = 0; i < cbSports->Count(); ++i)
            if (cbSports->Checked(i) && !IsAny(cbSports, i))
                sports.append(cbSports->ItemText(i) + QLatin1Char('=')
                    + QString::number(cbSports->ItemData(i).toInt()));
        condition->SetSports(sports);
    }
    if (FInInit && FCondition) {
        condition->SetMarketTypes(FCondition->MarketTypes());
    } else {
        QStringList types;
        for (int i = 0; i < cbMarketTypes->Count(); ++i)
            if (cbMarketTypes->Checked(i) && !IsAny(cbMarketTypes, i))
                types.append(cbMarketTypes->ItemText(i));
        condition->SetMarketTypes(types);
    }
}

void TAccountPLConditionFrame::AsyncRefreshSports()
{
    cbSports->setEnabled(false);
    cbMarketTypes->setEnabled(false);
    FSportsPending = true;
    try {
        // Shared by the two lambdas: the worker writes the text and the reply reads it, so it must
        // outlive this method.
        auto answer = std::make_shared<QString>();
        // The frame is the context: once it has gone the answer is dropped.
        ExecInWorkerThreadQueued(
            this,
            [answer](TObject*) { *answer = ListRequest(true, QStringLiteral("{\"filter\":{}}")); },
            [this, answer](TObject*, const Exception*) { SportsArrived(*answer); });
    } catch (...) {
        // If queuing itself throws, no reply will come to undo the waiting state, so it is undone
        // here before the exception goes on.
        FSportsPending = false;
        cbSports->setEnabled(true);
        cbMarketTypes->setEnabled(true);
        throw;
    }
}

void TAccountPLConditionFrame::SportsArrived(const QString& answer)
{
    FSportsPending = false;
    cbSports->setEnabled(true);
    // Covers the rest of the method: clearing, adding and checking items must not reach
    // ListChanged as edits, which would report a change and send a request of its own.
    const TInUpdate update(FInUpdate);
    cbSports->ClearItems();
    AddAnyItem(cbSports);
    const QStringList lines = AnswerLines(answer);
    for (const QString& line : lines) {
        // A line starts with "id;name": "1;Soccer" adds the entry "Soccer" with the data 1. Lines
        // with fewer than two fields are skipped.
        const QStringList fields = line.split(QLatin1Char(';'));
        if (fields.size() >= 2)
            cbSports->AddItem(fields[1].trimmed(), fields[0].trimmed().toInt());
    }
    const QStringList stored = FCondition ? FCondition->Sports() : QStringList();
    if (lines.isEmpty()) {
        // No answer: the stored sports stay listed, so saving keeps them.
        for (const QString& line : stored) {
            const int at = line.lastIndexOf(QLatin1Char('='));
            const int id = SportId(line);
            // A stored line needs a name before the "=" and an id other than 0, and an id already
            // listed is not added twice.
            if (at > 0 && id != 0 && cbSports->IndexOfData(id) < 0)
                cbSports->AddItem(line.left(at), id);
        }
    }
    // RestoreChecks falls back to index 0, so "(Any)" has to be the first entry still after
    // sorting.
    cbSports->SortItems(1);
    QList<int> ids;
    for (const QString& line : stored)
        ids.append(SportId(line));
    // Sports are matched by id and not by name, so a stored sport is found again even when its
    // name is now written differently.
    RestoreChecks(cbSports, FPrevSports,
        [this, &ids](int index) { return ids.contains(cbSports->ItemData(index).toInt()); });
    // Set after the checks are restored, and also when no answer came, because the stored sports
    // were listed above. From here on saving reads the checks.
    FSportsLoaded = true;
    AsyncRefreshMarketTypes();
}

// Also called by ListChanged, so several requests can run at once. With "(Any)" checked the id
// list is empty; with the sports 1 and 2 checked the filter reads
// {"filter":{"eventTypeIds":[1,2]}}.
void TAccountPLConditionFrame::AsyncRefreshMarketTypes()
{
    cbMarketTypes->setEnabled(false);
    QStringList ids;
    for (int i = 0; i < cbSports->Count(); ++i)
        if (cbSports->Checked(i) && !IsAny(cbSports, i))
            ids.append(QString::number(cbSports->ItemData(i).toInt()));
    const QString params
        = QStringLiteral("{\"filter\":{\"eventTypeIds\":[%1]}}").arg(ids.join(QLatin1Char(',')));
    // The number travels with the reply. If request 2 starts while 1 is running, the answer to 1
    // finds FMarketTypesRequest at 2 and is dropped, whichever arrives first.
    const int request = ++FMarketTypesRequest;
    ++FMarketTypesPending;
    try {
        auto answer = std::make_shared<QString>();
        ExecInWorkerThreadQueued(
            this, [answer, params](TObject*) { *answer = ListRequest(false, params); },
            [this, request, answer](
                TObject*, const Exception*) { MarketTypesArrived(request, *answer); });
    } catch (...) {
        --FMarketTypesPending;
        cbMarketTypes->setEnabled(true);
        throw;
    }
}

void TAccountPLConditionFrame::MarketTypesArrived(int request, const QString& answer)
{
    // Counted down before the check on the number, so that an outdated answer also ends its share
    // of Loading().
    --FMarketTypesPending;
    // A later change of sports asked again: its answer counts.
    if (request != FMarketTypesRequest)
        return;
    cbMarketTypes->setEnabled(true);
    const QStringList lines = AnswerLines(answer);
    // Without an answer the list stays as it is. During the first load FInInit stays set too, so
    // saving still writes the stored types.
    if (lines.isEmpty())
        return;
    // Taken before the list is cleared, as the checks go with the items.
    const QStringList noted = cbMarketTypes->CheckedTexts();
    {
        const TInUpdate update(FInUpdate);
        cbMarketTypes->ClearItems();
        AddAnyItem(cbMarketTypes);
        for (const QString& line : lines) {
            // The text before the first ";" is the type; one that occurs on several lines is
            // listed once.
            const QString type = line.section(QLatin1Char(';'), 0, 0).trimmed();
            if (!type.isEmpty() && cbMarketTypes->IndexOfText(type) < 0)
                cbMarketTypes->AddItem(type);
        }
        cbMarketTypes->SortItems(1);
    }
    // The first fill restores the stored types and returns without Changed, since showing a
    // condition is not an edit.
    if (FInInit) {
        FInInit = false;
        const QStringList stored = FCondition ? FCondition->MarketTypes() : QStringList();
        const TInUpdate update(FInUpdate);
        RestoreChecks(cbMarketTypes, FPrevMarketTypes,
            [this, &stored](int index) { return stored.contains(cbMarketTypes->ItemText(index)); });
        return;
    }
    {
        const TInUpdate update(FInUpdate);
        RestoreChecks(cbMarketTypes, FPrevMarketTypes, [this, &noted](int index) {
            return !IsAny(cbMarketTypes, index) && noted.contains(cbMarketTypes->ItemText(index));
        });
    }
    // Called after the guard has ended, or it would be swallowed. Types missing from the new list
    // have lost their checks, so what would be saved may differ.
    Changed();
}

// Callers hold FInUpdate, because SetChecked would otherwise lead into ListChanged. `remembered`
// is brought up to date at the end, as the next AnyCheckFix compares with it.
void TAccountPLConditionFrame::RestoreChecks(TCheckedComboBox* list, QStringList& remembered,
    const std::function<bool(int index)>& isChecked)
{
    int checked = 0;
    for (int i = 0; i < list->Count(); ++i) {
        const bool on = !IsAny(list, i) && isChecked(i);
        list->SetChecked(i, on);
        checked += on ? 1 : 0;
    }
    if (checked == 0 && list->Count() > 0)
        list->SetChecked(0, true);
    remembered = list->CheckedTexts();
}

// Compares the checks with those remembered from the last change, corrects them so that "(Any)"
// stands alone or not at all, then reports. A change of sports also asks for their market types.
void TAccountPLConditionFrame::ListChanged(TCheckedComboBox* list)
{
    if (FInUpdate)
        return;
    QStringList& remembered = list == cbSports ? FPrevSports : FPrevMarketTypes;
    const int any = list->IndexOfData(kAnyItemMarker);
    const bool anyNow = any >= 0 && list->Checked(any);
    const bool anyBefore = remembered.contains(AnyText());
    {
        const TInUpdate update(FInUpdate);
        switch (AnyCheckFix(anyNow, anyBefore, list->CheckedCount())) {
        case TAnyCheckFix::acfUncheckOthers:
            for (int i = 0; i < list->Count(); ++i)
                if (i != any)
                    list->SetChecked(i, false);
            break;
        case TAnyCheckFix::acfCheckAny:
            if (any >= 0)
                list->SetChecked(any, true);
            break;
        case TAnyCheckFix::acfUncheckAny:
            list->SetChecked(any, false);
            break;
        case TAnyCheckFix::acfNone:
            break;
        }
    }
    // Taken after the correction, so the next change is compared with what the list now shows.
    remembered = list->CheckedTexts();
    Changed();
    if (list == cbSports)
        AsyncRefreshMarketTypes();
}

void TAccountPLConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}
