#pragma once

#include <model/persistent.h>

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class TMyChartFunc;

// "Functions.dat": the indicators of the selection chart with all their
// settings and the shares of the chart's panes, as one text object stream
// whose unnamed root holds the indicators ("F1", "F2", ...) and then one
// ratio holder with a ratio per pane.

inline constexpr char FunctionsFileName[] = "Functions.dat";

// The root container of the file. It holds only the indicator classes and
// the ratio holder: a block of any other class is a read error before
// anything of it is made.
class TDataModule : public TComponent {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDataModule)

public:
    explicit TDataModule(QObject* owner = nullptr);
    ~TDataModule() override;

    const std::vector<std::unique_ptr<TComponent>>& Components() const { return FComponents; }
    // Appends a component; it is named "F" + the first number free here when
    // it is an indicator.
    TComponent* Add(std::unique_ptr<TComponent> component);
    // Drops the last component (one a failed read left half made).
    void RemoveLast();

    QList<TStreamable*> StreamChildren() const override;
    bool AcceptsStreamChildClass(const QString& className) const override;
    TStreamable* AdoptStreamChild(std::unique_ptr<TStreamable> child) override;
    // The design-time sizes such containers carry elsewhere are read and
    // ignored; nothing is written for them.
    void DefineProperties(TFiler& filer) override;

private:
    std::vector<std::unique_ptr<TComponent>> FComponents;
};

// What a file holds: copies of its indicators in order, and its pane ratios
// (none when it has no ratio holder).
struct TStoredFunctions {
    std::vector<std::unique_ptr<TMyChartFunc>> Functions;
    bool HasRatios = false;
    std::vector<double> Ratios;
};

// The file's text for these indicators and pane ratios. Raises EWriteError.
QByteArray FunctionsText(
    const std::vector<const TMyChartFunc*>& functions, const std::vector<double>& ratios);
// Writes it into the file; the old file stays whole until the new one is
// complete. Raises EFCreateError and EWriteError.
void SaveFunctionsFile(const QString& fileName,
    const std::vector<const TMyChartFunc*>& functions, const std::vector<double>& ratios);

// Reads the text. A damaged text gives what was read whole before the
// damage (a half-read indicator or ratio holder is dropped); the error is
// handed back in `error` when asked for. Never raises for the text.
TStoredFunctions ReadFunctionsText(const QByteArray& data, QString* error = nullptr);

// The user's file (its folder created) and the program folder's, which is
// read when the user has none and is never written.
QString UserFunctionsFile();
QString ProgramFunctionsFile();
// Another folder in place of the program's (tests); empty restores it.
void SetProgramFunctionsFolder(const QString& folder);
// The file to read: the user's, else the program folder's; empty when
// neither exists.
QString FunctionsFileToLoad();

// Copies every stored setting of `source` into `destination`; the data
// source and the result series are not copied.
void CopyFunc(const TMyChartFunc& source, TMyChartFunc& destination);
