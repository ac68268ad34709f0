// Platform helpers: byte blocks and bits. Plain C, no synchronisation (the stack mutex serialises
// every caller).
#include "classic_stack/PX_Platform.h"

#include <string.h>

namespace {

// Copies, fills and compares byte blocks in units of 8, 4, 2 or 1 bytes, finishing byte by byte
// when the length is no multiple of the unit. The plain entry points pick the unit from the
// addresses' alignment, while the _NoCheck ones fix it by name; both end in the same three
// templates. The rest builds the platform word that configurations are checked against and changes
// single bits. Nothing here keeps state between calls.
template <typename Unit>
void CopyUnits(void* d, const void* s, size_t n) {
    uint8_t* dst = static_cast<uint8_t*>(d);
    const uint8_t* src = static_cast<const uint8_t*>(s);
    // Each unit goes through a fixed-size memcpy, so no address is dereferenced as a wider type.
    // With 8-byte units and n = 13, this loop moves 8 bytes and the next one the remaining 5.
    for (; n >= sizeof(Unit); n -= sizeof(Unit), dst += sizeof(Unit), src += sizeof(Unit))
        memcpy(dst, src, sizeof(Unit));
    for (; n > 0u; --n) *dst++ = *src++;
}

template <typename Unit>
void SetUnits(void* d, uint8_t value, size_t n) {
    // The fill byte is repeated across one unit up front: value 0xAB with a 4-byte unit gives
    // 0xABABABAB, which reads the same in either byte order.
    Unit pattern;
    memset(&pattern, value, sizeof(Unit));
    uint8_t* dst = static_cast<uint8_t*>(d);
    for (; n >= sizeof(Unit); n -= sizeof(Unit), dst += sizeof(Unit)) memcpy(dst, &pattern, sizeof(Unit));
    for (; n > 0u; --n) *dst++ = value;
}

// Stops at the first unit that differs. Only equality is tested, so the byte order inside a unit
// cannot affect the result.
template <typename Unit>
uint8_t CompareUnits(const void* a, const void* b, size_t n) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (; n >= sizeof(Unit); n -= sizeof(Unit), x += sizeof(Unit), y += sizeof(Unit)) {
        Unit u, v;
        memcpy(&u, x, sizeof(Unit));
        memcpy(&v, y, sizeof(Unit));
        if (u != v) return 1u;
    }
    for (; n > 0u; --n) {
        if (*x++ != *y++) return 1u;
    }
    return 0u;
}

// Widest unit that the alignment of both addresses allows.
size_t CommonAlignment(const void* a, const void* b) {
    // A low bit set in either address survives the OR, so one test covers both. For 0x1008 and
    // 0x2004 the OR is 0x300C: the test with 7 fails, the test with 3 passes, and the unit is 4
    // bytes.
    const uintptr_t bits = reinterpret_cast<uintptr_t>(a) | reinterpret_cast<uintptr_t>(b);
    if ((bits & 7u) == 0u) return 8u;
    if ((bits & 3u) == 0u) return 4u;
    if ((bits & 1u) == 0u) return 2u;
    return 1u;
}

}  // namespace

