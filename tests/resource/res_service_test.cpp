// The resource service with its real workers, real files and real threads: sharing and
// withdrawing requests, the per-frame delivery limit, request-bound and free-standing tasks,
// progress, bursts larger than every ring, and stopping with work in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "resource/libcurl_wrapper.h"
#include "resource/res_service.h"
#include "resource_test_support.h"

using namespace gx;
using restest::Journal;
using restest::RecordingListener;

namespace {

// What happened to one task; outlives the task itself (Free deletes it).
struct TaskProbe {
    // Atomic because a worker running Do writes them while the test thread polls them or calls
    // Cancel.
    std::atomic<int> dos{0}, finishes{0}, frees{0}, cancelsByCaller{0}, cancelsByStop{0};
    std::atomic<bool> started{false}, cancelled{false};
};

// Records every call. With `blockUntilCancelled`, Do waits (yielding) for a Cancel; with
// `blockUntilStopped`, for the service to stop.
class ProbeTask : public Task {
public:
    // Only a reference to the probe is kept, so the probe must live until the task is freed.
    explicit ProbeTask(TaskProbe& probe, bool result = true) : probe_(probe), result_(result) {}
    // Returns the task so that it can be set up in the same expression that creates it. The flag
    // is a plain bool: set it before the service gets the task.
    ProbeTask* blockUntilCancelled() {
        untilCancelled_ = true;
        return this;
    }
    ProbeTask* blockUntilStopped(ResService* service) {
        service_ = service;
        return this;
    }
    bool Do() override {
        // Set before the waits, so a test can tell that the task is on a worker and still blocked.
        // The dos counter rises only after them and therefore counts runs that came to an end.
        probe_.started = true;
        while (untilCancelled_ && !probe_.cancelled) std::this_thread::yield();
        while (service_ && !service_->IsStopped()) std::this_thread::yield();
        ++probe_.dos;
        return result_;
    }
    void Finish() override { ++probe_.finishes; }
    // The task deletes itself, so the probe is updated first and nobody may touch the task
    // afterwards.
    void Free() override {
        ++probe_.frees;
        delete this;
    }
    // The counter is raised before the flag that releases Do, so whoever sees the task run on also
    // sees the cancel counted.
    void Cancel(bool byCaller) override {
        ++(byCaller ? probe_.cancelsByCaller : probe_.cancelsByStop);
        probe_.cancelled = true;
    }

private:
    TaskProbe& probe_;
    bool result_;
    bool untilCancelled_ = false;
    ResService* service_ = nullptr;
};

// SetUp creates the service but does not start it. Tests call Start themselves, often after
// queueing, so that the order of the work and the sharing of requests do not depend on thread
// timing.
class ResServiceTest : public ::testing::Test {
protected:
    void SetUp() override { service = ResService::getInstance(); }
    // Runs before the fixture's members are destroyed, so the service goes while the listeners,
    // the journal and the file source still exist.
    void TearDown() override { ResService::destroyInstance(); }

    // The returned reference stays valid as more listeners are added: emplace_back on a deque does
    // not move existing elements, as it could in a vector.
    RecordingListener& listener(const std::string& tag) { return listeners.emplace_back(tag, journal); }
    // One frame of the main loop. Deliveries, task completions and progress calls happen in here,
    // on the test's thread.
    void frame() { service->update(0); }
    bool pump(const std::function<bool()>& done) {
        return restest::pumpUntil([this] { frame(); }, done);
    }

