#include <ui/charts/obj_container.h>
#include <ui/charts/terminable.h>

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>

#include <atomic>
#include <thread>

// The holder that hands objects to work finishing after its window, and the
// cancel token such work checks from its own thread.

namespace {

// Counts its own destruction.
struct TTracked {
    explicit TTracked(int& frees)
        : FFrees(frees)
    {
    }
    ~TTracked() { ++FFrees; }
    int& FFrees;
};

} // namespace

TEST(ObjContainer, AnOwningHolderFreesWhatItLetsGo)
{
    int frees = 0;
    auto* first = new TTracked(frees);
    {
        auto holder = std::make_shared<TObjContainer<TTracked>>(first);
        EXPECT_EQ(holder->Obj(), first);
        EXPECT_TRUE(holder->OwnObj());
        holder->SetObj(first);
        EXPECT_EQ(frees, 0);
        auto* second = new TTracked(frees);
        holder->SetObj(second);
        EXPECT_EQ(frees, 1);
        EXPECT_EQ(holder->Obj(), second);
        // A second holder of the share keeps it alive.
        IObjContainer<TTracked> other = holder;
        holder.reset();
        EXPECT_EQ(frees, 1);
        other.reset();
        EXPECT_EQ(frees, 2);
    }
    // Emptied, it has nothing to free.
    TObjContainer<TTracked> empty;
    EXPECT_EQ(empty.Obj(), nullptr);
    empty.SetObj(new TTracked(frees));
    empty.SetObj(nullptr);
    EXPECT_EQ(frees, 3);
}

TEST(ObjContainer, ANonOwningHolderFreesNothing)
{
    int frees = 0;
    TTracked a(frees);
    TTracked b(frees);
    {
        TObjContainer<TTracked> holder(&a);
        holder.SetOwnObj(false);
        holder.SetObj(&b);
        EXPECT_EQ(holder.Obj(), &b);
        EXPECT_EQ(frees, 0);
    }
    EXPECT_EQ(frees, 0);

    // Qt objects too: the window's object outlives a holder that does not own it.
    QObject window;
    QPointer<QObject> child = new QObject(&window);
    {
        auto holder = std::make_shared<TObjContainer<QObject>>(child.data());
        holder->SetOwnObj(false);
    }
    EXPECT_TRUE(child);
}

TEST(Terminable, ATerminateOnTheUserInterfaceThreadReachesAWorker)
{
    ITerminable token = MakeTerminable();
    EXPECT_FALSE(token->Terminated());
    std::atomic<bool> started {false};
    long long polls = 0;
    std::thread worker([token, &started, &polls] {
        started = true;
        while (!token->Terminated())
            ++polls;
    });
    while (!started)
        std::this_thread::yield();
    token->Terminate();
    worker.join();
    EXPECT_TRUE(token->Terminated());
    // Once terminated, always terminated.
    token->Terminate();
    EXPECT_TRUE(token->Terminated());
    EXPECT_GE(polls, 0);
}
