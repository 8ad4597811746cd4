#pragma once

#include <QObject>

#include <memory>
#include <vector>

class TAutoStrategy;

// The loaded strategies in insertion order, as the editor, the pop-up list,
// the watch list, the market view and the autopilot find them (by index or
// by Id). The list holds its strategies: Remove, SetItems over one, Clear
// and the list's end drop its reference (whoever runs a strategy keeps it);
// Extract hands the list's reference over. A strategy whose Free is called
// leaves every list that holds it.
//
// User-interface thread only.
class TStrategyList : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStrategyList)
public:
    explicit TStrategyList(QObject* parent = nullptr);
    ~TStrategyList() override;

    int Count() const { return static_cast<int>(FItems.size()); }
    // The index appended at.
    int Add(const std::shared_ptr<TAutoStrategy>& AStrategy);
    // Raises EListError outside 0 .. Count.
    void Insert(int Index, const std::shared_ptr<TAutoStrategy>& AStrategy);
    // The former index, or -1 when absent.
    int Remove(const TAutoStrategy* AStrategy);
    // The strategy taken out, or null when absent.
    std::shared_ptr<TAutoStrategy> Extract(const TAutoStrategy* AStrategy);
    // -1 when absent.
    int IndexOf(const TAutoStrategy* AStrategy) const;
    // Raise EListError on an empty list.
    std::shared_ptr<TAutoStrategy> First() const;
    std::shared_ptr<TAutoStrategy> Last() const;
    // Raise EListError outside 0 .. Count-1.
    std::shared_ptr<TAutoStrategy> GetItems(int Index) const;
    void SetItems(int Index, const std::shared_ptr<TAutoStrategy>& Value);
    // The strategy with that Id, or null.
    std::shared_ptr<TAutoStrategy> FindById(qint32 id) const;
    void Clear();

private:
    void Watch(TAutoStrategy* strategy);
    // Stops hearing a strategy the list no longer holds.
    void Unwatch(TAutoStrategy* strategy);
    void StrategyFreed(TAutoStrategy* strategy);

    std::vector<std::shared_ptr<TAutoStrategy>> FItems;
};

// The program's list: made empty at start-up, freed with its strategies at
// shut-down; null outside that time.
TStrategyList* StrategyList();
void CreateStrategyList();
void FreeStrategyList();