    // The order of these members matters: source takes its path from dir, and installed points at
    // source. Destruction runs in reverse, so the source is uninstalled before it goes.
    restest::TempDir dir;
    restest::CountingSource source{dir.path()};
    restest::ScopedSource installed{&source};
    Journal journal;
    std::deque<RecordingListener> listeners;   // outlive the service: it may free them at stop
    ResService* service = nullptr;
};

// Both requests are registered before Start, so the second surely finds the first still pending.
// The id alone decides the sharing; the differing name and priority do not split them.
TEST_F(ResServiceTest, EqualIdsShareOneReadAndAreDeliveredInRegistrationOrder) {
    dir.write("a.txt", "hello");
    RecordingListener& first = listener("first");
    RecordingListener& second = listener("second");
    unsigned int h1 = service->RequestAsyncLoad("a.txt", 7, &first, 2);
    unsigned int h2 = service->RequestAsyncLoad("other name", 7, &second, 0);   // joins; name ignored
    EXPECT_NE(h1, h2);
    EXPECT_EQ(service->GetRequestCount(), 1u);
    service->Start();
    // Freeing the second listener is the last event expected, so the journal is complete once it
    // has happened.
    ASSERT_TRUE(pump([&] { return second.frees == 1; }));

    EXPECT_EQ(source.reads("a.txt"), 1);
    EXPECT_EQ(source.reads("other name"), 0);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"complete first", "free first", "complete second", "free second"}));
    EXPECT_EQ(first.lastHandle, h1);
    EXPECT_EQ(second.lastHandle, h2);
    EXPECT_EQ(first.status, kResLoadOk);
    EXPECT_EQ(first.bytes, "hello");
    EXPECT_EQ(second.bytes, "hello");
    EXPECT_EQ(service->GetRequestCount(), 0u);
}

// A failed read still completes its listener once and then frees it; only the status tells it from
// a success.
TEST_F(ResServiceTest, MissingFileIsDeliveredAsNotFound) {
    RecordingListener& l = listener("missing");
    service->RequestAsyncLoad("no/such/file.txt", 1, &l, 1);
    service->Start();
    ASSERT_TRUE(pump([&] { return l.frees == 1; }));
    EXPECT_EQ(l.completions, 1);
    EXPECT_EQ(l.status, kResLoadNotFound);
    EXPECT_EQ(l.type, static_cast<uint32_t>(RequestFile));
}

// A name past 255 characters is read under its whole name: cut, it would name another file (here
// the name cut at 255 characters is a file of its own, which must not be served instead).
TEST_F(ResServiceTest, NamesLongerThanAPathBufferAreReadWhole) {
    // The length is 120 + 1 + 120 + 1 + 60 = 302, while each part stays below the usual limit for
    // one file name. Cut at 255 it ends after 13 of the 60 c's, which is still a valid path in the
    // same folder.
    const std::string longName = std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(60, 'c');
    ASSERT_GT(longName.size(), 255u);
    dir.write(longName, "whole name");
    dir.write(longName.substr(0, 255), "cut name");
    RecordingListener& l = listener("long");
    service->RequestAsyncLoad(longName.c_str(), 9, &l, 0);
    service->Start();
    ASSERT_TRUE(pump([&] { return l.frees == 1; }));
    EXPECT_EQ(l.status, kResLoadOk);
    EXPECT_EQ(l.bytes, "whole name");
    EXPECT_EQ(source.reads(longName), 1);
}

// Without Start no worker can have taken the request, so the withdrawal certainly comes first. The
// id names the request, the handle the one listener to remove.
TEST_F(ResServiceTest, WithdrawingTheOnlyListenerFreesItAtOnceAndTheIdStartsAfresh) {
    dir.write("a.txt", "old");
    dir.write("b.txt", "new");
    RecordingListener& gone = listener("gone");
    unsigned int handle = service->RequestAsyncLoad("a.txt", 7, &gone, 2);
    service->AbortAsyncLoad(7, handle);
    EXPECT_EQ(gone.frees, 1);   // at once, before any frame
    EXPECT_EQ(service->GetRequestCount(), 0u);

    RecordingListener& fresh = listener("fresh");
    service->RequestAsyncLoad("b.txt", 7, &fresh, 2);
    service->Start();
    ASSERT_TRUE(pump([&] { return fresh.frees == 1; }));
    EXPECT_EQ(fresh.bytes, "new");
    EXPECT_EQ(source.reads("a.txt"), 0);   // withdrawn before the worker took it
    EXPECT_EQ(gone.completions, 0);
    EXPECT_EQ(gone.frees, 1);

    // Withdrawing an unknown handle or id changes nothing.
    service->AbortAsyncLoad(7, handle);
    service->AbortAsyncLoad(12345, 1);
    EXPECT_EQ(gone.frees, 1);
}

