/*
 * Turns a list view's column layout and sort state into one binary settings value and back. Saving
 * collects widths and order from the view, encodes them and hands the bytes to the store; loading
 * decodes them, checks the result against the view and only then changes the view. The reader
 * accepts exactly the sequence the writer emits, so the two must be changed together, or layouts
 * already stored no longer load.
 */
#include <ui/controls/list_view_ex_data.h>

#include <ui/controls/list_view_ex.h>

#include <model/settings_store.h>

#include <QHeaderView>
#include <QtEndian>

#include <memory>

namespace {

constexpr char Signature[] = "TPF0";
constexpr quint8 ValueList = 1;
constexpr quint8 ValueInt8 = 2;
constexpr quint8 ValueInt16 = 3;
constexpr quint8 ValueInt32 = 4;
constexpr quint8 ValueFalse = 8;
constexpr quint8 ValueTrue = 9;
constexpr quint8 ValueCollection = 14;
constexpr quint8 EndOfList = 0;
// Wider columns are stored as this.
constexpr int MaxStoredWidth = 1000;
// A column hidden (width 0) comes back this wide.
constexpr int MinLoadedWidth = 10;

// One length byte, then the characters without a terminating zero: "Data" becomes 04 44 61 74 61.
// The single byte limits the text to 255 bytes.
void WriteShortString(QByteArray& out, const char* text)
{
    const auto length = static_cast<char>(qstrlen(text));
    out.append(length);
    out.append(text);
}

// Uses the smallest size that holds the value, after a byte naming that size: 100 gives 02 64,
// 1000 gives 03 E8 03, 40000 gives 04 40 9C 00 00.
void WriteInteger(QByteArray& out, int value)
{
    if (value >= -128 && value <= 127) {
        out.append(static_cast<char>(ValueInt8));
        out.append(static_cast<char>(static_cast<qint8>(value)));
    } else if (value >= -32768 && value <= 32767) {
        out.append(static_cast<char>(ValueInt16));
        char bytes[2];
        qToLittleEndian<qint16>(static_cast<qint16>(value), bytes);
        out.append(bytes, 2);
    } else {
        out.append(static_cast<char>(ValueInt32));
        char bytes[4];
        qToLittleEndian<qint32>(value, bytes);
        out.append(bytes, 4);
    }
}

// Reads the value's parts in their one order; any difference fails.
class TStrictReader {
public:
    // Keeps a view and not a copy, so the bytes must outlive the reader.
    explicit TStrictReader(QByteArrayView bytes)
        : FBytes(bytes)
    {
    }
    bool AtEnd() const { return FAt == FBytes.size(); }
    bool Byte(quint8& value)
    {
        if (FAt >= FBytes.size())
            return false;
        value = static_cast<quint8>(FBytes[FAt++]);
        return true;
    }
    // A mismatching byte is consumed all the same, so a caller with two acceptable values must use
    // Byte and compare for itself.
    bool Expect(quint8 value)
    {
        quint8 read = 0;
        return Byte(read) && read == value;
    }
    bool ExpectBytes(QByteArrayView text)
    {
        // The length is compared first because sliced() requires a range inside the view. The
        // position moves only on a match.
        if (FBytes.size() - FAt < text.size() || FBytes.sliced(FAt, text.size()) != text)
            return false;
        FAt += text.size();
        return true;
    }
    bool ExpectShortString(const char* text)
    {
        return Expect(static_cast<quint8>(qstrlen(text))) && ExpectBytes(QByteArrayView(text));
    }
    // Takes whichever of the three sizes is stored, even one larger than the value needs; any
    // other type byte fails.
    bool Integer(int& value)
    {
        quint8 type = 0;
        if (!Byte(type))
            return false;
        const qsizetype size = type == ValueInt8 ? 1 : type == ValueInt16 ? 2 : type == ValueInt32 ? 4 : 0;
        if (size == 0 || FBytes.size() - FAt < size)
            return false;
        const char* at = FBytes.data() + FAt;
        // The cast to a signed byte matters where char is unsigned: FF must read as -1, the sort
        // column of an unsorted list.
        value = size == 1 ? static_cast<qint8>(*at) : size == 2 ? qFromLittleEndian<qint16>(at) : qFromLittleEndian<qint32>(at);
        FAt += size;
        return true;
    }

private:
    QByteArrayView FBytes;
    qsizetype FAt = 0;
};

} // namespace

