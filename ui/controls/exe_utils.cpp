/*
 * Identifies Windows executables by their headers and extracts resources from 16-bit NE files. The
 * constructors obtain a view of the bytes and run ReadHeaders, which settles the image type that
 * the later methods depend on. A resource request then passes CheckNE, collects the type's records
 * in FindTypeBlock and copies the bytes out in LoadResource. These steps share one read position,
 * so each method that needs a table seeks to it first and callers cannot count on the position
 * afterwards.
 */
#include <ui/controls/exe_utils.h>

#include <model/text_utils.h>

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace {

constexpr quint16 DosMagic = 0x5A4D;        // "MZ"
constexpr quint16 DosMagicSwapped = 0x4D5A; // "ZM"
constexpr qint64 DosHeaderSize = 64;
constexpr qint64 NeHeaderSize = 62;
// Two bytes of type id, two of record count and four that the reader passes over.
constexpr qint64 TypeHeaderSize = 8;
constexpr qint64 NameRecordSize = 12;
constexpr qint64 FileHeaderSize = 20;
// 4 signature bytes + 20 + 224 = 248, the size of FNtHeaders, so this limit keeps the copy inside
// the array.
constexpr qint64 MaxOptionalHeaderSize = 224;
// Set on a type or resource id, this bit marks an integer: 3 is stored as 0x8003. A resource id
// without it is the offset of a name, counted from the start of the resource table.
constexpr quint16 IntegerIdFlag = 0x8000;
// Offsets and lengths are 16-bit values shifted by the table's alignment: a
// shift beyond this cannot describe a file that fits in memory.
constexpr int MaxAlignmentShift = 30;

quint16 Word(const quint8* at)
{
    return qFromLittleEndian<quint16>(at);
}

quint32 DWord(const quint8* at)
{
    return qFromLittleEndian<quint32>(at);
}

// Reads the header's fields in their stored order from 62 bytes.
TNEHeader ParseNeHeader(const quint8* bytes)
{
    TNEHeader header;
    // Each call below advances `at` by the size of its field, so leaving out or moving one would
    // shift all fields after it.
    const quint8* at = bytes;
    const auto byte = [&at](quint8& field) { field = *at++; };
    const auto word = [&at](quint16& field) { field = Word(at); at += 2; };
    const auto dword = [&at](quint32& field) { field = DWord(at); at += 4; };
    byte(header.LinkerVersion);
    byte(header.LinkerRevision);
    word(header.EntryTableRelOffset);
    word(header.EntryTableLength);
    dword(header.Reserved);
    word(header.Flags);
    word(header.AutomaticDSegNumber);
    word(header.LocalHeapSize);
    word(header.StackSize);
    dword(header.CSIP);
    dword(header.SSSP);
    word(header.SegmentTableNumEntries);
    word(header.ModuleReferenceTableNumEntries);
    word(header.NonresidentNameTableSize);
    word(header.SegmentTableRelOffset);
    // Read from bytes 34 and 35 of this buffer, which are 36 bytes from the start of the
    // signature.
    word(header.ResourceTableRelOffset);
    word(header.ResidentNameTableRelOffset);
    word(header.ModuleReferenceTableRelOffset);
    word(header.ImportedNameTableRelOffset);
    dword(header.NonresidentNameTableOffset);
    word(header.NumberOfMovableEntryPoints);
    word(header.ShiftCount);
    word(header.NumberOfResourceSegments);
    byte(header.TargetOS);
    byte(header.AdditionalInfo);
    word(header.FastLoadAreaOffset);
    word(header.FastLoadAreaSectors);
    word(header.Reserved2);
    word(header.ExpectedWindowsVersion);
    return header;
}

} // namespace

TMyExeFile::TMyExeFile(const QString& fileName)
    : FFile(std::make_unique<QFile>(fileName))
{
    if (!FFile->open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, FFile->errorString()));
    const qint64 size = FFile->size();
    // The mapping lasts only while the file object does, so FFile stays a member. An empty file or
    // a failed mapping takes the other branch.
    if (uchar* mapped = size > 0 ? FFile->map(0, size) : nullptr) {
        FData = QByteArrayView(mapped, size);
    } else {
        // FData is a view into FOwnedData, which must not change from here on.
        FOwnedData = FFile->readAll();
        FData = FOwnedData;
    }
    ReadHeaders();
}

TMyExeFile::TMyExeFile(QByteArrayView data, qint64 startPos)
    : FData(data)
    , FPosition(startPos)
{
    ReadHeaders();
}