// The request lives as long as one listener is left on it. The leaving listener is freed before
// Start, which is why its event opens the journal.
TEST_F(ResServiceTest, WithdrawingOneOfTwoListenersKeepsTheRequest) {
    dir.write("a.txt", "shared");
    RecordingListener& stays = listener("stays");
    RecordingListener& leaves = listener("leaves");
    service->RequestAsyncLoad("a.txt", 3, &stays, 2);
    unsigned int leaving = service->RequestAsyncLoad("a.txt", 3, &leaves, 2);
    service->AbortAsyncLoad(3, leaving);
    EXPECT_EQ(leaves.frees, 1);
    EXPECT_EQ(service->GetRequestCount(), 1u);
    service->Start();
    ASSERT_TRUE(pump([&] { return stays.frees == 1; }));
    EXPECT_EQ(stays.bytes, "shared");
    EXPECT_EQ(leaves.completions, 0);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"free leaves", "complete stays", "free stays"}));
}

TEST_F(ResServiceTest, TenFinishedRequestsAreDeliveredFourFourTwo) {
    dir.write("a.txt", "x");
    // Ten different ids keep the requests apart although they name the same file; with one id they
    // would join into a single request.
    for (unsigned int id = 1; id <= 10; ++id) service->RequestAsyncLoad("a.txt", id, &listener("l"), 2);
    service->Start();
    // No frame runs during this wait, so all ten results are ready before the first one. The
    // counts below then show the delivery limit and not the speed of the worker.
    ASSERT_TRUE(restest::waitForFinished(*service, 10));
    std::vector<int> perFrame;
    // One frame more than needed: 4 + 4 + 2 makes ten, and the fourth must deliver nothing.
    for (int i = 0; i < 4; ++i) {
        int before = journal.count("complete l");
        frame();
        perFrame.push_back(journal.count("complete l") - before);
    }
    EXPECT_EQ(perFrame, (std::vector<int>{4, 4, 2, 0}));
    EXPECT_EQ(source.reads("a.txt"), 10);   // ten ids, ten requests
}

// Whatever kind the caller passes, a name that begins with "http" is a URL request: the local
// file of that name is not read. The transfer itself fails here (no HTTP in this library yet),
// and the listener is told so.
TEST_F(ResServiceTest, NameBeginningWithHttpBecomesAUrlRequest) {
    dir.write("http_looks_local.txt", "never read");
    // The first three rows turn into URL requests through their names, the third from RequestHttp.
    // The last has no such prefix and is one because the caller asked for it.
    struct Case {
        const char* name;
        ResRequestType kind;
        uint32_t deliveredType;
    } cases[] = {
        {"http_looks_local.txt", RequestFile, RequestUrl},
        {"http://127.0.0.1:1/x", RequestFile, RequestUrl},
        {"https://127.0.0.1:1/y", RequestHttp, RequestUrl},
        {"relative/url.txt", RequestUrl, RequestUrl},
    };
    std::vector<RecordingListener*> ls;
    unsigned int id = 1;
    for (const Case& c : cases) {
        ls.push_back(&listener(c.name));
        service->RequestAsyncLoad(c.name, id++, ls.back(), 2, false, c.kind);
    }
    service->Start();
    // All four requests have the same priority, and the wait covers the first and the last of them
    // before every row is checked.
    ASSERT_TRUE(pump([&] { return ls.back()->frees == 1 && ls.front()->frees == 1; }));
    for (size_t i = 0; i < ls.size(); ++i) {
        EXPECT_EQ(ls[i]->type, cases[i].deliveredType) << cases[i].name;
        EXPECT_EQ(ls[i]->status, kResLoadHttpFailed) << cases[i].name;
    }
    EXPECT_EQ(source.reads("http_looks_local.txt"), 0);
}

