#include <market/trans_queue_holder.h>

#include <model/exception.h>

#include "trans_queue_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

const QString Token = QStringLiteral("holder-test-token");

class TransQueueHolderTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Exchange.SetBlocking(false);
        StopTransQueue();
    }

    std::shared_ptr<TCancelBetsReq> NewCancel(TCompletionProbe& probe)
    {
        auto request = std::make_shared<TCancelBetsReq>(true);
        request->SetBetsToCancel(TestCancelLine());
        Owner->Submit(request);
        probe.Attach(request, Owner);
        return request;
    }

    TQueueTestExchange Exchange{Token};
    std::shared_ptr<TTestTransReqOwner> Owner = std::make_shared<TTestTransReqOwner>();
};

} // namespace

TEST_F(TransQueueHolderTest, RequestsRunOnlyWhileAQueueExists)
{
    TCompletionProbe before;
    const auto early = NewCancel(before);
    EXPECT_FALSE(TransQueueExists());
    EXPECT_FALSE(AddReqToTransQueue(early));

    StartTransQueue(QString(), Token);
    EXPECT_TRUE(TransQueueExists());
    TCompletionProbe during;
    EXPECT_TRUE(AddReqToTransQueue(NewCancel(during)));
    ASSERT_TRUE(during.WaitForCompletion());
    EXPECT_FALSE(during.Record().Failed);

    StopTransQueue();
    EXPECT_FALSE(TransQueueExists());
    TCompletionProbe after;
    EXPECT_FALSE(AddReqToTransQueue(NewCancel(after)));
    EXPECT_FALSE(early->Completed());
    EXPECT_EQ(Exchange.Calls().size(), 1u);
}

TEST_F(TransQueueHolderTest, StartingAgainReplacesTheQueue)
{
    StartTransQueue(QString(), Token);
    TCompletionProbe first;
    ASSERT_TRUE(AddReqToTransQueue(NewCancel(first)));
    ASSERT_TRUE(first.WaitForCompletion());
    ASSERT_EQ(SessionAPICount(), 1);

    // The old queue's sessions go with it; the new one makes its own.
    StartTransQueue(QString(), Token);
    EXPECT_EQ(SessionAPICount(), 0);
    TCompletionProbe second;
    ASSERT_TRUE(AddReqToTransQueue(NewCancel(second)));
    ASSERT_TRUE(second.WaitForCompletion());
    EXPECT_FALSE(second.Record().Failed);
    EXPECT_EQ(Exchange.SessionsMade(), 2);
}

// A callback that queues a follow-up while the queue stops must neither
// block the stop nor be lost silently: it learns that the queue has ended.
TEST_F(TransQueueHolderTest, AFollowUpQueuedDuringTheStopIsRefused)
{
    Exchange.SetBlocking(true);
    StartTransQueue(QString(), Token);

    std::mutex lock;
    QString followUpError;
    bool followUpQueued = false;
    TCompletionProbe followUpProbe;
    const auto followUp = NewCancel(followUpProbe);
    auto first = std::make_shared<TCancelBetsReq>(true);
    first->SetBetsToCancel(TestCancelLine());
    first->SetOnComplete([&, followUp](const IRequestPtr&, const Exception*) {
        std::lock_guard<std::mutex> guard(lock);
        try {
            followUpQueued = AddReqToTransQueue(followUp);
        } catch (const Exception& e) {
            followUpError = e.Message();
        }
    });
    ASSERT_TRUE(AddReqToTransQueue(first));
    ASSERT_TRUE(Exchange.WaitForInFlight(1));

    std::thread stopper([] { StopTransQueue(); });
    // Once the queue refuses requests it has been asked to stop. Each try is
    // a request of its own: one request is queued once.
    bool refused = false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!refused && std::chrono::steady_clock::now() < deadline) {
        try {
            if (!AddReqToTransQueue(std::make_shared<TCancelBetsReq>(true)))
                break;
            std::this_thread::sleep_for(1ms);
        } catch (const Exception&) {
            refused = true;
        }
    }
    EXPECT_TRUE(refused);
    // Lets the first request (and any probe that got a session) finish.
    Exchange.SetBlocking(false);
    stopper.join();

    EXPECT_FALSE(TransQueueExists());
    EXPECT_TRUE(first->Completed());
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_FALSE(followUpQueued);
    EXPECT_EQ(followUpError, QStringLiteral("Queue has been terminated."));
    EXPECT_FALSE(followUp->Completed());
}
