// Development-error tracer: reports are accepted and dropped.
#include "classic_stack/Det.h"

#include <string.h>

extern "C" {

// Answers E_OK to every report without touching the store, so Det_Init's zeroes remain, and tracks
// the state through Det_Init and Det_Start.
Det_ErrorType Det_ErrorBuffer[DET_BUFFER_ENTRIES];
uint16_t Det_WriteIndex = 0u;
uint16_t Det_UsedSlots = 0u;
uint16_t Det_ErrorLost = 0u;
uint8_t Det_State = 0u;

Std_ReturnType Det_ASR40_ReportError(uint16_t moduleId, uint8_t instanceId, uint8_t serviceId, uint8_t errorId) {
    (void)moduleId;
    (void)instanceId;
    (void)serviceId;
    (void)errorId;
    return E_OK;
}

void Det_Init(void) {
    memset(Det_ErrorBuffer, 0, sizeof(Det_ErrorBuffer));
    Det_WriteIndex = 0u;
    Det_UsedSlots = 0u;
    Det_ErrorLost = 0u;
    Det_State = 1u;
}

void Det_Start(void) {
    // Starting before Det_Init leaves the state 0, and a second start changes nothing.
    if (Det_State == 1u) Det_State = 2u;
}

}  // extern "C"
