#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

class ISettingsStore;
class TCustomListViewEx;

// The remembered layout of a list view: its columns in display order (each
// with its index in the list's columns and its width) and its sort state,
// kept as one binary settings value in the component stream's binary form.

struct TColumn {
    int ColWidth = 0;
    int ColOrder = 0;
};

struct TListViewExData {
    std::vector<TColumn> Columns;
    int SortCol = -1;
    bool SortAsc = true;
};

// The value's bytes: "TPF0", a TObjectFile named "Data" whose Data property
// holds the columns, then SortCol and SortAsc.
QByteArray WriteListViewExData(const TListViewExData& data);
// The layout in `bytes`; none unless the bytes are exactly one such value.
std::optional<TListViewExData> ReadListViewExData(QByteArrayView bytes);

// A registry key path ("Software\Ostrala Software\Skelvor\Common\...") as a
// path of the program's settings ("Common/..."): the program's own root is
// dropped, the separators become "/".
QString RegistryKeyToSettingsPath(const QString& key);

// Writes the list's layout under key / section / ident (the list's
// objectName when ident is empty).
void SaveListViewLayout(const QString& key, const QString& section, const TCustomListViewEx& listView,
    const QString& ident, ISettingsStore* store = nullptr);
// Applies a stored layout; false, with the list unchanged, when there is
// none or it is not a valid layout for the list.
bool LoadListViewLayout(const QString& key, const QString& section, TCustomListViewEx& listView,
    const QString& ident, ISettingsStore* store = nullptr);
