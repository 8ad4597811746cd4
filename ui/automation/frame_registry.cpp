#include <ui/automation/frame_registry.h>

#include <ui/automation/fr_action_bases.h>
#include <ui/automation/fr_base_rule_frames.h>
#include <ui/automation/fr_condition_bases.h>

#include <QHash>

namespace {

// User-interface thread only, like the frames.
QHash<QString, TRuleActionFrameFactory>& ActionFrames()
{
    static QHash<QString, TRuleActionFrameFactory> frames;
    return frames;
}

QHash<QString, TRuleConditionFrameFactory>& ConditionFrames()
{
    static QHash<QString, TRuleConditionFrameFactory> frames;
    return frames;
}

template <typename TFrame, typename TFactory>
TFrame* CreateFrame(
    const QHash<QString, TFactory>& frames, const QString& className, QWidget* parent)
{
    const auto found = frames.constFind(className);
    if (found != frames.constEnd())
        return found.value()(parent);
    qWarning("No settings frame is registered as %s: the empty frame stands for it",
        qPrintable(className));
    return new TFrame(parent);
}

} // namespace

void RegisterRuleActionFrame(const QString& className, TRuleActionFrameFactory factory)
{
    ActionFrames().insert(className, std::move(factory));
}

void RegisterRuleConditionFrame(const QString& className, TRuleConditionFrameFactory factory)
{
    ConditionFrames().insert(className, std::move(factory));
}

bool IsRuleActionFrameRegistered(const QString& className)
{
    return ActionFrames().contains(className);
}

bool IsRuleConditionFrameRegistered(const QString& className)
{
    return ConditionFrames().contains(className);
}

TBaseRuleActionFrame* CreateRuleActionFrame(const QString& className, QWidget* parent)
{
    return CreateFrame<TBaseRuleActionFrame>(ActionFrames(), className, parent);
}

TBaseRuleConditionFrame* CreateRuleConditionFrame(const QString& className, QWidget* parent)
{
    return CreateFrame<TBaseRuleConditionFrame>(ConditionFrames(), className, parent);
}

void RegisterRuleEditorFrames()
{
    RegisterRuleActionFrame<TBaseRuleActionFrame>();
    RegisterRuleConditionFrame<TBaseRuleConditionFrame>();
    RegisterRuleActionFrame<TMarketActionFrame>();
    RegisterRuleActionFrame<TSelectionActionFrame>();
    RegisterRuleConditionFrame<TMarketConditionFrame>();
    RegisterRuleConditionFrame<TSelectionConditionFrame>();
}
