/*
 * Checks that the startup rules register the frames that edit rule actions and rule conditions
 * under their base class names.
 */
#include <app/startup.h>
#include <automation/rule_components.h>
#include <ui/automation/frame_registry.h>

#include <gtest/gtest.h>

TEST(Startup, RuleEditorFramesAreRegistered)
{
    ApplyStartupRules();
    EXPECT_TRUE(IsRuleActionFrameRegistered(QString::fromLatin1(BaseRuleActionFrameClass)));
    EXPECT_TRUE(IsRuleConditionFrameRegistered(QString::fromLatin1(BaseRuleConditionFrameClass)));
}