// Defined here because the header only declares QFile, and unique_ptr needs the complete type to
// delete it.
TMyExeFile::~TMyExeFile() = default;

bool TMyExeFile::ReadBuffer(void* buffer, qint64 count)
{
    // A failed read changes neither the buffer nor the position. A count of 0 succeeds without
    // touching the buffer.
    if (count < 0 || !Remains(count))
        return false;
    if (count > 0)
        std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(count));
    FPosition += count;
    return true;
}

bool TMyExeFile::SeekAbsolute(qint64 position)
{
    if (position < 0 || position > FData.size())
        return false;
    FPosition = position;
    return true;
}

bool TMyExeFile::SeekRelative(qint64 distance)
{
    return SeekAbsolute(FPosition + distance);
}

bool TMyExeFile::Remains(qint64 count) const
{
    if (count == 0)
        return true;
    if (count < 0)
        return FPosition >= -count;
    // The bytes left are compared with the count instead of adding the count to the position,
    // which could overflow. With 100 bytes and position 90, 10 remain, so a count of 12 fails. The
    // position itself is tested because a caller's start position arrives unchecked.
    return FPosition >= 0 && FPosition <= FData.size() && FData.size() - FPosition >= count;
}

bool TMyExeFile::ReadWord(quint16& value)
{
    quint8 bytes[2];
    if (!ReadBuffer(bytes, 2))
        return false;
    value = Word(bytes);
    return true;
}

void TMyExeFile::ReadHeaders()
{
    FImageType = itUnknown;
    FStartPos = FPosition;
    // Puts the position back on every way out, so reading the headers leaves the reader where it
    // started.
    struct TRestore {
        TMyExeFile& File;
        qint64 Position;
        ~TRestore() { File.FPosition = Position; }
    } restore{*this, FStartPos};

    if (!ReadBuffer(FDosHeader.data(), DosHeaderSize))
        return;
    const quint16 magic = Word(FDosHeader.data());
    if (magic != DosMagic && magic != DosMagicSwapped)
        return;
    // Stands unless one of the signatures below replaces it, so a file with a bad new header
    // offset counts as plain DOS.
    FImageType = itDOS;
    // The distance from the DOS header to the new header. Read as signed, a value of 0x80000000 or
    // more turns negative and fails the minimum of 64 below.
    const auto newHeaderOffset = static_cast<qint32>(DWord(FDosHeader.data() + 60));
    FNeStartPos = FStartPos + newHeaderOffset;
    quint8 signature[4];
    if (newHeaderOffset < DosHeaderSize || !SeekAbsolute(FNeStartPos) || !ReadBuffer(signature, 4))
        return;
    if (std::memcmp(signature, "PE\0\0", 4) == 0) {
        FImageType = itPE;
        // Fields that a short file lacks then read as zero.
        FNtHeaders.fill(0);
        std::memcpy(FNtHeaders.data(), signature, 4);
        if (!ReadBuffer(FNtHeaders.data() + 4, FileHeaderSize))
            return;
        // Bytes 16 and 17 of the file header give the optional header's size. It is cut to 224 and
        // then to the bytes left, so the 240-byte header of a 64-bit file is kept only in its
        // first 224.
        const qint64 optionalSize = std::min<qint64>(Word(FNtHeaders.data() + 4 + 16), MaxOptionalHeaderSize);
        const qint64 available = std::min<qint64>(optionalSize, FData.size() - FPosition);
        ReadBuffer(FNtHeaders.data() + 4 + FileHeaderSize, available);
    } else if (signature[0] == 'L' && signature[1] == 'E') {
        FImageType = itLE;
    } else if (signature[0] == 'N' && signature[1] == 'E') {
        FImageType = itNE;
        FNeHeaders = TNeHeaders();
        FNeHeaders.Signature = Word(signature);
        quint8 header[NeHeaderSize] = {};
        // The signature check took four bytes but NE has a two-byte signature, so the header
        // begins two bytes back.
        SeekRelative(-2);
        // A short header reads as zeros past the file's end: its tables are then absent.
        ReadBuffer(header, std::min<qint64>(NeHeaderSize, FData.size() - FPosition));
        FNeHeaders.Header = ParseNeHeader(header);
    }
}