QByteArray WriteListViewExData(const TListViewExData& data)
{
    QByteArray out(Signature);
    WriteShortString(out, "TObjectFile");
    WriteShortString(out, "Data");
    WriteShortString(out, "Data.Columns");
    out.append(static_cast<char>(ValueCollection));
    // Each column is a list of its own with its own end mark. The mark after the loop closes the
    // collection, so no columns at all is simply that one mark.
    for (const TColumn& column : data.Columns) {
        out.append(static_cast<char>(ValueList));
        WriteShortString(out, "ColWidth");
        WriteInteger(out, column.ColWidth);
        WriteShortString(out, "ColOrder");
        WriteInteger(out, column.ColOrder);
        out.append(static_cast<char>(EndOfList));
    }
    out.append(static_cast<char>(EndOfList));
    WriteShortString(out, "Data.SortCol");
    WriteInteger(out, data.SortCol);
    WriteShortString(out, "Data.SortAsc");
    out.append(static_cast<char>(data.SortAsc ? ValueTrue : ValueFalse));
    // Two end marks: the first closes the object's properties, the second its empty list of child
    // objects.
    out.append(static_cast<char>(EndOfList));
    out.append(static_cast<char>(EndOfList));
    return out;
}

std::optional<TListViewExData> ReadListViewExData(QByteArrayView bytes)
{
    TStrictReader reader(bytes);
    TListViewExData data;
    if (!reader.ExpectBytes(QByteArrayView(Signature)) || !reader.ExpectShortString("TObjectFile")
        || !reader.ExpectShortString("Data") || !reader.ExpectShortString("Data.Columns")
        || !reader.Expect(ValueCollection))
        return std::nullopt;
    // The byte here either opens another column or ends the collection, so it is read first and
    // judged afterwards.
    for (;;) {
        quint8 mark = 0;
        if (!reader.Byte(mark))
            return std::nullopt;
        if (mark == EndOfList)
            break;
        TColumn column;
        if (mark != ValueList || !reader.ExpectShortString("ColWidth") || !reader.Integer(column.ColWidth)
            || !reader.ExpectShortString("ColOrder") || !reader.Integer(column.ColOrder) || !reader.Expect(EndOfList))
            return std::nullopt;
        data.Columns.push_back(column);
    }
    quint8 ascending = 0;
    // The tests run left to right and stop at the first failure, so their order is the order of
    // the bytes. AtEnd comes last and rejects trailing data.
    if (!reader.ExpectShortString("Data.SortCol") || !reader.Integer(data.SortCol)
        || !reader.ExpectShortString("Data.SortAsc") || !reader.Byte(ascending)
        || (ascending != ValueTrue && ascending != ValueFalse) || !reader.Expect(EndOfList)
        || !reader.Expect(EndOfList) || !reader.AtEnd())
        return std::nullopt;
    data.SortAsc = ascending == ValueTrue;
    return data;
}

QString RegistryKeyToSettingsPath(const QString& key)
{
    QString path = SettingsPath(key);
    const QString programRoot = QStringLiteral("Software/Ostrala Software/Skelvor");
    if (path.compare(programRoot, Qt::CaseInsensitive) == 0)
        return {};
    // The slash belongs to the test, so a sibling key whose name merely begins with the root's
    // name keeps its full path.
    if (path.startsWith(programRoot + QLatin1Char('/'), Qt::CaseInsensitive))
        path = path.mid(programRoot.size() + 1);
    return path;
}

