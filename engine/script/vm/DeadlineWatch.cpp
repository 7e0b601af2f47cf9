#include "script/vm/DeadlineWatch.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace brivel::vm {

// A thread that has armed a deadline. Slots are never freed: one whose thread has ended is taken by
// the next thread that arms one, in a new life, so that an entry armed by the old thread is never
// taken for the new one's.
struct ThreadSlot {
    pthread_t id{};
    uint64_t life = 0;   // guarded by the watch's lock
    bool alive = false;  // guarded by the watch's lock
    // The entries whose hook the signal asks for, linked through Entry::nextPending: the watch
    // thread pushes them one at a time (under its lock), the handler takes the whole list at once.
    // One push at a time, and a taker only empties the list: the head a push read cannot go and come
    // back before the push swaps it.
    std::atomic<DeadlineWatch::Entry*> pending{nullptr};
    // Set while the handler runs on this slot's thread.
    std::atomic<bool> inHandler{false};
};

namespace {

// The signal that interrupts a thread running a state past its deadline. Its default action is to
// do nothing, and nothing else of the process's asks for it.
constexpr int kInterruptSignal = SIGURG;

constexpr double kLongestSleep = 86400;

std::atomic<bool> paused{false};
std::atomic<int> failingStarts{0};
std::atomic<uint64_t> wakeUps{0};

// The calling thread's slot, read by the signal handler: a plain pointer, which a thread reads from
// its own storage without a call.
thread_local ThreadSlot* currentSlot = nullptr;

double steadyNow() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) / 1e9;
}

// Sets the hook on every state the thread's list holds: all of them, whichever is running (a state
// waiting in a host call for another, its hook set already, keeps none of the others from theirs).
// One disarmed since (by this thread, at the end of its run) is left alone: another thread may run
// it next, which arms it first, taking it back from this thread's list (arm()). An entry is let go
// only once its hook is set, so that whoever stops watching it (remove(), an arming on another
// thread) knows when no handler touches it any more.
void onInterrupt(int) {
    int savedErrno = errno;
    ThreadSlot* slot = currentSlot;
    if (slot != nullptr) {
        slot->inHandler.store(true);
        DeadlineWatch::Entry* entry = slot->pending.exchange(nullptr);
        while (entry != nullptr) {
            DeadlineWatch::Entry* next = entry->nextPending;
            if (entry->interrupt != nullptr && entry->deadline.load() < DeadlineWatch::kNever) entry->interrupt(entry);
            entry->pending.store(false);
            entry = next;
        }
        slot->inHandler.store(false);
    }
    errno = savedErrno;
}

// Takes back the entries the slot's handler has not taken, and waits until a handler that has taken
// some is done with them (unless it runs on the calling thread, where it has ended before this goes
// on; or `waitForHandler` is off, where the slot's thread is gone): after this, no handler touches an
// entry that was in the list. The watch asks again, at its next round, for those whose deadline has
// still passed.
void dropPendingLocked(ThreadSlot* slot, bool waitForHandler = true) {
    DeadlineWatch::Entry* entry = slot->pending.exchange(nullptr);
    while (waitForHandler && slot->inHandler.load() && !pthread_equal(slot->id, pthread_self())) std::this_thread::yield();
    while (entry != nullptr) {
        DeadlineWatch::Entry* next = entry->nextPending;
        entry->pending.store(false);
        entry = next;
    }
}

// Never destroyed: states made or closed while the process exits still find it.
class Watch {
public:
    static Watch& get() {
        static Watch* watch = new Watch;
        return *watch;
    }

    bool add(DeadlineWatch::Entry* entry) {
        std::lock_guard lock(mutex_);
        if (!startLocked()) return false;
        entries_.push_back(entry);
        return true;
    }

    void remove(DeadlineWatch::Entry* entry) {
        std::lock_guard lock(mutex_);
        entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
        entry->deadline.store(DeadlineWatch::kNever);
        // A handler that has taken the entry already finishes with it before the state goes.
        if (entry->pending.load()) dropPendingLocked(entry->thread);
        entry->thread = nullptr;
    }

    bool arm(DeadlineWatch::Entry* entry, double deadline) {
        ThreadSlot* slot = slotOfThisThread();
        std::lock_guard lock(mutex_);
        if (!startLocked()) return false;
        // A state run by another thread now: the old thread's handler must not set its hook.
        if (entry->thread != slot && entry->pending.load()) dropPendingLocked(entry->thread);
        entry->thread = slot;
        entry->threadLife = slot->life;
        entry->interruptAgainAt = 0;
        entry->passed.store(false, std::memory_order_relaxed);
        entry->deadline.store(deadline);
        if (deadline < nextWake_) wake_.notify_one();
        return true;
    }

