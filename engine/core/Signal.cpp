#include "core/Signal.h"

#include <algorithm>

namespace brivel {

namespace {

// The slots a fire calls, copied before the first call. Most signals have few slots, so the
// copy lives on the stack up to a small count.
class Snapshot {
public:
    explicit Snapshot(const std::vector<std::shared_ptr<SignalSlot>>& slots) : size_(slots.size()) {
        if (size_ <= kInline) {
            std::copy(slots.begin(), slots.end(), inline_);
            data_ = inline_;
        } else {
            heap_ = slots;
            data_ = heap_.data();
        }
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    std::shared_ptr<SignalSlot>* begin() { return data_; }
    std::shared_ptr<SignalSlot>* end() { return data_ + size_; }

private:
    static constexpr size_t kInline = 4;
    std::shared_ptr<SignalSlot> inline_[kInline];
    std::vector<std::shared_ptr<SignalSlot>> heap_;
    std::shared_ptr<SignalSlot>* data_ = nullptr;
    size_t size_ = 0;
};

// Marks a call of a slot's callback; the last call to end releases the callback of a slot that
// was disconnected meanwhile.
class RunningCall {
public:
    explicit RunningCall(SignalSlot& slot) : slot_(slot) { ++slot_.running; }
    ~RunningCall() {
        if (--slot_.running == 0 && !slot_.connected) slot_.callback = nullptr;
    }
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;

private:
    SignalSlot& slot_;
};

}  // namespace

std::atomic<uint64_t> Signal::additions_{0};

void SignalSlot::disconnect() {
    if (!connected) return;
    connected = false;
    // A running callback is released when its call returns, so that what it captured lives
    // until then.
    if (running == 0) callback = nullptr;
}

Signal::~Signal() {
    for (FireFrame* frame = firing_; frame; frame = frame->outer) frame->alive = false;
    disconnectAll();
}

Connection Signal::add(SignalCallback callback, bool once) {
    additions_.fetch_add(1, std::memory_order_relaxed);
    if (slots_.size() >= purgeAt_) purge();
    auto slot = std::make_shared<SignalSlot>();
    slot->callback = std::move(callback);
    slot->once = once;
    slots_.push_back(slot);
    return Connection(std::move(slot));
}

void Signal::fireSlots(const std::vector<Value>& args) {
    Snapshot snapshot(slots_);
    FireFrame frame{true, firing_};
    firing_ = &frame;
    struct Unlink {
        Signal* signal;
        FireFrame& frame;
        ~Unlink() {
            if (frame.alive) signal->firing_ = frame.outer;
        }
    } unlink{this, frame};

    for (auto& slot : snapshot) {
        if (!slot->connected) continue;
        RunningCall call(*slot);
        if (slot->once) slot->disconnect();
        if (slot->callback) slot->callback(args);
    }
    if (frame.alive) purge();
}

void Signal::disconnectAll() {
    std::vector<std::shared_ptr<SignalSlot>> slots = std::move(slots_);
    slots_.clear();
    purgeAt_ = 8;
    for (auto& slot : slots) slot->disconnect();
}

void Signal::purge() {
    std::erase_if(slots_, [](const std::shared_ptr<SignalSlot>& slot) { return !slot->connected; });
    purgeAt_ = std::max<size_t>(8, slots_.size() * 2);
}

}  // namespace brivel
