#pragma once
// Objects handed out to callers as opaque pointer-sized handles.
//
// A handle holds a kind tag, the slot's index and the slot's generation;
// the generation moves on whenever a slot is emptied, so a handle that was
// closed (or belongs to another kind, or was never given out) finds nothing.
//
// Thread safety: none of its own; the engine uses it on the control thread
// only.
#include <cstdint>
#include <memory>
#include <vector>

namespace soundlib {

template <typename T>
class HandleTable {
public:
    explicit HandleTable(uint32_t kind) : kind_(kind & 0xFFu) {}

    uintptr_t add(std::unique_ptr<T> item) {
        std::size_t index = 0;
        while (index < slots_.size() && slots_[index].item) ++index;
        if (index == slots_.size()) {
            if (index >= kMaxSlots) return 0;
            slots_.emplace_back();
        }
        slots_[index].item = std::move(item);
        return pack(index, slots_[index].generation);
    }

    T* find(uintptr_t handle) const {
        const Slot* slot = slotOf(handle);
        return slot != nullptr ? slot->item.get() : nullptr;
    }

    // Takes the object out; the handle is stale from now on.
    std::unique_ptr<T> remove(uintptr_t handle) {
        Slot* slot = const_cast<Slot*>(slotOf(handle));
        if (slot == nullptr) return nullptr;
        ++slot->generation;
        return std::move(slot->item);
    }

    // Every object out, every handle stale.
    std::vector<std::unique_ptr<T>> removeAll() {
        std::vector<std::unique_ptr<T>> out;
        for (Slot& s : slots_) {
            if (!s.item) continue;
            ++s.generation;
            out.push_back(std::move(s.item));
        }
        return out;
    }

private:
    static constexpr std::size_t kMaxSlots = 1u << 16;

    struct Slot {
        std::unique_ptr<T> item;
        uint32_t generation = 1;
    };

    // kind: bits 56..63, generation: bits 24..55 (on 64-bit), index + 1: bits 0..23.
    uintptr_t pack(std::size_t index, uint32_t generation) const {
        return (static_cast<uintptr_t>(kind_) << 56) | (static_cast<uintptr_t>(generation & 0xFFFFFFFFu) << 24) |
               static_cast<uintptr_t>(index + 1);
    }

    const Slot* slotOf(uintptr_t handle) const {
        if ((handle >> 56) != kind_) return nullptr;
        const std::size_t low = handle & 0xFFFFFFu;
        if (low == 0 || low > slots_.size()) return nullptr;
        const Slot& slot = slots_[low - 1];
        if (!slot.item || ((handle >> 24) & 0xFFFFFFFFu) != slot.generation) return nullptr;
        return &slot;
    }

    const uint32_t kind_;
    std::vector<Slot> slots_;
};

}  // namespace soundlib
