/* Basic types shared by the classic communication stack modules (Com, PduR, SoAd, TcpIp) and by
 * their callers on the gateway side. Usable from C and C++. */
#ifndef TSRO_CLASSIC_STACK_COMSTACK_TYPES_H
#define TSRO_CLASSIC_STACK_COMSTACK_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t boolean;
typedef uint8_t Std_ReturnType; /* E_OK 0, E_NOT_OK 1, module-specific codes above */

#define E_OK ((Std_ReturnType)0x00u)
#define E_NOT_OK ((Std_ReturnType)0x01u)

#ifndef TRUE
#define TRUE ((boolean)1u)
#endif
#ifndef FALSE
#define FALSE ((boolean)0u)
#endif

typedef uint16_t PduIdType;     /* Com Rx I-PDU 0..104 or Tx I-PDU 0..19, PduR and SoAd ids */
typedef uint16_t PduLengthType; /* bytes */

typedef struct {
    uint8_t* SduDataPtr;
    PduLengthType SduLength;
} PduInfoType;

/* Module identification returned by the GetVersionInfo operations. */
typedef struct {
    uint16_t vendorID;
    uint16_t moduleID;
    uint8_t sw_major_version;
    uint8_t sw_minor_version;
    uint8_t sw_patch_version;
} Std_VersionInfoType;

#ifdef __cplusplus
}
#endif

#endif /* TSRO_CLASSIC_STACK_COMSTACK_TYPES_H */