    size_t watched() {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

    // The thread that armed a deadline ends: its slot is free for another.
    void release(ThreadSlot* slot) {
        std::lock_guard lock(mutex_);
        slot->alive = false;
        ++slot->life;
        dropPendingLocked(slot);
        free_.push_back(slot);
    }

private:
    // Gives the slot back when the thread ends.
    struct SlotOwner {
        ThreadSlot* slot = nullptr;
        ~SlotOwner() {
            if (slot != nullptr) {
                currentSlot = nullptr;
                Watch::get().release(slot);
            }
        }
    };

    Watch() {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(kInterruptSignal, &action, nullptr);
        pthread_atfork([] { get().mutex_.lock(); }, [] { get().mutex_.unlock(); },
                       [] {
                           // The child has no watch thread, no waiter on the condition, and of the
                           // threads that armed deadlines only the one that forked.
                           Watch& watch = get();
                           new (&watch.wake_) std::condition_variable;
                           watch.running_ = false;
                           for (ThreadSlot* slot : watch.slots_) {
                               if (slot == currentSlot || !slot->alive) continue;
                               slot->alive = false;
                               ++slot->life;
                               // (no handler runs in the child on that thread, whatever the flag
                               // copied from the parent says)
                               dropPendingLocked(slot, false);
                               slot->inHandler.store(false);
                               watch.free_.push_back(slot);
                           }
                           watch.mutex_.unlock();
                       });
    }

    ThreadSlot* slotOfThisThread() {
        thread_local SlotOwner owner;
        if (owner.slot == nullptr) {
            std::lock_guard lock(mutex_);
            if (free_.empty()) {
                owner.slot = new ThreadSlot;
                slots_.push_back(owner.slot);
            } else {
                owner.slot = free_.back();
                free_.pop_back();
            }
            owner.slot->id = pthread_self();
            owner.slot->alive = true;
            currentSlot = owner.slot;
        }
        return owner.slot;
    }

    // The flag is set first: the new thread ends at once where it finds it clear.
    bool startLocked() {
        if (running_) return true;
        running_ = true;
        try {
            if (failingStarts.load(std::memory_order_relaxed) > 0 && failingStarts.fetch_sub(1) > 0)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            std::thread([this] { run(); }).detach();
        } catch (const std::system_error&) {
            running_ = false;
            return false;
        }
        return true;
    }

    // Sleeps until the earliest armed deadline, or until an arming brings one nearer. Ends once no
    // state is left to watch (so that a process forks with no thread of its own running, where it
    // can), and the next add() or arm() starts another.
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            if (entries_.empty()) {
                running_ = false;
                nextWake_ = DeadlineWatch::kNever;
                return;
            }
            double now = steadyNow();
            double wake = DeadlineWatch::kNever;
            bool watching = !paused.load(std::memory_order_relaxed);
            for (DeadlineWatch::Entry* entry : entries_) {
                double deadline = entry->deadline.load();
                if (deadline >= DeadlineWatch::kNever) continue;
                if (now < deadline || !watching) {
                    wake = std::min(wake, watching ? deadline : now + DeadlineWatch::kRepeatSeconds);
                    continue;
                }
                entry->passed.store(true, std::memory_order_relaxed);
                if (now >= entry->interruptAgainAt) {
                    interrupt(entry);
                    entry->interruptAgainAt = now + DeadlineWatch::kRepeatSeconds;
                }
                wake = std::min(wake, entry->interruptAgainAt);
            }
            // A day at most: the clock's own type cannot hold every time a double can.
            if (wake < DeadlineWatch::kNever) wake = std::min(wake, now + kLongestSleep);
            nextWake_ = wake;
            if (wake >= DeadlineWatch::kNever) {
                wake_.wait(lock);
            } else {
                auto at = std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(wake)));
                wake_.wait_until(lock, at);
            }
            nextWake_ = 0;  // awake: arming need not wake it
            wakeUps.fetch_add(1, std::memory_order_relaxed);
        }
    }

    // Asks the thread that armed `entry` to set its hook: adds it to the thread's list, unless it is
    // there already (or its hook is being set), and signals the thread.
    void interrupt(DeadlineWatch::Entry* entry) {
        ThreadSlot* slot = entry->thread;
        if (slot == nullptr || !slot->alive || slot->life != entry->threadLife) return;
        if (!entry->pending.load()) {
            entry->pending.store(true);
            DeadlineWatch::Entry* head = slot->pending.load();
            do {
                entry->nextPending = head;
            } while (!slot->pending.compare_exchange_weak(head, entry));
        }
        pthread_kill(slot->id, kInterruptSignal);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<DeadlineWatch::Entry*> entries_;
    std::vector<ThreadSlot*> slots_;  // every slot made
    std::vector<ThreadSlot*> free_;   // those whose thread has ended
    bool running_ = false;
    double nextWake_ = DeadlineWatch::kNever;  // when the thread wakes next, while it sleeps
};

}  // namespace

bool DeadlineWatch::add(Entry* entry) { return Watch::get().add(entry); }

void DeadlineWatch::remove(Entry* entry) { Watch::get().remove(entry); }

bool DeadlineWatch::arm(Entry* entry, double deadline) { return Watch::get().arm(entry, deadline); }

void DeadlineWatch::disarm(Entry* entry) {
    entry->deadline.store(kNever);
    entry->passed.store(false, std::memory_order_relaxed);
}

void DeadlineWatch::pauseForTesting(bool pause) { paused.store(pause, std::memory_order_relaxed); }

void DeadlineWatch::failStartsForTesting(int count) { failingStarts.store(count, std::memory_order_relaxed); }

size_t DeadlineWatch::watchedForTesting() { return Watch::get().watched(); }

uint64_t DeadlineWatch::wakeUpsForTesting() { return wakeUps.load(std::memory_order_relaxed); }

}  // namespace brivel::vm