// The task is asked for second and with priority 2 against the file's 1, so neither the order nor
// the priority given would put it first.
TEST_F(ResServiceTest, RequestBoundTaskRunsFromQueueZeroWhateverItsPriority) {
    dir.write("f.txt", "file");
    TaskProbe probe;
    RecordingListener& file = listener("file");
    RecordingListener& task = listener("task");
    service->RequestAsyncLoad("f.txt", 1, &file, 1);
    service->RequestAsyncTask("a task", new ProbeTask(probe), &task, 2);
    // Started only when both are queued; otherwise the worker could take the file before the task
    // exists.
    service->Start();
    ASSERT_TRUE(pump([&] { return file.frees == 1 && task.frees == 1; }));
    // Queue 0 is served first, so the task queued later still ran and was delivered first.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"complete task", "free task", "complete file", "free file"}));
    EXPECT_EQ(task.type, static_cast<uint32_t>(RequestTask));
    EXPECT_EQ(task.status, kResLoadOk);
    EXPECT_EQ(probe.dos, 1);
    EXPECT_EQ(probe.finishes, 0);   // a request-bound task is delivered, not finished
    EXPECT_EQ(probe.frees, 1);      // the service owned it after delivery
}

// Both calls use id 9, so only the first task runs, and its false result reaches both listeners as
// kResLoadTaskFailed. The second call adds its listener but does not take its task.
TEST_F(ResServiceTest, RequestBoundTaskFailureAndJoiningKeepsTheCallersTask) {
    TaskProbe failing, joined;
    RecordingListener& a = listener("a");
    RecordingListener& b = listener("b");
    service->RequestAsyncTask(9u, new ProbeTask(failing, false), &a, 0);
    auto* kept = new ProbeTask(joined);
    service->RequestAsyncTask(9u, kept, &b, 0);   // joins: this task stays ours
    service->Start();
    ASSERT_TRUE(pump([&] { return b.frees == 1; }));
    EXPECT_EQ(a.status, kResLoadTaskFailed);
    EXPECT_EQ(b.status, kResLoadTaskFailed);
    EXPECT_EQ(failing.frees, 1);
    EXPECT_EQ(joined.dos, 0);
    EXPECT_EQ(joined.frees, 0);
    // The service never took this task over, so the test has to free it.
    kept->Free();
}

// The results of a request whose listeners all withdrew after it ran are released, not leaked
// (the leak checker watches the bytes) and not delivered.
TEST_F(ResServiceTest, AbortedResultsAreReleasedWithoutDelivery) {
    dir.write("a.txt", "bytes nobody wants");
    TaskProbe probe;
    RecordingListener& file = listener("file");
    RecordingListener& task = listener("task");
    unsigned int hf = service->RequestAsyncLoad("a.txt", 1, &file, 0);
    unsigned int ht = service->RequestAsyncTask(2u, new ProbeTask(probe), &task, 0);
    service->Start();
    // Both results must exist before the withdrawals. Aborted earlier, the requests might never
    // run, and there would be no results to release.
    ASSERT_TRUE(restest::waitForFinished(*service, 2));
    service->AbortAsyncLoad(1, hf);
    service->AbortAsyncLoad(2, ht);
    // The withdrawals free the listeners, and after this frame the finished results are gone as
    // well. The bound task has then been freed exactly once, though nobody received it.
    frame();
    EXPECT_EQ(service->GetFinishedRequestCount(), 0);
    EXPECT_EQ(file.completions + task.completions, 0);
    EXPECT_EQ(file.frees + task.frees, 2);
    EXPECT_EQ(probe.dos, 1);
    EXPECT_EQ(probe.frees, 1);
}

