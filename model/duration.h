#pragma once

#include <QObject>

#include <cstdint>

// An amount of time's unit, as options and rules store it. Declared to the
// meta-object system so that object streams write its values by name
// ("durMinutes"); the options store keeps its ordinal.
namespace DurationTypes {
Q_NAMESPACE
enum TDuration : std::uint8_t { durMilliseconds, durSeconds, durMinutes, durHours, durDays, durWeeks };
Q_ENUM_NS(TDuration)
} // namespace DurationTypes

using DurationTypes::TDuration;
using enum DurationTypes::TDuration;
