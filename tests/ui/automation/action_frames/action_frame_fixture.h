#pragma once

#include <tests/ui/automation/rule_frame_fixture.h>

#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <memory>

// An action of its class on the edited rule of MakeRuleFrameSetup, loaded
// into its settings frame as the rule editor shows it.
template <typename TAction, typename TFrame> class TLoadedAction {
public:
    explicit TLoadedAction(const std::function<void(TAction&, const TRuleFrameSetup&)>& fill = {})
    {
        static const bool registered = [] {
            RegisterRuleFrameClasses();
            return true;
        }();
        Q_UNUSED(registered)
        auto action = std::make_unique<TAction>();
        Action = action.get();
        Setup.Rule->SetAction(std::move(action));
        if (fill)
            fill(*Action, Setup);
        Frame->resize(640, 900);
        Frame->show();
        Frame->DataToCtrls(Action);
        EXPECT_TRUE(QTest::qWaitFor([this] { return Frame->IsReadyToSave(); }, 10000));
    }

    // What the frame writes into a new action, as the editor saves.
    std::unique_ptr<TAction> Saved() const
    {
        auto fresh = std::make_unique<TAction>();
        Frame->CtrlsToData(fresh.get());
        return fresh;
    }

    const TRuleFrameSetup Setup = MakeRuleFrameSetup();
    TAction* Action = nullptr;
    const std::unique_ptr<TFrame> Frame = std::make_unique<TFrame>();
};
