#pragma once

#include <model/persistent.h>

#include <QString>
#include <QStringList>

#include <functional>

using TStoredValueVisit = std::function<void(const QString& path, const TStreamTarget&, const TPropertyInfo&)>;

// Each stored, writable value of the object and its sub-objects ("Price.Offset.Value"),
// after `prefix`.
void ForEachStoredValue(TStreamable& object, const QString& prefix, const TStoredValueVisit& visit);

// The stream class names of every registered action and condition class
// (the registries must be filled).
QStringList RuleComponentClassNames();