// A listener may call back into the service while it is delivered: asking for the same id starts
// a fresh request, and withdrawing a sibling frees that sibling, which is then not completed.
TEST_F(ResServiceTest, ListenersMayCallBackIntoTheServiceDuringDelivery) {
    dir.write("a.txt", "first");
    // Records the completion first and then runs the hook, so "complete caller" stands in the
    // journal before anything the hook causes.
    struct Reentrant : RecordingListener {
        using RecordingListener::RecordingListener;
        std::function<void()> onComplete;
        void OperationCompleted(unsigned int handle, ResLoadInfo& info) override {
            RecordingListener::OperationCompleted(handle, info);
            if (onComplete) onComplete();
        }
    };
    Reentrant caller("caller", journal);
    RecordingListener& sibling = listener("sibling");
    RecordingListener& again = listener("again");
    service->RequestAsyncLoad("a.txt", 5, &caller, 0);
    unsigned int siblingHandle = service->RequestAsyncLoad("a.txt", 5, &sibling, 0);
    // Set after both requests, because the hook needs the sibling's handle, and before Start,
    // because delivery may follow at once.
    caller.onComplete = [&] {
        service->AbortAsyncLoad(5, siblingHandle);
        service->RequestAsyncLoad("a.txt", 5, &again, 0);
    };
    service->Start();
    ASSERT_TRUE(pump([&] { return again.frees == 1; }));
    // The sibling is freed inside the caller's completion, hence before the caller itself. The new
    // request for id 5 does not join the one being delivered, which is why the file is read twice.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"complete caller", "free sibling", "free caller",
                                                        "complete again", "free again"}));
    EXPECT_EQ(source.reads("a.txt"), 2);
}

TEST_F(ResServiceTest, FiveThousandOutstandingRequestsInOnePriorityLoseNone) {
    constexpr int kRequests = 5000;
    constexpr int kFiles = 50;
    // Each file holds its number times 7, so a mixed-up result shows: request 123 reads f23 and
    // must receive "161".
    for (int f = 0; f < kFiles; ++f) dir.write("f" + std::to_string(f), std::to_string(f * 7));
    std::vector<RecordingListener*> ls;
    for (int i = 0; i < kRequests; ++i) {
        ls.push_back(&listener(std::to_string(i)));
        // The ids run from 1000 to 5999 without repeats, so no request joins another although each
        // file is asked for 100 times.
        service->RequestAsyncLoad(("f" + std::to_string(i % kFiles)).c_str(), 1000 + i, ls.back(), 1);
    }
    service->Start();   // five rings' worth queued before the worker even runs
    // Waiting for the last listener is enough because requests of one priority are delivered in
    // order; the full journal comparison below confirms it.
    ASSERT_TRUE(pump([&] { return ls.back()->frees == 1; }));
    std::vector<std::string> expected;
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_EQ(ls[i]->completions, 1) << i;
        ASSERT_EQ(ls[i]->frees, 1) << i;
        ASSERT_EQ(ls[i]->bytes, std::to_string((i % kFiles) * 7)) << i;
        expected.push_back("complete " + std::to_string(i));
        expected.push_back("free " + std::to_string(i));
    }
    EXPECT_EQ(journal.events, expected);   // in the order they were asked for
    EXPECT_EQ(service->GetRequestCount(), 0u);
}

