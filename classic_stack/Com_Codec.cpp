// Com signal codec: the read and write routines that move a signal value between an I-PDU
// buffer and the caller's variable, selected by one table index per signal (no run-time
// branching on width, byte order or sign), plus the extended reader/writer and the filters.
#include <array>
#include <utility>

#include "classic_stack/Com_Priv.h"
#include "classic_stack/PX_Platform.h"
#include "classic_stack/SchM.h"

namespace {

// Read index bits.
constexpr unsigned kRdWidth = 0x03u;   // 0 8-bit, 1 16-bit, 2 32-bit field, 3 byte sequence
constexpr unsigned kRdOrder = 0x04u;   // fields: big-endian; sequences: reversed
constexpr unsigned kRdExcl = 0x08u;    // inside exclusive area 0
constexpr unsigned kRdSign = 0x10u;    // fields: sign extension; sequences: byte array
constexpr unsigned kRdSingle = 0x20u;  // width 0: one bit, width 1: one whole byte
constexpr unsigned kRdExt = 0x40u;     // extended reader

// Write index bits.
constexpr unsigned kWrWidth = 0x03u;
// Signed fields need no code of their own: the value is cut to the field size by a mask before it
// is stored, which keeps the right two's complement bits for either sign.
constexpr unsigned kWrSigned = 0x04u;  // fields: signed (same code); sequences: length from context
constexpr unsigned kWrOrder = 0x08u;   // fields: big-endian; sequences: reversed
constexpr unsigned kWrChange = 0x10u;  // change detection
constexpr unsigned kWrUpdate = 0x20u;  // set the update bit first
constexpr unsigned kWrExcl = 0x40u;
constexpr unsigned kWrSingle = 0x80u;
constexpr unsigned kWrExt = 0x100u;

// Record fields used by the routines.
inline uint16_t RecPosition(const uint8_t* rec) { return Com_Rd16(rec + COM_SIG_POSITION); }        // msb, bit or byte
inline uint16_t RecSize(const uint8_t* rec) { return Com_Rd16(rec + COM_SIG_SIZE); }                // bits or bytes
// Reading locates a field by its most significant bit, writing by its least significant one. A
// little-endian field in bits 4 to 11 is read with position 11 and written with position 4. A
// 12-bit big-endian field that starts at bit 3 of byte 0 is read with 3 and written with 8.
inline uint16_t TxRecWritePos(const uint8_t* rec) { return Com_Rd16(rec + COM_TX_SIG_WRITE_POS); }  // lsb, bit or byte
inline uint16_t TxRecUpdateBit(const uint8_t* rec) { return Com_Rd16(rec + COM_TX_SIG_UPDATE_BIT); }

// Decides which of the 128 read indexes get a routine; the rest become null in kReadTable. Indexes
// 23 and 31 are absent because the block copy has no reversed form.
constexpr bool ReadPresent(unsigned i) {
    if (i >= 128u) return false;
    if (i & kRdExt) {
        const unsigned low = i & 0x3Fu;
        return ReadPresent(low) || (low >= 34u && low <= 37u) || (low >= 42u && low <= 45u);
    }
    if (i & kRdSingle) return i == 32u || i == 40u || i == 33u || i == 41u;
    const unsigned width = i & kRdWidth;
    if (width == 3u) {
        if (i & kRdSign) return !(i & kRdOrder);  // 19, 27: block copy
        return true;                              // 3, 7, 11, 15
    }
    return true;  // fields 0-2, 4-6 with or without sign and exclusive area
}

// Joins the bytes that hold the field in a 64-bit accumulator, shifts the field's lowest bit down
// to bit 0 and masks off its neighbours. A 32-bit field that does not start on a byte boundary
// spans five bytes, so a 32-bit accumulator would lose bits.
template <typename T>
T ReadField(const uint8_t* buffer, unsigned msb, unsigned size, bool bigEndian) {
    uint64_t v = 0;
    if (!bigEndian) {
        const unsigned lsb = msb + 1u - size;
        // Runs from the highest byte down so that higher addresses become more significant. With
        // msb 11 and size 8, lsb is 4: bytes 1 and 0 are joined, shifted right by 4 and masked to
        // 8 bits. The decrement sits in the condition, so the unsigned counter may wrap after byte
        // 0 without being used as an index.
        for (unsigned b = msb / 8u + 1u; b-- > lsb / 8u;) v = (v << 8) | buffer[b];
        v >>= lsb % 8u;
    } else {
        // Counts the bits gathered so far, beginning with those at and below msb in its byte. With
        // msb 5 and size 8, byte 0 gives 6 bits and byte 1 gives 8, so the 14 bits are shifted
        // right by 6 to drop what follows the field.
        unsigned collected = msb % 8u + 1u;
        unsigned b = msb / 8u;
        v = buffer[b] & ((1u << collected) - 1u);
        while (collected < size) {
            v = (v << 8) | buffer[++b];
            collected += 8u;
        }
        v >>= collected - size;
    }
    // Shifting a 64-bit value by 64 is undefined, hence the separate all-ones case.
    const uint64_t mask = (size >= 64u) ? ~0ull : ((1ull << size) - 1u);
    return static_cast<T>(v & mask);
}

template <unsigned I>
void ReadRoutine(void* dst, const uint8_t* buffer, const uint8_t* rec) {
    const unsigned pos = RecPosition(rec);
    const unsigned size = RecSize(rec);
    // Held from before the first buffer access until after the last, so a value spanning several
    // bytes cannot mix two updates made under the same area.
    if constexpr ((I & kRdExcl) != 0u) SchM_Enter_Com_SCHM_COM_EXCLUSIVE_AREA_0();
    if constexpr ((I & kRdSingle) != 0u) {
        uint8_t* d = static_cast<uint8_t*>(dst);
        if constexpr ((I & kRdWidth) == 0u) {
            *d = (buffer[pos / 8u] >> (pos % 8u)) & 1u;
        } else {
            *d = buffer[pos];
        }
    } else if constexpr ((I & kRdWidth) == 3u) {
        uint8_t* d = static_cast<uint8_t*>(dst);
        if constexpr ((I & kRdSign) != 0u) {
            PX_MemCpy64(d, buffer + pos, size);
        } else if constexpr ((I & kRdOrder) != 0u) {
            // With pos 8 and size 4, d[0] comes from buffer[11] and d[3] from buffer[8].
            for (unsigned i = 0; i < size; ++i) d[i] = buffer[pos + size - 1u - i];
        } else {
            for (unsigned i = 0; i < size; ++i) d[i] = buffer[pos + i];
        }
    } else {
        using T = std::conditional_t<(I & kRdWidth) == 0u, uint8_t,
                                     std::conditional_t<(I & kRdWidth) == 1u, uint16_t, uint32_t>>;
        T v = ReadField<T>(buffer, pos, size, (I & kRdOrder) != 0u);
        if constexpr ((I & kRdSign) != 0u) {
            // Copies the field's top bit into the unused upper bits. A 5-bit 0x1D has bit 4 set
            // and becomes 0xFD, which is -3 as an 8-bit value. A field as wide as T is skipped: it
            // has nothing to extend, and the shift by its full width would be undefined for 32
            // bits.
            if (size < sizeof(T) * 8u && ((static_cast<unsigned>(v) >> (size - 1u)) & 1u))
                v = static_cast<T>(v | static_cast<T>(~T{0} << size));
        }
        // Writes all of T even for a narrower field, so a 12-bit signal fills two bytes. The copy
        // also works when dst is not aligned for T.
        memcpy(dst, &v, sizeof(T));
    }
    if constexpr ((I & kRdExcl) != 0u) SchM_Exit_Com_SCHM_COM_EXCLUSIVE_AREA_0();
}

template <unsigned I>
constexpr Com_ReadFuncType ReadEntry() {
    // Tested first so that ReadRoutine is not instantiated for an index without an entry.
    if constexpr (!ReadPresent(I)) {
        return nullptr;
    } else if constexpr ((I & kRdExt) != 0u) {
        return &Com_OX_Read_SignalExt;
    } else {
        return &ReadRoutine<I>;
    }
}

template <std::size_t... Is>
constexpr std::array<Com_ReadFuncType, sizeof...(Is)> MakeReadTable(std::index_sequence<Is...>) {
    // Element n is ReadEntry<n>, so the table index and the template argument are the same number
    // and the index bits must keep their meaning.
    return {ReadEntry<Is>()...};
}

// Counterpart of ReadPresent for the 512 write indexes. A sequence cannot combine a length from
// the context with reversed order, so 15, for instance, yields null.
constexpr bool WritePresent(unsigned i) {
    if (i >= 512u) return false;
    if (i & kWrExt) {
        const unsigned low = i & 0xFFu;
        return WritePresent(low) || (i >= 386u && i <= 389u) || (i >= 450u && i <= 453u);
    }
    if (i & kWrSingle) return i == 128u || i == 129u || i == 192u || i == 193u;
    if ((i & kWrWidth) == 3u && (i & kWrSigned) && (i & kWrOrder)) return false;
    return true;
}

// The context is touched only by variants with change detection or a context length. Changed is
// set to 1 but never cleared here, so the caller has to reset it first; it then accumulates over
// several writes.
template <unsigned I>
void WriteRoutine(const void* src, uint8_t* buffer, const uint8_t* rec, Com_WriteContextType* ctx) {
    const unsigned pos = TxRecWritePos(rec);
    if constexpr ((I & kWrExcl) != 0u) SchM_Enter_Com_SCHM_COM_EXCLUSIVE_AREA_0();
    if constexpr ((I & kWrSingle) != 0u) {
        const uint8_t s = *static_cast<const uint8_t*>(src);
        if constexpr ((I & 0x01u) == 0u) {
            uint8_t* byte = &buffer[pos / 8u];
            const uint8_t bit = static_cast<uint8_t>(pos % 8u);
            // The variant without the exclusive area does a plain read-modify-write of the whole
            // byte, so it relies on the caller to keep out writers of neighbouring bits.
            if constexpr ((I & kWrExcl) != 0u) {
                if (s != 0u)
                    PX_ARM_AtomicSetBit_8(byte, bit);
                else
                    PX_ARM_AtomicClearBit_8(byte, bit);
            } else {
                *byte = static_cast<uint8_t>(s != 0u ? (*byte | (1u << bit)) : (*byte & ~(1u << bit)));
            }
        } else {
            buffer[pos] = s;
        }
    } else {
        // Setting the update bit does not count as a change; Changed reflects the signal's data
        // alone.
        if constexpr ((I & kWrUpdate) != 0u) {
            const uint16_t ub = TxRecUpdateBit(rec);
            buffer[ub / 8u] = static_cast<uint8_t>(buffer[ub / 8u] | (1u << (ub % 8u)));
        }
        if constexpr ((I & kWrWidth) == 3u) {
            const uint8_t* s = static_cast<const uint8_t*>(src);
            const unsigned n = ((I & kWrSigned) != 0u) ? ctx->Length : RecSize(rec);
            for (unsigned i = 0; i < n; ++i) {
                uint8_t* d = ((I & kWrOrder) != 0u) ? &buffer[pos + n - 1u - i] : &buffer[pos + i];
                if constexpr ((I & kWrChange) != 0u) {
                    // The comparison has to come before the store, which overwrites the old byte.
                    if (*d != s[i]) ctx->Changed = 1u;
                }
                *d = s[i];
            }
        } else {
            using T = std::conditional_t<(I & kWrWidth) == 0u, uint8_t,
                                         std::conditional_t<(I & kWrWidth) == 1u, uint16_t, uint32_t>>;
            T v;
            memcpy(&v, src, sizeof(T));
            const unsigned size = RecSize(rec);
            const uint64_t fieldMask = (size >= 64u) ? ~0ull : ((1ull << size) - 1u);
            // Mask and value are aligned to the first byte and then consumed eight bits at a time.
            // With pos 12, size 8 and value 0xAB, byte 1 gets 0xB in its upper half; the 0xA goes
            // to the lower half of byte 2 for little-endian or byte 0 for big-endian.
            uint64_t mask = fieldMask << (pos % 8u);
            uint64_t value = (static_cast<uint64_t>(v) & fieldMask) << (pos % 8u);
            unsigned b = pos / 8u;
            while (mask != 0u) {
                const uint8_t m = static_cast<uint8_t>(mask);
                // Bits outside the mask keep their old content, so other signals sharing the byte
                // survive.
                const uint8_t nv = static_cast<uint8_t>((buffer[b] & ~m) | (value & m));
                if constexpr ((I & kWrChange) != 0u) {
                    if (nv != buffer[b]) ctx->Changed = 1u;
                }
                buffer[b] = nv;
                mask >>= 8;
                value >>= 8;
                if constexpr ((I & kWrOrder) != 0u)
                    --b;
                else
                    ++b;
            }
        }
    }
    if constexpr ((I & kWrExcl) != 0u) SchM_Exit_Com_SCHM_COM_EXCLUSIVE_AREA_0();
}

// Index 193 can share the code without the exclusive area because it stores one byte and reads
// nothing back from the buffer.
template <unsigned I>
constexpr Com_WriteFuncType WriteEntry() {
    if constexpr (!WritePresent(I)) {
        return nullptr;
    } else if constexpr ((I & kWrExt) != 0u) {
        return &Com_OX_Write_SignalExt;
    } else if constexpr ((I & kWrSingle) != 0u) {
        // 193 is the same code as 129.
        return &WriteRoutine < (I == 193u) ? 129u : I > ;
    } else {
        return &WriteRoutine<I>;
    }
}

template <std::size_t... Is>
constexpr std::array<Com_WriteFuncType, sizeof...(Is)> MakeWriteTable(std::index_sequence<Is...>) {
    return {WriteEntry<Is>()...};
}

constexpr auto kReadTable = MakeReadTable(std::make_index_sequence<128>{});
constexpr auto kWriteTable = MakeWriteTable(std::make_index_sequence<512>{});

// ---- filters ----
enum : uint8_t {
    kNever = 0,
    kAlways = 1,
    kMaskedNewDiffersOld = 2,
    kMaskedNewDiffersX = 3,
    kMaskedNewEqualsX = 4,
    kNewIsOutside = 5,
    kNewIsWithin = 6,
    kOneEveryN = 7
};

// Stored filter values by class: the root's data offsets of the uint32 .. boolean (bit) areas.
enum : uint32_t {
    kStoreU32 = COM_ROOT_D_FILTER_U32,
    kStoreS32 = COM_ROOT_D_FILTER_S32,
    kStoreU16 = COM_ROOT_D_FILTER_U16,
    kStoreS16 = COM_ROOT_D_FILTER_S16,
    kStoreU8 = COM_ROOT_D_FILTER_U8,
    kStoreS8 = COM_ROOT_D_FILTER_S8,
    kStoreBool = COM_ROOT_D_FILTER_BOOL
};

// Returns 1 if the value passes the record's filter. The value is stored only on a pass, so "old"
// means the last accepted value, not the last one seen.
template <typename T, uint32_t kMaskRoot, uint32_t kParamRoot, uint32_t kStoreRoot>
uint8_t Filter(const uint8_t* rec, const void* value) {
    using U = std::make_unsigned_t<T>;
    T nv;
    memcpy(&nv, value, sizeof(T));
    const uint8_t filter = rec[COM_SIG_FILTER];
    const uint16_t param = Com_Rd16(rec + COM_SIG_FILTER_PARAM);
    const uint16_t store = Com_Rd16(rec + COM_SIG_FILTER_STORE);
    // The store field is an element index into the area for T, not a byte offset.
    T* stored = (store != COM_NONE16) ? reinterpret_cast<T*>(Com_Data(Com_Root16(kStoreRoot))) + store : nullptr;
    uint8_t pass = 0u;
    switch (filter) {
        case kAlways:
            pass = 1u;
            break;
        case kMaskedNewDiffersOld: {
            U mask;
            memcpy(&mask, Com_Ref(kMaskRoot) + sizeof(T) * param, sizeof(T));
            T old = T{};
            // Without a store the old value stays 0, so the new value is then compared with zero.
            if (stored != nullptr) memcpy(&old, stored, sizeof(T));
            // With mask 0xF0 and old 0x12, a new 0x15 differs only in masked-out bits and is
            // rejected; 0x22 passes and becomes the old value.
            pass = ((static_cast<U>(nv) ^ static_cast<U>(old)) & mask) != 0u;
            break;
        }
        case kMaskedNewDiffersX:
        case kMaskedNewEqualsX:
        case kNewIsOutside:
        case kNewIsWithin: {
            T a, b;  // {mask, x} or {min, max}
            const uint8_t* p = Com_Ref(kParamRoot) + 2u * sizeof(T) * param;
            memcpy(&a, p, sizeof(T));
            memcpy(&b, p + sizeof(T), sizeof(T));
            // Both limits belong to the range: with min 10 and max 20, the values 10 and 20 are
            // within and not outside. The comparison uses T, so signed types compare as signed.
            if (filter == kMaskedNewDiffersX)
                pass = static_cast<T>(nv & a) != b;
            else if (filter == kMaskedNewEqualsX)
                pass = static_cast<T>(nv & a) == b;
            else if (filter == kNewIsOutside)
                pass = (nv < a) || (nv > b);
            else
                pass = (a <= nv) && (nv <= b);
            break;
        }
        case kOneEveryN: {
            const uint8_t* n = Com_Ref(COM_ROOT_ONE_EVERY_N) + COM_ONE_EVERY_N_REC_SIZE * param;
            const uint16_t period = Com_Rd16(n + COM_ONE_EVERY_N_PERIOD);
            const uint16_t offset = Com_Rd16(n + COM_ONE_EVERY_N_OFFSET);
            uint8_t* counter = Com_Timer(COM_ROOT_D_ONE_EVERY_N, Com_Rd16(n + COM_ONE_EVERY_N_COUNTER));
            SchM_Enter_Com_SCHM_COM_EXCLUSIVE_AREA_0();
            const uint16_t c = Com_Rd16(counter);
            // A period of 0 would divide by zero, so the counter then runs freely and wraps at
            // 65536.
            Com_Wr16(counter, period == 0u ? static_cast<uint16_t>(c + 1u) : static_cast<uint16_t>((c + 1u) % period));
            SchM_Exit_Com_SCHM_COM_EXCLUSIVE_AREA_0();
            // Compares the count from before the increment. Starting at 0 with period 3 and offset
            // 1, the calls give reject, pass, reject and then repeat.
            pass = c == offset;
            break;
        }
        default:
            pass = 0u;
            break;  // NEVER
    }
    if (pass && stored != nullptr) memcpy(stored, &nv, sizeof(T));
    return pass;
}

}  // namespace

