#include "engine/work_pool.h"

#include <system_error>
#include <utility>

#include "platform/os/cores.h"

WorkPool& WorkPool::Process() {
    static WorkPool pool(plat::UsableCores() - 1);
    return pool;
}

WorkPool::WorkPool(int workers) : m_workerCount(workers > 0 ? workers : 0) {}

WorkPool::~WorkPool() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_work.notify_all();
    for (std::thread& worker : m_workers) {
        worker.join();
    }
}

// With m_mutex held.
void WorkPool::Start() {
    m_started = true;
    for (int i = 0; i < m_workerCount; ++i) {
        try {
            m_workers.emplace_back([this] { WorkerLoop(); });
        } catch (const std::system_error&) {
            break;  // fewer workers: the waiting threads run the rest
        }
    }
}

// With m_mutex held, after tasks were queued or taken: wakes one sleeping worker when more
// tasks wait than there are workers awake to take them as they finish their own, and no
// wake is on its way yet. Waking a thread that sleeps costs the waker tens of microseconds
// (its processor sleeps too), which a thread that submits a short task per frame cannot
// spend every time: this way each woken worker wakes the next as it takes its task, for as
// long as the queue keeps ahead of the workers awake.
void WorkPool::WakeIfBehind() {
    if (m_idle > 0 && !m_wakePending && m_queue.size() > static_cast<size_t>(m_awake)) {
        m_wakePending = true;
        m_work.notify_one();
    }
}

void WorkPool::Submit(std::function<void()> task, TaskGroup* group) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_started) {
        Start();
    }
    m_queue.push_back({std::move(task), group});
    WakeIfBehind();
}

void WorkPool::Run(Queued& queued) {
    queued.task();
    queued.task = nullptr;  // what it holds goes before its group may end
    if (queued.group != nullptr) {
        queued.group->Ended();
    }
}

bool WorkPool::RunOne() {
    Queued queued;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.empty()) {
            return false;
        }
        queued = std::move(m_queue.front());
        m_queue.pop_front();
    }
    Run(queued);
    return true;
}

void WorkPool::WorkerLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_awake;
    for (;;) {
        while (!m_quit && m_queue.empty()) {
            --m_awake;
            ++m_idle;
            m_work.wait(lock);
            --m_idle;
            ++m_awake;
            m_wakePending = false;
        }
        if (m_quit) {
            return;
        }
        Queued queued = std::move(m_queue.front());
        m_queue.pop_front();
        WakeIfBehind();  // the wake that brought this thread goes on while tasks wait
        lock.unlock();
        Run(queued);
        lock.lock();
    }
}

void TaskGroup::Submit(std::function<void()> task) {
    m_pending.fetch_add(1);
    m_pool.Submit(std::move(task), this);
}

void TaskGroup::Ended() {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_pending;
    ++m_ended;
    // Under the lock: the group may be destroyed as soon as a waiter sees the count.
    m_done.notify_all();
}

void TaskGroup::Wait() {
    WaitUntil([this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pending == 0;
    });
}

void TaskGroup::WaitUntil(const std::function<bool()>& ready) {
    for (;;) {
        int64_t ended;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ended = m_ended;
        }
        if (ready()) {
            return;
        }
        if (m_pool.RunOne()) {
            continue;
        }
        // Nothing queued: this group's tasks that ready() waits for are running elsewhere.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return m_ended != ended || m_pending == 0; });
    }
}
