#pragma once

#include <automation/rule_components.h>

#include <model/stream_class_registry.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The registries of action and condition classes. Each class registers once
// at start-up (RegisterRuleActionClass<T>() in its library's registration
// function); that also registers it with the object streams under its class
// name. Registering a class again changes nothing.
//
// A class is named by its meta-object. Actions are kept in the order of their
// class names, conditions in registration order; lookups by display name are
// exact (letter case counts) and give the first match.

// Where a condition looks: the rule itself, the market, one selection, or
// other rules.
enum TRuleConditionKind : quint8 { rkRule, rkMarket, rkSelection, rkLinkedRule };

void RegisterRuleActionClass(const QMetaObject* metaObject, TStreamClassFactory factory);
void RegisterRuleConditionClass(const QMetaObject* metaObject, TStreamClassFactory factory);

template <typename T>
void RegisterRuleActionClass()
{
    static_assert(std::is_base_of_v<TRuleAction, T>);
    RegisterRuleActionClass(&T::staticMetaObject,
        []() -> std::unique_ptr<TStreamable> { return std::make_unique<T>(); });
}

template <typename T>
void RegisterRuleConditionClass()
{
    static_assert(std::is_base_of_v<TRuleCondition, T>);
    RegisterRuleConditionClass(&T::staticMetaObject,
        []() -> std::unique_ptr<TStreamable> { return std::make_unique<T>(); });
}

// The non-empty display names of the action classes, in class-name order.
QStringList ListRuleActionNames();
// The non-empty display names of the condition classes of the given kinds,
// in registration order.
QStringList ListRuleConditionNames(const QList<TRuleConditionKind>& kinds);

// A selection condition (TSelectionCondition) is rkSelection, a market
// condition (TMarketCondition) rkMarket, a linked-rule condition
// (TLinkedRuleCondition) rkLinkedRule, any other condition rkRule; tested in
// that order. ERuleException SUnknownConditionType for a class that is no
// condition.
TRuleConditionKind GetRuleConditionKind(const QMetaObject* metaObject);

// The first registered class whose display name is `name`; null when none.
const QMetaObject* FindRuleActionClass(const QString& name);
const QMetaObject* FindRuleConditionClass(const QString& name);

// A new object of a registered class; null when the class is not registered.
std::unique_ptr<TRuleAction> NewRuleAction(const QMetaObject* metaObject);
std::unique_ptr<TRuleCondition> NewRuleCondition(const QMetaObject* metaObject);

// Registers the strategy and rule classes with the object streams (once, at
// start-up).
void RegisterRuleModelClasses();
