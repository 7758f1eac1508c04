#pragma once

#include <cstddef>
#include <memory>

// A block that is read or decoded into before any of its bytes are looked
// at. Its bytes start unset: a block sized for the largest entry costs a
// small one only the pages its bytes reach, where clearing it would fault
// in every page.
template <typename T> class ScratchBuffer {
public:
    explicit ScratchBuffer(std::size_t size) : Storage(new T[size]), Size(size) {}

    T* data() { return Storage.get(); }
    const T* data() const { return Storage.get(); }
    std::size_t size() const { return Size; }

private:
    std::unique_ptr<T[]> Storage;
    std::size_t Size;
};
