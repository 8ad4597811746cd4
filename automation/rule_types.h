#pragma once

#include <model/exception.h>

#include <QObject>
#include <QString>

#include <mutex>

// The small types the rule model shares: its enumerations (declared to the
// meta-object system, so strategy files write them by name), its exception
// and a text that several threads read and write.

namespace RuleTypes {
Q_NAMESPACE

// What a condition's last evaluation gave.
enum TConditionState : quint8 { csUnknown, csFalse, csTrue };
Q_ENUM_NS(TConditionState)

// How a rule's start or end bound is defined.
enum TTimeKind : quint8 { tkFixed, tkDaily, tkEventStart, tkInplay };
Q_ENUM_NS(TTimeKind)

// Before or after the market's start.
enum TTimeRelation : quint8 { tpBefore, tpAfter };
Q_ENUM_NS(TTimeRelation)

} // namespace RuleTypes

using RuleTypes::TConditionState;
using enum RuleTypes::TConditionState;
using RuleTypes::TTimeKind;
using enum RuleTypes::TTimeKind;
using RuleTypes::TTimeRelation;
using enum RuleTypes::TTimeRelation;

// Errors of the rule model.
class ERuleException : public ExceptionOf<ERuleException> {
public:
    using ExceptionOf::ExceptionOf;
};

inline constexpr char SUnknownConditionType[] = "Unknown condition type.";

// A text that any thread may read and write.
class TThreadString {
public:
    TThreadString() = default;
    TThreadString(const TThreadString&) = delete;
    TThreadString& operator=(const TThreadString&) = delete;

    QString Value() const
    {
        std::lock_guard guard(FLock);
        return FValue;
    }
    void SetValue(const QString& value)
    {
        std::lock_guard guard(FLock);
        FValue = value;
    }
    // Writes only a different text; true when it did.
    bool Change(const QString& value)
    {
        std::lock_guard guard(FLock);
        if (FValue == value)
            return false;
        FValue = value;
        return true;
    }

private:
    mutable std::mutex FLock;
    QString FValue;
};

// One condition as the rules list shows it.
struct TConditionData {
    TConditionState LastState = csUnknown;
    QString Description;
};