// Everything is queued before Start, so the whole burst is outstanding at once: 3000 function
// tasks and one posted task make 3001 live tasks.
TEST_F(ResServiceTest, TaskBurstLargerThanTheRingsRunsAndFinishesEveryTask) {
    constexpr int kTasks = 3000;
    std::vector<int> finished;
    std::atomic<int> ran{0};
    for (int i = 0; i < kTasks; ++i) {
        // The work returns true on every run, since ran only grows. A failure would be recorded as
        // -1 and break the comparison of finished[i] with i.
        unsigned int id = service->DoAsyncTask([&ran] { return ++ran > 0; },
                                               [&finished, i](bool ok) { finished.push_back(ok ? i : -1); });
        ASSERT_EQ(id, static_cast<unsigned int>(i));   // ids count from 0
    }
    TaskProbe posted;
    service->DoAsyncPostTask(new ProbeTask(posted));
    EXPECT_EQ(service->GetLiveTaskCount(), static_cast<size_t>(kTasks + 1));
    service->Start();
    // The posted task is waited for separately, so the test does not rely on its order against the
    // function tasks.
    ASSERT_TRUE(pump([&] { return finished.size() == kTasks && posted.frees == 1; }));
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(finished[i], i);
    EXPECT_EQ(ran, kTasks);
    EXPECT_EQ(posted.finishes, 1);
    EXPECT_EQ(service->GetLiveTaskCount(), 0u);
}

TEST_F(ResServiceTest, CancelTaskReachesOnlyLiveTasks) {
    TaskProbe blocking;
    auto* task = (new ProbeTask(blocking))->blockUntilCancelled();
    service->DoAsyncTask(task);
    // The id is known only once DoAsyncTask has taken the task. It is read here because the task
    // deletes itself later.
    unsigned int id = task->GetId();
    service->Start();
    // The cancel has to meet a running task, so the test first waits until Do is entered. Do
    // cannot return before the cancel, which keeps the task live.
    ASSERT_TRUE(pump([&] { return blocking.started.load(); }));
    service->cancelTask(id + 100);   // not live: nothing
    EXPECT_EQ(blocking.cancelsByCaller, 0);
    service->cancelTask(id);
    ASSERT_TRUE(pump([&] { return blocking.frees == 1; }));
    EXPECT_EQ(blocking.cancelsByCaller, 1);
    EXPECT_EQ(blocking.dos, 1);
    // A task cancelled by the caller still gets its Finish; one cancelled by Stop does not.
    EXPECT_EQ(blocking.finishes, 1);
    service->cancelTask(id);   // finished and freed: nothing
    EXPECT_EQ(blocking.cancelsByCaller, 1);
}

TEST_F(ResServiceTest, ProgressRecordsReachTheListenerUntilItIsRemoved) {
    std::vector<std::pair<int, int>> seen;
    service->AddUpdateProgressListner([&](int amount, int total) { seen.emplace_back(amount, total); });
    bool done = false;
    // The records are written on a worker but reach the listener from update, so seen is touched
    // by this thread alone.
    service->DoAsyncTask(
        [this] {
            service->NotifyUpdateProgressInfo(10, 100);
            service->NotifyUpdateProgressInfo(20, 100);
            return true;
        },
        [&done](bool) { done = true; });
    service->Start();
    // By the time the task's completion has run, both of its records must have been delivered, in
    // the order they were written.
    ASSERT_TRUE(pump([&] { return done; }));
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{10, 100}, {20, 100}}));

    // The ring keeps the newest 256 records of a burst.
    seen.clear();
    // No frame runs during the burst, so the ring overflows: 300 - 256 = 44 records, numbers 0 to
    // 43, are dropped, and 44 to 299 remain.
    for (int i = 0; i < 300; ++i) service->NotifyUpdateProgressInfo(i, 300);
    frame();
    ASSERT_EQ(seen.size(), 256u);
    EXPECT_EQ(seen.front().first, 44);
    EXPECT_EQ(seen.back().first, 299);

    // Removing discards what is queued; replacing discards it too.
    seen.clear();
    service->NotifyUpdateProgressInfo(1, 2);
    service->RemoveUpdateProgressListner();
    service->RemoveUpdateProgressListner();   // harmless twice
    // Written while no listener is set. It must not reach the listener added next, so of the three
    // records only {5, 6} arrives.
    service->NotifyUpdateProgressInfo(3, 4);
    service->AddUpdateProgressListner([&](int amount, int total) { seen.emplace_back(amount, total); });
    service->NotifyUpdateProgressInfo(5, 6);
    frame();
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{5, 6}}));
}

