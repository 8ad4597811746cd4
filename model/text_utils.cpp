/*
 * Helpers for splitting, trimming and parsing text, for whole-file reading and writing, and for
 * paths and UTF-16 buffers. Line-based functions share TextLines, so they agree on what ends a
 * line. Text files pass through the byte functions: loading decodes and normalises line ends,
 * saving encodes as UTF-8. A save goes to a locked temporary file that is renamed over the target,
 * and RemoveLeftoverSaveFiles uses the same name pattern and lock to tell abandoned files from
 * those in use.
 */
#include <model/text_utils.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

QString ExtractToken(QString& text, QChar delimiter)
{
    const qsizetype at = text.indexOf(delimiter);
    QString token;
    if (at < 0) {
        token = text;
        text.clear();
    } else {
        token = text.left(at);
        text.remove(0, at + 1);
    }
    return token;
}

QStringList SplitToStringList(const QString& text, QChar delimiter)
{
    QStringList items;
    QString rest = text;
    // Each pass shortens the rest, so the loop ends. After "a;b;" the second pass leaves nothing,
    // hence no empty last item.
    while (!rest.isEmpty())
        items.append(ExtractToken(rest, delimiter));
    return items;
}

QString CopyToEnd(const QString& text, qsizetype position)
{
    if (position < 1)
        position = 1;
    // Position 3 of "abcdef" becomes index 2 and gives "cdef"; a position past the end gives an
    // empty text.
    return text.mid(position - 1);
}

QString CopyHead(const QString& text, qsizetype count)
{
    // QString::left returns the whole text for a negative count, so that case is caught here.
    return count <= 0 ? QString() : text.left(count);
}

QString TrimQuotes(const QString& text)
{
    const auto isBlank = [](QChar c) { return c.unicode() <= ' '; };
    const auto isQuote = [](QChar c) { return c == QLatin1Char('\'') || c == QLatin1Char('"'); };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    // Quotes go after the outer blanks and blanks are not trimmed again, so those just inside the
    // quotes stay. The quotes need not pair up: 'a" also gives a.
    while (from < to && isQuote(text[from]))
        ++from;
    while (to > from && isQuote(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

QString PadLeft(const QString& text, QChar fill, qsizetype length)
{
    // A text already long enough is returned whole, never cut.
    if (text.size() >= length)
        return text;
    return QString(length - text.size(), fill) + text;
}

int ParseLeadingInt(const QString& text, int defaultValue)
{
    qint64 value = 0;
    qsizetype digits = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = value * 10 + (c.unicode() - '0');
        // Tested after each digit, so the 64-bit value stays far from overflow. "12ab" gives 12,
        // "2147483648" gives the default, and so does "-5", which has no leading digit.
        if (value > std::numeric_limits<int>::max())
            return defaultValue;
        ++digits;
    }
    return digits == 0 ? defaultValue : static_cast<int>(value);
}

int StrToLeadingIntDef(const QString& text, int defaultValue)
{
    return ParseLeadingInt(text, defaultValue);
}

namespace {

// The lines of a text; CR, LF and CR LF end a line and a final line end adds
// no empty line.
QStringList TextLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            ++i;
            // The LF of a CR LF belongs to the same line end; counted separately, it would add an
            // empty line.
            if (c == QLatin1Char('\r') && i < size && text[i] == QLatin1Char('\n'))
                ++i;
            start = i;
        } else {
            ++i;
        }
    }
    // Only a last line without a line end is left here.
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

const QString LineEnd = QStringLiteral("\r\n");

} // namespace

QString LineBreaksToBlanks(QString text)
{
    // The pair must go first, or each CR LF would become two blanks.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

int CountTextLines(const QString& text)
{
    return static_cast<int>(TextLines(text).size());
}

QString GetTextLines(const QString& text, int from, int to)
{
    const QStringList lines = TextLines(text);
    if (from < 0 || from >= lines.size() || from > to)
        return QString();
    const qsizetype last = qMin<qsizetype>(to, lines.size() - 1);
    // With three lines, from 1 and to 9, last is 2 and two lines are taken.
    return lines.mid(from, last - from + 1).join(LineEnd);
}

QByteArray LoadBytesFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray data = file.readAll();
    // readAll does not report a failure in its result, which may then be partial, so the file's
    // error state is checked.
    if (file.error() != QFileDevice::NoError)
        throw EFOpenError(
            QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, file.errorString()));
    return data;
}

QString LoadTextFromFile(const QString& fileName)
{
    const QByteArray data = LoadBytesFromFile(fileName);
    const std::optional<QStringConverter::Encoding> marked
        = QStringConverter::encodingForData(data);
    // The decoder drops the byte-order mark itself.
    QStringDecoder decoder(marked.value_or(QStringConverter::Utf8));
    const QString text = decoder.decode(data);
    QString result;
    // Each line gets a CR LF, including a last one that had no line end; an empty file stays
    // empty.
    for (const QString& line : TextLines(text))
        result += line + LineEnd;
    return result;
}

