// Wiping of secrets (keys, schedules, passwords): a store the optimiser may not drop even when
// the memory is dead afterwards, which a plain memset would be. explicit_bzero on POSIX,
// SecureZeroMemory on Windows.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace fe {

void SecureWipe(void* Data, std::size_t Size);

// Wipes the whole buffer of a string, the characters behind its end included (what it held
// before it shrank), and leaves it empty.
template <class TChar, class TTraits, class TAlloc>
void SecureClear(std::basic_string<TChar, TTraits, TAlloc>& Text) {
    SecureWipe(Text.data(), Text.capacity() * sizeof(TChar));
    Text.clear();
}

// An allocator that wipes every block before it gives it back, so that a container of secrets
// leaves nothing behind when it grows, shrinks or dies.
template <class T> struct TWipingAllocator {
    using value_type = T;
    TWipingAllocator() = default;
    template <class U> TWipingAllocator(const TWipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t N) { return std::allocator<T>().allocate(N); }
    void deallocate(T* P, std::size_t N) noexcept {
        SecureWipe(P, N * sizeof(T));
        std::allocator<T>().deallocate(P, N);
    }
    template <class U> friend bool operator==(const TWipingAllocator&, const TWipingAllocator<U>&) {
        return true;
    }
};

// A string whose every buffer is wiped when it is given back.
template <class TChar>
using TSecretString = std::basic_string<TChar, std::char_traits<TChar>, TWipingAllocator<TChar>>;

// A fixed-size record of key material, wiped when it goes out of scope on any path.
template <class T> struct TWiped {
    T Value{};
    TWiped() = default;
    ~TWiped() { SecureWipe(&Value, sizeof Value); }
    TWiped(const TWiped&) = delete;
    TWiped& operator=(const TWiped&) = delete;
};

} // namespace fe
