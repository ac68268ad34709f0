/* Development-error tracer: accepts every report and drops it. */
#ifndef TSRO_CLASSIC_STACK_DET_H
#define TSRO_CLASSIC_STACK_DET_H

#include <stdint.h>

#include "classic_stack/ComStack_Types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DET_BUFFER_ENTRIES 10u

typedef struct {
    uint16_t ModuleId;
    uint8_t InstanceId;
    uint8_t ServiceId;
    uint8_t ErrorId;
} Det_ErrorType;

/* The error store, never filled in this system. */
extern Det_ErrorType Det_ErrorBuffer[DET_BUFFER_ENTRIES];
extern uint16_t Det_WriteIndex;
extern uint16_t Det_UsedSlots;
extern uint16_t Det_ErrorLost;
extern uint8_t Det_State; /* 0 uninitialised, 1 initialised, 2 started */

Std_ReturnType Det_ASR40_ReportError(uint16_t moduleId, uint8_t instanceId, uint8_t serviceId, uint8_t errorId);
void Det_Init(void);
void Det_Start(void);

#ifdef __cplusplus
}
#endif

#endif /* TSRO_CLASSIC_STACK_DET_H */