quint32 TMyExeFile::SubsystemVersion() const
{
    if (FImageType != itPE)
        return 0;
    // The optional header begins after the 4-byte signature and the file header.
    const quint8* optional = FNtHeaders.data() + 4 + FileHeaderSize;
    // Version 6.1 gives 0x00010006. Both fields have the same offsets in 32-bit and 64-bit
    // optional headers.
    return quint32(Word(optional + 48)) | (quint32(Word(optional + 50)) << 16);
}

void TMyExeFile::CheckNE() const
{
    if (FImageType != itNE)
        throw EMyExeFileError(QString::fromLatin1(SNotAnNEFile));
}

bool TMyExeFile::SeekToResourceTable()
{
    CheckNE();
    const quint16 offset = FNeHeaders.Header.ResourceTableRelOffset;
    // Offsets count from the NE signature: with the signature at 128, an offset of 64 leads to
    // 192. Zero means there is no table.
    return offset != 0 && SeekAbsolute(FNeStartPos + offset);
}

bool TMyExeFile::SeekToResidentNames()
{
    CheckNE();
    const quint16 offset = FNeHeaders.Header.ResidentNameTableRelOffset;
    return offset != 0 && SeekAbsolute(FNeStartPos + offset);
}

std::optional<TMyExeFile::TTypeBlock> TMyExeFile::FindTypeBlock(int resourceType, bool raise)
{
    // `raise` governs only a missing table or type. Records that run past the file's end raise an
    // error in either case.
    const auto notFound = [raise]() -> std::optional<TTypeBlock> {
        if (raise)
            throw EMyExeFileError(QString::fromLatin1(SResourceNotFound));
        return std::nullopt;
    };
    if (!SeekToResourceTable())
        return notFound();
    quint16 shift = 0;
    if (!ReadWord(shift))
        return notFound();
    const quint16 wanted = static_cast<quint16>(IntegerIdFlag + resourceType);
    for (;;) {
        quint8 typeHeader[TypeHeaderSize];
        // The id is read alone because the zero that ends the table is only two bytes long and may
        // be the last thing in the file.
        if (!ReadBuffer(typeHeader, 2))
            return notFound();
        const quint16 typeId = Word(typeHeader);
        if (typeId == 0)
            return notFound();
        if (!ReadBuffer(typeHeader + 2, TypeHeaderSize - 2))
            return notFound();
        const qint64 count = Word(typeHeader + 2);
        if (typeId != wanted) {
            if (!SeekRelative(count * NameRecordSize))
                throw EMyExeFileError(QString::fromLatin1(SInvalidResourceSize));
            continue;
        }
        // Checked before memory is reserved for the records; it also guarantees that the reads in
        // the loop succeed.
        if (!Remains(count * NameRecordSize))
            throw EMyExeFileError(QString::fromLatin1(SInvalidResourceSize));
        TTypeBlock block;
        block.Shift = shift;
        block.Records.reserve(static_cast<size_t>(count));
        for (qint64 i = 0; i < count; ++i) {
            quint8 bytes[NameRecordSize];
            ReadBuffer(bytes, NameRecordSize);
            block.Records.push_back({Word(bytes), Word(bytes + 2), Word(bytes + 4), Word(bytes + 6), Word(bytes + 8),
                Word(bytes + 10)});
        }
        return block;
    }
}

int TMyExeFile::ResourceCount(int resourceType)
{
    CheckNE();
    const auto block = FindTypeBlock(resourceType, false);
    return block ? static_cast<int>(block->Records.size()) : 0;
}

QString TMyExeFile::ReadResourceName(quint16 offset)
{
    // A name is a length byte followed by that many characters, without a terminator.
    quint8 length = 0;
    if (!SeekToResourceTable() || !SeekRelative(offset) || !ReadBuffer(&length, 1) || !Remains(length))
        throw EMyExeFileError(QString::fromLatin1(SInvalidResourceId));
    const QByteArrayView bytes = FData.sliced(FPosition, length);
    FPosition += length;
    return QString::fromLatin1(bytes);
}