extern "C" {

const Com_ReadFuncType* const Com_ReadFuncs = kReadTable.data();
const Com_WriteFuncType* const Com_WriteFuncs = kWriteTable.data();

uint8_t Com_FilterBoolean(const uint8_t* rec, const void* value) {
    // Stored boolean values are one bit each.
    const uint8_t nv = (*static_cast<const uint8_t*>(value) != 0u) ? 1u : 0u;
    const uint16_t store = Com_Rd16(rec + COM_SIG_FILTER_STORE);
    uint8_t* bits = (store != COM_NONE16) ? Com_Data(Com_Root16(kStoreBool)) : nullptr;
    uint8_t pass = 0u;
    switch (rec[COM_SIG_FILTER]) {
        case kAlways:
            pass = 1u;
            break;
        case kMaskedNewDiffersOld:
            // The mask is not consulted for booleans. With no stored bit the old value counts as
            // 0, so only a true value passes.
            pass = (bits != nullptr) ? (((static_cast<unsigned>(bits[store / 8u]) >> (store % 8u)) & 1u) != nv) : nv;
            break;
        default: {
            const uint8_t v8 = nv;
            pass = Filter<uint8_t, COM_ROOT_FILTER_MASK8, COM_ROOT_FILTER_PARAM8, kStoreU8>(rec, &v8);
            return pass;
        }
    }
    if (pass && bits != nullptr) {
        if (nv)
            PX_ARM_AtomicSetBit_8(&bits[store / 8u], static_cast<uint8_t>(store % 8u));
        else
            PX_ARM_AtomicClearBit_8(&bits[store / 8u], static_cast<uint8_t>(store % 8u));
    }
    return pass;
}
uint8_t Com_FilterSint8(const uint8_t* r, const void* v) {
    return Filter<int8_t, COM_ROOT_FILTER_MASK8, COM_ROOT_FILTER_PARAM8, kStoreS8>(r, v);
}
uint8_t Com_FilterUint8(const uint8_t* r, const void* v) {
    return Filter<uint8_t, COM_ROOT_FILTER_MASK8, COM_ROOT_FILTER_PARAM8, kStoreU8>(r, v);
}
uint8_t Com_FilterSint16(const uint8_t* r, const void* v) {
    return Filter<int16_t, COM_ROOT_FILTER_MASK16, COM_ROOT_FILTER_PARAM16, kStoreS16>(r, v);
}
uint8_t Com_FilterUint16(const uint8_t* r, const void* v) {
    return Filter<uint16_t, COM_ROOT_FILTER_MASK16, COM_ROOT_FILTER_PARAM16, kStoreU16>(r, v);
}
uint8_t Com_FilterSint32(const uint8_t* r, const void* v) {
    return Filter<int32_t, COM_ROOT_FILTER_MASK32, COM_ROOT_FILTER_PARAM32, kStoreS32>(r, v);
}
uint8_t Com_FilterUint32(const uint8_t* r, const void* v) {
    return Filter<uint32_t, COM_ROOT_FILTER_MASK32, COM_ROOT_FILTER_PARAM32, kStoreU32>(r, v);
}

// The order of this table defines the type codes; the switch in Com_OX_Read_SignalExt uses the
// same numbers, so both must change together. Codes from 7 up give null.
Com_FilterFuncType Com_FilterForType(uint8_t typeCode) {
    static const Com_FilterFuncType kByType[7] = {Com_FilterBoolean, Com_FilterSint16, Com_FilterSint32,
                                                  Com_FilterSint8,   Com_FilterUint16, Com_FilterUint32,
                                                  Com_FilterUint8};
    return (typeCode < 7u) ? kByType[typeCode] : nullptr;
}

// Picks the source in a fixed order: the initial value if the filter is NEVER or the deadline has
// expired, then the stored filtered value, then the live buffer.
void Com_OX_Read_SignalExt(void* dst, const uint8_t* buffer, const uint8_t* rec) {
    // The mask also drops bit 6, so the lookup cannot lead back into this function. A code of
    // 0x0245 gives index 5, a 16-bit big-endian field, and type 4, uint16.
    const unsigned plain = Com_Rd16(rec + COM_SIG_CODE) & 0x37u;  // index bits 0-5 without the exclusive area
    const uint16_t pdu = Com_Rd16(rec + COM_RX_SIG_IPDU);
    const uint8_t* ext = Com_RxExt(Com_Rd16(rec + COM_RX_SIG_EXT));
    bool expired = false;
    if (ext[COM_RX_EXT_FLAGS] & 0x01u) {
        if (ext[COM_RX_EXT_FLAGS] & 0x04u) {
            // Index 5 is found in byte 1 at shift 2; the lower bit of each pair is the expired
            // flag.
            const uint16_t k = Com_Rd16(ext + COM_RX_EXT_DM_INDEX);  // signal deadline index: 2 bits each
            expired =
                ((static_cast<unsigned>(Com_Data(Com_Root16(COM_ROOT_D_RX_SIG_DM_STATE))[k / 4u]) >> (2u * (k % 4u))) &
                 1u) != 0u;
        } else {
            expired = (*Com_RxState(pdu) & COM_RX_DM_EXPIRED) != 0u;
        }
    }
    if (rec[COM_SIG_FILTER] == kNever || expired) {
        // The initial bytes are laid out like the I-PDU buffer, so the same record and routine
        // decode them.
        kReadTable[plain](dst, Com_Img() + Com_Rd32(Com_RxIpdu(pdu) + COM_RX_IPDU_INIT_VALUE), rec);
        return;
    }
    const uint16_t store = Com_Rd16(rec + COM_SIG_FILTER_STORE);
    if (store != COM_NONE16) {
        const uint8_t type = static_cast<uint8_t>((Com_Rd16(rec + COM_SIG_CODE) >> 7) & 0x0Fu);
        switch (type) {
            case 0:
                *static_cast<uint8_t*>(dst) = static_cast<uint8_t>(
                    (static_cast<unsigned>(Com_Data(Com_Root16(kStoreBool))[store / 8u]) >> (store % 8u)) & 1u);
                break;
            case 1:
                memcpy(dst, Com_Data(Com_Root16(kStoreS16)) + 2u * store, 2);
                break;
            case 4:
                memcpy(dst, Com_Data(Com_Root16(kStoreU16)) + 2u * store, 2);
                break;
            case 2:
                memcpy(dst, Com_Data(Com_Root16(kStoreS32)) + 4u * store, 4);
                break;
            case 5:
                memcpy(dst, Com_Data(Com_Root16(kStoreU32)) + 4u * store, 4);
                break;
            case 3:
                memcpy(dst, Com_Data(Com_Root16(kStoreS8)) + store, 1);
                break;
            default:
                memcpy(dst, Com_Data(Com_Root16(kStoreU8)) + store, 1);
                break;
        }
        return;
    }
    kReadTable[plain](dst, buffer, rec);
}

}  // extern "C"