namespace {

constexpr char SaveTemporaryMark[] = ".skelvor-save-";
constexpr int SaveTemporaryRandomLength = 8;

QString SaveTemporaryName(const QString& fileName)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString name = fileName + QLatin1String(SaveTemporaryMark);
    // The array's size counts its terminating zero: 37 less 1 gives indices 0 to 35, as bounded
    // excludes its limit.
    for (int i = 0; i < SaveTemporaryRandomLength; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return name;
}

bool WriteAll(int handle, const QByteArray& data)
{
    const char* at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        // A write may take only part of the data, so the loop goes on from where it stopped; one
        // interrupted by a signal is repeated.
        const ssize_t written = ::write(handle, at, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since retrying without progress could loop forever.
        if (written <= 0)
            return false;
        at += written;
        left -= written;
    }
    return true;
}

} // namespace

void SaveBytesToFile(const QByteArray& data, const QString& fileName)
{
    // Written aside and renamed over the old file, so a failure (a full
    // disc, a kill) never leaves it half written. The file holds the trader's
    // data: it is the owner's alone from its first byte. The temporary file
    // is locked while it is written, so that the clean-up of leftovers from
    // another copy of the program never takes one still in use.
    const QFileInfo info(fileName);
    // Renaming onto a symbolic link would replace the link itself, so the file it leads to becomes
    // the target. A link whose file is absent is replaced.
    const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : fileName;
    QByteArray temporary;
    int handle = -1;
    // O_EXCL refuses a name already in use; only then is another one tried, up to 16 in all. Other
    // errors would recur and end the loop.
    for (int attempt = 0; attempt < 16 && handle < 0; ++attempt) {
        temporary = QFile::encodeName(SaveTemporaryName(target));
        handle = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (handle < 0 && errno != EEXIST)
            break;
    }
    if (handle < 0)
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, qt_error_string(errno)));
    ::flock(handle, LOCK_EX | LOCK_NB);
    // The data is flushed to disc before the rename, so that the new file cannot take the old
    // one's place while its contents are still unwritten.
    bool written = WriteAll(handle, data) && ::fsync(handle) == 0;
    // Kept now, because the unlink and close below may change errno.
    int error = written ? 0 : errno;
    // The temporary file is in the target's folder, hence on the same file system, where rename
    // replaces the target in one step.
    if (written && std::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        written = false;
        error = errno;
    }
    if (!written)
        ::unlink(temporary.constData());
    ::close(handle);
    if (!written)
        throw EFCreateError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, qt_error_string(error)));
}

bool IsSaveTemporaryFileName(const QString& name)
{
    // At least one character must precede the mark, as in "a.txt.skelvor-save-0a1b2c3d". The mark
    // is escaped so that its dot matches only a dot.
    static const QRegularExpression pattern(QStringLiteral("^.+%1[a-z0-9]{%2}$")
                                                .arg(QRegularExpression::escape(QLatin1String(SaveTemporaryMark)))
                                                .arg(SaveTemporaryRandomLength));
    return pattern.match(name).hasMatch();
}

int RemoveLeftoverSaveFiles(const QString& folder)
{
    // QDir takes an empty path as the current folder, which must not be searched by accident.
    if (folder.isEmpty())
        return 0;
    int removed = 0;
    // Hidden files are included because a save of a dot file has a temporary name starting with a
    // dot.
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (!IsSaveTemporaryFileName(entry.fileName()))
            continue;
        const QByteArray path = QFile::encodeName(entry.absoluteFilePath());
        // O_NOFOLLOW also refuses an entry that became a symbolic link after the listing.
        const int handle = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (handle < 0)
            continue;
        // A save of a running copy holds its lock until the rename.
        if (::flock(handle, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(handle);
    }
    return removed;
}

void SaveTextToFile(const QString& text, const QString& fileName)
{
    SaveBytesToFile(text.toUtf8(), fileName);
}

QString JoinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString GetFileDir(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    // The slash at index 0 is the root itself: "/a" gives "/", while "/a/b" gives "/a".
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString WideBufToString(const char16_t* buffer, qsizetype byteCount)
{
    if (buffer == nullptr || byteCount <= 0)
        return QString();
    // An odd last byte is dropped: 7 bytes hold 3 units. This limit also ends the scan when no
    // zero unit is present.
    const qsizetype units = byteCount / 2;
    qsizetype length = 0;
    while (length < units && buffer[length] != 0)
        ++length;
    return QString::fromUtf16(buffer, length);
}

qsizetype WideStrLen(const char16_t* text)
{
    if (text == nullptr)
        return 0;
    // Counts units, not characters: a surrogate pair adds 2.
    qsizetype length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}
