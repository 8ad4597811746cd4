#pragma once

#include <model/secret_store.h>

#include <QString>

#include <map>
#include <optional>

// A secret store in memory, for tests of what keeps its secrets there.
class TFakeSecretStore : public ISecretStore {
public:
    std::optional<QString> ReadSecret(const QString& name) override
    {
        const auto found = Secrets.find(name);
        return found == Secrets.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    void WriteSecret(const QString& name, const QString& value) override { Secrets[name] = value; }
    void DeleteSecret(const QString& name) override { Secrets.erase(name); }

    std::map<QString, QString> Secrets;
};
