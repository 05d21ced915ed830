// What the library does when memory runs out. One rule, for every layer:
//
// - Storage whose size comes from outside (a file, a resource, a picture's or a window's
//   width and height: pixels, decode buffers, rows, file contents) can be far larger than the
//   machine allows. It is asked for through the helpers below, and a refusal is an ordinary
//   failure: the operation fails cleanly (a null handle, a 0 result, a decoder's reason) and
//   leaves nothing behind.
// - Small objects of a fixed size (a DC, a pen, a bitmap's header, a picture object) use plain
//   `new`. When even those cannot be had, the process cannot go on in any useful way, so
//   nothing in the library catches the std::bad_alloc they throw: it ends the program unless
//   the host catches it around its own call. Callers do not check them for null.
// Outside these helpers no library code writes `new (std::nothrow)` or catches std::bad_alloc.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace vyrel::sys {

// Runs an allocation sized by outside input (a vector's resize or assign, a container's
// growth); false when there was not enough memory for it. Whatever the allocation was to fill
// is left as the callee's own exception guarantee leaves it (a vector keeps its old contents).
template <class Allocate> [[nodiscard]] bool try_allocate(Allocate&& allocate) noexcept {
    try {
        std::forward<Allocate>(allocate)();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) { // a size past what the container can hold at all
        return false;
    }
}

// An array of `count` default-initialised elements sized by outside input; null when the
// memory could not be had.
template <class T> [[nodiscard]] std::unique_ptr<T[]> try_new_array(size_t count) noexcept {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

} // namespace vyrel::sys
