/*
 * Builds small New Executable files in memory from a list of resources, and damages byte strings
 * at random, repeatably for a given seed. BuildNeFile works out the table sizes first, because
 * offsets stored near the front point at parts appended later. It then appends headers, resource
 * table, names, resident names and padded data in that order, which has to agree with the computed
 * sizes.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <random>
#include <vector>

// Hand-built 16-bit New Executable files with resources, for the readers of
// executables and icons.

struct TNeResource {
    int Type = 0;
    int Id = 0;        // used when Name is empty
    QString Name;      // a named resource
    QByteArray Data;
};

// Stores the low byte first and keeps 16 bits only, so a value has to lie within 0..65535 to
// survive.
inline void AppendWord(QByteArray& data, int value)
{
    data.append(static_cast<char>(value & 0xff));
    data.append(static_cast<char>((value >> 8) & 0xff));
}

inline void AppendDWord(QByteArray& data, quint32 value)
{
    AppendWord(data, static_cast<int>(value & 0xffff));
    AppendWord(data, static_cast<int>(value >> 16));
}

inline void PutWord(QByteArray& data, qsizetype at, int value)
{
    data[at] = static_cast<char>(value & 0xff);
    data[at + 1] = static_cast<char>((value >> 8) & 0xff);
}

// A DOS header whose new-header offset is `newHeaderOffset`.
inline QByteArray DosHeader(qint32 newHeaderOffset)
{
    QByteArray header(64, '\0');
    header[0] = 'M';
    header[1] = 'Z';
    qToLittleEndian<qint32>(newHeaderOffset, header.data() + 60);
    return header;
}

// An NE file: DOS header, NE header at 64, the resource table, the resident
// names, then each resource's data aligned to 1 << shift.
inline QByteArray BuildNeFile(const std::vector<TNeResource>& resources, const QStringList& residentNames = {},
    int shift = 4)
{
    std::vector<int> types;
    for (const TNeResource& resource : resources)
        if (std::find(types.begin(), types.end(), resource.Type) == types.end())
            types.push_back(resource.Type);

    // The resource table: shift, type blocks, end mark, then the names.
    qsizetype tableSize = 2 + 2;
    // A type block has 8 bytes of its own and 12 for each resource: one type with two resources
    // gives 4 + 8 + 24 = 36.
    for (int type : types)
        tableSize += 8 + 12 * std::count_if(resources.begin(), resources.end(),
                                  [type](const TNeResource& r) { return r.Type == type; });
    QByteArray names;
    std::vector<int> nameOffsets(resources.size(), 0);
    for (size_t i = 0; i < resources.size(); ++i)
        if (!resources[i].Name.isEmpty()) {
            // Offsets count from the start of the resource table, and the names follow it
            // directly, hence tableSize as the base.
            nameOffsets[i] = static_cast<int>(tableSize + names.size());
            // One length byte precedes the text, so a name has to stay within 255 characters.
            names.append(static_cast<char>(resources[i].Name.size()));
            names.append(resources[i].Name.toLatin1());
        }
    names.append('\0');

    QByteArray resident;
    for (const QString& name : residentNames) {
        resident.append(static_cast<char>(name.size()));
        resident.append(name.toLatin1());
        AppendWord(resident, 0);
    }
    resident.append('\0');

    const qsizetype neStart = 64;
    const qsizetype tableStart = neStart + 64;
    const qsizetype residentStart = tableStart + tableSize + names.size();
    const int unit = 1 << shift;
    qsizetype dataStart = residentStart + resident.size();
    // Rounds up to a whole unit: with shift 4, 166 becomes (166 + 15) / 16 * 16 = 176.
    dataStart = (dataStart + unit - 1) / unit * unit;

    QByteArray file = DosHeader(static_cast<qint32>(neStart));
    QByteArray ne(64, '\0');
    ne[0] = 'N';
    ne[1] = 'E';
    // Both table offsets are relative to the NE header, not to the start of the file.
    PutWord(ne, 2 + 34, static_cast<int>(tableStart - neStart));
    PutWord(ne, 2 + 36, static_cast<int>(residentStart - neStart));
    file.append(ne);

    QByteArray table;
    AppendWord(table, shift);
    QByteArray data;
    std::vector<std::pair<int, int>> placed(resources.size());
    for (size_t i = 0; i < resources.size(); ++i) {
        const qsizetype at = dataStart + data.size();
        QByteArray padded = resources[i].Data;
        // With a unit of 16, 40 bytes get 8 more; the outer remainder keeps an exact multiple from
        // gaining a whole extra unit.
        padded.append(QByteArray((unit - padded.size() % unit) % unit, '\0'));
        // Stored in units, so position 176 becomes 11 and length 48 becomes 3. A reader therefore
        // gets the padded length.
        placed[i] = {static_cast<int>(at >> shift), static_cast<int>(padded.size() >> shift)};
        data.append(padded);
    }
    for (int type : types) {
        const auto count = std::count_if(resources.begin(), resources.end(),
            [type](const TNeResource& r) { return r.Type == type; });
        // The high bit marks a number; without it the word is an offset to a name. The resource
        // ids below follow the same rule.
        AppendWord(table, 0x8000 + type);
        AppendWord(table, static_cast<int>(count));
        AppendDWord(table, 0);
        for (size_t i = 0; i < resources.size(); ++i) {
            if (resources[i].Type != type)
                continue;
            AppendWord(table, placed[i].first);
            AppendWord(table, placed[i].second);
            AppendWord(table, 0x30);
            AppendWord(table, resources[i].Name.isEmpty() ? 0x8000 + resources[i].Id : nameOffsets[i]);
            AppendWord(table, 0);
            AppendWord(table, 0);
        }
    }
    AppendWord(table, 0);
    file.append(table);
    file.append(names);
    file.append(resident);
    // Fills the gap up to the aligned start. The count stays non-negative only while the parts
    // written match the sizes computed above.
    file.append(QByteArray(dataStart - file.size(), '\0'));
    file.append(data);
    return file;
}

// A bit flip, a byte set to an extreme, a cut or a repeated span (a few times over).
inline QByteArray MutateBytes(QByteArray data, std::mt19937& random)
{
    // Gives an index from 0 to size - 1; a size of 0 counts as 1, which avoids a remainder by
    // zero.
    const auto pick = [&random](qsizetype size) {
        return static_cast<qsizetype>(random() % static_cast<quint32>(std::max<qsizetype>(size, 1)));
    };
    // One to four rounds, ending early once a cut has emptied the data.
    const int rounds = 1 + static_cast<int>(random() % 4);
    for (int round = 0; round < rounds && !data.isEmpty(); ++round) {
        switch (random() % 4) {
        case 0: {
            const qsizetype at = pick(data.size());
            data[at] = static_cast<char>(data[at] ^ (1 << (random() % 8)));
            break;
        }
        case 1: {
            const qsizetype at = pick(data.size());
            data[at] = static_cast<char>(random() % 2 ? 0xff : 0x00);
            break;
        }
        case 2:
            data.truncate(pick(data.size()));
            break;
        default: {
            const qsizetype at = pick(data.size());
            const qsizetype length = std::min<qsizetype>(1 + pick(16), data.size() - at);
            data.insert(at, data.mid(at, length));
            break;
        }
        }
    }
    return data;
}