// Brings requests and tasks into every state Stop can meet: finished but undelivered, running, and
// still queued. Each listener and each task must be freed exactly once, whatever its state.
TEST_F(ResServiceTest, StopFreesEveryListenerOnceAndEveryQueuedTaskWithoutRunningIt) {
    dir.write("a.txt", "a");
    RecordingListener& finished = listener("finished");    // done, waiting for a frame
    RecordingListener& running = listener("running");      // its task is on the worker
    RecordingListener& queued1 = listener("queued1");
    RecordingListener& queued2 = listener("queued2");
    TaskProbe boundTask, liveTask, queuedTask1, queuedTask2;

    service->Start();
    service->RequestAsyncLoad("a.txt", 1, &finished, 0);
    // This task holds the request worker until the service reports itself stopped, so the two
    // loads requested after it stay queued.
    service->RequestAsyncTask(2u, (new ProbeTask(boundTask))->blockUntilStopped(service), &running, 0);
    ASSERT_TRUE(restest::waitForFinished(*service, 1));
    // The pump is given an empty function, so no frame runs and the finished load stays
    // undelivered.
    ASSERT_TRUE(restest::pumpUntil([] {}, [&] { return boundTask.started.load(); }));
    service->RequestAsyncLoad("a.txt", 3, &queued1, 2);
    service->RequestAsyncLoad("a.txt", 4, &queued2, 1);

    // Starts while boundTask still blocks, so free-standing tasks run on a different thread from
    // requests. Only the cancel issued by Stop releases it, and the two tasks behind it never get
    // their turn.
    service->DoAsyncTask((new ProbeTask(liveTask))->blockUntilCancelled());
    ASSERT_TRUE(restest::pumpUntil([] {}, [&] { return liveTask.started.load(); }));
    service->DoAsyncTask(new ProbeTask(queuedTask1));
    service->DoAsyncTask(new ProbeTask(queuedTask2));

    EXPECT_TRUE(service->Stop());
    for (RecordingListener* l : {&finished, &running, &queued1, &queued2}) {
        EXPECT_EQ(l->completions, 0);
        EXPECT_EQ(l->frees, 1);
    }
    // The running task was neither cut off nor skipped: its Do came to an end before Stop
    // returned.
    EXPECT_EQ(boundTask.dos, 1);
    EXPECT_EQ(boundTask.frees, 1);
    EXPECT_EQ(liveTask.cancelsByStop, 1);
    // Do ran to its end, yet no Finish follows: after a stop the task is only freed.
    EXPECT_EQ(liveTask.dos, 1);
    EXPECT_EQ(liveTask.finishes, 0);
    EXPECT_EQ(liveTask.frees, 1);
    for (TaskProbe* p : {&queuedTask1, &queuedTask2}) {
        EXPECT_EQ(p->cancelsByStop, 1);
        EXPECT_EQ(p->dos, 0);
        EXPECT_EQ(p->finishes, 0);
        EXPECT_EQ(p->frees, 1);
    }

    // After Stop nothing is queued: a late listener is freed at the next frame, a late task too.
    RecordingListener& late = listener("late");
    TaskProbe lateTask;
    service->RequestAsyncLoad("a.txt", 9, &late, 0);
    service->DoAsyncTask(new ProbeTask(lateTask));
    // Neither this withdrawal nor the repeated Stop may free the late listener a second time; its
    // count ends at 1.
    service->AbortAsyncLoad(9, 1);
    EXPECT_TRUE(service->Stop());
    frame();
    EXPECT_EQ(late.frees, 1);
    EXPECT_EQ(late.completions, 0);
    EXPECT_EQ(lateTask.frees, 1);
    EXPECT_EQ(lateTask.dos, 0);
    // Stopping is final: a stopped service refuses to start again.
    EXPECT_FALSE(service->Start());
}

