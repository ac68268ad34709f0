/* Compatibility signatures of the Com module. The configuration generator copies these into the
 * image, so an image built for another version of the module is recognised by Com_IsValidConfig.
 * Change COM_INTERFACE_SIGNATURE with the public API and COM_LAYOUT_SIGNATURE with the image
 * layout. */
#ifndef TSRO_CLASSIC_STACK_COM_SIGNATURES_H
#define TSRO_CLASSIC_STACK_COM_SIGNATURES_H

#define COM_PLATFORM_SIGNATURE 0x50580801u /* little-endian, 8-byte pointers (PX_Platform.h) */
#define COM_INTERFACE_SIGNATURE 0x436F0603u
#define COM_LAYOUT_SIGNATURE 0x4C0F00F0u
#define COM_LCFG_SIGNATURE 0x5A1C0B2Eu

#endif /* TSRO_CLASSIC_STACK_COM_SIGNATURES_H */
