#pragma once

#include <model/exception.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QFile;

// Reads the kind of a Windows executable (PE, NE, LE or plain DOS) and the
// resources of 16-bit New Executable files, whose icons and cursors nothing
// else here can load. The file comes from outside: every offset, count and
// size is checked against the bytes there are before it is used, and a
// damaged file ends in EMyExeFileError, never a read past its end.

class EMyExeFileError : public ExceptionOf<EMyExeFileError> {
public:
    using ExceptionOf::ExceptionOf;
};

inline constexpr char SNotAnNEFile[] = "Not an NE file";
inline constexpr char SResourceNotFound[] = "Resource not found";
inline constexpr char SInvalidResourceSize[] = "Invalid resource size";
inline constexpr char SInvalidResourceIndex[] = "Invalid resource index";
inline constexpr char SInvalidResourceId[] = "Invalid resource id";

enum TMyExeImageType { itPE, itNE, itLE, itDOS, itUnknown };

// The header of a New Executable after its "NE" signature (62 bytes).
struct TNEHeader {
    quint8 LinkerVersion = 0;
    quint8 LinkerRevision = 0;
    quint16 EntryTableRelOffset = 0;
    quint16 EntryTableLength = 0;
    quint32 Reserved = 0;
    quint16 Flags = 0;
    quint16 AutomaticDSegNumber = 0;
    quint16 LocalHeapSize = 0;
    quint16 StackSize = 0;
    quint32 CSIP = 0;
    quint32 SSSP = 0;
    quint16 SegmentTableNumEntries = 0;
    quint16 ModuleReferenceTableNumEntries = 0;
    quint16 NonresidentNameTableSize = 0;
    quint16 SegmentTableRelOffset = 0;
    quint16 ResourceTableRelOffset = 0;
    quint16 ResidentNameTableRelOffset = 0;
    quint16 ModuleReferenceTableRelOffset = 0;
    quint16 ImportedNameTableRelOffset = 0;
    quint32 NonresidentNameTableOffset = 0;
    quint16 NumberOfMovableEntryPoints = 0;
    quint16 ShiftCount = 0;
    quint16 NumberOfResourceSegments = 0;
    quint8 TargetOS = 0;
    quint8 AdditionalInfo = 0;
    quint16 FastLoadAreaOffset = 0;
    quint16 FastLoadAreaSectors = 0;
    quint16 Reserved2 = 0;
    quint16 ExpectedWindowsVersion = 0;
};

struct TNeHeaders {
    quint16 Signature = 0;
    TNEHeader Header;
};

// One resource of an NE resource table.
struct TResourceNameRec {
    quint16 rnOffset = 0;
    quint16 rnLength = 0;
    quint16 rnFlags = 0;
    quint16 rnID = 0;
    quint16 rnHandle = 0;
    quint16 rnUsage = 0;
};

// A resource asked for by integer id (below 0x10000) or by name (compared
// ignoring case).
struct TResourceIdent {
    TResourceIdent(int id)
        : Id(id)
    {
    }
    TResourceIdent(const QString& name)
        : Name(name)
        , IsName(true)
    {
    }
    int Id = 0;
    QString Name;
    bool IsName = false;
};

// A resource's bytes with the id or name it has in the file.
struct TMyExeFileResourceStream {
    QByteArray Data;
    std::optional<int> ResourceId;
    QString ResourceName;
};

class TMyExeFile {
public:
    // Maps the file read-only; EFOpenError when it cannot be opened.
    explicit TMyExeFile(const QString& fileName);
    // Reads `data` from `startPos`, where the DOS header begins; the bytes must
    // outlive the object.
    TMyExeFile(QByteArrayView data, qint64 startPos);
    ~TMyExeFile();
    TMyExeFile(const TMyExeFile&) = delete;
    TMyExeFile& operator=(const TMyExeFile&) = delete;

    TMyExeImageType ImageType() const { return FImageType; }
    // A PE file's subsystem version: major in the low 16 bits, minor in the
    // high 16; 0 for other kinds.
    quint32 SubsystemVersion() const;
    const TNeHeaders& NeHeaders() const { return FNeHeaders; }
    QByteArrayView Stream() const { return FData; }

    // NE only: whether the table exists and lies inside the file; positions
    // the reader at it.
    bool SeekToResourceTable();
    bool SeekToResidentNames();
    // The number of resources of an integer type; 0 when there are none or no table.
    int ResourceCount(int resourceType);
    void LoadResourceById(int resourceType, const TResourceIdent& resourceId, QByteArray& target);
    void LoadResourceByIndex(int resourceType, int index, QByteArray& target);
    std::unique_ptr<TMyExeFileResourceStream> CreateResourceStreamById(int resourceType, const TResourceIdent& resourceId);
    std::unique_ptr<TMyExeFileResourceStream> CreateResourceStreamByIndex(int resourceType, int index);
    // The module's resident names (its own name first), read once.
    const QStringList& ResidentNames();

private:
    struct TTypeBlock {
        int Shift = 0;
        std::vector<TResourceNameRec> Records;
    };

    void ReadHeaders();
    void CheckNE() const;
    // The block of an integer type; none when absent ("Resource not found"
    // raised instead when `raise`).
    std::optional<TTypeBlock> FindTypeBlock(int resourceType, bool raise);
    // The index of the first record with that id or name ("Resource not found").
    int FindRecord(const TTypeBlock& block, const TResourceIdent& resourceId);
    void LoadResource(const TTypeBlock& block, int index, QByteArray& target, TMyExeFileResourceStream* meta);
    QString ReadResourceName(quint16 offset);

    // The four stream checks: every read of the file goes through them.
    bool ReadBuffer(void* buffer, qint64 count);
    bool SeekAbsolute(qint64 position);
    bool SeekRelative(qint64 distance);
    bool Remains(qint64 count) const;
    bool ReadWord(quint16& value);

    TMyExeImageType FImageType = itUnknown;
    std::array<quint8, 64> FDosHeader{};
    std::array<quint8, 248> FNtHeaders{};
    TNeHeaders FNeHeaders;
    std::unique_ptr<QFile> FFile;
    QByteArray FOwnedData;
    QByteArrayView FData;
    qint64 FPosition = 0;
    qint64 FStartPos = 0;
    qint64 FNeStartPos = 0;
    std::optional<QStringList> FResidentNames;
};
