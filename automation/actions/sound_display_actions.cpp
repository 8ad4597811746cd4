/*
 * Carries out the small rule actions: sounding a tone or a wave file, bringing a market to the
 * front, doing nothing, and clearing another rule's execution count. Every Exec here ends the
 * caller's wait first, then looks up what it needs and returns quietly when a rule, market or
 * sound output is absent. A bad sound file and a missing linked rule are the exceptions: they
 * raise EActionException. Showing a market is handed to the main thread, and the link to the other
 * rule is read under the parent rule's lock.
 */
#include <automation/actions/sound_display_actions.h>

#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/main_window_services.h>

#include <model/main_thread_notify.h>
#include <model/sound_alerts.h>
#include <model/translation.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace {

void Release(const std::shared_ptr<IWaitIntf>& wait)
{
    // An action may be run without a wait object. Callers release before any step that can throw
    // or block, so a failure later on cannot leave the pass waiting.
    if (wait)
        wait->StopWaiting();
}

} // namespace

void CheckSoundFile(const QString& path, const QString& shownName)
{
    // The tests run from the outside in: existence, then kind, suffix and size, and only then the
    // content. Nothing is opened until the file's metadata has passed.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        throw EActionException(TranslateText(SSoundFileMissing).arg(shownName));
    // A device or a pipe never ends, and a huge file would be read whole:
    // only what can be a sound file is handed to the player.
    if (!info.isFile() || info.suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) != 0
        || info.size() > MaxSoundFileBytes)
        throw EActionException(TranslateText(SSoundFileNotWave).arg(shownName));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EActionException(file.errorString());
    // Bytes 0-3 must be "RIFF" and bytes 8-11 "WAVE"; the four between them hold a length and are
    // not compared. A file of 11 bytes is refused for being too short.
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        throw EActionException(TranslateText(SSoundFileNotWave).arg(shownName));
}

// ---- TBeepAction ------------------------------------------------------------------------

void TBeepAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    Release(wait);
    // The limits act differently: 36 Hz is dropped, not raised to 37, while a duration of 15,000
    // ms is cut to 10,000. A duration of 0 or less is dropped too.
    if (FFrequency < MinBeepFrequencyHz || FFrequency > MaxBeepFrequencyHz || FDuration <= 0)
        return;
    if (const std::shared_ptr<ISoundOutput> output = SoundOutput())
        output->Beep(FFrequency, std::min(FDuration, MaxBeepDurationMs));
}

QString TBeepAction::GetActionName() const
{
    return TranslateText("Play Beep");
}

QString TBeepAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(BeepActionFrameClass);
}

QString TBeepAction::GetActionDescr() const
{
    return TranslateText("Beep(%1, %2)").arg(FFrequency).arg(FDuration);
}

// ---- TPlaySoundAction -------------------------------------------------------------------

void TPlaySoundAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    Release(wait);
    if (!Rule())
        return;
    const QString path = FSoundFn.trimmed();
    // Checked at each run, because the file may have gone since the rule was set up, and before
    // the output is looked up, so a bad file raises its error even when there is no sound output.
    CheckSoundFile(path, QFileInfo(FSoundFn).fileName());
    if (const std::shared_ptr<ISoundOutput> output = SoundOutput())
        output->PlayWave(path);
}

QString TPlaySoundAction::GetActionName() const
{
    return TranslateText("Play Sound");
}

QString TPlaySoundAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(PlaySoundActionFrameClass);
}

QString TPlaySoundAction::GetActionDescr() const
{
    QString descr = TranslateText("Play Sound");
    AppendDescrLine(descr, TranslateText("Fn: %1").arg(QFileInfo(FSoundFn.trimmed()).fileName().trimmed()));
    return descr;
}

// ---- TMarketDisplayAction ---------------------------------------------------------------

void TMarketDisplayAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    Release(wait);
    const TAutoRule* rule = Rule();
    if (!rule || !rule->Market())
        return;
    const std::shared_ptr<TAutoMarket> market = GetTradingMarket();
    if (!market)
        return;
    // Held weakly: a market the program lets go meanwhile is not shown.
    const std::weak_ptr<TAutoMarket> shown = market;
    try {
        QueueOnMainThread([shown] {
            // This runs later, so the market and the window services are both looked up at that
            // moment. The locked pointer keeps the market alive during the switch.
            const std::shared_ptr<TAutoMarket> target = shown.lock();
            IMainWindowServices* services = MainWindowServices();
            if (target && services)
                services->SwitchToMarket(target);
        });
    } catch (const Exception&) {
        // No event loop: no window to show it in.
    }
}

QString TMarketDisplayAction::GetActionName() const
{
    return TranslateText("Show Market");
}

QString TMarketDisplayAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(ShowMarketActionFrameClass);
}

QString TMarketDisplayAction::GetActionDescr() const
{
    return TranslateText("Show the Market") + GetMarketIdentDescr();
}

// ---- TDummyAction -----------------------------------------------------------------------

QString TDummyAction::GetActionName() const
{
    return TranslateText("Dummy");
}

QString TDummyAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(DummyActionFrameClass);
}

QString TDummyAction::GetActionDescr() const
{
    return TranslateText("No Action");
}

// ---- TResetExecCountAction --------------------------------------------------------------

void TResetExecCountAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    Release(wait);
    const TAutoRule* rule = Rule();
    if (!rule)
        return;
    const std::shared_ptr<TAutoRule> parent = rule->ParentRule();
    if (!parent)
        return;
    std::shared_ptr<TAutoRule> linked;
    {
        // The rule in the strategy may get a new action meanwhile: its
        // action is read under its lock, which nothing else is held with.
        std::lock_guard guard(parent->RuleLock());
        // The cast gives null when the parent's action is now of another type, which then counts
        // as having no link.
        const auto* action = dynamic_cast<const TResetExecCountAction*>(parent->Action());
        linked = action ? action->LinkedRule() : nullptr;
    }
    if (!linked)
        throw EActionException(TranslateText(SNoLinkedRule));
    // The parent's lock is already free here; the shared pointer taken under it keeps the linked
    // rule alive.
    linked->ResetExecCount();
}

QString TResetExecCountAction::GetActionName() const
{
    return TranslateText("Reset Rule's Number of Executions");
}

QString TResetExecCountAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(ResetExecCountActionFrameClass);
}

QString TResetExecCountAction::GetActionDescr() const
{
    // This reads the object's own link, whereas Exec takes the one from the parent rule's action.
    const std::shared_ptr<TAutoRule> linked = LinkedRule();
    return TranslateText("Reset Number of Executions\r\nRule: \"%1\"").arg(linked ? linked->RuleName() : QStringLiteral("n/a"));
}
