#pragma once

#include <QString>

#include <functional>

class QWidget;
class TBaseRuleActionFrame;
class TBaseRuleConditionFrame;

// The settings frames by the class names that the action and condition
// classes give for them (GetActionSettingsFrameClass,
// GetConditionSettingsFrameClass). Each frame library registers its frames at
// start-up; registering a name again replaces its factory.

using TRuleActionFrameFactory = std::function<TBaseRuleActionFrame*(QWidget* parent)>;
using TRuleConditionFrameFactory = std::function<TBaseRuleConditionFrame*(QWidget* parent)>;

void RegisterRuleActionFrame(const QString& className, TRuleActionFrameFactory factory);
void RegisterRuleConditionFrame(const QString& className, TRuleConditionFrameFactory factory);

// Registers a frame class under its own class name.
template <typename T> void RegisterRuleActionFrame()
{
    RegisterRuleActionFrame(QString::fromLatin1(T::staticMetaObject.className()),
        [](QWidget* parent) -> TBaseRuleActionFrame* { return new T(parent); });
}

template <typename T> void RegisterRuleConditionFrame()
{
    RegisterRuleConditionFrame(QString::fromLatin1(T::staticMetaObject.className()),
        [](QWidget* parent) -> TBaseRuleConditionFrame* { return new T(parent); });
}

bool IsRuleActionFrameRegistered(const QString& className);
bool IsRuleConditionFrameRegistered(const QString& className);

// A new frame of that class; for a name nobody registered, the empty base
// frame, with a warning in the log, so that every class can be edited.
TBaseRuleActionFrame* CreateRuleActionFrame(const QString& className, QWidget* parent = nullptr);
TBaseRuleConditionFrame* CreateRuleConditionFrame(
    const QString& className, QWidget* parent = nullptr);

// Registers the rule editor's frames (once, at start-up).
void RegisterRuleEditorFrames();
