/*
 * Turns driver sample-type codes into the names written to the debug log, and decides which output
 * types the buffer switches can play; both are plain switches over the interface's constants, with
 * no state.
 */
#include "AsioNames.h"

#include "AsioDriverInterface.h"

const char* AsioSampleTypeName(long type) {
    switch (type) {
    case ASIOSTInt16MSB: return "ASIOSTInt16MSB";
    case ASIOSTInt24MSB: return "ASIOSTInt24MSB";
    case ASIOSTInt32MSB: return "ASIOSTInt32MSB";
    case ASIOSTFloat32MSB: return "ASIOSTFloat32MSB";
    case ASIOSTFloat64MSB: return "ASIOSTFloat64MSB";
    // Codes 8 to 11 are matched as bare numbers, but are named in the same manner as the other
    // big-endian types.
    case 8: return "ASIOSTInt32MSB16";
    case 9: return "ASIOSTInt32MSB18";
    case 10: return "ASIOSTInt32MSB20";
    case 11: return "ASIOSTInt32MSB24";
    case ASIOSTInt16LSB: return "ASIOSTInt16LSB";
    case ASIOSTInt24LSB: return "ASIOSTInt24LSB";
    case ASIOSTInt32LSB: return "ASIOSTInt32LSB";
    case ASIOSTFloat32LSB: return "ASIOSTFloat32LSB";
    case ASIOSTFloat64LSB: return "ASIOSTFloat64LSB";
    case ASIOSTInt32LSB16: return "ASIOSTInt32LSB16";
    case ASIOSTInt32LSB18: return "ASIOSTInt32LSB18";
    case ASIOSTInt32LSB20: return "ASIOSTInt32LSB20";
    case ASIOSTInt32LSB24: return "ASIOSTInt32LSB24";
    default: return "Unknown format";
    }
}

// Only little-endian types pass: every big-endian type, both 64-bit float types, and the 16-, 18-
// and 20-bit variants of Int32LSB are refused.
bool IsPlayableSampleType(long type) {
    return type == ASIOSTInt16LSB || type == ASIOSTInt24LSB || type == ASIOSTInt32LSB ||
           type == ASIOSTFloat32LSB || type == ASIOSTInt32LSB24;
}
