#pragma once

#include <model/exception.h>

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

// Small text, path, file and integer helpers shared by every part.

// A file that cannot be opened for reading, or created or written.
class EFOpenError : public ExceptionOf<EFOpenError> {
public:
    using ExceptionOf::ExceptionOf;
};
class EFCreateError : public ExceptionOf<EFCreateError> {
public:
    using ExceptionOf::ExceptionOf;
};

// Returns the text before the first delimiter and removes it and the
// delimiter from `text`; with no delimiter, returns all of it and empties it.
QString ExtractToken(QString& text, QChar delimiter);

// Splits by ExtractToken until nothing is left: "a;;b" gives a, "", b;
// "a;b;" gives a, b (no empty last item); "" gives no items.
QStringList SplitToStringList(const QString& text, QChar delimiter);

// The text from the 1-based position to its end (a position below 1 counts
// as 1), and its first `count` characters.
QString CopyToEnd(const QString& text, qsizetype position);
QString CopyHead(const QString& text, qsizetype count);

// Trims blanks and control characters from both ends, then every leading
// and every trailing single or double quote.
QString TrimQuotes(const QString& text);

// The text preceded by as many copies of `fill` as make it `length` long.
QString PadLeft(const QString& text, QChar fill, qsizetype length);

// The value of the text's leading decimal digits; the default when there are
// none or the value does not fit an int.
int ParseLeadingInt(const QString& text, int defaultValue);
int StrToLeadingIntDef(const QString& text, int defaultValue);

// Lines end at CR, LF or CR LF; a final line end adds no empty line.
int CountTextLines(const QString& text);
// Every CR LF, CR and LF becomes one blank: the text on one line.
QString LineBreaksToBlanks(QString text);
// Lines from..to (0-based, inclusive, cut at the last line) joined with
// CR LF; "" when `from` is negative, beyond the last line or above `to`.
QString GetTextLines(const QString& text, int from, int to);

// The file's lines joined with CR LF, with a final line end. The encoding
// comes from a byte-order mark (UTF-8, UTF-16, UTF-32), else UTF-8. Raises
// EFOpenError when the file cannot be read.
QString LoadTextFromFile(const QString& fileName);
// Replaces the file's contents with the text in UTF-8 (no byte-order mark);
// the old contents stay whole should the writing fail. Raises EFCreateError.
void SaveTextToFile(const QString& text, const QString& fileName);
// The same for bytes, and the file's bytes as they are (EFOpenError).
// Every file is written owner-only (0600), through a temporary file beside
// it named after it with ".skelvor-save-" and 8 random letters or digits.
void SaveBytesToFile(const QByteArray& data, const QString& fileName);
// Whether a file name is that of the temporary file of a save.
bool IsSaveTemporaryFileName(const QString& name);
// Removes from the folder (not its subfolders) the temporary files that saves
// stopped before their rename (a kill, a power cut) left behind, and no other
// file; a save still running keeps its own. Gives how many it removed.
int RemoveLeftoverSaveFiles(const QString& folder);
QByteArray LoadBytesFromFile(const QString& fileName);

// The folder, a "/" unless the folder is empty or already ends with one, and
// the name.
QString JoinPath(const QString& folder, const QString& name);
// The folder part of a path without its trailing "/" (the root keeps it);
// "" for a bare file name.
QString GetFileDir(const QString& path);

// A text from a buffer of UTF-16 units given by its size in bytes, cut at the
// first zero unit; and the length of a zero-terminated UTF-16 text.
QString WideBufToString(const char16_t* buffer, qsizetype byteCount);
qsizetype WideStrLen(const char16_t* text);

inline int IntMin(int a, int b)
{
    return a < b ? a : b;
}
inline int IntMax(int a, int b)
{
    return a > b ? a : b;
}
inline int SmallerInt(int a, int b)
{
    return IntMin(a, b);
}
inline int LargerInt(int a, int b)
{
    return IntMax(a, b);
}
// Both bounds included.
inline bool IsIntInRange(int value, int low, int high)
{
    return value >= low && value <= high;
}
// `low` when below it, `high` when above it.
inline int ClampInt(int value, int low, int high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}
inline int IfThenInt(bool flag, int whenTrue, int whenFalse)
{
    return flag ? whenTrue : whenFalse;
}
inline const char* IfThenPChar(bool flag, const char* whenTrue, const char* whenFalse)
{
    return flag ? whenTrue : whenFalse;
}