void TMyExeFile::LoadResource(const TTypeBlock& block, int index, QByteArray& target, TMyExeFileResourceStream* meta)
{
    const TResourceNameRec& record = block.Records[static_cast<size_t>(index)];
    if (block.Shift > MaxAlignmentShift)
        throw EMyExeFileError(QString::fromLatin1(SInvalidResourceSize));
    // Offset and length are stored in units of 1 << Shift bytes: with a shift of 4, offset 32 is
    // byte 512 and length 3 is 48 bytes. Lengths are therefore whole units, and the data may end
    // in padding. At the largest shift allowed the products still fit in 64 bits.
    const qint64 position = qint64(record.rnOffset) << block.Shift;
    const qint64 length = qint64(record.rnLength) << block.Shift;
    if (!SeekAbsolute(position) || !Remains(length))
        throw EMyExeFileError(QString::fromLatin1(SInvalidResourceSize));
    // A deep copy, so the target stays valid after the reader is gone.
    target = FData.sliced(position, length).toByteArray();
    if (!meta)
        return;
    if (record.rnID & IntegerIdFlag) {
        meta->ResourceId = record.rnID - IntegerIdFlag;
        meta->ResourceName.clear();
    } else {
        meta->ResourceId.reset();
        meta->ResourceName = ReadResourceName(record.rnID);
    }
    // An icon library names its icons in its resident names, after its own.
    const QStringList& names = ResidentNames();
    // The name replaces the one set above while ResourceId stays. With the names ICL, A and B,
    // record 0 gets A and record 1 gets B.
    if (!names.isEmpty() && names.first() == QLatin1String("ICL") && index + 1 < names.size())
        meta->ResourceName = names.at(index + 1);
}

int TMyExeFile::FindRecord(const TTypeBlock& block, const TResourceIdent& resourceId)
{
    // Reading a name moves the shared position, which does no harm because the records were
    // already copied into the block.
    for (size_t i = 0; i < block.Records.size(); ++i) {
        const quint16 id = block.Records[i].rnID;
        const bool matches = resourceId.IsName
            ? !(id & IntegerIdFlag) && ReadResourceName(id).compare(resourceId.Name, Qt::CaseInsensitive) == 0
            : (id & IntegerIdFlag) && id - IntegerIdFlag == resourceId.Id;
        if (matches)
            return static_cast<int>(i);
    }
    throw EMyExeFileError(QString::fromLatin1(SResourceNotFound));
}

void TMyExeFile::LoadResourceById(int resourceType, const TResourceIdent& resourceId, QByteArray& target)
{
    CheckNE();
    // With `raise` true the block is present whenever this returns, so it can be dereferenced
    // without a test.
    const auto block = FindTypeBlock(resourceType, true);
    LoadResource(*block, FindRecord(*block, resourceId), target, nullptr);
}

void TMyExeFile::LoadResourceByIndex(int resourceType, int index, QByteArray& target)
{
    CheckNE();
    const auto block = FindTypeBlock(resourceType, true);
    // LoadResource indexes the records without a range check of its own, so the index is checked
    // here.
    if (index < 0 || index >= static_cast<int>(block->Records.size()))
        throw EMyExeFileError(QString::fromLatin1(SInvalidResourceIndex));
    LoadResource(*block, index, target, nullptr);
}

std::unique_ptr<TMyExeFileResourceStream> TMyExeFile::CreateResourceStreamById(int resourceType,
    const TResourceIdent& resourceId)
{
    CheckNE();
    const auto block = FindTypeBlock(resourceType, true);
    auto stream = std::make_unique<TMyExeFileResourceStream>();
    LoadResource(*block, FindRecord(*block, resourceId), stream->Data, stream.get());
    return stream;
}

std::unique_ptr<TMyExeFileResourceStream> TMyExeFile::CreateResourceStreamByIndex(int resourceType, int index)
{
    CheckNE();
    const auto block = FindTypeBlock(resourceType, true);
    if (index < 0 || index >= static_cast<int>(block->Records.size()))
        throw EMyExeFileError(QString::fromLatin1(SInvalidResourceIndex));
    auto stream = std::make_unique<TMyExeFileResourceStream>();
    LoadResource(*block, index, stream->Data, stream.get());
    return stream;
}

const QStringList& TMyExeFile::ResidentNames()
{
    if (FResidentNames)
        return *FResidentNames;
    // Created before the table is read, so a file without one keeps an empty list and is not
    // searched again. Files that are not NE also get the empty list, not an exception.
    FResidentNames.emplace();
    if (FImageType != itNE || !SeekToResidentNames())
        return *FResidentNames;
    // Each entry: a length byte, the name, and its 16-bit ordinal; a zero
    // length (or the file's end) ends the table.
    quint8 length = 0;
    while (ReadBuffer(&length, 1) && length != 0 && Remains(length)) {
        FResidentNames->append(QString::fromLatin1(FData.sliced(FPosition, length)));
        FPosition += length;
        // Steps over the ordinal. If the file ends here, the names read so far are kept.
        if (!SeekRelative(2))
            break;
    }
    return *FResidentNames;
}