// No worker ever ran here, so Stop itself has to release the queued requests, their listeners and
// the tasks. The tasks are freed without Do being called.
TEST_F(ResServiceTest, StopBeforeStartFreesQueuedWork) {
    RecordingListener& l = listener("waiting");
    TaskProbe bound, posted;
    service->RequestAsyncLoad("a.txt", 1, &l, 0);
    service->RequestAsyncTask(2u, new ProbeTask(bound), &listener("bound"), 0);
    service->DoAsyncPostTask(new ProbeTask(posted));
    service->Stop();
    EXPECT_EQ(l.frees, 1);
    EXPECT_EQ(bound.frees, 1);
    EXPECT_EQ(bound.dos, 0);
    EXPECT_EQ(posted.frees, 1);
    EXPECT_EQ(posted.dos, 0);
}

// A plain TEST, because the fixture would already have created the instance. It also relies on
// earlier tests having destroyed theirs.
TEST(ResServiceSingleton, GetInstanceCreatesOnceAndHandlesCountFromOne) {
    EXPECT_EQ(ResService::getInstanceIfExists(), nullptr);
    EXPECT_FALSE(LibcurlWrapper::globalReady());
    ResService* service = ResService::getInstance();
    // libcurl is set up here, on this thread, not lazily by the first transfer on a worker.
    EXPECT_TRUE(LibcurlWrapper::globalReady());
    EXPECT_EQ(ResService::getInstance(), service);
    // Every call hands out a new number, so this check needs a fresh service from which no handle
    // has been taken.
    EXPECT_EQ(service->GetHandle(), 1u);
    EXPECT_EQ(service->GetHandle(), 2u);
    EXPECT_TRUE(service->CheckGamePatchCompress());
    service->SetRemoteUrlPath("http://127.0.0.1/base/");
    EXPECT_EQ(service->GetRemoteUrlPath(), "http://127.0.0.1/base/");
    service->setDownloadSpeedLimit(64);
    EXPECT_EQ(service->getDownloadSpeedLimit(), 64);
    ResService::destroyInstance();
    EXPECT_EQ(ResService::getInstanceIfExists(), nullptr);
    EXPECT_FALSE(LibcurlWrapper::globalReady()) << "cleaned up with the service";
}

TEST(MemTool, BuffersAreTerminatedAndOnlyOwnedResultsAreFreed) {
    ResLoadInfo info;
    // A size of zero counts as success but allocates nothing, so callers must not take a null data
    // pointer for a failure.
    EXPECT_TRUE(MemTool::MallocResLoadInfo(info, 0));
    EXPECT_EQ(info.data, nullptr);
    EXPECT_EQ(info.size, 0);
    ASSERT_TRUE(MemTool::MallocResLoadInfo(info, 5));
    EXPECT_EQ(info.size, 5);
    // The buffer holds one byte more than size says: bytes 0 to 4 are the data, and byte 5 is the
    // terminating zero.
    EXPECT_EQ(static_cast<unsigned char*>(info.data)[5], 0);

    info.status = kResLoadNotFound;   // not a success: left alone
    MemTool::FreeResLoadInfo(info);
    EXPECT_NE(info.data, nullptr);
    // Back to a success status so that the same buffer is now released; otherwise the test would
    // leak it.
    info.status = kResLoadOk;
    MemTool::FreeResLoadInfo(info);
    EXPECT_EQ(info.data, nullptr);
    EXPECT_EQ(info.size, 0);

    TaskProbe probe;
    ResLoadInfo task;
    // With this type, data points to a task and not to bytes, so it is released through the task's
    // own Free.
    task.type = RequestTask;
    task.data = new ProbeTask(probe);
    MemTool::FreeResLoadInfo(task);
    EXPECT_EQ(probe.frees, 1);
    EXPECT_EQ(task.data, nullptr);
    // The first call cleared data, so a repeated release does nothing and the task is not freed
    // twice.
    MemTool::FreeResLoadInfo(task);   // nothing left
    EXPECT_EQ(probe.frees, 1);
}

}  // namespace
