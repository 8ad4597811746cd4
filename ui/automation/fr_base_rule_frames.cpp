#include <ui/automation/fr_base_rule_frames.h>

#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

TRuleSettingsFrame::TRuleSettingsFrame(QWidget* parent)
    : QWidget(parent)
    , FBackground(new QScrollArea(this))
    , FPanel(new QWidget)
    , FPanelLayout(new QVBoxLayout(FPanel))
{
    FBackground->setObjectName(QStringLiteral("plBackground"));
    FBackground->setFrameShape(QFrame::NoFrame);
    FBackground->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FBackground->verticalScrollBar()->setTracking(true);
    // The panel follows the area's width, so the layout gives every control
    // the same margins on both sides; it grows taller than the area and
    // scrolls when the controls need it.
    FBackground->setWidgetResizable(true);
    FPanel->setObjectName(QStringLiteral("plBackgroundPanel"));
    FPanelLayout->addStretch(1);
    FBackground->setWidget(FPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FBackground);
}

void TRuleSettingsFrame::AddToBackground(QWidget* control)
{
    // Above the closing stretch, which keeps the controls at the top.
    FPanelLayout->insertWidget(FPanelLayout->count() - 1, control);
}

TBaseRuleActionFrame::TBaseRuleActionFrame(QWidget* parent)
    : TRuleSettingsFrame(parent)
{
}

void TBaseRuleActionFrame::DataToCtrls(TRuleAction*)
{
}

void TBaseRuleActionFrame::CtrlsToData(TRuleAction*)
{
}

TBaseRuleConditionFrame::TBaseRuleConditionFrame(QWidget* parent)
    : TRuleSettingsFrame(parent)
{
}

void TBaseRuleConditionFrame::DataToCtrls(TRuleCondition*)
{
}

void TBaseRuleConditionFrame::CtrlsToData(TRuleCondition*)
{
}

void TBaseRuleConditionFrame::DoChange()
{
    if (OnChange)
        OnChange(this);
}
