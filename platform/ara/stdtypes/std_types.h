// Platform basic types used in the gateway's public signatures.
#ifndef TSRO_PLATFORM_ARA_STDTYPES_STD_TYPES_H
#define TSRO_PLATFORM_ARA_STDTYPES_STD_TYPES_H

namespace ara::stdtypes {

using Boolean = bool;

}  // namespace ara::stdtypes

#endif  // TSRO_PLATFORM_ARA_STDTYPES_STD_TYPES_H
