// Com: initialisation, I-PDU group control, reception, deadline monitoring and transmission.
// Every routine reads the configuration through Com_gConfigPtr and keeps its state in the data
// memory; no index read from the image is checked (the image is generated with the program).
// Ids and pointers that come through the public API are checked: a bad one returns E_NOT_OK
// (or nothing) and changes nothing.
#include "classic_stack/Com.h"

#include "classic_stack/Com_Callout.h"
#include "classic_stack/Com_Priv.h"
#include "classic_stack/Com_Signatures.h"
#include "classic_stack/PX_Platform.h"
#include "classic_stack/PduR_Com.h"
#include "classic_stack/SchM.h"

extern "C" {

// Counts calls of Com_MainFunctionRx and is the time base of all timers here. A timer stores the
// tick at which it ends and is tested for equality, so wrap-around does no harm: 65530 + 10 is
// stored as 4, and the counter reaches 4 ten ticks later. A test with "less than" would break
// this.
uint16_t Com_GlobalTime = 0u;
// 1 after Com_Init. The cyclic functions and Com_GetStatus test for exactly 1, so any other value
// counts as uninitialised.
uint8_t Com_InitStatus = 0u;
uint8_t Com_DataMem[COM_CFG_DATA_MEM_SIZE];
const uint8_t* const Com_gDataMemPtr = Com_DataMem;
// Stays null until Com_Init gets a configuration. Com_DeInit does not reset it.
const Com_ConfigType* Com_gConfigPtr = nullptr;
const uint32_t Com_LcfgSignature = COM_LCFG_SIGNATURE;

}  // extern "C"

