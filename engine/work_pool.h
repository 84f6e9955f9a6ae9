// The process's worker threads, shared by every job that splits its work into tasks: the
// noise measurement's frames today, and any other job of the engine (a task is any
// callable). One pool for the whole process, so that several jobs at once never start
// more threads than there are cores.
//
// A job submits its tasks through a TaskGroup and waits on the group; a waiting thread
// runs queued tasks itself (of any group) instead of sleeping while there are any, so a
// job also progresses on a machine whose workers are busy elsewhere, and with no workers
// at all.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TaskGroup;

class WorkPool {
  public:
    // The process's pool: one worker per usable core but one (the caller's thread is the
    // last), started on the first submitted task, stopped at the end of the program.
    static WorkPool& Process();

    // A pool of `workers` threads (0: tasks run only where a group waits).
    explicit WorkPool(int workers);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    int Workers() const { return m_workerCount; }

    // Queues a task; a worker (or a waiting thread) runs it, and then tells `group` (when
    // not null) that it ended.
    void Submit(std::function<void()> task, TaskGroup* group = nullptr);
    // Runs one queued task on this thread; false when none is queued.
    bool RunOne();

  private:
    // The group beside the task rather than wrapped around it: one allocation a task.
    struct Queued {
        std::function<void()> task;
        TaskGroup* group;
    };

    void Start();
    void WorkerLoop();
    void WakeIfBehind();
    static void Run(Queued& queued);

    const int m_workerCount;
    std::mutex m_mutex;  // guards everything below
    std::condition_variable m_work;
    std::deque<Queued> m_queue;
    std::vector<std::thread> m_workers;
    int m_awake = 0;             // workers not waiting for m_work
    int m_idle = 0;              // workers waiting for m_work
    bool m_wakePending = false;  // m_work was notified, and no worker has woken since
    bool m_started = false;
    bool m_quit = false;
};

// The tasks of one job on a pool. The destructor waits for those still running (they
// usually refer to the job's memory).
class TaskGroup {
  public:
    explicit TaskGroup(WorkPool& pool = WorkPool::Process()) : m_pool(pool) {}
    ~TaskGroup() { Wait(); }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    void Submit(std::function<void()> task);
    // Until every submitted task has run.
    void Wait();
    // Until ready() is true; ready is checked after each task of this group ends (and at
    // the start), and must become true through one of them or already be.
    void WaitUntil(const std::function<bool()>& ready);

  private:
    friend class WorkPool;
    // After each of the group's tasks, on the thread that ran it.
    void Ended();

    WorkPool& m_pool;
    std::mutex m_mutex;
    std::condition_variable m_done;
    // Submitted and not yet ended: raised without the lock (a submitter never needs to wake
    // anyone, and a task that submits more keeps it above 0 while it does), lowered under it.
    std::atomic<int64_t> m_pending = 0;
    int64_t m_ended = 0;  // tasks ended so far
};
