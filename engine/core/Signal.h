#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/Value.h"

namespace brivel {

using SignalCallback = std::function<void(const std::vector<Value>&)>;

// One connection's state, shared by the signal and every handle to the connection.
struct SignalSlot {
    SignalCallback callback;  // released as soon as the slot is disconnected
    bool connected = true;    // once false, never true again
    bool once = false;        // disconnected by the first fire that reaches it
    uint32_t running = 0;     // calls of `callback` in progress (re-entrant fires nest)

    // Clears `connected` and releases the callback, or, while the callback runs, releases it
    // when the outermost call returns.
    void disconnect();
};

// A handle to one connection. Dropping a handle does not disconnect; it may outlive its signal.
class Connection {
public:
    Connection() = default;
    explicit Connection(std::shared_ptr<SignalSlot> slot) : slot_(std::move(slot)) {}

    // True while the slot exists and is connected.
    bool connected() const { return slot_ && slot_->connected; }
    // Disconnects the slot (releasing its callback); does nothing when already disconnected.
    void disconnect() {
        if (slot_) slot_->disconnect();
    }

private:
    std::shared_ptr<SignalSlot> slot_;
};

// The engine's event: an ordered list of slots called synchronously by `fire`. Handlers may
// connect and disconnect (any slot, their own included) and fire again while a fire runs.
// Game thread only; no locks.
class Signal {
public:
    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    // Disconnects every slot; handles report connected() false from then on.
    ~Signal();

    // Appends a slot; it is first called by the next fire (not one already running).
    Connection add(SignalCallback callback, bool once = false);

    // Calls the connected slots in connection order with `args`. A slot connected during the
    // fire is not called by it; one disconnected during it is skipped. An exception thrown by
    // a handler propagates and the slots after it are not called.
    void fire(const std::vector<Value>& args) {
        if (!slots_.empty()) fireSlots(args);
    }

    // Disconnects and removes every slot. Slots connected while this runs stay.
    void disconnectAll();

    // True when the signal holds no slot at all, connected or not yet purged.
    bool empty() const { return slots_.empty(); }
    // The number of slots held, including disconnected ones not yet purged.
    size_t slotCount() const { return slots_.size(); }

    // Grows with every slot added to any signal, so that a cached "no slot here" can tell
    // when it may have become stale.
    static uint64_t additions() { return additions_.load(std::memory_order_relaxed); }

private:
    void fireSlots(const std::vector<Value>& args);
    void purge();

    // One running fire; the chain lets the destructor tell every running fire that the
    // signal is gone, so none of them touches it again.
    struct FireFrame {
        bool alive = true;
        FireFrame* outer = nullptr;
    };

    std::vector<std::shared_ptr<SignalSlot>> slots_;
    // Slot count at which `add` next purges; keeps connect/disconnect churn linear.
    size_t purgeAt_ = 8;
    FireFrame* firing_ = nullptr;

    static std::atomic<uint64_t> additions_;
};

}  // namespace brivel
