#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class TAutoStrategy;

// A scratch strategies folder and global list for one test: both empty at
// the start and removed (with any open editor) at the end.
class TStrategyFolderScope {
public:
    TStrategyFolderScope();
    ~TStrategyFolderScope();
    TStrategyFolderScope(const TStrategyFolderScope&) = delete;
    TStrategyFolderScope& operator=(const TStrategyFolderScope&) = delete;

    // A strategy with those rules written as its file.
    static void WriteStrategy(const QString& name, const QStringList& ruleNames = {QStringLiteral("R1")});
    // The file names in the folder, sorted.
    static QStringList Files();
    static QString PathOf(const QString& fileName);
};

// A strategy whose one rule e-mails `address`.
std::shared_ptr<TAutoStrategy> MakeMailStrategy(const QString& name, const QString& address);