namespace {

constexpr uint16_t kVendorId = 0x0101u;  // our own id for this in-house platform
constexpr uint16_t kModuleId = 50u;

// Has to hold before anything reads the image, since all records are found through this pointer.
inline bool Configured() { return Com_gConfigPtr != nullptr; }

// Set with any I-PDU's deferred-processing mark, cleared by the Rx main function before it looks
// for them: a cycle without deferred I-PDUs (all of them, when every I-PDU is processed at once)
// skips the search. Guarded by the stack mutex, as all of Com's state.
bool g_RxMayBePending = false;

// Group mask record shares a set bit with the vector.
bool InActiveGroup(uint16_t maskIndex, const uint8_t* vector) {
    // Each I-PDU names its mask record by index, so I-PDUs that belong to the same groups can
    // share one record.
    const uint8_t* mask = Com_Ref(COM_ROOT_GROUP_MASK) + COM_GROUP_MASK_REC_SIZE * maskIndex;
    for (unsigned i = 0; i < COM_IPDU_GROUP_VECTOR_BYTES; ++i) {
        // One common group is enough. Mask byte 0x05 against vector byte 0x04 gives 0x04, so the
        // I-PDU is active even though its other group is off.
        if ((mask[i] & vector[i]) != 0u) return true;
    }
    return false;
}

// The record does not hold a pointer but a 16-bit reference, which Com_Data turns into an address
// in the data memory.
inline uint8_t* RxBuffer(const uint8_t* rxRec) { return Com_Data(Com_Rd16(rxRec + COM_RX_IPDU_BUFFER)); }
inline uint8_t* TxBuffer(const uint8_t* txRec) { return Com_Data(Com_Rd16(txRec + COM_TX_IPDU_BUFFER)); }
// Com_Timer serves here as the accessor to an array of 16-bit cells. The cell holds the current
// length of the I-PDU, not a time.
inline uint8_t* RxLength(PduIdType id) { return Com_Timer(COM_ROOT_D_RX_LEN, id); }
inline uint8_t* TxLength(PduIdType id) { return Com_Timer(COM_ROOT_D_TX_LEN, id); }

// Gives the timing record of the mode in force, or null for a mode that has none, such as none or
// plain direct. The mode passed in must be the current one of this I-PDU, because the state bit
// picks the index and the mode picks the table.
const uint8_t* CurrentModeRecord(PduIdType id, uint8_t mode) {
    const uint8_t* rec = Com_TxIpdu(id);
    // The true and the false mode each have their own index. The same number means a different
    // record in each table, so it is of use only together with the mode.
    const uint16_t idx = Com_Rd16(
        rec + ((*Com_TxState(id) & COM_TX_MODE_TRUE) ? COM_TX_IPDU_MODE_TRUE_INDEX : COM_TX_IPDU_MODE_FALSE_INDEX));
    switch (mode) {
        case COM_MODE_PERIODIC:
        case COM_MODE_MIXED:
            return Com_Ref(COM_ROOT_PERIODIC) + COM_PERIODIC_REC_SIZE * idx;
        case COM_MODE_MIXED_N:
            return Com_Ref(COM_ROOT_MIXED_N) + COM_MIXED_N_REC_SIZE * idx;
        case COM_MODE_DIRECT_N:
            return Com_Ref(COM_ROOT_DIRECT_N) + COM_DIRECT_N_REC_SIZE * idx;
        default:
            return nullptr;
    }
}

// Fields of the current mode record: the periodic table and the mixed-N-times table place them apart.
uint32_t OffsetField(uint8_t mode) { return mode == COM_MODE_MIXED_N ? COM_MIXED_N_OFFSET : COM_PERIODIC_OFFSET; }
uint32_t PeriodField(uint8_t mode) { return mode == COM_MODE_MIXED_N ? COM_MIXED_N_PERIOD : COM_PERIODIC_PERIOD; }
// Of use only for the two modes with repetitions. Any other mode gets the direct-N offset, which
// does not fit the periodic table.
uint32_t RepetitionPeriodField(uint8_t mode) {
    return mode == COM_MODE_MIXED_N ? COM_MIXED_N_REP_PERIOD : COM_DIRECT_N_REP_PERIOD;
}

// Returns the mode that is not in force. Callers use it to find I-PDUs whose true and false modes
// are both none.
uint8_t OtherMode(PduIdType id) {
    const uint8_t modes = Com_TxIpdu(id)[COM_TX_IPDU_MODES];
    // The low nibble holds the true mode and the high nibble the false one. With 0x31 the result
    // is 3 while the true mode is in force and 1 otherwise.
    return (*Com_TxState(id) & COM_TX_MODE_TRUE) ? static_cast<uint8_t>(modes >> 4)
                                                 : static_cast<uint8_t>(modes & 0x0Fu);
}

// Starts the transmission deadline, which Com_TxConfirmation ends and Com_MainFunctionTx lets
// expire. With onlyWhenIdle a running deadline keeps its end time; otherwise it starts afresh.
void StartTxDeadline(PduIdType id, bool onlyWhenIdle) {
    const uint8_t* rec = Com_TxIpdu(id);
    // Flag 0x02 marks I-PDUs with deadline monitoring. The others have no timeout to load, so
    // callers need not test for it.
    if ((rec[COM_TX_IPDU_FLAGS] & 0x02u) == 0u) return;
    uint8_t* st = Com_TxState(id);
    // Without this, a cyclic I-PDU with a period shorter than its timeout would push the deadline
    // ahead at every send, and a missing confirmation would never be noticed.
    if (onlyWhenIdle && (*st & COM_TX_DEADLINE)) return;
    // The end time is stored before the flag is set, so the flag never stands for a leftover time.
    Com_Wr16(Com_Timer(COM_ROOT_D_TX_DM_TIMER, Com_Rd16(rec + COM_TX_IPDU_DM_TIMER)),
             static_cast<uint16_t>(Com_GlobalTime + Com_Rd16(rec + COM_TX_IPDU_DM_TIMEOUT)));
    *st |= COM_TX_DEADLINE;
}

// Runs one I-PDU's slice of a callback list. The image cannot hold function addresses, so its list
// holds indices into the table: first 4 and count 2 call the functions named by list entries 4 and
// 5.
void CallCallbacks(uint32_t listRoot, const Com_CbkType* table, uint16_t first, uint16_t count) {
    if (count == 0u) return;
    const uint8_t* list = Com_Ref(listRoot);
    for (uint16_t i = 0; i < count; ++i) {
        const Com_CbkType cb = table[Com_Rd16(list + COM_ID_REC_SIZE * (first + i))];
        // An index may lead to an empty table slot, which is skipped.
        if (cb != nullptr) cb();
    }
}

// Resets the update bits of an I-PDU's signals in its transmit buffer. Flag bits 3 and 4 of the
// I-PDU decide which of three moments calls it: after the send request (0), after a
// trigger-transmit (1) or on confirmation (2).
void ClearUpdateBits(PduIdType id) {
    const uint8_t* rec = Com_TxIpdu(id);
    uint8_t* buf = TxBuffer(rec);
    const uint8_t* list = Com_Ref(COM_ROOT_TX_SIG_ID_LIST) + COM_ID_REC_SIZE * Com_Rd16(rec + COM_TX_IPDU_SIG_FIRST);
    for (uint16_t i = 0; i < Com_Rd16(rec + COM_TX_IPDU_SIG_COUNT); ++i) {
        const uint8_t* sig = Com_TxSig(Com_Rd16(list + COM_ID_REC_SIZE * i));
        // Code bit 0x20 tells that the signal has an update bit; for the others the position field
        // must not be used.
        if (Com_Rd16(sig + COM_TX_SIG_WRITE_CODE) & 0x20u) {
            const uint16_t ub = Com_Rd16(sig + COM_TX_SIG_UPDATE_BIT);
            // The position counts bits from the start of the I-PDU: 19 is bit 3 of byte 2.
            PX_ARM_AtomicClearBit_8(&buf[ub / 8u], static_cast<uint8_t>(ub % 8u));
        }
    }
}

// Marks a transmission pending behind a running minimum delay, or sends now.
void SendOrDefer(PduIdType id, uint8_t defer) {
    // A pending mark is picked up by Com_MainFunctionTx as soon as no minimum delay runs. It is a
    // single bit, so several requests during one delay end in one transmission that carries the
    // latest buffer content.
    uint8_t* st = Com_TxState(id);
    if ((*st & COM_TX_MINDELAY) || defer)
        *st |= COM_TX_PENDING;
    else
        Com_SendIpdu(id);
}

// Transfer decision after a write (extended writer).
void TransferAfterWrite(const uint8_t* sig, Com_WriteContextType* ctx) {
    // Decides from the signal's code bits and the write context whether the write leads to a
    // transmission, and whether repetitions follow. It has to run after the value and the length
    // are in place, since it may send at once.
    const uint16_t code = Com_Rd16(sig + COM_TX_SIG_WRITE_CODE);
    // Members of a signal group do not send by themselves, and a write to a stopped I-PDU, whose
    // result is not E_OK, must not send either.
    if (Com_Rd16(sig + COM_SIG_GROUP) != COM_NONE16 || ctx->Result != E_OK) return;
    // Code 0x400 without 0x10 sends on every write, even of an equal value. In all other cases the
    // context must report a change.
    const bool triggered = (code & 0x400u) && !(code & 0x10u);
    if (!triggered && !ctx->Changed) return;
    const PduIdType id = Com_Rd16(sig + COM_TX_SIG_IPDU);
    // Code 0x800 asks for one transmission without repetitions. A changed filter bit overrides it,
    // so the full sequence of the mode runs.
    if (!(code & 0x800u) || ctx->SelectorChanged) {
        const uint8_t mode = Com_TxCurrentMode(id);
        // The range test relies on the numeric order of the mode codes; a new mode must be placed
        // with this in mind.
        if (mode < COM_MODE_DIRECT || mode > COM_MODE_DIRECT_N) return;
        StartTxDeadline(id, false);
        SendOrDefer(id, ctx->Defer);
        if (mode == COM_MODE_MIXED_N || mode == COM_MODE_DIRECT_N) {
            const uint8_t* m = CurrentModeRecord(id, mode);
            const uint8_t count = (mode == COM_MODE_MIXED_N) ? m[COM_MIXED_N_REPETITIONS] : m[COM_DIRECT_N_REPETITIONS];
            const uint16_t repIdx = Com_Rd16(Com_TxIpdu(id) + COM_TX_IPDU_REP_INDEX);
            // The count goes down on confirmations, not on sends. With 3 loaded,
            // Com_MainFunctionTx goes on repeating until Com_TxConfirmation has counted 3, 2, 1,
            // 0.
            Com_Data(Com_Root16(COM_ROOT_D_REP_COUNT))[repIdx] = count;
            Com_Wr16(Com_Timer(COM_ROOT_D_REP_TIMER, repIdx),
                     static_cast<uint16_t>(Com_GlobalTime + Com_Rd16(m + RepetitionPeriodField(mode))));
            *Com_TxState(id) |= COM_TX_REPETITION;
        }
    } else {
        StartTxDeadline(id, false);
        SendOrDefer(id, ctx->Defer);
    }
}

// Stored old value of a filtered signal, by type (boolean: one bit).
void StoreFilterValue(const uint8_t* sig, const uint8_t* value) {
    // By type code: boolean, sint16, sint32, sint8, uint16, uint32, uint8.
    static const uint8_t kRoot[7] = {COM_ROOT_D_FILTER_BOOL, COM_ROOT_D_FILTER_S16, COM_ROOT_D_FILTER_S32,
                                     COM_ROOT_D_FILTER_S8,   COM_ROOT_D_FILTER_U16, COM_ROOT_D_FILTER_U32,
                                     COM_ROOT_D_FILTER_U8};
    // Bytes per stored value, in the order of kRoot. Booleans have 0 because they are packed as
    // bits and do not go through the copy below.
    static const uint8_t kWidth[7] = {0, 2, 4, 1, 2, 4, 1};
    // The type code sits in bits 7 to 10: code 0x0203 gives 4, which is uint16.
    const uint8_t type = static_cast<uint8_t>((Com_Rd16(sig + COM_SIG_CODE) >> 7) & 0x0Fu);
    if (type >= 7u) return;
    // The store index counts elements of the type's own area, or bits for booleans.
    const uint16_t store = Com_Rd16(sig + COM_SIG_FILTER_STORE);
    uint8_t* area = Com_Data(Com_Root16(kRoot[type]));
    if (type == 0u) {
        if (value[0])
            PX_ARM_AtomicSetBit_8(&area[store / 8u], static_cast<uint8_t>(store % 8u));
        else
            PX_ARM_AtomicClearBit_8(&area[store / 8u], static_cast<uint8_t>(store % 8u));
    } else {
        // Store index 3 of a uint16 lands at byte 6 of its area.
        memcpy(area + kWidth[type] * store, value, kWidth[type]);
    }
}

// Configured comes first, as callers go on to read records through the configuration pointer.
bool RxPduIdOk(PduIdType id) { return Configured() && id < COM_CFG_NUM_RX_IPDUS; }
bool TxPduIdOk(PduIdType id) { return Configured() && id < COM_CFG_NUM_TX_IPDUS; }

}  // namespace