extern "C" {

uint32_t PX_PlatformSignature(void) {
    const uint16_t probe = 1u;
    uint8_t first;
    // The byte at the lowest address of the value 1 is 1 on a little-endian machine and 0 on a
    // big-endian one.
    memcpy(&first, &probe, 1);
    // With 8-byte pointers on a little-endian machine this gives 0x50580000 | 0x0800 | 0x01 =
    // 0x50580801.
    return 0x50580000u | (static_cast<uint32_t>(sizeof(void*)) << 8) | (first == 1u ? 0x01u : 0x02u);
}

uint8_t PX_PlatformSigIsValid(uint32_t signature) { return signature == PX_PlatformSignature() ? 1u : 0u; }

void PX_MemCpy64(void* destination, const void* source, size_t length) {
    switch (CommonAlignment(destination, source)) {
        case 8u:
            CopyUnits<uint64_t>(destination, source, length);
            break;
        case 4u:
            CopyUnits<uint32_t>(destination, source, length);
            break;
        case 2u:
            CopyUnits<uint16_t>(destination, source, length);
            break;
        default:
            CopyUnits<uint8_t>(destination, source, length);
            break;
    }
}

void PX_MemMove(void* destination, const void* source, size_t length) {
    // The C library requires valid pointers even for a zero length, so that case never reaches
    // memmove. Overlapping blocks belong here, because CopyUnits works strictly forwards.
    if (length != 0u) memmove(destination, source, length);
}

void PX_MemSet64(void* destination, uint8_t value, size_t length) {
    // There is only one address, so it is passed twice and the result is its own alignment.
    switch (CommonAlignment(destination, destination)) {
        case 8u:
            SetUnits<uint64_t>(destination, value, length);
            break;
        case 4u:
            SetUnits<uint32_t>(destination, value, length);
            break;
        case 2u:
            SetUnits<uint16_t>(destination, value, length);
            break;
        default:
            SetUnits<uint8_t>(destination, value, length);
            break;
    }
}

void PX_MemBZero64(void* destination, size_t length) { PX_MemSet64(destination, 0u, length); }

uint8_t PX_MemCmp64(const void* first, const void* second, size_t length) {
    switch (CommonAlignment(first, second)) {
        case 8u:
            return CompareUnits<uint64_t>(first, second, length);
        case 4u:
            return CompareUnits<uint32_t>(first, second, length);
        case 2u:
            return CompareUnits<uint16_t>(first, second, length);
        default:
            return CompareUnits<uint8_t>(first, second, length);
    }
}

// These variants skip the alignment switch and use the unit in their name. The tail loop still
// runs, so the length need not be a multiple: PX_MemCpy32_NoCheck with n = 7 moves one 4-byte unit
// and 3 single bytes.
void PX_MemCpy64_NoCheck(void* d, const void* s, size_t n) { CopyUnits<uint64_t>(d, s, n); }
void PX_MemCpy32_NoCheck(void* d, const void* s, size_t n) { CopyUnits<uint32_t>(d, s, n); }
void PX_MemCpy16_NoCheck(void* d, const void* s, size_t n) { CopyUnits<uint16_t>(d, s, n); }
void PX_MemSet64_NoCheck(void* d, uint8_t v, size_t n) { SetUnits<uint64_t>(d, v, n); }
void PX_MemSet32_NoCheck(void* d, uint8_t v, size_t n) { SetUnits<uint32_t>(d, v, n); }
void PX_MemSet16_NoCheck(void* d, uint8_t v, size_t n) { SetUnits<uint16_t>(d, v, n); }
void PX_MemBZero64_NoCheck(void* d, size_t n) { SetUnits<uint64_t>(d, 0u, n); }
void PX_MemBZero32_NoCheck(void* d, size_t n) { SetUnits<uint32_t>(d, 0u, n); }
void PX_MemBZero16_NoCheck(void* d, size_t n) { SetUnits<uint16_t>(d, 0u, n); }
uint8_t PX_MemCmp64_NoCheck(const void* a, const void* b, size_t n) { return CompareUnits<uint64_t>(a, b, n); }
uint8_t PX_MemCmp32_NoCheck(const void* a, const void* b, size_t n) { return CompareUnits<uint32_t>(a, b, n); }
uint8_t PX_MemCmp16_NoCheck(const void* a, const void* b, size_t n) { return CompareUnits<uint16_t>(a, b, n); }

// `bit` counts from 0 at the least significant end, so bit 3 sets 0x08. The mask is computed in 32
// bits and cut to the operand's width, so in the 8-bit version bits 8 to 31 have no effect.
void PX_ARM_AtomicSetBit_8(uint8_t* a, uint8_t bit) { *a = static_cast<uint8_t>(*a | (1u << bit)); }
void PX_ARM_AtomicSetBit_16(uint16_t* a, uint8_t bit) { *a = static_cast<uint16_t>(*a | (1u << bit)); }
void PX_ARM_AtomicSetBit_32(uint32_t* a, uint8_t bit) { *a |= (1u << bit); }
void PX_ARM_AtomicClearBit_8(uint8_t* a, uint8_t bit) { *a = static_cast<uint8_t>(*a & ~(1u << bit)); }
void PX_ARM_AtomicClearBit_16(uint16_t* a, uint8_t bit) { *a = static_cast<uint16_t>(*a & ~(1u << bit)); }
void PX_ARM_AtomicClearBit_32(uint32_t* a, uint8_t bit) { *a &= ~(1u << bit); }
// Both bodies are empty, so a pair of these calls excludes nobody; exclusion comes from the mutex
// alone.
void PX_ARM_IntDisableAsm(void) {}
void PX_ARM_IntRestoreAsm(void) {}

}  // extern "C"