namespace {

// The program's settings file unless a store is given.
struct TStoreChoice {
    explicit TStoreChoice(ISettingsStore* store)
        : Owned(store ? nullptr : std::make_unique<TQtSettingsStore>())
        , Store(store ? store : Owned.get())
    {
    }
    // Must stay declared before Store: members are initialized in declaration order, and Store
    // takes its pointer from here. A store passed in by the caller is not owned.
    std::unique_ptr<ISettingsStore> Owned;
    ISettingsStore* Store;
};

QString LayoutValueKey(const QString& key, const QString& section, const TCustomListViewEx& listView, const QString& ident)
{
    return SettingsPath(SettingsPath(RegistryKeyToSettingsPath(key), section),
        ident.isEmpty() ? listView.objectName() : ident);
}

// Whether the layout fits the list: with as many columns as the list, each
// of them once; a sort column the list has (or none).
bool FitsList(const TListViewExData& data, const TCustomListViewEx& listView)
{
    const int count = listView.columnCount();
    if (data.SortCol < -1 || data.SortCol >= count)
        return false;
    // Another number of columns is still accepted, since the sort state remains usable; the loader
    // then leaves widths and order alone.
    if (static_cast<int>(data.Columns.size()) != count)
        return true;
    std::vector<bool> seen(static_cast<size_t>(count), false);
    for (const TColumn& column : data.Columns) {
        // The range tests must precede the lookup in seen. With three columns, 2, 0, 1 passes,
        // while 0, 0, 1 fails at the second 0.
        if (column.ColOrder < 0 || column.ColOrder >= count || seen[static_cast<size_t>(column.ColOrder)])
            return false;
        seen[static_cast<size_t>(column.ColOrder)] = true;
    }
    return true;
}

} // namespace

void SaveListViewLayout(const QString& key, const QString& section, const TCustomListViewEx& listView,
    const QString& ident, ISettingsStore* store)
{
    TListViewExData data;
    QList<int> order;
    // The position in the stored list is the display place, and ColOrder is the column's own
    // index. Without dragging the two are equal.
    if (listView.FullDrag())
        order = listView.GetColumnOrder();
    else
        for (int column = 0; column < listView.columnCount(); ++column)
            order.append(column);
    for (int column : order)
        data.Columns.push_back({std::min(MaxStoredWidth, listView.columnWidth(column)), column});
    data.SortCol = listView.SortColumn();
    data.SortAsc = listView.SortAscending();
    TStoreChoice choice(store);
    choice.Store->SetValue(LayoutValueKey(key, section, listView, ident), WriteListViewExData(data));
}

bool LoadListViewLayout(const QString& key, const QString& section, TCustomListViewEx& listView,
    const QString& ident, ISettingsStore* store)
{
    TStoreChoice choice(store);
    const QByteArray bytes = choice.Store->Value(LayoutValueKey(key, section, listView, ident)).toByteArray();
    // A value never stored arrives here as an empty array and counts as no layout.
    if (bytes.isEmpty())
        return false;
    const std::optional<TListViewExData> data = ReadListViewExData(bytes);
    if (!data || !FitsList(*data, listView))
        return false;
    if (static_cast<int>(data->Columns.size()) == listView.columnCount()) {
        if (listView.FullDrag()) {
            QHeaderView* header = listView.header();
            // Places are filled from the left, so a move never disturbs those already filled. The
            // visual index is asked anew each time because earlier moves shift the rest: for a
            // stored 2, 0, 1 over 0, 1, 2 the first move already gives the final order.
            for (int visual = 0; visual < static_cast<int>(data->Columns.size()); ++visual)
                header->moveSection(header->visualIndex(data->Columns[static_cast<size_t>(visual)].ColOrder), visual);
        }
        // Widths go by the column's own index, so they hold whether or not the order was restored.
        for (const TColumn& column : data->Columns)
            listView.setColumnWidth(column.ColOrder, std::max(MinLoadedWidth, column.ColWidth));
    }
    // Each setter passes the other half of the current sort state along, so both calls are needed
    // to restore the pair.
    listView.SetSortColumn(data->SortCol);
    listView.SetSortAscending(data->SortAsc);
    return true;
}