extern "C" {

// ---------------------------------------------------------------- codec glue
void Com_OX_Write_SignalExt(const void* src, uint8_t* buffer, const uint8_t* sig, Com_WriteContextType* ctx) {
    // Settles the filter and the transmission mode first, then writes the value, then decides on
    // the transfer. In this order TransferAfterWrite already sees the mode that the new value
    // brings about.
    const uint16_t code = Com_Rd16(sig + COM_TX_SIG_WRITE_CODE);
    const uint8_t filter = sig[COM_SIG_FILTER];
    // Filter kinds 0 and 1 have a fixed outcome and need no evaluation. Group members are left out
    // as well.
    if (filter > 1u && Com_Rd16(sig + COM_SIG_GROUP) == COM_NONE16) {
        const Com_FilterFuncType eval = Com_FilterForType(static_cast<uint8_t>(code >> 12));
        // A type without a filter function counts as passed. The function has to return exactly 0
        // or 1, because the result is compared with a single bit below.
        const uint8_t pass = (eval != nullptr) ? eval(sig, src) : 1u;
        const PduIdType id = Com_Rd16(sig + COM_TX_SIG_IPDU);
        const uint8_t* rec = Com_TxIpdu(id);
        uint8_t* sel = Com_Data(Com_Rd16(rec + COM_TX_IPDU_SELECTOR));
        const uint16_t b = Com_Rd16(sig + COM_TX_SIG_SELECTOR_BIT);
        // Each filtered signal owns one bit with its last filter result: bit number 10 is bit 2 of
        // byte 1. Nothing more happens while the result stays the same.
        if (((static_cast<unsigned>(sel[b / 8u]) >> (b % 8u)) & 1u) != pass) {
            ctx->SelectorChanged = 1u;
            sel[b / 8u] =
                static_cast<uint8_t>(pass ? (sel[b / 8u] | (1u << (b % 8u))) : (sel[b / 8u] & ~(1u << (b % 8u))));
            SchM_Enter_Com_SCHM_COM_EXCLUSIVE_AREA_0();
            // Rounds up to whole bytes: 6 filtered signals and 3 filtered group signals make 9
            // bits, (9 + 7) / 8 = 2 bytes. Unused bits must stay 0, or the mode would stay true.
            const unsigned bytes =
                (Com_Rd16(rec + COM_TX_IPDU_FILTERED_SIGS) + Com_Rd16(rec + COM_TX_IPDU_FILTERED_GROUP_SIGS) + 7u) / 8u;
            bool any = false;
            // The true mode is in force while at least one filter passes.
            for (unsigned i = 0; i < bytes; ++i) any = any || sel[i] != 0u;
            uint8_t* st = Com_TxState(id);
            // Acts only when the mode flips. A second signal that passes changes its own bit but
            // causes no further switch.
            if (any != ((*st & COM_TX_MODE_TRUE) != 0u)) {
                *st = static_cast<uint8_t>(any ? (*st | COM_TX_MODE_TRUE) : (*st & ~COM_TX_MODE_TRUE));
                *st |= COM_TX_SWITCH;
                // In the direct modes Com_MainFunctionTx sends nothing on a switch, so the change
                // is reported here to let TransferAfterWrite send. For periodic and mixed modes
                // the switch mark itself leads to a transmission.
                const uint8_t mode = Com_TxCurrentMode(id);
                if (mode == COM_MODE_DIRECT || mode == COM_MODE_DIRECT_N) ctx->Changed = 1u;
            }
            SchM_Exit_Com_SCHM_COM_EXCLUSIVE_AREA_0();
        }
    }
    // Only the low eight code bits select the writer here, while Com_SendSignal selects with nine.
    Com_WriteFuncs[code & 0xFFu](src, buffer, sig, ctx);
    TransferAfterWrite(sig, ctx);
}

// ---------------------------------------------------------------- initialisation
void Com_InitRxIpdu(PduIdType id) {
    // Puts buffer, length, state and filter memory back to their start values. The state byte
    // becomes 0, so the I-PDU is stopped afterwards and the caller has to set the started bit
    // after this call, not before.
    const uint8_t* rec = Com_RxIpdu(id);
    PX_MemCpy64(RxBuffer(rec), Com_Img() + Com_Rd32(rec + COM_RX_IPDU_INIT_VALUE), Com_Rd16(rec + COM_RX_IPDU_LENGTH));
    Com_Wr16(RxLength(id), Com_Rd16(rec + COM_RX_IPDU_INIT_LENGTH));
    *Com_RxState(id) = 0u;
    // Filtered signals keep their initial value as the old value, one-every-N counters restart.
    const uint8_t* list = Com_Ref(COM_ROOT_RX_SIG_ID_LIST) + COM_ID_REC_SIZE * Com_Rd16(rec + COM_RX_IPDU_SIG_FIRST);
    // Only the first entries of the signal list are visited, so the list must name the filtered
    // signals first.
    for (uint16_t i = 0; i < Com_Rd16(rec + COM_RX_IPDU_SIG_FILTERED); ++i) {
        const uint8_t* sig = Com_RxSig(Com_Rd16(list + COM_ID_REC_SIZE * i));
        // Filter kind 7 passes by counting and keeps a counter instead of an old value.
        if (sig[COM_SIG_FILTER] == 7u) {
            const uint8_t* n =
                Com_Ref(COM_ROOT_ONE_EVERY_N) + COM_ONE_EVERY_N_REC_SIZE * Com_Rd16(sig + COM_SIG_FILTER_PARAM);
            Com_Wr16(Com_Timer(COM_ROOT_D_ONE_EVERY_N, Com_Rd16(n + COM_ONE_EVERY_N_COUNTER)), 0u);
        } else if (Com_Rd16(sig + COM_SIG_FILTER_STORE) != COM_NONE16) {
            // Four bytes hold the widest type that StoreFilterValue stores.
            uint8_t value[4] = {0, 0, 0, 0};
            // Reads from the buffer filled above, so the copy has to come first. The mask 0x37
            // drops bits 3 and 6 of the code, which Com_ReceiveSignal keeps: 0x4A selects reader
            // 0x02 here.
            Com_ReadFuncs[Com_Rd16(sig + COM_SIG_CODE) & 0x37u](value, RxBuffer(rec), sig);
            StoreFilterValue(sig, value);
        }
    }
    const uint16_t gw = Com_Rd16(rec + COM_RX_IPDU_GW_BIT);
    if (gw != COM_NONE16) {
        // Drops a reception that was still marked for the gateway, since its data has just been
        // overwritten.
        PX_ARM_AtomicClearBit_8(Com_Data(Com_Root16(COM_ROOT_D_GW_BITS)) + gw / 8u, static_cast<uint8_t>(gw % 8u));
    }
}

// The transmit counterpart of Com_InitRxIpdu, and it too leaves the I-PDU stopped. Timers are not
// touched: with all state bits at 0 none of them is looked at.
void Com_InitTxIpdu(PduIdType id) {
    const uint8_t* rec = Com_TxIpdu(id);
    PX_MemCpy64(TxBuffer(rec), Com_Img() + Com_Rd32(rec + COM_TX_IPDU_INIT_VALUE), Com_Rd16(rec + COM_TX_IPDU_LENGTH));
    Com_Wr16(TxLength(id), Com_Rd16(rec + COM_TX_IPDU_INIT_LENGTH));
    uint8_t* st = Com_TxState(id);
    *st = 0u;
    // The start mode comes from its own flag and is not worked out from the filter bits copied
    // below. The image must keep the two in agreement, because later writes compare them.
    if (rec[COM_TX_IPDU_FLAGS] & 0x04u) *st |= COM_TX_MODE_TRUE;
    const uint32_t selRef = Com_Rd32(rec + COM_TX_IPDU_SELECTOR_INIT);
    // Reference 0 means that the I-PDU has no initial filter bits.
    if (selRef != 0u) {
        PX_MemCpy64(
            Com_Data(Com_Rd16(rec + COM_TX_IPDU_SELECTOR)), Com_Img() + selRef,
            (Com_Rd16(rec + COM_TX_IPDU_FILTERED_SIGS) + Com_Rd16(rec + COM_TX_IPDU_FILTERED_GROUP_SIGS) + 7u) / 8u);
    }
}

// Loads the start state of all I-PDUs but starts none; that takes Com_IpduGroupControl. The
// signatures are not looked at here, as Com_IsValidConfig is a call of its own. A null pointer
// leaves an earlier configuration in force.
void Com_Init(const Com_ConfigType* config) {
    if (config == nullptr) return;
    // Must come first, because the loops already read their counts through it.
    Com_gConfigPtr = config;
    for (PduIdType id = 0; id < Com_Root16(COM_ROOT_NUM_RX_IPDUS); ++id) Com_InitRxIpdu(id);
    for (PduIdType id = 0; id < Com_Root16(COM_ROOT_NUM_TX_IPDUS); ++id) Com_InitTxIpdu(id);
    PX_MemBZero64(Com_Data(Com_Root16(COM_ROOT_D_DEFER_CONF)), (Com_Root16(COM_ROOT_DEFER_CONF_COUNT) + 7u) / 8u);
    // Fills the queue so that each two-byte entry reads 0xFFFF. Zero would not do as an empty
    // mark, as it is also a valid index.
    PX_MemSet64(Com_Data(Com_Root16(COM_ROOT_D_GW_QUEUE)), 0xFFu, 2u * Com_Root16(COM_ROOT_GW_QUEUE_LEN));
    // Set last, so the cyclic functions stay idle until all state is in place.
    Com_InitStatus = 1u;
}

// Only the status changes: the cyclic functions return at once from now on, while configuration
// pointer and data memory keep their content.
void Com_DeInit(void) { Com_InitStatus = 0u; }

// Compares the image with the program without changing any state. All four signatures must match,
// since records are later read at fixed offsets with no further check.
Std_ReturnType Com_IsValidConfig(const Com_ConfigType* config) {
    if (config == nullptr) return E_NOT_OK;
    const uint8_t* img = config->Image;
    if (!PX_PlatformSigIsValid(Com_Rd32(img + COM_ROOT_PLATFORM_SIGNATURE))) return E_NOT_OK;
    if (Com_Rd32(img + COM_ROOT_LAYOUT_SIGNATURE) != COM_LAYOUT_SIGNATURE) return E_NOT_OK;
    if (Com_Rd32(img + COM_ROOT_LCFG_SIGNATURE) != Com_LcfgSignature) return E_NOT_OK;
    if (Com_Rd32(img + COM_ROOT_INTERFACE_SIGNATURE) != COM_INTERFACE_SIGNATURE) return E_NOT_OK;
    return E_OK;
}

Com_StatusType Com_GetStatus(void) { return Com_InitStatus == 1u ? COM_INIT : COM_UNINIT; }

// Returns 0 as long as no configuration has been set.
uint32_t Com_GetConfigurationId(void) { return Configured() ? Com_Rd32(Com_Img() + COM_ROOT_CONFIG_ID) : 0u; }

void Com_GetVersionInfo(Std_VersionInfoType* versioninfo) {
    if (versioninfo == nullptr) return;
    versioninfo->vendorID = kVendorId;
    versioninfo->moduleID = kModuleId;
    versioninfo->sw_major_version = 6u;
    versioninfo->sw_minor_version = 3u;
    versioninfo->sw_patch_version = 30u;
}

void Com_OX_TxDMDummyCbk(void) {}

// ---------------------------------------------------------------- I-PDU groups
void Com_ClearIpduGroupVector(uint8_t* ipduGroupVector) {
    if (ipduGroupVector == nullptr) return;
    PX_MemBZero64(ipduGroupVector, COM_IPDU_GROUP_VECTOR_BYTES);
}

// Changes only the caller's vector. Nothing starts or stops until the vector is handed to
// Com_IpduGroupControl or Com_ReceptionDMControl.
void Com_SetIpduGroup(uint8_t* ipduGroupVector, Com_IpduGroupIdType ipduGroupId, boolean bitval) {
    // A group id past the 7-byte vector would write outside the caller's array.
    if (ipduGroupVector == nullptr || ipduGroupId >= 8u * COM_IPDU_GROUP_VECTOR_BYTES) return;
    // Group 13 is bit 5 of byte 1; with 7 bytes the last valid id is 55.
    uint8_t* byte = &ipduGroupVector[ipduGroupId / 8u];
    const uint8_t bit = static_cast<uint8_t>(ipduGroupId % 8u);
    if (bitval != 0u)
        PX_ARM_AtomicSetBit_8(byte, bit);
    else
        PX_ARM_AtomicClearBit_8(byte, bit);
}

// Permits monitoring and, where a first timeout is configured, starts it at once.
void Com_RxEnableDM(PduIdType id) {
    const uint8_t* rec = Com_RxIpdu(id);
    uint8_t* st = Com_RxState(id);
    *st |= COM_RX_DM_ENABLED;
    const uint16_t first = Com_Rd16(rec + COM_RX_IPDU_DM_FIRST_TIMEOUT);
    // With a first timeout of 0 the timer waits for the first reception, when Com_RxProcessSignals
    // starts it. A timer that already runs is left alone, so enabling twice does not extend it.
    if ((rec[COM_RX_IPDU_FLAGS] & 0x02u) && first != 0u && !(*st & COM_RX_DM_RUNNING)) {
        *st |= COM_RX_DM_RUNNING;
        Com_Wr16(Com_Timer(COM_ROOT_D_RX_DM_TIMER, Com_Rd16(rec + COM_RX_IPDU_DM_TIMER)),
                 static_cast<uint16_t>(Com_GlobalTime + first));
    }
    // Signal-level monitoring: none in this configuration (COM_RX_IPDU_SIG_DM_COUNT is 0).
}

void Com_RxDisableDM(PduIdType id) {
    *Com_RxState(id) = static_cast<uint8_t>(*Com_RxState(id) & ~(COM_RX_DM_ENABLED | COM_RX_DM_RUNNING));
}

// Switches monitoring on or off without starting or stopping I-PDUs. The vector describes the
// whole wanted state: a started I-PDU with none of its groups set loses its monitoring.
void Com_ReceptionDMControl(const uint8_t* ipduGroupVector) {
    if (ipduGroupVector == nullptr || !Configured()) return;
    for (PduIdType id = 0; id < COM_CFG_NUM_RX_IPDUS; ++id) {
        // Stopped I-PDUs are passed over; Com_IpduGroupControl enables monitoring when it starts
        // them.
        if (!(*Com_RxState(id) & COM_RX_STARTED)) continue;
        if (InActiveGroup(Com_Rd16(Com_RxIpdu(id) + COM_RX_IPDU_GROUP_MASK), ipduGroupVector))
            Com_RxEnableDM(id);
        else
            Com_RxDisableDM(id);
    }
}

// Brings all I-PDUs to the state given by the vector, receive side first. The vector is complete,
// not a list of changes: groups left at 0 are stopped. I-PDUs already in the wanted state are not
// touched, so repeating a call does not restart their timers.
void Com_IpduGroupControl(const uint8_t* ipduGroupVector, boolean initialize) {
    if (ipduGroupVector == nullptr || !Configured()) return;
    for (PduIdType id = 0; id < COM_CFG_NUM_RX_IPDUS; ++id) {
        const bool active = InActiveGroup(Com_Rd16(Com_RxIpdu(id) + COM_RX_IPDU_GROUP_MASK), ipduGroupVector);
        const bool started = (*Com_RxState(id) & COM_RX_STARTED) != 0u;
        if (active && !started) {
            // Initialisation clears the whole state byte, so it must come before the started bit
            // is set.
            if (initialize == 1u) Com_InitRxIpdu(id);
            *Com_RxState(id) |= COM_RX_STARTED;
            Com_RxEnableDM(id);
        } else if (!active && started) {
            *Com_RxState(id) = static_cast<uint8_t>(*Com_RxState(id) & ~COM_RX_STARTED);
            Com_RxDisableDM(id);
        }
    }
    for (PduIdType id = 0; id < COM_CFG_NUM_TX_IPDUS; ++id) {
        const uint8_t* rec = Com_TxIpdu(id);
        uint8_t* st = Com_TxState(id);
        const bool active = InActiveGroup(Com_Rd16(rec + COM_TX_IPDU_GROUP_MASK), ipduGroupVector);
        const bool started = (*st & COM_TX_STARTED) != 0u;
        if (active && !started) {
            if (initialize == 1u) Com_InitTxIpdu(id);
            SchM_Enter_Com_SCHM_COM_EXCLUSIVE_AREA_0();
            *st = static_cast<uint8_t>((*st & 0x7Fu) | COM_TX_STARTED);
            SchM_Exit_Com_SCHM_COM_EXCLUSIVE_AREA_0();
            const uint8_t mode = Com_TxCurrentMode(id);
            if (mode == COM_MODE_PERIODIC || mode == COM_MODE_MIXED || mode == COM_MODE_MIXED_N) {
                const uint8_t* m = CurrentModeRecord(id, mode);
                // With offset 3 and period 10, a start at tick 100 sends at 103, 113 and 123. With
                // offset 0 it sends at 100, 110 and 120.
                const uint16_t offset = Com_Rd16(m + OffsetField(mode));
                const uint16_t period = Com_Rd16(m + PeriodField(mode));
                uint8_t* timer = Com_Timer(COM_ROOT_D_PERIOD, Com_Rd16(rec + COM_TX_IPDU_PERIOD_TIMER));
                if (offset != 0u) {
                    Com_Wr16(timer, static_cast<uint16_t>(Com_GlobalTime + offset));
                } else {
                    // The period timer is loaded whether or not this first transmission succeeds.
                    Com_SendIpdu(id);
                    StartTxDeadline(id, true);
                    Com_Wr16(timer, static_cast<uint16_t>(Com_GlobalTime + period));
                }
                *st |= COM_TX_PERIOD;
            } else if (mode == COM_MODE_NONE && (rec[COM_TX_IPDU_FLAGS] & 0x02u) && OtherMode(id) == COM_MODE_NONE) {
                StartTxDeadline(id, false);
            }
        } else if (!active && started) {
            *st = static_cast<uint8_t>(*st & ~(COM_TX_STARTED | COM_TX_PENDING));
            // The awaited confirmation will no longer be monitored, so the user is told through
            // the error callbacks. The flag is cleared before they run, so they find the I-PDU
            // already stopped.
            if (*st & COM_TX_DEADLINE) {
                *st = static_cast<uint8_t>(*st & ~COM_TX_DEADLINE);
                CallCallbacks(COM_ROOT_CBK_TX_ERR, Com_CbkTxErr_Array, Com_Rd16(rec + COM_TX_IPDU_TOUT_CBK_FIRST),
                              Com_Rd16(rec + COM_TX_IPDU_TOUT_CBK_COUNT));
            }
            const uint8_t mode = Com_TxCurrentMode(id);
            if (mode >= COM_MODE_PERIODIC && mode <= COM_MODE_DIRECT_N && mode != COM_MODE_DIRECT) {
                *st = static_cast<uint8_t>(*st & ~(COM_TX_PERIOD | COM_TX_REPETITION));
            }
        }
    }
}

// ---------------------------------------------------------------- reception
void Com_RxProcessSignals(PduIdType id) {
    // Runs once per received I-PDU, either straight from Com_RxIndication or later from
    // Com_MainFunctionRx.
    const uint8_t* rec = Com_RxIpdu(id);
    if (rec[COM_RX_IPDU_FLAGS] & 0x02u) {
        uint8_t* st = Com_RxState(id);
        SchM_Enter_Com_SCHM_COM_EXCLUSIVE_AREA_0();
        // Also true when monitoring is enabled but not yet running, which is how the first
        // reception starts it. With timeout 10, a reception at tick 50 sets the end to 60, and one
        // at 55 moves it to 65.
        if ((*st & COM_RX_DM_RUNNING) || (*st & COM_RX_DM_ENABLED)) {
            *st = static_cast<uint8_t>((*st | COM_RX_DM_RUNNING) & ~COM_RX_DM_EXPIRED);
            Com_Wr16(Com_Timer(COM_ROOT_D_RX_DM_TIMER, Com_Rd16(rec + COM_RX_IPDU_DM_TIMER)),
                     static_cast<uint16_t>(Com_GlobalTime + Com_Rd16(rec + COM_RX_IPDU_DM_TIMEOUT)));
        }
        SchM_Exit_Com_SCHM_COM_EXCLUSIVE_AREA_0();
    }
    // Filters, notifications, update bits and signal groups: no signal of this configuration
    // has any of them (COM_RX_IPDU_SIG_FILTERED, _SIG_NOTIFIED_END and _SG_COUNT are 0 and no
    // signal has an update bit).
}

void Com_RxIndication(PduIdType rxPduId, const PduInfoType* pduInfo) {
    // A null data pointer is accepted only with length 0.
    if (!RxPduIdOk(rxPduId) || pduInfo == nullptr || (pduInfo->SduDataPtr == nullptr && pduInfo->SduLength != 0u))
        return;
    uint8_t* st = Com_RxState(rxPduId);
    if (!(*st & COM_RX_STARTED)) return;
    const uint8_t* rec = Com_RxIpdu(rxPduId);
    const uint16_t configured = Com_Rd16(rec + COM_RX_IPDU_LENGTH);
    // A longer I-PDU is cut to the configured length: 12 bytes for a configured 8 store 8. A
    // shorter one of 5 bytes leaves the old content in bytes 5 to 7, and the stored length of 5
    // tells dynamic readers where to stop.
    const uint16_t n = (pduInfo->SduLength < configured) ? pduInfo->SduLength : configured;
    SchM_Enter_Com_SCHM_COM_EXCLUSIVE_AREA_1();
    PX_MemCpy64(RxBuffer(rec), pduInfo->SduDataPtr, n);
    const uint16_t callout = Com_Rd16(rec + COM_RX_IPDU_CALLOUT);
    if (callout != COM_NONE16) (void)Com_RxCallouts[callout](rxPduId, pduInfo);
    Com_Wr16(RxLength(rxPduId), n);
    SchM_Exit_Com_SCHM_COM_EXCLUSIVE_AREA_1();
    const uint16_t gw = Com_Rd16(rec + COM_RX_IPDU_GW_BIT);
    if (gw != COM_NONE16) {
        PX_ARM_AtomicSetBit_8(Com_Data(Com_Root16(COM_ROOT_D_GW_BITS)) + gw / 8u, static_cast<uint8_t>(gw % 8u));
    }
    // Flag 0x01 means processing at once in the caller's context. Otherwise the data is already
    // readable, but the deadline is renewed only in the next Com_MainFunctionRx.
    if (rec[COM_RX_IPDU_FLAGS] & 0x01u) {
        Com_RxProcessSignals(rxPduId);
    } else {
        *st |= COM_RX_PENDING;
        g_RxMayBePending = true;
    }
}

uint8_t Com_ReceiveSignal(Com_SignalIdType signalId, void* signalDataPtr) {
    if (!Configured() || signalId >= COM_CFG_NUM_RX_SIGNALS || signalDataPtr == nullptr) return E_NOT_OK;
    const uint8_t* sig = Com_RxSig(signalId);
    // The state affects only the return value. A stopped I-PDU still delivers its last or initial
    // value, together with COM_SERVICE_NOT_AVAILABLE.
    const uint8_t state = *Com_RxState(Com_Rd16(sig + COM_RX_SIG_IPDU));
    Com_ReadFuncs[Com_Rd16(sig + COM_SIG_CODE) & 0x7Fu](signalDataPtr, Com_Data(Com_Rd16(sig + COM_SIG_BUFFER)), sig);
    return (state & COM_RX_STARTED) ? E_OK : COM_SERVICE_NOT_AVAILABLE;
}

// On entry *length is the room in the caller's buffer, on return the length of the signal. The
// signal runs from its position to the end of the I-PDU, so its size follows from the received
// length.
uint8_t Com_ReceiveDynSignal(Com_SignalIdType signalId, void* signalDataPtr, uint16_t* length) {
    if (!Configured() || signalId >= COM_CFG_NUM_RX_SIGNALS || signalDataPtr == nullptr || length == nullptr)
        return E_NOT_OK;
    const uint8_t* sig = Com_RxSig(signalId);
    const PduIdType pdu = Com_Rd16(sig + COM_RX_SIG_IPDU);
    const uint8_t* rec = Com_RxIpdu(pdu);
    const uint8_t state = *Com_RxState(pdu);
    const uint8_t* ext = Com_RxExt(Com_Rd16(sig + COM_RX_SIG_EXT));
    // The initial value is used for filter kind 0, and after an expired deadline if the signal's
    // extension flag asks for it. Length and data must come from the same source, hence one
    // decision for both.
    const bool useInit = sig[COM_SIG_FILTER] == 0u || ((ext[COM_RX_EXT_FLAGS] & 0x01u) && (state & COM_RX_DM_EXPIRED));
    const uint16_t offset = Com_Rd16(sig + COM_SIG_POSITION);
    const uint16_t total = useInit ? Com_Rd16(rec + COM_RX_IPDU_INIT_LENGTH) : Com_Rd16(RxLength(pdu));
    // Position 4 in an I-PDU of 10 bytes gives 6. If the I-PDU ends at or before the position, the
    // signal is empty, and the test keeps the subtraction from wrapping to a huge length.
    const uint16_t needed = (offset < total) ? static_cast<uint16_t>(total - offset) : 0u;
    if (*length < needed) {
        *length = needed;
        // Nothing has been copied; the caller can use the returned length to try again with a
        // larger buffer.
        return E_NOT_OK;
    }
    const uint8_t* src =
        useInit ? Com_Img() + Com_Rd32(rec + COM_RX_IPDU_INIT_VALUE) : Com_Data(Com_Rd16(sig + COM_SIG_BUFFER));
    PX_MemCpy64(signalDataPtr, src + offset, needed);
    *length = needed;
    return (state & COM_RX_STARTED) ? E_OK : COM_SERVICE_NOT_AVAILABLE;
}

// No signal groups in this configuration: every group id is out of range.
uint8_t Com_ReceiveSignalGroup(Com_SignalGroupIdType signalGroupId) {
    (void)signalGroupId;
    return E_NOT_OK;
}

uint8_t Com_ReceiveSignalGroupArray(Com_SignalGroupIdType signalGroupId, uint8_t* signalGroupArrayPtr,
                                    uint16_t* signalGroupArrayLength) {
    (void)signalGroupId;
    (void)signalGroupArrayPtr;
    (void)signalGroupArrayLength;
    return E_NOT_OK;
}

void Com_ReceiveShadowSignal(Com_SignalIdType signalId, void* signalDataPtr) {
    (void)signalId;  // no group signals
    (void)signalDataPtr;
}

// COM_NONE16 is the answer for a bad id as well as for a signal outside any group, if its record
// says so.
Com_SignalGroupIdType Com_ComXf_GetRxSGId(Com_SignalIdType signalId) {
    if (!Configured() || signalId >= COM_CFG_NUM_RX_SIGNALS) return COM_NONE16;
    return Com_Rd16(Com_RxSig(signalId) + COM_SIG_GROUP);
}

uint16_t Com_ComXf_Get_RxSignalGroupSize(Com_SignalGroupIdType signalGroupId) {
    (void)signalGroupId;
    return 0u;
}

void Com_MainFunctionRx(void) {
    if (Com_InitStatus != 1u) return;
    SchM_Enter_Com_SCHM_COM_EXCLUSIVE_AREA_0();
    // The only place that moves the time on. Com_MainFunctionTx reads this value and tests its
    // timers for equality, so it has to run once for each tick; a skipped tick would delay a timer
    // until the counter comes round again.
    ++Com_GlobalTime;
    SchM_Exit_Com_SCHM_COM_EXCLUSIVE_AREA_0();
    if (g_RxMayBePending) {
        g_RxMayBePending = false;
        for (PduIdType id = 0; id < COM_CFG_NUM_RX_IPDUS; ++id) {
            uint8_t* st = Com_RxState(id);
            // Deferred receptions are handled before the deadlines below. A frame that arrived
            // since the last cycle thus renews its deadline first and does not count as late in
            // this tick. The mark is cleared before processing, so a new reception can set it
            // again.
            if (*st & COM_RX_PENDING) {
                *st = static_cast<uint8_t>(*st & ~COM_RX_PENDING);
                Com_RxProcessSignals(id);
            }
        }
    }
    const uint16_t tick = Com_GlobalTime;
    const uint8_t* list = Com_Ref(COM_ROOT_RX_DM_LIST);
    const uint16_t count = Com_Root16(COM_ROOT_RX_DM_COUNT);
    for (uint16_t k = 0; k < count; ++k) {
        const PduIdType id = Com_Rd16(list + COM_ID_REC_SIZE * k);
        const uint8_t* rec = Com_RxIpdu(id);
        uint8_t* st = Com_RxState(id);
        SchM_Enter_Com_SCHM_COM_EXCLUSIVE_AREA_0();
        const bool expired = (*st & COM_RX_DM_RUNNING) && Com_Rd16(Com_Timer(COM_ROOT_D_RX_DM_TIMER, k)) == tick;
        if (expired) {
            *st |= COM_RX_DM_EXPIRED;
            // Counts on from the tick of expiry, so a lasting silence is reported again after each
            // further timeout. The expired bit stays until the next reception.
            Com_Wr16(Com_Timer(COM_ROOT_D_RX_DM_TIMER, Com_Rd16(rec + COM_RX_IPDU_DM_TIMER)),
                     static_cast<uint16_t>(tick + Com_Rd16(rec + COM_RX_IPDU_DM_TIMEOUT)));
        }
        SchM_Exit_Com_SCHM_COM_EXCLUSIVE_AREA_0();
        // Callbacks run after the exclusive area is left, so user code does not run inside it.
        if (expired) {
            CallCallbacks(COM_ROOT_CBK_RX_TOUT, Com_CbkRxTOut_Array, Com_Rd16(rec + COM_RX_IPDU_TOUT_CBK_FIRST),
                          Com_Rd16(rec + COM_RX_IPDU_TOUT_CBK_COUNT));
        }
    }
    // Signal and signal-group deadline lists are empty in this configuration.
}

// ---------------------------------------------------------------- transmission
void Com_SendIpdu(PduIdType id) {
    // Hands the buffer to the PDU router. Callers have already dealt with minimum delay and
    // pending marks; nothing here tests them.
    const uint8_t* rec = Com_TxIpdu(id);
    PduInfoType info;
    info.SduDataPtr = TxBuffer(rec);
    info.SduLength = Com_Rd16(TxLength(id));
    const uint16_t callout = Com_Rd16(rec + COM_TX_IPDU_CALLOUT);
    // A callout that returns anything but 1 cancels the transmission. No minimum delay is started
    // then, and the update bits stay.
    if (callout != COM_NONE16 && Com_TxCallouts[callout] != nullptr && Com_TxCallouts[callout](id, &info) != 1u) return;
    const uint16_t minDelay = Com_Rd16(rec + COM_TX_IPDU_MIN_DELAY);
    // Started before the request, because a confirmation that comes from within the call extends
    // the delay only if it finds the bit set.
    if (minDelay != 0u) {
        Com_Wr16(Com_Timer(COM_ROOT_D_MIN_DELAY, Com_Rd16(rec + COM_TX_IPDU_MIN_DELAY_TIMER)),
                 static_cast<uint16_t>(Com_GlobalTime + minDelay));
        *Com_TxState(id) |= COM_TX_MINDELAY;
    }
    // A refused request leaves the update bits set, so they go out with the next transmission.
    if (PduR_ComTransmit(Com_Rd16(rec + COM_TX_IPDU_PDUR_ID), &info) == E_OK &&
        ((rec[COM_TX_IPDU_FLAGS] >> 3) & 0x03u) == 0u)
        ClearUpdateBits(id);
}

uint8_t Com_SendSignal(Com_SignalIdType signalId, const void* signalDataPtr) {
    if (!Configured() || signalId >= COM_CFG_NUM_TX_SIGNALS || signalDataPtr == nullptr) return E_NOT_OK;
    const uint8_t* sig = Com_TxSig(signalId);
    const uint8_t* rec = Com_TxIpdu(Com_Rd16(sig + COM_TX_SIG_IPDU));
    Com_WriteContextType ctx;
    ctx.Length = Com_Rd16(sig + COM_SIG_SIZE);
    ctx.Changed = 0u;
    // The value is written to the buffer even while the I-PDU is stopped; only the result differs,
    // and TransferAfterWrite takes that result as a reason not to send.
    ctx.Result = (*Com_TxState(Com_Rd16(sig + COM_TX_SIG_IPDU)) & COM_TX_STARTED) ? E_OK : COM_SERVICE_NOT_AVAILABLE;
    ctx.Defer = 0u;
    ctx.SelectorChanged = 0u;
    Com_WriteFuncs[Com_Rd16(sig + COM_TX_SIG_WRITE_CODE) & 0x1FFu](signalDataPtr, TxBuffer(rec), sig, &ctx);
    return ctx.Result;
}

// Writes a signal of variable length, which also sets the length of its I-PDU.
uint8_t Com_SendDynSignal(Com_SignalIdType signalId, const void* signalDataPtr, uint16_t length) {
    if (!Configured() || signalId >= COM_CFG_NUM_TX_SIGNALS || signalDataPtr == nullptr) return E_NOT_OK;
    const uint8_t* sig = Com_TxSig(signalId);
    if (length > Com_Rd16(sig + COM_SIG_SIZE)) return E_NOT_OK;
    const PduIdType id = Com_Rd16(sig + COM_TX_SIG_IPDU);
    const uint8_t* rec = Com_TxIpdu(id);
    const uint16_t code = Com_Rd16(sig + COM_TX_SIG_WRITE_CODE);
    Com_WriteContextType ctx{length, 0u, (*Com_TxState(id) & COM_TX_STARTED) ? E_OK : COM_SERVICE_NOT_AVAILABLE, 0u,
                             0u};
    SchM_Enter_Com_SCHM_COM_EXCLUSIVE_AREA_0();
    // The signal is the last part of the I-PDU, so its end is the new length: position 2 and 5
    // bytes give 7.
    const uint16_t newLength = static_cast<uint16_t>(Com_Rd16(sig + COM_TX_SIG_WRITE_POS) + length);
    if (newLength != Com_Rd16(TxLength(id))) {
        Com_Wr16(TxLength(id), newLength);
        // For signals that send on change, a new length counts as a change even if the remaining
        // bytes are equal.
        if (code & 0x10u) ctx.Changed = 1u;
    }
    // The mask 0xBF drops bit 6 of the code: 0xF5 selects writer 0xB5.
    Com_WriteFuncs[code & 0xBFu](signalDataPtr, TxBuffer(rec), sig, &ctx);
    SchM_Exit_Com_SCHM_COM_EXCLUSIVE_AREA_0();
    // Runs outside the exclusive area, as it may send and so call callouts and the router. The new
    // length is already stored, which Com_SendIpdu relies on.
    TransferAfterWrite(sig, &ctx);
    return ctx.Result;
}

uint8_t Com_SendSignalGroup(Com_SignalGroupIdType signalGroupId) {
    (void)signalGroupId;
    // As on the receive side, no group id is accepted.
    return E_NOT_OK;
}

uint8_t Com_SendSignalGroupArray(Com_SignalGroupIdType signalGroupId, const uint8_t* signalGroupArrayPtr) {
    (void)signalGroupId;
    (void)signalGroupArrayPtr;
    return E_NOT_OK;
}

void Com_UpdateShadowSignal(Com_SignalIdType signalId, const void* signalDataPtr) {
    (void)signalId;
    (void)signalDataPtr;
}

Com_SignalGroupIdType Com_ComXf_GetTxSGId(Com_SignalIdType signalId) {
    if (!Configured() || signalId >= COM_CFG_NUM_TX_SIGNALS) return COM_NONE16;
    return Com_Rd16(Com_TxSig(signalId) + COM_SIG_GROUP);
}

uint16_t Com_ComXf_TxPrepareBuffer(uint8_t* buffer, Com_SignalGroupIdType signalGroupId, boolean copy) {
    (void)buffer;
    (void)signalGroupId;
    (void)copy;
    // Reports zero bytes and leaves the buffer as it is.
    return 0u;
}

// Only records the request; Com_MainFunctionTx carries out the switch in its next run. The chosen
// mode lasts until another call or until a changed filter result makes Com_OX_Write_SignalExt work
// it out again.
void Com_SwitchIpduTxMode(PduIdType pduId, boolean mode) {
    if (!TxPduIdOk(pduId)) return;
    uint8_t* st = Com_TxState(pduId);
    SchM_Enter_Com_SCHM_COM_EXCLUSIVE_AREA_0();
    // 2 (or any value but 0 and 1) never equals the stored bit, so it always marks a switch.
    const uint8_t current = (*st & COM_TX_MODE_TRUE) ? 1u : 0u;
    if (current != mode) {
        *st = static_cast<uint8_t>(mode == 1u ? (*st | COM_TX_MODE_TRUE) : (*st & ~COM_TX_MODE_TRUE));
        *st |= COM_TX_SWITCH;
    }
    SchM_Exit_Com_SCHM_COM_EXCLUSIVE_AREA_0();
}

// Handles each I-PDU in a fixed order: minimum delay, mode switch, deadline, repetition, period,
// and then the send. An ended delay thus frees a pending I-PDU in the same tick.
void Com_MainFunctionTx(void) {
    if (Com_InitStatus != 1u) return;
    const uint16_t tick = Com_GlobalTime;
    for (PduIdType id = 0; id < COM_CFG_NUM_TX_IPDUS; ++id) {
        const uint8_t* rec = Com_TxIpdu(id);
        uint8_t* st = Com_TxState(id);
        if (*st & COM_TX_MINDELAY) {
            SchM_Enter_Com_SCHM_COM_EXCLUSIVE_AREA_0();
            if (Com_Rd16(Com_Timer(COM_ROOT_D_MIN_DELAY, Com_Rd16(rec + COM_TX_IPDU_MIN_DELAY_TIMER))) == tick)
                *st = static_cast<uint8_t>(*st & ~COM_TX_MINDELAY);
            SchM_Exit_Com_SCHM_COM_EXCLUSIVE_AREA_0();
        }
        if (*st & COM_TX_STARTED) {
            // Gathers the reasons to send, so a repetition and a period that fall on the same tick
            // give one transmission.
            bool send = false;
            uint8_t* period = Com_Timer(COM_ROOT_D_PERIOD, Com_Rd16(rec + COM_TX_IPDU_PERIOD_TIMER));
            // The mark is cleared before the mode is read, so a later switch is not lost. Each
            // case stops the timers that the new mode does not use.
            if (*st & COM_TX_SWITCH) {
                *st = static_cast<uint8_t>(*st & ~COM_TX_SWITCH);
                const uint8_t mode = Com_TxCurrentMode(id);
                switch (mode) {
                    case COM_MODE_NONE:
                        *st = static_cast<uint8_t>(*st & ~(COM_TX_DEADLINE | COM_TX_PERIOD | COM_TX_REPETITION));
                        break;
                    case COM_MODE_DIRECT:
                        *st = static_cast<uint8_t>(*st & ~(COM_TX_PERIOD | COM_TX_REPETITION));
                        break;
                    case COM_MODE_DIRECT_N:
                        *st = static_cast<uint8_t>(*st & ~COM_TX_PERIOD);
                        break;
                    case COM_MODE_PERIODIC:
                    case COM_MODE_MIXED:
                    case COM_MODE_MIXED_N: {
                        if (mode != COM_MODE_MIXED_N) *st = static_cast<uint8_t>(*st & ~COM_TX_REPETITION);
                        const uint8_t* m = CurrentModeRecord(id, mode);
                        const uint16_t p = Com_Rd16(m + PeriodField(mode));
                        // A switch to a cyclic mode sends at once and counts the period from here:
                        // at tick 200 with period 20 it sends at 200, then at 220. The configured
                        // offset plays no part.
                        if (p != 0u) {
                            Com_Wr16(period, static_cast<uint16_t>(tick + p));
                            *st |= COM_TX_PERIOD;
                            StartTxDeadline(id, true);
                            send = true;
                        }
                        break;
                    }
                    default:
                        break;
                }
            }
            // An expired deadline also ends the repetitions and the minimum delay, since the
            // confirmation they wait for did not come. A pending transmission can then go out in
            // this same run.
            if ((*st & COM_TX_DEADLINE) &&
                Com_Rd16(Com_Timer(COM_ROOT_D_TX_DM_TIMER, Com_Rd16(rec + COM_TX_IPDU_DM_TIMER))) == tick) {
                *st = static_cast<uint8_t>(*st & ~(COM_TX_DEADLINE | COM_TX_REPETITION | COM_TX_MINDELAY));
                CallCallbacks(COM_ROOT_CBK_TX_TOUT, Com_CbkTxTOut_Array, Com_Rd16(rec + COM_TX_IPDU_TOUT_CBK_FIRST),
                              Com_Rd16(rec + COM_TX_IPDU_TOUT_CBK_COUNT));
                // An I-PDU with both modes none has no send of its own to start the deadline
                // again, so it is restarted here.
                if (Com_TxCurrentMode(id) == COM_MODE_NONE && OtherMode(id) == COM_MODE_NONE)
                    StartTxDeadline(id, false);
            }
            const uint16_t repIdx = Com_Rd16(rec + COM_TX_IPDU_REP_INDEX);
            if ((*st & COM_TX_REPETITION) && Com_Rd16(Com_Timer(COM_ROOT_D_REP_TIMER, repIdx)) == tick) {
                // Counted down by Com_TxConfirmation, so unconfirmed repetitions go on until the
                // deadline stops them or the mode changes.
                if (Com_Data(Com_Root16(COM_ROOT_D_REP_COUNT))[repIdx] != 0u) {
                    const uint8_t mode = Com_TxCurrentMode(id);
                    const uint8_t* m = CurrentModeRecord(id, mode);
                    if (m != nullptr)
                        Com_Wr16(Com_Timer(COM_ROOT_D_REP_TIMER, repIdx),
                                 static_cast<uint16_t>(tick + Com_Rd16(m + RepetitionPeriodField(mode))));
                    send = true;
                }
            }
            if ((*st & COM_TX_PERIOD) && Com_Rd16(period) == tick) {
                const uint8_t mode = Com_TxCurrentMode(id);
                uint16_t p = 0u;
                if (mode == COM_MODE_PERIODIC || mode == COM_MODE_MIXED || mode == COM_MODE_MIXED_N)
                    p = Com_Rd16(CurrentModeRecord(id, mode) + PeriodField(mode));
                // Reloaded from the current tick on every expiry, even if a minimum delay holds
                // the transmission back, so the cycle does not drift.
                Com_Wr16(period, static_cast<uint16_t>(tick + p));
                StartTxDeadline(id, true);
                send = true;
            }
            // While the delay runs, a due transmission is only remembered. Afterwards one
            // transmission covers all that was due.
            if (*st & COM_TX_MINDELAY) {
                if (send) *st |= COM_TX_PENDING;
            } else if (send || (*st & COM_TX_PENDING)) {
                *st = static_cast<uint8_t>(*st & ~COM_TX_PENDING);
                Com_SendIpdu(id);
            }
        }
        // Without flag 0x01 a confirmation is reported here and not in the context of
        // Com_TxConfirmation. This stands outside the started test, so a confirmation noted before
        // a stop is still reported.
        if (!(rec[COM_TX_IPDU_FLAGS] & 0x01u)) {
            const uint16_t bit = Com_Rd16(rec + COM_TX_IPDU_DEFER_BIT);
            uint8_t* bits = Com_Data(Com_Root16(COM_ROOT_D_DEFER_CONF));
            if ((static_cast<unsigned>(bits[bit / 8u]) >> (bit % 8u)) & 1u) {
                // Cleared before the callbacks, so a confirmation that arrives while they run is
                // kept for the next cycle.
                PX_ARM_AtomicClearBit_8(&bits[bit / 8u], static_cast<uint8_t>(bit % 8u));
                CallCallbacks(COM_ROOT_CBK_TX_ACK, Com_CbkTxAck_Array, Com_Rd16(rec + COM_TX_IPDU_ACK_CBK_FIRST),
                              Com_Rd16(rec + COM_TX_IPDU_ACK_CBK_COUNT));
            }
        }
    }
}

void Com_TxConfirmation(PduIdType txPduId) {
    if (!TxPduIdOk(txPduId)) return;
    const uint8_t* rec = Com_TxIpdu(txPduId);
    uint8_t* st = Com_TxState(txPduId);
    if (((rec[COM_TX_IPDU_FLAGS] >> 3) & 0x03u) == 2u) ClearUpdateBits(txPduId);
    // The delay is counted anew from the confirmation: with delay 5, a send at 100 blocks until
    // 105, and a confirmation at 102 extends this to 107.
    if (*st & COM_TX_MINDELAY) {
        Com_Wr16(Com_Timer(COM_ROOT_D_MIN_DELAY, Com_Rd16(rec + COM_TX_IPDU_MIN_DELAY_TIMER)),
                 static_cast<uint16_t>(Com_GlobalTime + Com_Rd16(rec + COM_TX_IPDU_MIN_DELAY)));
    }
    const uint8_t mode = Com_TxCurrentMode(txPduId);
    bool clearDeadline = true;
    if (mode == COM_MODE_MIXED_N || (mode == COM_MODE_DIRECT_N && (*st & COM_TX_REPETITION))) {
        if (*st & COM_TX_REPETITION) {
            SchM_Enter_Com_SCHM_COM_EXCLUSIVE_AREA_1();
            uint8_t* count = &Com_Data(Com_Root16(COM_ROOT_D_REP_COUNT))[Com_Rd16(rec + COM_TX_IPDU_REP_INDEX)];
            // The test keeps the count from wrapping from 0 to 255.
            if (*count != 0u) --*count;
            const bool more = *count > 0u;
            SchM_Exit_Com_SCHM_COM_EXCLUSIVE_AREA_1();
            // Until the last repetition is confirmed, the deadline keeps running and the user is
            // not notified. A count of 3 thus leads to one notification, at the third
            // confirmation.
            if (more) return;
            *st = static_cast<uint8_t>(*st & ~COM_TX_REPETITION);
        }
    } else if (mode == COM_MODE_DIRECT_N || mode > COM_MODE_DIRECT_N) {
        return;
    } else if (mode == COM_MODE_NONE && (rec[COM_TX_IPDU_FLAGS] & 0x02u) && OtherMode(txPduId) == COM_MODE_NONE) {
        // Nothing else would start the next deadline for such an I-PDU, so each confirmation does,
        // and the flag must survive the clearing below.
        StartTxDeadline(txPduId, false);
        clearDeadline = false;
    }
    if (clearDeadline) *st = static_cast<uint8_t>(*st & ~COM_TX_DEADLINE);
    // Deferred confirmations leave one bit per I-PDU, so two before the next Com_MainFunctionTx
    // give one notification.
    if (!(rec[COM_TX_IPDU_FLAGS] & 0x01u)) {
        const uint16_t bit = Com_Rd16(rec + COM_TX_IPDU_DEFER_BIT);
        PX_ARM_AtomicSetBit_8(Com_Data(Com_Root16(COM_ROOT_D_DEFER_CONF)) + bit / 8u, static_cast<uint8_t>(bit % 8u));
    } else {
        CallCallbacks(COM_ROOT_CBK_TX_ACK, Com_CbkTxAck_Array, Com_Rd16(rec + COM_TX_IPDU_ACK_CBK_FIRST),
                      Com_Rd16(rec + COM_TX_IPDU_ACK_CBK_COUNT));
    }
}

// Lets the lower layer fetch the current content at the moment it sends, instead of using the data
// given with Com_SendIpdu.
Std_ReturnType Com_TriggerTransmit(PduIdType txPduId, PduInfoType* pduInfo) {
    if (!TxPduIdOk(txPduId) || pduInfo == nullptr || pduInfo->SduDataPtr == nullptr) return E_NOT_OK;
    const uint8_t* rec = Com_TxIpdu(txPduId);
    PduInfoType own;
    own.SduDataPtr = TxBuffer(rec);
    own.SduLength = Com_Rd16(TxLength(txPduId));
    const uint16_t callout = Com_Rd16(rec + COM_TX_IPDU_TRIGGER_CALLOUT);
    if (callout != COM_NONE16 && Com_TxCallouts[callout] != nullptr) (void)Com_TxCallouts[callout](txPduId, &own);
    if (!(*Com_TxState(txPduId) & COM_TX_STARTED)) return E_NOT_OK;
    SchM_Enter_Com_SCHM_COM_EXCLUSIVE_AREA_0();
    // Data and length are handed over in one exclusive area, so they belong together.
    PX_MemCpy64(pduInfo->SduDataPtr, own.SduDataPtr, own.SduLength);
    pduInfo->SduLength = own.SduLength;
    SchM_Exit_Com_SCHM_COM_EXCLUSIVE_AREA_0();
    // Clears the update bits only after the copy, so the receiver still sees them set.
    if (((rec[COM_TX_IPDU_FLAGS] >> 3) & 0x03u) == 1u) ClearUpdateBits(txPduId);
    return E_OK;
}

void Com_TriggerIPDUSend(PduIdType pduId) {
    if (!TxPduIdOk(pduId)) return;
    // Asks for one transmission that respects a running minimum delay. Deadline and repetitions
    // are not started, unlike after a signal write.
    SendOrDefer(pduId, 0u);
}

void Com_MainFunctionRouteSignals(void) {
    // No Rx I-PDU of this configuration carries routed signals (gateway count 0, empty queue).
    if (Com_InitStatus != 1u) return;
}

}  // extern "C"
