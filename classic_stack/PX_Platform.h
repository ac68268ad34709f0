/* Platform helpers of the classic stack: byte-block copy/fill/compare and bit operations.
 * The bit helpers are plain read-modify-write operations despite their names; they are safe
 * only because every caller holds the stack mutex. */
#ifndef TSRO_CLASSIC_STACK_PX_PLATFORM_H
#define TSRO_CLASSIC_STACK_PX_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Platform signature word written into every generated configuration:
 * byte 3..2 'P''X', byte 1 pointer size in bytes, byte 0 byte order (1 little, 2 big endian). */
#define PX_PLATFORM_SIGNATURE_LE64 0x50580801u
uint32_t PX_PlatformSignature(void);               /* the word that describes the running platform */
uint8_t PX_PlatformSigIsValid(uint32_t signature); /* 1 when it describes this platform */

/* Lengths are byte counts; 0 does nothing. Compare: 0 equal, 1 different (no ordering). */
void PX_MemCpy64(void* destination, const void* source, size_t length);
void PX_MemMove(void* destination, const void* source, size_t length);
void PX_MemSet64(void* destination, uint8_t value, size_t length);
void PX_MemBZero64(void* destination, size_t length);
uint8_t PX_MemCmp64(const void* first, const void* second, size_t length);

void PX_MemCpy64_NoCheck(void* destination, const void* source, size_t length);
void PX_MemCpy32_NoCheck(void* destination, const void* source, size_t length);
void PX_MemCpy16_NoCheck(void* destination, const void* source, size_t length);
void PX_MemSet64_NoCheck(void* destination, uint8_t value, size_t length);
void PX_MemSet32_NoCheck(void* destination, uint8_t value, size_t length);
void PX_MemSet16_NoCheck(void* destination, uint8_t value, size_t length);
void PX_MemBZero64_NoCheck(void* destination, size_t length);
void PX_MemBZero32_NoCheck(void* destination, size_t length);
void PX_MemBZero16_NoCheck(void* destination, size_t length);
uint8_t PX_MemCmp64_NoCheck(const void* first, const void* second, size_t length);
uint8_t PX_MemCmp32_NoCheck(const void* first, const void* second, size_t length);
uint8_t PX_MemCmp16_NoCheck(const void* first, const void* second, size_t length);

void PX_ARM_AtomicSetBit_8(uint8_t* address, uint8_t bit);
void PX_ARM_AtomicSetBit_16(uint16_t* address, uint8_t bit);
void PX_ARM_AtomicSetBit_32(uint32_t* address, uint8_t bit);
void PX_ARM_AtomicClearBit_8(uint8_t* address, uint8_t bit);
void PX_ARM_AtomicClearBit_16(uint16_t* address, uint8_t bit);
void PX_ARM_AtomicClearBit_32(uint32_t* address, uint8_t bit);
void PX_ARM_IntDisableAsm(void);
void PX_ARM_IntRestoreAsm(void);

#ifdef __cplusplus
}
#endif

#endif /* TSRO_CLASSIC_STACK_PX_PLATFORM_H */
