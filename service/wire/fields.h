// How a message of the service's frames lists its fields, once, in the order they travel:
// integers and enumerations as little-endian words of their width, texts behind a u16 length,
// bytes behind a u32 count, the rest of the payload, and a point past which a decoder reads no
// further. protocol.cpp makes every message's encoder and decoder from its list.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hrx::service::field {

// A text: a u16 length and its bytes (no terminator), at most `max` of them.
template <typename S>
struct Text {
    S& value;
    std::size_t max;
};
// Bytes behind a u32 count, at most `max` of them.
template <typename B>
struct Counted {
    B& value;
    uint32_t max;
};
// The same, read where they are in the payload: a pointer and a count.
template <typename P, typename N>
struct CountedView {
    P& data;
    N& size;
    uint32_t max;
};
// Every byte to the end of the payload.
template <typename B>
struct Rest {
    B& value;
};
// A decoder reads no further, and takes the rest of the payload as read, when stop() says so
// after the fields before it. An encoder writes on.
template <typename F>
struct EndIf {
    F stop;
};

template <typename S>
Text<S> text(S& value, std::size_t max) {
    return {value, max};
}
template <typename B>
Counted<B> counted(B& value, uint32_t max) {
    return {value, max};
}
template <typename P, typename N>
CountedView<P, N> counted(P& data, N& size, uint32_t max) {
    return {data, size, max};
}
template <typename B>
Rest<B> rest(B& value) {
    return {value};
}
template <typename F>
EndIf<F> endIf(F stop) {
    return {stop};
}

}  // namespace hrx::service::field
