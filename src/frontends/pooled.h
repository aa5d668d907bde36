#pragma once

// Shared objects of the parsed model (statements, expressions, declarations)
// from blocks kept per thread. A body's statements are made by the dozen and
// dropped together once it is lowered, a whole file's by the thousand; the
// general allocator pays far more for each of them than a free list does.
//
// Each thread keeps the blocks it frees, of each size, up to a bound, for its
// own next allocations; a block may be freed on another thread than the one
// that made it. What a thread keeps goes back to the general allocator when
// the thread ends.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace kestrany::frontends {

namespace pooled_detail {

template <std::size_t Size> class FreeList {
  public:
    static void* take() {
        if (Node* node = head_) {
            head_ = node->next;
            --count_;
            return node;
        }
        return ::operator new(Size);
    }

    static void give(void* block) {
        if (count_ >= kKept || closed_) {
            ::operator delete(block);
            return;
        }
        if (!registered_) {
            // Passing the declaration registers the drain for this thread.
            registered_ = true;
            static thread_local Drain drain;
            (void)drain;
        }
        auto* node = static_cast<Node*>(block);
        node->next = head_;
        head_ = node;
        ++count_;
    }

  private:
    struct Node {
        Node* next;
    };
    static_assert(Size >= sizeof(Node));

    // About as many as a large file's statements live at once; at most a
    // few MiB a thread.
    static constexpr std::size_t kKept = 4096;

    // Runs when the thread ends: blocks freed after it go straight back.
    struct Drain {
        ~Drain() {
            closed_ = true;
            while (Node* node = head_) {
                head_ = node->next;
                ::operator delete(node);
            }
            count_ = 0;
        }
    };

    static inline thread_local Node* head_ = nullptr;
    static inline thread_local std::size_t count_ = 0;
    static inline thread_local bool closed_ = false;
    static inline thread_local bool registered_ = false;
};

template <typename T> struct Allocator {
    using value_type = T;

    Allocator() = default;
    template <typename U> Allocator(const Allocator<U>&) {}

    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

    T* allocate(std::size_t n) {
        if (n == 1)
            return static_cast<T*>(FreeList<sizeof(T)>::take());
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) {
        if (n == 1)
            FreeList<sizeof(T)>::give(block);
        else
            ::operator delete(block);
    }

    template <typename U> bool operator==(const Allocator<U>&) const { return true; }
};

} // namespace pooled_detail

// std::make_shared<T>(args...) from the pool.
template <typename T, typename... Args> std::shared_ptr<T> makePooled(Args&&... args) {
    return std::allocate_shared<T>(pooled_detail::Allocator<T>{}, std::forward<Args>(args)...);
}

} // namespace kestrany::frontends
